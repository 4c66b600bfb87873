// Whole-intro runs of the frame loop: the tick timeline, the timer's tick
// contract, keys and closing, the creation and destruction events, and
// errors raised inside handlers.
#include <gtest/gtest.h>

#include "MainUnit.h"
#include "intro_harness.h"

namespace {

using test::IntroRun;
using test::RecordingHeadless;

using FrameLoop = IntroRun;

// 300 ticks, then Escape. Ticks 1 to 100 are a lead-in with no present; from tick 101 each
// presents once, so before tick i + 1 there have been i - 100 presents, and 300 ticks give 200.
TEST_F(FrameLoop, LeadInThenOneFramePerTick) {
    ASSERT_EQ(Run(TicksThenEscape(300)), 0);
    ASSERT_EQ(ticks.size(), 300u);
    for (size_t i = 0; i < ticks.size(); ++i) {
        const auto& t = ticks[i];
        SCOPED_TRACE("tick " + std::to_string(i + 1));
        // FrameCounter counts ticks from 1.
        EXPECT_EQ(t.counter, int32_t(i + 1));
        EXPECT_EQ(t.presentsBefore, i < 100 ? 0 : int(i) - 100);
        EXPECT_EQ(t.presentsAfter - t.presentsBefore, i + 1 > 100 ? 1 : 0);
    }
    EXPECT_EQ(h->presents, 200);
    EXPECT_EQ(h->vsyncPresents, 200) << "every frame waits for the vertical blank";
    EXPECT_EQ(h->waits, 0) << "a running timer never lets the loop wait for messages alone";
}

// onTick inspects the screen after each of ticks 1 to 100; onPresent keeps the screen of the first
// present, which tick 101 makes.
TEST_F(FrameLoop, FirstFrameIsTheLogoOnBlackAndTheScreenIsBlackBefore) {
    std::vector<uint16_t> first;
    bool blackBefore = true;
    onTick = [&](const test::TickRecord& t) {
        if (t.counter <= 100)
            for (uint16_t v : h->screen) blackBefore = blackBefore && v == 0;
    };
    h->onPresent = [&](backend::Headless& b) {
        if (first.empty()) first = b.screen;
    };
    ASSERT_EQ(Run(TicksThenEscape(101)), 0);
    EXPECT_TRUE(blackBefore) << "the screen stays black through the lead-in";
    // Call 1 of the reveal draws no text yet.
    EXPECT_TRUE(test::SameImage(first, test::ExpectedFrame(0, 0), 320, 240, "first frame"));
}

TEST_F(FrameLoop, TicksComeEvery16MsOfTheClockAndAtMostOnePerPass) {
    // The clock moves 1 ms per pass: ticks are exactly 16 ms apart. Then
    // 40 ms per pass: one tick per pass, not two.
    ASSERT_EQ(Run([](RecordingHeadless& b) {
                  // One tick per 16 ms while passes are 1 ms apart; at 40 ms per pass, more than
                  // two periods go by between passes.
                  b.clock += FrameCounter < 50 ? 1 : 40;
                  if (FrameCounter >= 80) b.PostKey(27);
              }),
              0);
    ASSERT_GE(ticks.size(), 80u);
    for (size_t i = 1; i < ticks.size(); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i + 1));
        // Unsigned subtraction, so the gap is right across a wrap of the clock.
        const uint32_t gap = ticks[i].clock - ticks[i - 1].clock;
        // Tick 51 straddles the change of step and is left unchecked. The expected lag counts
        // whole 16 ms periods since the previous tick: 16 ms gives 1, 40 ms gives 2, and the 100
        // ms stall in a later test gives 6.
        if (ticks[i].counter <= 50) {
            EXPECT_EQ(gap, 16u);
            EXPECT_EQ(ticks[i].lag, 1);
        } else if (ticks[i].counter > 51) {
            EXPECT_EQ(gap, 40u);
            EXPECT_EQ(ticks[i].lag, 2);
        }
    }
    // Between ticks the loop sleeps, but never past the next one: one pass
    // after a tick, 15 ms are left.
    EXPECT_EQ(h->waits, 0);
    EXPECT_GT(h->timedWaits, 0);
    // The pass after a tick comes 1 ms later, so the longest sleep is 16 - 1 = 15 ms.
    EXPECT_EQ(h->longestTimedWait, 15u);
}

TEST_F(FrameLoop, ClockWrapAroundDoesNoHarm) {
    // 0xFFFFFF00 is 256 below the 32-bit wrap; 40 ticks 16 ms apart span more than 256 ms, so the
    // clock wraps during the run.
    h->clock = 0xFFFFFF00u;
    ASSERT_EQ(Run(TicksThenEscape(40)), 0);
    ASSERT_EQ(ticks.size(), 40u);
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_EQ(ticks[i].clock - ticks[i - 1].clock, 16u) << i;
}

TEST_F(FrameLoop, ALateTickIsOneStep) {
    uint32_t lateAt = 0;
    ASSERT_EQ(Run([&](RecordingHeadless& b) {
                  // After tick 150 the machine stalls for 100 ms.
                  b.clock += (FrameCounter == 150 && lateAt == 0) ? (lateAt = b.clock, 100) : 1;
                  if (FrameCounter >= 160) b.PostKey(27);
              }),
              0);
    ASSERT_GE(ticks.size(), 152u);
    // Index 150 holds tick 151, the first after the stall.
    const auto& late = ticks[150];
    EXPECT_EQ(late.counter, 151);
    EXPECT_EQ(late.lag, 6);
    EXPECT_EQ(late.presentsAfter - late.presentsBefore, 1) << "exactly one frame for a late tick";
    EXPECT_EQ(ticks[151].counter, 152);
    EXPECT_EQ(ticks[151].clock - late.clock, 16u)
        << "the reference moves to the late tick; nothing is made up";
    EXPECT_EQ(ticks[151].lag, 1);
}

// Focus is lost at counter 120. While away each pass adds 1 + 9 = 10 ms until a second has gone
// by; focus then returns, and five ticks after the loss Escape ends the run.
TEST_F(FrameLoop, NoTicksWhileInactiveAndNoneSoonerThan16MsAfterReactivation) {
    enum { Running, Away, Back } phase = Running;
    uint32_t lostAt = 0, gainedAt = 0;
    int waitsWhileAway = 0;
    int32_t counterAtLoss = 0;
    ASSERT_EQ(Run([&](RecordingHeadless& b) {
                  b.clock += 1;
                  if (phase == Running && FrameCounter == 120) {
                      b.Post({present::EventKind::FocusLost});
                      phase = Away;
                      lostAt = b.clock;
                      counterAtLoss = FrameCounter;
                  } else if (phase == Away) {
                      b.clock += 9;  // a second away, in steps
                      if (b.clock - lostAt >= 1000) {
                          waitsWhileAway = b.waits;
                          b.Post({present::EventKind::FocusGained});
                          gainedAt = b.clock;
                          phase = Back;
                      }
                  } else if (phase == Back && FrameCounter >= counterAtLoss + 5) {
                      b.PostKey(27);
                  }
              }),
              0);
    size_t firstBack = 0;
    for (size_t i = 0; i < ticks.size(); ++i)
        if (ticks[i].clock > lostAt) {
            firstBack = i;
            break;
        }
    ASSERT_GT(firstBack, 0u);
    EXPECT_EQ(ticks[firstBack - 1].counter, counterAtLoss);
    EXPECT_GE(ticks[firstBack].clock, gainedAt + 16)
        << "a tick came while inactive or too soon after";
    // After the return passes are 1 ms apart, so the tick falls on the 16th ms or on the pass
    // after.
    EXPECT_LE(ticks[firstBack].clock, gainedAt + 17);
    EXPECT_EQ(ticks[firstBack].counter, counterAtLoss + 1) << "no burst of made-up ticks";
    EXPECT_EQ(ticks[firstBack].lag, 1);
    EXPECT_GT(waitsWhileAway, 0) << "an inactive loop waits for messages";
}

// Tick 110's callback fills the back surface with 0xFFFF; tick 111's frame must still match the
// normal one, so each frame is cleared before drawing.
TEST_F(FrameLoop, EveryFrameStartsBlack) {
    std::vector<uint16_t> frame;
    onTick = [&](const test::TickRecord& t) {
        // Scribble over the back surface between ticks.
        if (t.counter == 110) frmMain->dxDraw->Surface()->Fill(0xFFFF);
        if (t.counter == 111) frame = h->screen;
    };
    ASSERT_EQ(Run(TicksThenEscape(111)), 0);
    // Call 11 of the reveal: entries 0 and 1 are drawn.
    EXPECT_TRUE(
        test::SameImage(frame, test::ExpectedFrame(0, 2), 320, 240, "frame after scribble"));
}

// A key code, a modifier mask, and whether the run must end at that key.
struct KeyCase {
    uint16_t key;
    uint32_t mods;
    bool closes;
};

class Keys : public IntroRun, public ::testing::WithParamInterface<KeyCase> {};

// 16 ms per pass gives one tick per pass. The key is posted at counter 50; if it closes,
// FrameCounter stays 50, else Escape at 80 ends the run. Codes 27 + 256, 26 and 28 check that only
// 27 itself closes.
TEST_P(Keys, OnlyEscapeClosesWhateverTheModifiers) {
    const KeyCase c = GetParam();
    int32_t counterAtKey = -1;
    ASSERT_EQ(Run([&](RecordingHeadless& b) {
                  b.clock += 16;
                  if (counterAtKey < 0 && FrameCounter == 50) {
                      b.PostKey(c.key, c.mods);
                      counterAtKey = FrameCounter;
                  } else if (FrameCounter == 80) {
                      b.PostKey(27);  // ends a run the key did not end
                  }
              }),
              0);
    EXPECT_EQ(FrameCounter, c.closes ? 50 : 80);
    EXPECT_EQ(destroys, 1);
    // No key raised an error.
    EXPECT_TRUE(h->boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Keys,
    ::testing::Values(KeyCase{27, 0, true}, KeyCase{27, present::ModShift, true},
                      KeyCase{27, present::ModCtrl | present::ModAlt, true}, KeyCase{13, 0, false},
                      KeyCase{32, 0, false}, KeyCase{'Q', present::ModCtrl, false},
                      KeyCase{27 + 256, 0, false}, KeyCase{26, 0, false}, KeyCase{28, 0, false}));

// The same end as Escape: FrameCounter stops at 130, destruction runs once, and display and window
// are given back.
TEST_F(FrameLoop, CloseRequestTakesTheSamePathAsEscape) {
    ASSERT_EQ(Run([](RecordingHeadless& b) {
                  b.clock += 16;
                  if (FrameCounter == 130) b.Post({present::EventKind::CloseRequest});
              }),
              0);
    EXPECT_EQ(FrameCounter, 130);
    EXPECT_EQ(destroys, 1);
    EXPECT_FALSE(h->displayOpen) << "the desktop comes back";
    EXPECT_FALSE(h->windowExists);
}

TEST_F(FrameLoop, CreationAndDestructionEventsRunOnceEach) {
    int32_t lastTickBeforeDestroy = -1;
    ASSERT_EQ(Run([&](RecordingHeadless& b) {
                  b.clock += 16;
                  if (FrameCounter == 105) b.PostKey(27);
                  // Recorded on every pass, so it ends as the counter of the last pass.
                  lastTickBeforeDestroy = FrameCounter;
              }),
              0);
    // Each FormCreate appends 52 glyph images behind the logo.
    EXPECT_EQ(h->imagesAtShow, 53) << "FormCreate ran once, before the window was shown";
    EXPECT_EQ(h->counterAtShow, 0) << "no tick before the window is shown";
    EXPECT_EQ(h->shows, 1);
    EXPECT_EQ(destroys, 1);
    EXPECT_EQ(FrameCounter, lastTickBeforeDestroy) << "no tick after the destruction";
}

// Index 99 set after tick 120 makes tick 121 raise; it is set back to 0 after tick 121, so only
// one box appears.
TEST_F(FrameLoop, AnErrorInATickShowsTheBoxAndTheIntroGoesOn) {
    onTick = [&](const test::TickRecord& t) {
        // An index outside the image list makes the logo's draw raise.
        if (t.counter == 120) LogoSprite.ImageIndex = 99;
        if (t.counter == 121) LogoSprite.ImageIndex = 0;
    };
    ASSERT_EQ(Run(TicksThenEscape(130)), 0);
    ASSERT_EQ(h->boxes.size(), 1u);
    EXPECT_EQ(h->boxes[0].caption, "Korvane");
    // ')' sorts before '.', so no full stop is added.
    EXPECT_EQ(h->boxes[0].text, "List index out of bounds (99)");
    ASSERT_EQ(ticks.size(), 130u);
    EXPECT_TRUE(ticks[120].threw);
    // FrameCounter was advanced before the raise, and keeps 121.
    EXPECT_EQ(ticks[120].counter, 121) << "FrameCounter keeps its new value";
    EXPECT_EQ(ticks[120].presentsAfter, ticks[120].presentsBefore)
        << "the rest of the tick is skipped";
    // ticks[121] is tick 122, due 16 ms after tick 121 as usual.
    EXPECT_EQ(ticks[121].clock - ticks[120].clock, 16u) << "the next tick comes as usual";
    for (size_t i = 121; i < ticks.size(); ++i)
        EXPECT_EQ(ticks[i].presentsAfter - ticks[i].presentsBefore, 1);
}

// The wrapper raises for 'X' and hands any other key to the handler FormCreate set, so the Escape
// at 60 still closes. The message ends in a letter, so unlike the ')' case a full stop is added.
TEST_F(FrameLoop, AnErrorInAKeyHandlerShowsTheBoxWithAFullStop) {
    bool thrown = false;
    ASSERT_EQ(Run([&](RecordingHeadless& b) {
                  b.clock += 16;
                  if (!thrown && FrameCounter == 30) {
                      auto keyDown = frmMain->OnKeyDown;
                      frmMain->OnKeyDown = [keyDown](TObject* s, uint16_t& key, TShiftState shift) {
                          if (key == 'X') throw Exception("Key handler failed");
                          keyDown(s, key, shift);
                      };
                      b.PostKey('X');
                      thrown = true;
                  }
                  if (FrameCounter == 60) b.PostKey(27);
              }),
              0);
    ASSERT_EQ(h->boxes.size(), 1u);
    EXPECT_EQ(h->boxes[0].caption, "Korvane");
    EXPECT_EQ(h->boxes[0].text, "Key handler failed.");
    EXPECT_EQ(FrameCounter, 60) << "the intro went on after the box";
}

// The handler is replaced outright, so every key, Escape included, raises EAbort; the close
// request at 40 ends the run instead.
TEST_F(FrameLoop, ASilentAbortShowsNoBox) {
    bool posted = false;
    ASSERT_EQ(Run([&](RecordingHeadless& b) {
                  b.clock += 16;
                  if (!posted && FrameCounter == 30) {
                      frmMain->OnKeyDown = [](TObject*, uint16_t&, TShiftState) {
                          throw EAbort("quietly");
                      };
                      b.PostKey('X');
                      posted = true;
                  }
                  if (FrameCounter == 40) b.Post({present::EventKind::CloseRequest});
              }),
              0);
    EXPECT_TRUE(h->boxes.empty());
    EXPECT_EQ(FrameCounter, 40);
}

// The wrapper runs the original OnDestroy first, so display and window are released, then raises;
// the box follows and the end still completes.
TEST_F(FrameLoop, AnErrorInTheDestructionEventIsShownAndTheEndGoesOn) {
    bool wrapped = false;
    ASSERT_EQ(Run([&](RecordingHeadless& b) {
                  b.clock += 16;
                  if (!wrapped && FrameCounter == 20) {
                      auto destroy = frmMain->OnDestroy;
                      frmMain->OnDestroy = [destroy](TObject* s) {
                          destroy(s);
                          throw Exception("Cannot stop");
                      };
                      wrapped = true;
                      b.PostKey(27);
                  }
              }),
              0);
    ASSERT_EQ(h->boxes.size(), 1u);
    EXPECT_EQ(h->boxes[0].caption, "Korvane");
    EXPECT_EQ(h->boxes[0].text, "Cannot stop.");
    EXPECT_EQ(destroys, 1);
    EXPECT_FALSE(h->displayOpen) << "the display was still given back";
    EXPECT_FALSE(h->windowExists);
}

}  // namespace
