/*
 * Builds the reference images and the harness that whole-intro tests check against. LoadAssetBmp
 * decodes 24-bit BMP assets into top-row-first BGR pictures. PasteKeyed and ExpectedFrame compose
 * the frame the intro should present from those pictures, and SameImage compares whole frames,
 * dumping both as PPM files when they differ. RecordingHeadless wraps the headless backend to
 * count opens, waits and shows. IntroRun resets the intro's globals and installs that backend in
 * SetUp; Run then drives KorvaneMain with a script called on every empty poll, and the first poll
 * that finds the form wraps its timer and destroy handlers.
 */
#include "intro_harness.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "MainUnit.h"
#include "Rgb565.h"

// The program's entry, which Run calls directly so the whole intro runs on the recording backend.
int KorvaneMain();

namespace test {

namespace {
// Little-endian read; `at` throws std::out_of_range if fewer than at + 4 bytes exist. The top byte
// is widened to uint32_t before its shift so a value of 128 or more is not shifted into the sign
// of an int.
uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
    return d.at(at) | (d.at(at + 1) << 8) | (d.at(at + 2) << 16) | (uint32_t(d.at(at + 3)) << 24);
}
}  // namespace

Picture24 LoadAssetBmp(const std::string& name) {
    const std::string path = std::string(KORVANE_ASSETS_DIR) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as an empty vector, which the size check below reports as not a BMP.
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Picture24 p;
    // 54 bytes are the 14-byte file header plus the 40-byte info header; every field read below
    // lies inside them.
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') {
        ADD_FAILURE() << "not a BMP file: " << path;
        return p;
    }
    const uint32_t offset = Le32(d, 10);
    p.width = static_cast<int>(Le32(d, 18));
    // Signed, because a negative height marks a file stored top row first.
    const int32_t height = static_cast<int32_t>(Le32(d, 22));
    const int bits = d[28] | (d[29] << 8);
    if (bits != 24) {
        ADD_FAILURE() << path << " is not 24 bits per pixel";
        return p;
    }
    p.height = height < 0 ? -height : height;
    // Stored rows are padded to a multiple of 4 bytes: a width of 10 gives 30 bytes, stored as 32.
    const size_t stride = (size_t(p.width) * 3 + 3) / 4 * 4;
    p.bgr.resize(size_t(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y) {
        // A positive height means the rows are stored bottom-up, so picture row y comes from
        // stored row height - 1 - y; with height 37, row 0 is read from stored row 36.
        const int stored = height > 0 ? p.height - 1 - y : y;
        // Only width * 3 bytes are copied per row, so the padding never reaches `bgr`.
        std::copy_n(d.begin() + offset + stored * stride, size_t(p.width) * 3,
                    p.bgr.begin() + size_t(y) * p.width * 3);
    }
    return p;
}

// Value 0 is black in RGB565, which is also the key PasteKeyed skips.
Frame BlackFrame() { return Frame(size_t(kScreenW) * kScreenH, 0); }

void PasteKeyed(Frame& frame, const Picture24& picture, int sx, int sy, int w, int h, int x,
                int y) {
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            const int dx = x + i, dy = y + j;
            // Only the destination is clipped; the source rectangle must lie inside the picture.
            if (dx < 0 || dy < 0 || dx >= kScreenW || dy >= kScreenH) continue;
            const uint8_t* p = picture.At(sx + i, sy + j);
            // The key is tested after reduction to 16 bits, so any pixel with red below 8, green
            // below 4 and blue below 8 also counts as transparent. Channels are passed as p[2],
            // p[1], p[0] because pictures are stored blue-green-red.
            const uint16_t v = Rgb565(p[2], p[1], p[0]);
            if (v != 0) frame[size_t(dy) * kScreenW + dx] = v;
        }
    }
}

Frame ExpectedFrame(int first, int end) {
    // The statics load each asset once per process and are shared by every later call.
    static const Picture24 sheet = LoadAssetBmp("FontSheet.bmp");
    static const Picture24 logo = LoadAssetBmp("kvnLogo.bmp");
    Frame f = BlackFrame();
    for (int i = first; i < end; ++i) {
        // Entry i is column i % 30 of text line i / 30.
        const char ch = TextLines[size_t(i / 30)][size_t(i % 30)];
        const auto k = static_cast<int>(GlyphCharset.find(ch));
        PasteKeyed(f, sheet, 10 * (k % 26), 18 * (k / 26), 10, 18, 10 * (i % 30 + 1),
                   108 + 18 * ((i / 30) % 7));
    }
    // Pasted after the glyphs, so wherever the two overlap, the logo's non-black pixels win.
    PasteKeyed(f, logo, 0, 0, logo.width, logo.height, 12, 5);
    return f;
}

namespace {
// Writes a binary P6 image. Pixels past the end of a short vector are written black, so even a
// size mismatch yields a full-size picture. If the file cannot be opened, nothing is written.
void WritePpm(const std::string& path, const std::vector<uint16_t>& pixels, int width, int height) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        const uint16_t v = i < pixels.size() ? pixels[i] : 0;
        const present::Rgb888 c = present::WidenRgb565(v);
        const unsigned char rgb[3] = {c.r, c.g, c.b};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}
}  // namespace

::testing::AssertionResult SameImage(const std::vector<uint16_t>& actual,
                                     const std::vector<uint16_t>& expected, int width, int height,
                                     const std::string& what) {
    const size_t n = size_t(width) * height;
    std::ostringstream why;
    if (actual.size() != n || expected.size() != n) {
        why << what << ": sizes differ (actual " << actual.size() << " pixels, expected "
            << expected.size() << ", want " << n << ")";
    } else {
        // `first == n` means that no differing pixel has been found yet.
        size_t differing = 0, first = n;
        for (size_t i = 0; i < n; ++i)
            if (actual[i] != expected[i]) {
                if (first == n) first = i;
                ++differing;
            }
        if (differing == 0) return ::testing::AssertionSuccess();
        // The index is split into (first % width, first / width); with width 320, index 641 is
        // reported as (1, 2).
        why << what << ": " << differing << " pixels differ; the first at (" << first % width
            << ", " << first / width << "): actual 0x" << std::hex << actual[first]
            << ", expected 0x" << expected[first];
    }
    std::error_code ec;
    // The error_code overload keeps a failure here from throwing; WritePpm then simply fails to
    // open its file.
    std::filesystem::create_directories(KORVANE_TEST_OUTPUT_DIR, ec);
    std::string file;
    // Every character that is not alphanumeric becomes '_', so "reveal call 843" is written as
    // reveal_call_843.
    for (char c : what) file += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    const std::string base = std::string(KORVANE_TEST_OUTPUT_DIR) + "/" + file;
    WritePpm(base + ".actual.ppm", actual, width, height);
    WritePpm(base + ".expected.ppm", expected, width, height);
    why << " (written to " << base << ".{actual,expected}.ppm)";
    return ::testing::AssertionFailure() << why.str();
}

bool RecordingHeadless::OpenOutput(const Output& request) {
    // Every attempt is counted, and failed ones are counted again in opensFailed, before deferring
    // to Headless.
    ++opens;
    const bool ok = Headless::OpenOutput(request);
    if (!ok) ++opensFailed;
    return ok;
}
void RecordingHeadless::CloseOutput() {
    ++closes;
    Headless::CloseOutput();
}
void RecordingHeadless::WaitEvent(uint32_t timeoutMs) {
    // kForever separates unbounded waits from timed ones; for timed waits only the count and the
    // longest timeout are kept.
    if (timeoutMs == kForever) {
        ++waits;
    } else {
        ++timedWaits;
        longestTimedWait = std::max(longestTimedWait, timeoutMs);
    }
    Headless::WaitEvent(timeoutMs);
}
void RecordingHeadless::ShowWindow() {
    // The post-increment counts every show, but only the first one snapshots the intro's state.
    // imagesAtShow stays -1 when there is no form or no image list yet.
    if (shows++ == 0) {
        counterAtShow = FrameCounter;
        imagesAtShow = frmMain && frmMain->ImageList ? frmMain->ImageList->Items.Count() : -1;
    }
    Headless::ShowWindow();
}

void IntroRun::SetUp() {
    // The intro's globals start at their built-in values in every run.
    frmMain = nullptr;
    FrameCounter = 0;
    LogoSprite = TSpriteRec{};
    GlyphTable = {};
    RevealDelay = 0;
    RevealEnd = 0;
    RevealPause = 0;
    RevealStart = 0;
    RevealPage = 1;
    MusicPlaying = false;
    // Install takes ownership of the backend; `h` is a borrowed pointer that TearDown clears
    // before Uninstall.
    auto backend = std::make_unique<RecordingHeadless>();
    h = backend.get();
    present::Install(std::move(backend));
}

void IntroRun::TearDown() {
    // Both pointers are cleared before the backend is uninstalled so that neither is left pointing
    // at it.
    frmMain = nullptr;
    h = nullptr;
    present::Uninstall();
}

void IntroRun::Hook() {
    // Run calls this on every empty poll, so it keeps returning until the form and its timer
    // handler exist. `hooked_` then ensures the handlers are wrapped only once.
    if (hooked_ || !frmMain || !frmMain->dxTimer || !frmMain->dxTimer->OnTimer) return;
    hooked_ = true;
    auto timer = frmMain->dxTimer->OnTimer;
    // The wrapper takes the lag, clock and present count before the original handler runs, and the
    // frame counter and present count after it. It appends the record, calls onTick, and still
    // records a tick that threw before rethrowing.
    frmMain->dxTimer->OnTimer = [this, timer](TObject* sender, int lag) {
        TickRecord t;
        t.lag = lag;
        t.clock = h->clock;
        t.presentsBefore = h->presents;
        // `t` is captured by reference so the `threw` flag set in the catch block is kept.
        auto record = [&] {
            t.counter = FrameCounter;
            t.presentsAfter = h->presents;
            ticks.push_back(t);
            if (onTick) onTick(ticks.back());
        };
        try {
            timer(sender, lag);
        } catch (...) {
            t.threw = true;
            record();
            throw;
        }
        record();
    };
    auto destroy = frmMain->OnDestroy;
    // Destroys are counted even when the form had no handler of its own.
    frmMain->OnDestroy = [this, destroy](TObject* sender) {
        ++destroys;
        if (destroy) destroy(sender);
    };
}

int IntroRun::Run(std::function<void(RecordingHeadless&)> script, int maxPasses) {
    bool runaway = false;
    // The script and the pass limit apply only to empty polls. Past maxPasses, a single Quit is
    // posted and the script is no longer called, so the message loop can end. `runaway` turns that
    // into a test failure below.
    h->onEmptyQueue = [&, script](backend::Headless&) {
        Hook();
        if (++passes > maxPasses) {
            if (!runaway) h->Post({present::EventKind::Quit});
            runaway = true;
            return;
        }
        script(*h);
    };
    const int result = KorvaneMain();
    // The handler captures locals of this call by reference, so it is cleared before they go out
    // of scope.
    h->onEmptyQueue = nullptr;
    EXPECT_FALSE(runaway) << "the run did not end within " << maxPasses << " empty polls";
    // The form belonged to the run that has just ended.
    frmMain = nullptr;
    return result;
}

std::function<void(RecordingHeadless&)> IntroRun::TicksThenEscape(int32_t lastTick) {
    // `posted` lives in the mutable lambda, so Escape (virtual key 27) is posted only once, at the
    // first pass after FrameCounter reaches lastTick. Every pass also advances the backend clock
    // by 16 ms.
    return [lastTick, posted = false](RecordingHeadless& b) mutable {
        b.clock += 16;
        if (!posted && FrameCounter >= lastTick) {
            b.PostKey(27);
            posted = true;
        }
    };
}

}  // namespace test
