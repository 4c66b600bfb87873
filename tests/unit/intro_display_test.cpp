// Whole-intro runs of the display set-up: the state FormCreate leaves, a
// second switch back to windowed, substitute and refused modes, and lost
// surfaces.
#include <gtest/gtest.h>

#include <optional>

#include "MainUnit.h"
#include "intro_harness.h"

namespace {

using test::IntroRun;
using test::RecordingHeadless;

using IntroDisplay = IntroRun;

// Entries revealed on a tick of page 1's typing.
int RevealedOnTick(int tick) { return std::min((tick - 100) / 4, 210); }

// The checks run once, on the first pass after the window is shown; Escape is posted from counter
// 3 on to end the run.
TEST_F(IntroDisplay, AfterFormCreateTheDisplayHoldsTheScreenFullScreenAndTheTimerRuns) {
    bool checked = false;
    ASSERT_EQ(
        Run([&](RecordingHeadless& b) {
            b.clock += 16;
            if (!checked && b.windowShown) {
                checked = true;
                TDXDraw* d = frmMain->dxDraw;
                EXPECT_TRUE(d->Options() & doFullScreen);
                // Options keeps doHardware and doSelectDriver, while NowOptions holds only three
                // flags.
                EXPECT_EQ(d->Options(), TDXDrawOptions(doFullScreen | doAllowReboot | doWaitVBlank |
                                                       doHardware | doSelectDriver));
                EXPECT_EQ(d->NowOptions(),
                          TDXDrawOptions(doFullScreen | doAllowReboot | doWaitVBlank));
                // A cursor of -1 goes with b.cursorVisible being false below.
                EXPECT_EQ(d->Cursor(), -1);
                EXPECT_EQ(frmMain->BorderStyle(), bsNone);
                EXPECT_TRUE(frmMain->DoubleBuffered);
                EXPECT_TRUE(d->Initialized());
                EXPECT_TRUE(frmMain->dxTimer->Enabled());
                EXPECT_TRUE(b.displayOpen);
                EXPECT_TRUE(b.output.fullScreen);
                EXPECT_EQ(b.output.mode, present::DisplayMode(320, 240, 16));
                EXPECT_EQ(b.window.border, present::Border::None);
                EXPECT_FALSE(b.cursorVisible);
                EXPECT_EQ(b.opens, 1);
                EXPECT_EQ(b.vblankWaits, 0) << "the palette transfer waited for a vertical blank";
                EXPECT_TRUE(test::SameImage(b.screen, test::BlackFrame(), 320, 240,
                                            "screen after FormCreate"));
                ASSERT_NE(d->Surface(), nullptr);
                // The back surface is all zero, as well as the screen.
                EXPECT_TRUE(std::all_of(d->Surface()->Pixels().begin(),
                                        d->Surface()->Pixels().end(),
                                        [](uint16_t v) { return v == 0; }));
                // LogoSprite as FormCreate leaves it: at (12, 5), image index 0.
                const TSpriteRec& s = LogoSprite;
                EXPECT_EQ(std::vector<int>({s.X, s.Y, s.Extra1, s.Width, s.Height, s.ExtraA,
                                            s.ExtraB, s.ExtraC, s.Extra2, s.ImageIndex, s.Ch}),
                          std::vector<int>({12, 5, 2, 0, 0, 255, 255, 255, 0, 0, 0}));
            }
            if (FrameCounter >= 3) b.PostKey(27);
        }),
        0);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(h->displayOpen) << "the desktop's mode comes back at the end";
}

// 1 ms per pass; the switch is made from inside the loop at counter 150, and Escape comes at 160.
TEST_F(IntroDisplay, ASecondSwitchGoesBackToAWindowAndTheTimerRunsAgain) {
    uint32_t toggledAt = 0;
    int presentsAtToggle = 0;
    ASSERT_EQ(Run([&](RecordingHeadless& b) {
                  b.clock += 1;
                  if (toggledAt == 0 && FrameCounter == 150) {
                      ToggleScreenMode(frmMain->dxDraw, frmMain->dxTimer, frmMain);
                      toggledAt = b.clock;
                      presentsAtToggle = b.presents;
                      TDXDraw* d = frmMain->dxDraw;
                      EXPECT_FALSE(d->Options() & doFullScreen);
                      EXPECT_EQ(d->NowOptions(), TDXDrawOptions(doWaitVBlank));
                      EXPECT_EQ(d->Cursor(), crDefault);
                      EXPECT_EQ(frmMain->BorderStyle(), bsDialog);
                      EXPECT_TRUE(d->Initialized());
                      EXPECT_TRUE(frmMain->dxTimer->Enabled());
                      EXPECT_TRUE(b.displayOpen);
                      EXPECT_FALSE(b.output.fullScreen) << "the display is shared in the window";
                      EXPECT_EQ(b.window.border, present::Border::Dialog);
                      EXPECT_TRUE(b.windowShown);
                      EXPECT_TRUE(b.cursorVisible);
                      EXPECT_EQ(b.closes, 1) << "the full-screen display was released";
                      EXPECT_EQ(b.windowsCreated, 2) << "the new frame recreates the window";
                      EXPECT_TRUE(test::SameImage(b.screen, test::BlackFrame(), 320, 240,
                                                  "screen after the switch"));
                  }
                  if (FrameCounter >= 160) b.PostKey(27);
              }),
              0);
    ASSERT_EQ(ticks.size(), 160u);
    // ticks[150] is tick 151, the first after the switch; it must come 16 or 17 ms after it, as
    // from a timer whose reference was reset then.
    EXPECT_GE(ticks[150].clock, toggledAt + 16) << "the timer restarted with the clock reset";
    EXPECT_LE(ticks[150].clock, toggledAt + 17);
    // Ticks 151 to 160 present once each.
    EXPECT_EQ(h->presents - presentsAtToggle, 10) << "frames go on in the window";
    // RevealedOnTick(160) is (160 - 100) / 4 = 15 entries.
    EXPECT_TRUE(test::SameImage(h->screen, test::ExpectedFrame(0, RevealedOnTick(160)), 320, 240,
                                "windowed frame"));
}

// Through the window's framebuffer, and through a texture that the driver
// scales.
class DesktopServes : public IntroRun, public ::testing::WithParamInterface<bool> {};

// The parameter picks texture or framebuffer output. 320 x 240 is offered only at 32 bits, so
// there is no exact mode; 140 ticks give 40 presents after the 100-tick lead-in.
TEST_P(DesktopServes, ScaledWhenTheScreenHasNoExactMode) {
    // Other real modes are never switched to: the 640 x 480 desktop is
    // covered as it is, and the picture shown twice over.
    h->texture = GetParam();
    h->modes = {{1280, 720, 16}, {640, 480, 16}, {320, 240, 32}};
    h->desktop = present::DisplayMode{640, 480, 16};
    ASSERT_EQ(Run(TicksThenEscape(140)), 0);
    EXPECT_EQ(h->output.mode, present::DisplayMode(640, 480, 16));
    EXPECT_TRUE(h->output.fullScreen);
    // switchMode false: the desktop's own mode is kept.
    EXPECT_FALSE(h->output.switchMode);
    EXPECT_TRUE(h->boxes.empty());
    EXPECT_EQ(h->presents, 40);
    const test::Frame expected = test::ExpectedFrame(0, RevealedOnTick(140));
    // Each 640 x 480 pixel (x, y) takes the expected pixel (x / 2, y / 2), doubling the 320 x 240
    // frame both ways; RevealedOnTick(140) is 10.
    test::Frame twice(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            twice[size_t(y) * 640 + x] = expected[size_t(y / 2) * 320 + x / 2];
    EXPECT_TRUE(test::SameImage(h->screen, twice, 640, 480, "frame in 640x480"));
}

// Names the instances Texture and Framebuffer instead of by 1 and 0.
INSTANTIATE_TEST_SUITE_P(IntroDisplay, DesktopServes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Texture" : "Framebuffer";
                         });

// One failing set-up: a label, the modes and desktop offered, and the box text expected.
struct FailCase {
    const char* what;
    std::vector<present::DisplayMode> modes;
    std::optional<present::DisplayMode> desktop;
    bool noFramebuffer;  // the window's pixels cannot be written
    std::string text;
};

// gtest prints a failing parameter by its label.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.what; }

class FailedSetUp : public IntroRun, public ::testing::WithParamInterface<FailCase> {};

// 16 ms per pass; ten seconds after the window shows, Escape is posted. The run must show one box,
// no ticks or frames, then a borderless window without a cursor.
TEST_P(FailedSetUp, ShowsTheBoxThenABorderlessStillWindowThatEscapeCloses) {
    const FailCase& c = GetParam();
    h->modes = c.modes;
    h->desktop = c.desktop;
    h->noFramebuffer = c.noFramebuffer;
    uint32_t shownAt = 0;
    ASSERT_EQ(Run([&](RecordingHeadless& b) {
                  b.clock += 16;
                  if (b.windowShown && shownAt == 0) shownAt = b.clock;
                  // Ten seconds of a running loop, then Escape.
                  if (shownAt && b.clock - shownAt > 10000) b.PostKey(27);
              }),
              0);
    ASSERT_EQ(h->boxes.size(), 1u);
    EXPECT_EQ(h->boxes[0].caption, "Korvane");
    EXPECT_EQ(h->boxes[0].text, c.text);
    EXPECT_EQ(h->presents, 0) << "no frames";
    EXPECT_TRUE(ticks.empty()) << "no ticks, so no music either";
    EXPECT_EQ(FrameCounter, 0);
    // Every successful open was matched by a close.
    EXPECT_EQ(h->opens - h->opensFailed - h->closes, 0) << "the display was not kept";
    EXPECT_FALSE(h->displayOpen);
    // Whatever failed, initialisation is tried at most once.
    EXPECT_LE(h->opens, 1) << "no second initialisation";
    EXPECT_EQ(h->shows, 1) << "the window is shown after the box";
    EXPECT_EQ(h->window.border, present::Border::None);
    EXPECT_FALSE(h->cursorVisible);
    EXPECT_EQ(destroys, 1);
}

// The first two fail on the mode and name the 320 x 240 16-bit request; the third has the mode but
// no writable framebuffer.
INSTANTIATE_TEST_SUITE_P(
    IntroDisplay, FailedSetUp,
    ::testing::Values(FailCase{"too small",
                               {{200, 150, 16}},
                               present::DisplayMode{200, 150, 16},
                               false,
                               "Display mode cannot be changed (320x240 16bit)"},
                      FailCase{"no 16-bit mode",
                               {{320, 240, 8}, {320, 240, 32}},
                               std::nullopt,
                               false,
                               "Display mode cannot be changed (320x240 16bit)"},
                      FailCase{"no display",
                               {{320, 240, 16}},
                               std::nullopt,
                               true,
                               "DirectDraw cannot be initialized."}),
    [](const ::testing::TestParamInfo<FailCase>& info) {
        // Test names keep only the letters and digits of the label: "no 16-bit mode" becomes
        // no16bitmode.
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

// At tick 150 the display is marked lost and the logo's surface overwritten; at 160 it is lost
// again, with restore failing until tick 165.
TEST_F(IntroDisplay, LostSurfacesAreRestoredByTheNextFlip) {
    std::vector<uint16_t> atLoss, afterLoss, whileFailing;
    int presentsWhileFailing = -1;
    onTick = [&](const test::TickRecord& t) {
        if (t.counter == 150) {
            // The user switched away: the display lost everything, the logo's
            // own surface included.
            h->lost = true;
            // const_cast because ItemSurface gives a const pointer; the fill would show in later
            // frames if the surface were not restored.
            auto* logo =
                const_cast<TDirectDrawSurface*>(frmMain->ImageList->Items[0].ItemSurface());
            logo->Fill(0xF81F);
        }
        // Tick 151 is the restoring tick, and its frame is black.
        if (t.counter == 151) atLoss = h->screen;
        if (t.counter == 152) afterLoss = h->screen;
        if (t.counter == 160) h->lost = true, h->restoreFails = true;
        if (t.counter == 165) {
            presentsWhileFailing = h->presents;
            h->restoreFails = false;
        }
        if (t.counter == 166) whileFailing = h->screen;
    };
    ASSERT_EQ(Run(TicksThenEscape(170)), 0);
    // One restore after each loss.
    EXPECT_EQ(h->restores, 2);
    EXPECT_TRUE(
        test::SameImage(atLoss, test::BlackFrame(), 320, 240, "frame of the restoring tick"));
    EXPECT_TRUE(test::SameImage(afterLoss, test::ExpectedFrame(0, RevealedOnTick(152)), 320, 240,
                                "frame after restore"));
    // Ticks 161 to 165 found the display lost and could not restore it.
    EXPECT_EQ(presentsWhileFailing, 160 - 100);
    // Tick 166, the first with a working restore, is black like tick 151.
    EXPECT_TRUE(test::SameImage(whileFailing, test::BlackFrame(), 320, 240,
                                "frame once restore works again"));
    // RevealedOnTick(170) is 17.
    EXPECT_TRUE(test::SameImage(h->screen, test::ExpectedFrame(0, RevealedOnTick(170)), 320, 240,
                                "last frame"));
}

}  // namespace
