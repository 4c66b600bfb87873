// The presentation core on its own: how the picture is fitted to outputs of
// every kind, which modes are offered, how its pixels reach framebuffers of
// other formats, and the key map. The whole-intro tests see the same core
// through the headless driver.
#include "Present.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Headless.h"
#include "Rgb565.h"

namespace backend {
// The environment-reading headless factory that HeadlessLimits uses; each case sets its variables
// before calling it.
std::unique_ptr<present::Driver> CreateHeadlessDriver();
}

namespace {

using present::DisplayMode;
using present::Fit;
using present::FitPicture;

// A row's description as a test name: its words run together, each
// capitalised, without the punctuation.
template <class Case>
std::string RowName(const testing::TestParamInfo<Case>& info) {
    // Parameter names must be unique identifiers: "odd sizes: the spare pixel goes after" becomes
    // OddSizesTheSparePixelGoesAfter, and "HiDPI ratio 1.5" becomes HiDPIRatio15, since letters
    // already in capitals inside a word are kept.
    std::string name;
    bool wordStart = true;
    for (const char* p = info.param.what; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // Without this skip, the apostrophe would start a new word and "picture's" would give
        // PictureS.
        if (c == '\'') continue;  // "picture's" is one word
        if (!std::isalnum(c)) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
        wordStart = false;
    }
    return name;
}

// One output size and the fit that a 320 x 240 picture must get on it.
struct FitCase {
    const char* what;
    int outW, outH;
    Fit fit;  // scale, x, y, cols, rows
};

class FitPictureTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitPictureTest, LargestWholeFactorCentredBlackAround) {
    const FitCase& c = GetParam();
    // The scale is the smallest of the whole quotients of the output by the picture, with at least
    // 1. For 1920 x 1080 that is min(6, 4) = 4, giving 1280 x 960 at ((1920 - 1280) / 2, (1080 -
    // 960) / 2) = (320, 60).
    const Fit fit = FitPicture(c.outW, c.outH, 320, 240);
    EXPECT_EQ(fit, c.fit) << "got scale " << fit.scale << " at (" << fit.x << ", " << fit.y
                          << ") showing " << fit.cols << " x " << fit.rows;
    // Whatever the output, the picture stays inside it.
    EXPECT_LE(fit.x + fit.cols * fit.scale, c.outW);
    // These bounds also hold when the output is smaller than the picture, because cols and rows
    // are then cut to the output.
    EXPECT_LE(fit.y + fit.rows * fit.scale, c.outH);
    EXPECT_GE(fit.x, 0);
    EXPECT_GE(fit.y, 0);
}

// Halves round down, so the odd pixel falls after the picture: 1025 x 769 at scale 3 leaves 65 and
// 49 spare, placed at (32, 24). 639 x 480 stays at scale 1 and is centred at (159, 120).
INSTANTIATE_TEST_SUITE_P(
    Outputs, FitPictureTest,
    testing::Values(
        FitCase{"exact", 320, 240, {1, 0, 0, 320, 240}},
        // A HiDPI window of 640 x 480 points at a pixel ratio of 2 has 1280 x 960
        // pixels; at 1.5, 960 x 720. The fit is of pixels.
        FitCase{"four times, or HiDPI ratio 2", 1280, 960, {4, 0, 0, 320, 240}},
        FitCase{"wider than 4:3", 1920, 1080, {4, 320, 60, 320, 240}},
        FitCase{"taller than 4:3", 1080, 1920, {3, 60, 600, 320, 240}},
        FitCase{"odd sizes: the spare pixel goes after", 1025, 769, {3, 32, 24, 320, 240}},
        FitCase{"one pixel short of twice", 639, 480, {1, 159, 120, 320, 240}},
        FitCase{"HiDPI ratio 1.5", 960, 720, {3, 0, 0, 320, 240}},
        FitCase{"smaller than the picture: its top-left part", 200, 150, {1, 0, 0, 200, 150}},
        FitCase{"narrower only", 300, 480, {1, 0, 120, 300, 240}},
        FitCase{
            "a window the window manager made larger than asked", 800, 600, {2, 80, 60, 320, 240}},
        FitCase{
            "a window the window manager made smaller than asked", 320, 200, {1, 0, 0, 320, 200}},
        FitCase{"nothing to show on", 0, 0, {1, 0, 0, 0, 0}}),
    RowName<FitCase>);

struct ModesCase {
    const char* what;
    std::vector<DisplayMode> screen;
    // Optional because a screen may report no desktop mode; OfferedModes takes it as a nullable
    // pointer.
    std::optional<DisplayMode> desktop;
    std::vector<DisplayMode> offered;
};

TEST(OfferedModes, TheExactSizeTheScreenHasThenTheDesktopAtSixteenBits) {
    // The rows require that the picture's exact size is offered at every depth the screen lists,
    // followed by the desktop converted to 16 bits if it is at least the picture's size. Other
    // modes are dropped, and a desktop equal to the exact mode appears only once.
    const ModesCase table[] = {
        {"a 320 x 240 16-bit screen",
         {{320, 240, 16}},
         DisplayMode{320, 240, 16},
         {{320, 240, 16}}},
        {"a desktop of another depth",
         {{1024, 768, 24}},
         DisplayMode{1024, 768, 24},
         {{1024, 768, 16}}},
        {"other real modes are never switched to",
         {{640, 480, 16}, {800, 600, 16}, {320, 240, 16}, {1280, 1024, 32}},
         DisplayMode{1280, 1024, 32},
         {{320, 240, 16}, {1280, 1024, 16}}},
        {"the exact size at other depths stays for the display component to refuse",
         {{320, 240, 8}, {320, 240, 32}},
         std::nullopt,
         {{320, 240, 8}, {320, 240, 32}}},
        {"a desktop smaller than the picture", {{200, 150, 16}}, DisplayMode{200, 150, 16}, {}},
        {"nothing at all", {}, std::nullopt, {}},
    };
    for (const ModesCase& c : table) {
        SCOPED_TRACE(c.what);
        const DisplayMode* desktop = c.desktop ? &*c.desktop : nullptr;
        EXPECT_EQ(present::OfferedModes(c.screen, desktop, 320, 240), c.offered);
    }
}

// The framebuffer formats a screen may have, against a pixel-by-pixel
// reference built from the masks.
struct FormatCase {
    const char* what;
    present::PixelFormat format;
};

// A reference independent of the core's converter. Each mask gives a shift (its lowest set bit)
// and a width (its run of ones). An 8-bit channel keeps its top bits in a narrower field and is
// shifted up in a wider one: red 0xFF in the 30-bit format becomes 0x3FC << 20. Every mask must be
// non-zero, as all of the table's masks are.
uint32_t Reference(uint16_t v, const present::PixelFormat& f) {
    const present::Rgb888 c = present::WidenRgb565(v);
    auto place = [](uint8_t value, uint32_t mask) {
        int shift = 0, bits = 0;
        while (!((mask >> shift) & 1)) ++shift;
        while ((mask >> (shift + bits)) & 1) ++bits;
        const uint32_t scaled =
            bits >= 8 ? uint32_t(value) << (bits - 8) : uint32_t(value) >> (8 - bits);
        return scaled << shift;
    };
    return place(c.r, f.redMask) | place(c.g, f.greenMask) | place(c.b, f.blueMask);
}

TEST(DrawFitted, EveryFormatGetsEachPixelAsABlockAndNothingOutsideTheFit) {
    const FormatCase table[] = {
        {"RGB565", {2, 0xF800, 0x07E0, 0x001F}},
        {"XRGB8888", {4, 0xFF0000, 0xFF00, 0xFF}},
        {"XBGR8888", {4, 0xFF, 0xFF00, 0xFF0000}},
        {"RGB555", {2, 0x7C00, 0x03E0, 0x001F}},
        {"BGR565", {2, 0x001F, 0x07E0, 0xF800}},
        {"RGB888 in three bytes", {3, 0xFF0000, 0xFF00, 0xFF}},
        {"30-bit", {4, 0x3FF00000, 0xFFC00, 0x3FF}},
    };
    const int w = 7, h = 5, k = 3, outW = 26, outH = 19;
    std::vector<uint16_t> picture(size_t(w) * h);
    // A multiplicative sequence mod 2^16, so that neighbouring pixels differ and a block taken
    // from the wrong source pixel shows.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint16_t(i * 40503u + 0x9E37u);
    // 26 / 7 and 19 / 5 both give 3, so the 21 x 15 picture sits at ((26 - 21) / 2, (19 - 15) / 2)
    // = (2, 2).
    const Fit fit = FitPicture(outW, outH, w, h);
    ASSERT_EQ(fit.scale, k);
    for (const FormatCase& c : table) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(present::CanServe(c.format));
        // Rows padded, as a screen's may be (to whole words: a screen's rows are aligned).
        const int bpp = c.format.bytesPerPixel, pitch = outW * bpp + 8;
        // 0xA5 marks bytes the draw must leave alone, outside the fit.
        std::vector<uint8_t> pixels(size_t(pitch) * outH, 0xA5);
        const present::Framebuffer fb{pixels.data(), pitch, outW, outH, c.format};
        present::DrawFitted(picture.data(), w, fit, fb);
        for (int y = 0; y < outH; ++y) {
            for (int x = 0; x < outW; ++x) {
                uint32_t got = 0;
                std::memcpy(&got, &pixels[size_t(y) * pitch + size_t(x) * bpp], size_t(bpp));
                const bool inside =
                    x >= fit.x && x < fit.x + w * k && y >= fit.y && y < fit.y + h * k;
                const uint32_t untouched = bpp == 2 ? 0xA5A5u : bpp == 3 ? 0xA5A5A5u : 0xA5A5A5A5u;
                // Each source pixel becomes a k x k block: output x = 5 maps to source column (5 -
                // 2) / 3 = 1.
                const uint32_t want =
                    inside ? Reference(picture[size_t((y - fit.y) / k) * w + (x - fit.x) / k],
                                       c.format)
                           : untouched;
                ASSERT_EQ(got, want) << "at (" << x << ", " << y << ")";
            }
        }
    }
}

TEST(DrawFitted, APaletteOrAnOddPixelSizeIsRefusedNotGuessed) {
    // One byte per pixel (a palette), all-zero masks, and an 8-byte pixel are all expected to be
    // refused.
    EXPECT_FALSE(present::CanServe({1, 0, 0, 0}));
    EXPECT_FALSE(present::CanServe({4, 0, 0, 0}));
    EXPECT_FALSE(present::CanServe({8, 0xFF, 0xFF00, 0xFF0000}));
}

TEST(KeyMap, VirtualKeyCodesOfTheKeysADriverReports) {
    // The expected values are the Windows virtual-key codes: function keys count up from 0x70,
    // letters map to their capitals, and a character without a code maps to 0xFF, like Key::Other.
    EXPECT_EQ(present::VirtualKey(present::Key::Escape), 27);
    EXPECT_EQ(present::VirtualKey(present::Key::Return), 13);
    EXPECT_EQ(present::VirtualKey(present::Key::Left), 0x25);
    EXPECT_EQ(present::VirtualKey(present::Key::Alt), 0x12);
    EXPECT_EQ(present::VirtualKey(present::Key::F1, 1), 0x70);
    EXPECT_EQ(present::VirtualKey(present::Key::F1, 12), 0x7B);
    EXPECT_EQ(present::VirtualKey(present::Key::Other), 0xFF);
    EXPECT_EQ(present::VirtualKeyOfCharacter('q'), 'Q');
    EXPECT_EQ(present::VirtualKeyOfCharacter('Q'), 'Q');
    EXPECT_EQ(present::VirtualKeyOfCharacter('7'), '7');
    EXPECT_EQ(present::VirtualKeyOfCharacter('#'), 0xFF);
}

// Through a driver, on both of the paths a picture takes to the window: a
// framebuffer that the core writes, or a texture that the driver scales
// itself into the fit the core gives it (as SDL's renderer does).
class CoreThroughDriver : public testing::Test {
  protected:
    void SetUp() override { Install(false); }
    void TearDown() override {
        present::CloseDisplay();
        present::Uninstall();
    }
    void Install(bool texture) {
        // Any display opened on the previous driver is closed before a new driver replaces it.
        // Ownership passes to the core, and `h` only borrows the driver.
        present::CloseDisplay();
        auto driver = std::make_unique<backend::Headless>();
        h = driver.get();
        h->texture = texture;
        present::Install(std::move(driver));
    }
    backend::Headless* h = nullptr;
};

// A picture with no black pixel and no two neighbours alike, in rows padded
// beyond its width (the core keeps only the picture).
constexpr int kPitch = 331;
std::vector<uint16_t> PaddedPicture() {
    std::vector<uint16_t> picture(size_t(kPitch) * 240);
    // `| 1` keeps every value non-zero, so no pixel is black. Each row has 11 spare pixels (331 -
    // 320) that must never reach the screen.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint16_t((i * 40503u + 0x9E37u) | 1);
    return picture;
}

// What an output of that size shows with the picture at `fit`: the test's
// own reference, pixel by pixel.
std::vector<uint16_t> Expected(const std::vector<uint16_t>& picture, int outW, int outH,
                               const Fit& fit) {
    std::vector<uint16_t> screen(size_t(outW) * outH, 0);
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x) {
            // Division truncates toward zero, so with scale 2, x = fit.x - 1 would still give px =
            // 0; the explicit x >= fit.x test below keeps it black.
            const int px = (x - fit.x) / fit.scale, py = (y - fit.y) / fit.scale;
            if (x >= fit.x && y >= fit.y && px < fit.cols && py < fit.rows)
                screen[size_t(y) * outW + x] = picture[size_t(py) * kPitch + px];
        }
    return screen;
}

testing::AssertionResult SameScreen(const backend::Headless& h,
                                    const std::vector<uint16_t>& expected) {
    // The common prefix is compared first, so a mismatch is reported by its position before any
    // size difference.
    for (size_t i = 0; i < expected.size() && i < h.screen.size(); ++i)
        if (h.screen[i] != expected[i])
            return testing::AssertionFailure()
                   << "first difference at (" << i % size_t(h.screenWidth) << ", "
                   << i / size_t(h.screenWidth) << "): " << h.screen[i] << ", not " << expected[i];
    if (h.screen.size() != expected.size())
        return testing::AssertionFailure() << h.screen.size() << " pixels, not " << expected.size();
    return testing::AssertionSuccess();
}

struct OutputCase {
    const char* what;
    bool fullScreen = false;
    // Full-screen rows also need screenModes or desktop, so that the mode is among those offered.
    DisplayMode mode{};  // full-screen: asked for, and must be among the modes offered
    std::vector<DisplayMode> screenModes{};
    std::optional<DisplayMode> desktop{};
    std::optional<std::pair<int, int>> realSize{};  // the window's, when not as asked
    bool switchMode = false;
    int outW = 0, outH = 0;
    Fit fit{};
};

// gtest prints a failing parameter by its description instead of its raw bytes.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.what; }

class ThroughDriver : public CoreThroughDriver,
                      public testing::WithParamInterface<std::tuple<OutputCase, bool>> {};

TEST_P(ThroughDriver, ShowsThePictureFittedToTheOutputsRealSize) {
    const auto& [c, texture] = GetParam();
    // Replaces the driver that SetUp installed with one of the row's kind.
    Install(texture);
    h->modes = c.screenModes;
    h->desktop = c.desktop;
    h->realSize = c.realSize;
    present::WindowSettings settings;
    settings.clientWidth = 320;
    settings.clientHeight = 240;
    // The window must exist before OpenDisplay; FailuresAreCausesNotWords shows that without one,
    // NoWindow is returned.
    ASSERT_TRUE(h->OpenWindow(settings));
    if (c.fullScreen) {
        const auto offered = present::DisplayModes(320, 240);
        ASSERT_NE(std::find(offered.begin(), offered.end(), c.mode), offered.end())
            << "the mode asked for is not offered";
    }
    ASSERT_EQ(present::OpenDisplay({c.fullScreen, c.mode, 320, 240}), present::Failure::None);
    EXPECT_EQ(h->output.switchMode, c.switchMode);
    const std::vector<uint16_t> picture = PaddedPicture();
    // The pitch of 331 pixels must be honoured and its padding dropped. The final true is expected
    // to count as a synchronised present. For the 700 x 500 window, min(2, 2) = 2 puts 640 x 480
    // at (30, 10); for 1280 x 1000, scale 4 puts 1280 x 960 at (0, 20).
    present::Present(picture.data(), 320, 240, kPitch, true);
    ASSERT_EQ(h->screenWidth, c.outW);
    ASSERT_EQ(h->screenHeight, c.outH);
    EXPECT_TRUE(SameScreen(*h, Expected(picture, c.outW, c.outH, c.fit)));
    EXPECT_EQ(h->presents, 1);
    EXPECT_EQ(h->vsyncPresents, 1);
    if (texture) {
        // On the texture path, the driver receives the fit and scales the texture itself.
        EXPECT_EQ(h->textureFit, c.fit);
        EXPECT_EQ(h->textureWidth, 320) << "the whole picture, without its rows' padding";
        EXPECT_EQ(h->textureHeight, 240);
    }

    // An exposed window is painted again from the picture kept, and that
    // is no new picture.
    std::fill(h->screen.begin(), h->screen.end(), uint16_t{0x1234});
    h->Post({present::EventKind::Exposed});
    present::Event event;
    EXPECT_FALSE(present::PollEvent(event)) << "the exposure is the core's own business";
    EXPECT_TRUE(SameScreen(*h, Expected(picture, c.outW, c.outH, c.fit)));
    EXPECT_EQ(h->presents, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ThroughDriver,
    testing::Combine(
        testing::Values(
            OutputCase{.what = "a window of the picture's size",
                       .outW = 320,
                       .outH = 240,
                       .fit = {1, 0, 0, 320, 240}},
            OutputCase{.what = "a window the window manager made larger",
                       .realSize = std::pair{700, 500},
                       .outW = 700,
                       .outH = 500,
                       .fit = {2, 30, 10, 320, 240}},
            OutputCase{.what = "a window the window manager made smaller",
                       .realSize = std::pair{320, 200},
                       .outW = 320,
                       .outH = 200,
                       .fit = {1, 0, 0, 320, 200}},
            OutputCase{.what = "a window smaller than the picture both ways",
                       .realSize = std::pair{200, 150},
                       .outW = 200,
                       .outH = 150,
                       .fit = {1, 0, 0, 200, 150}},
            OutputCase{.what = "full screen switched to the picture's own mode",
                       .fullScreen = true,
                       .mode = {320, 240, 16},
                       .screenModes = {{320, 240, 16}},
                       .switchMode = true,
                       .outW = 320,
                       .outH = 240,
                       .fit = {1, 0, 0, 320, 240}},
            OutputCase{.what = "full screen covering a desktop four times the picture and more",
                       .fullScreen = true,
                       .mode = {1280, 1000, 16},
                       .desktop = DisplayMode{1280, 1000, 32},
                       .outW = 1280,
                       .outH = 1000,
                       .fit = {4, 0, 20, 320, 240}},
            OutputCase{.what = "full screen covering a wide desktop",
                       .fullScreen = true,
                       .mode = {1920, 1080, 16},
                       .desktop = DisplayMode{1920, 1080, 24},
                       .outW = 1920,
                       .outH = 1080,
                       .fit = {4, 320, 60, 320, 240}}),
        testing::Values(false, true)),
    [](const testing::TestParamInfo<std::tuple<OutputCase, bool>>& info) {
        // The suffix keeps each combination's name distinct, for example
        // AWindowOfThePicturesSize_Texture.
        const OutputCase& c = std::get<0>(info.param);
        return RowName(testing::TestParamInfo<OutputCase>(c, info.index)) +
               (std::get<1>(info.param) ? "_Texture" : "_Framebuffer");
    });

TEST_F(CoreThroughDriver, FailuresAreCausesNotWords) {
    // Without a window, OpenDisplay fails before any output is requested.
    EXPECT_EQ(present::OpenDisplay({false, {}, 320, 240}), present::Failure::NoWindow);
    ASSERT_TRUE(h->OpenWindow({}));
    h->refuseOutput = true;
    EXPECT_EQ(present::OpenDisplay({true, {320, 240, 16}, 320, 240}),
              present::Failure::ModeRefused);
    h->refuseOutput = false;
    h->noFramebuffer = true;
    // A framebuffer that cannot be obtained yields NoPixelFormat, and the output already opened
    // must be closed again.
    EXPECT_EQ(present::OpenDisplay({false, {}, 320, 240}), present::Failure::NoPixelFormat);
    EXPECT_FALSE(h->displayOpen) << "the output was given back";
}

// The limits a headless run takes from its environment (tools outside the
// repository rely on them): the frame limit counts pictures shown, the tick
// limit ticks of the clock whether anything was drawn or not, so that a run
// whose screen stays black still ends. Each ends the run with Escape.
struct LimitCase {
    const char* what;
    // Values of the three environment variables; an empty string means the variable is unset.
    const char* frames;
    const char* ticks;
    const char* ms;
    int drawEvery;  // a picture every that many ticks; 0: nothing drawn
    int escapeAt;   // the tick whose poll gives Escape; -1: none
};
class HeadlessLimits : public testing::TestWithParam<LimitCase> {
  protected:
    void TearDown() override {
        // Unsetting all three keeps one row's limits from reaching later tests.
        for (const char* name : kNames) unsetenv(name);
    }
    static constexpr const char* kNames[] = {"KORVANE_HEADLESS_FRAMES", "KORVANE_HEADLESS_TICKS",
                                             "KORVANE_HEADLESS_MS"};
};

TEST_P(HeadlessLimits, EscapeComesAtTheFirstLimitReached) {
    const LimitCase& c = GetParam();
    const char* values[] = {c.frames, c.ticks, c.ms};
    // Empty values are unset rather than left alone, so a previous setting cannot leak into this
    // row.
    for (size_t i = 0; i < std::size(values); ++i) {
        if (*values[i])
            setenv(kNames[i], values[i], 1);
        else
            unsetenv(kNames[i]);
    }
    auto driver = backend::CreateHeadlessDriver();
    auto& h = static_cast<backend::Headless&>(*driver);
    ASSERT_TRUE(h.OpenWindow({"limits", 320, 240}));
    int escapeAt = -1;
    // Each iteration is one tick: the picture is drawn every drawEvery ticks and the queue is
    // drained. The loop stops at the first Escape, or after 2000 ticks for the row without any
    // limit.
    for (int tick = 1; tick <= 2000 && escapeAt < 0; ++tick) {
        // Counts as one picture shown toward the frame limit.
        if (c.drawEvery > 0 && tick % c.drawEvery == 0) h.ShowFramebuffer(false, true);
        present::Event event;
        while (h.PollEvent(event))
            if (event.kind == present::EventKind::KeyDown && event.key == 27) escapeAt = tick;
    }
    EXPECT_EQ(escapeAt, c.escapeAt) << "after " << h.presents << " pictures";
}

// Worked rows: a frame limit of 5 with a picture every 3 ticks ends at tick 15. With frames 5 and
// ticks 40 and a picture every 2 ticks, the fifth picture comes at tick 10, first. A limit of 320
// ms is expected to end at tick 20, which means 16 ms per tick.
const LimitCase kLimitCases[] = {
    {"frames counted as drawn", "5", "", "", 1, 5},
    {"frames of a slower picture", "5", "", "", 3, 15},
    {"ticks end a run that draws nothing", "5", "40", "", 0, 40},
    {"frames reached before the ticks", "5", "40", "", 2, 10},
    {"ticks reached before the frames", "30", "40", "", 2, 40},
    {"milliseconds of the clock", "", "", "320", 0, 20},
    {"no limit, no end", "", "", "", 1, -1},
};
INSTANTIATE_TEST_SUITE_P(Run, HeadlessLimits, testing::ValuesIn(kLimitCases), RowName<LimitCase>);

}  // namespace
