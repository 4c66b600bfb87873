// Checks of the composer on small scores built here: what it writes for a
// note, and that a mistake in a score is refused with its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "protracker.h"
#include "score.h"
#include "synth.h"

namespace {

using modcompose::Compose;
using modcompose::ParseScore;
using modcompose::ScoreError;

// Two small instruments and a pattern whose channels the cases fill in.
const std::string kInstruments = R"(
title "t"
speed 5
tempo 140
instrument tone
  synth additive
  wave square
  cycle 32
  length 64
  loop 32 32
  volume 40
instrument hit
  synth drum
  rate C-3
  length 200
  noise 1 0.01
  key D-3
)";

// Cases give only the score's body, appended after kInstruments; so a line number reported in a
// ScoreError counts the instrument lines first, and the refusal test subtracts them again.
std::string ScoreWith(const std::string& body) { return kInstruments + body; }

// A cell sits at 1084 bytes of header, plus 1024 per pattern (64 rows × 4 channels × 4 bytes),
// plus 4 per cell. For example, pattern 0, row 2, channel 0 is at 1084 + 8 × 4 = 1116. The period
// is 12 bits: the low nibble of the first byte and all of the second.
int PeriodAt(const std::vector<uint8_t>& m, int pattern, int row, int channel) {
    size_t at = 1084 + pattern * 1024 + (row * 4 + channel) * 4;
    return (m[at] & 0x0F) << 8 | m[at + 1];
}

// The same offset as PeriodAt, but all four raw bytes: sample high nibble and period, then sample
// low nibble with effect, then the effect parameter.
std::vector<uint8_t> CellAt(const std::vector<uint8_t>& m, int pattern, int row, int channel) {
    size_t at = 1084 + pattern * 1024 + (row * 4 + channel) * 4;
    return {m[at], m[at + 1], m[at + 2], m[at + 3]};
}

// Each block here is 16 rows (4 written plus _12, or 2 plus _14), so "up up+3 up-9 _16" puts the
// three copies at rows 0, 16 and 32. The drum block repeated four times and _64 both fill 64 rows.
TEST(Composer, WritesNotesEffectsAndTranspositions) {
    const auto m = Compose(ScoreWith(R"(
block up tone
  A-1 . C-3:047 ~ _12
block drum
  hit hit:C20 _14
pattern one
  1 up up+3 up-9 _16
  2 drum*4
  3 _64
order one one
)"));
    // Header: order, sample slots, signature, one stored pattern.
    EXPECT_EQ(m[950], 2);
    // "order one one" plays the pattern twice, yet both entries point at stored pattern 0; the
    // size check below allows for just one stored pattern.
    EXPECT_EQ(m[952], 0);
    EXPECT_EQ(m[953], 0);
    EXPECT_EQ(std::string(m.begin() + 1080, m.begin() + 1084), "M.K.");
    // Header, one 1024-byte pattern, then the samples in slot order: tone's 64 bytes and hit's
    // 200.
    EXPECT_EQ(m.size(), 1084u + 1024u + 64u + 200u);
    // Sample headers start at byte 20 and are 30 bytes each; the length word sits 22 bytes in,
    // counted in 16-bit words.
    EXPECT_EQ(m[20 + 22] << 8 | m[20 + 23], 32) << "tone: 64 bytes are 32 words";
    EXPECT_EQ(m[20 + 25], 40) << "tone's volume";
    // "loop 32 32" is given in bytes, so both loop words read 32 / 2 = 16.
    EXPECT_EQ(m[20 + 26] << 8 | m[20 + 27], 16) << "loop start in words";
    EXPECT_EQ(m[20 + 28] << 8 | m[20 + 29], 16) << "loop length in words";
    // Slot 1 at 20 + 30 = 50 is hit, which has no loop line.
    EXPECT_EQ(m[50 + 28] << 8 | m[50 + 29], 1) << "a one-shot sample has the one-word loop";

    // Channel 1: A-1, then C-3 with arpeggio 047 held for a row, in three keys.
    EXPECT_EQ(PeriodAt(m, 0, 0, 0), 508);
    // Row 2 is C-3 (period 214) from sample 1, so the third byte is 0x10: sample low nibble 1 and
    // effect 0, which is arpeggio with parameter 0x47.
    EXPECT_EQ(CellAt(m, 0, 2, 0), (std::vector<uint8_t>{0x00, 214, 0x10, 0x47}));
    // "~" repeats only the effect: no period and no sample number, with arpeggio 047 again.
    EXPECT_EQ(CellAt(m, 0, 3, 0), (std::vector<uint8_t>{0, 0, 0x00, 0x47}));
    EXPECT_EQ(PeriodAt(m, 0, 16, 0), 428) << "A-1 + 3 is C-2";
    EXPECT_EQ(PeriodAt(m, 0, 18, 0), 180) << "C-3 + 3 is D#3";
    EXPECT_EQ(PeriodAt(m, 0, 32, 0), 856) << "A-1 - 9 is C-1";
    // The trailing _16 leaves rows 48 to 63 empty.
    EXPECT_EQ(PeriodAt(m, 0, 48, 0), 0);
    // Channel 2: the drum at its own key, sample 2, and an accent.
    EXPECT_EQ(PeriodAt(m, 0, 0, 1), 190);
    // hit is instrument 2; its number is below 16, so it lies wholly in the high nibble of the
    // third byte.
    EXPECT_EQ(CellAt(m, 0, 0, 1)[2] >> 4, 2);
    // "hit:C20" gives 0x2C: sample 2 and effect C with parameter 0x20.
    EXPECT_EQ(CellAt(m, 0, 1, 1), (std::vector<uint8_t>{0x00, 190, 0x2C, 0x20}));
    // Speed and tempo go into the free channels of the first row (channel 1's
    // first row has a note but no effect, so it takes the speed).
    EXPECT_EQ(CellAt(m, 0, 0, 0)[2] & 0x0F, 0xF);
    EXPECT_EQ(CellAt(m, 0, 0, 0)[3], 5);
    // Tempo 140 is also effect F; its parameter, 0x8C, is at least 0x20, which is how it differs
    // from a speed.
    EXPECT_EQ(CellAt(m, 0, 0, 1)[2] & 0x0F, 0xF);
    EXPECT_EQ(CellAt(m, 0, 0, 1)[3], 140);
    // Unused slots are empty.
    for (int slot = 2; slot < 31; ++slot)
        EXPECT_EQ(m[20 + 30 * slot + 22] << 8 | m[20 + 30 * slot + 23], 0);
}

TEST(Composer, SameScoreSameBytes) {
    // One note plus 63 empty rows fills exactly one 64-row channel.
    const std::string score = ScoreWith("block b tone\n  A-2 _63\npattern p\n  1 b\norder p\n");
    EXPECT_EQ(Compose(score), Compose(score));
}

TEST(Composer, LoopedCycleRepeatsExactly) {
    modcompose::Song song =
        ParseScore(ScoreWith("block b tone\n  A-2 _63\npattern p\n  1 b\norder p\n"));
    // instruments[0] is tone: 64 bytes with a 32-byte cycle, so the second half must copy the
    // first byte for byte.
    modcompose::SampleData s = modcompose::Synthesize(song.instruments[0]);
    ASSERT_EQ(s.data.size(), 64u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(s.data[32 + i], s.data[i]) << i;
}

// One score the composer must refuse: a name for the report, the body after kInstruments, the line
// the error must name, and a text the error message must contain.
struct BadScore {
    const char* what;
    std::string body;
    int line;  // counted from the first line of the body
    const char* message;
};

// Lets gtest print a case by its description instead of dumping the struct's bytes.
void PrintTo(const BadScore& c, std::ostream* os) { *os << c.what; }

class ComposerRefuses : public ::testing::TestWithParam<BadScore> {};

TEST_P(ComposerRefuses, WithLineAndReason) {
    const BadScore& c = GetParam();
    const int offset = static_cast<int>(std::count(kInstruments.begin(), kInstruments.end(), '\n'));
    try {
        // A score that does not throw fails here; an exception of any type other than ScoreError
        // is not caught by this test.
        Compose(ScoreWith(c.body));
        FAIL() << "accepted: " << c.what;
    } catch (const ScoreError& e) {
        // Only a substring of the message is required, so the wording around it may change.
        EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.what();
        EXPECT_EQ(e.Line(), offset + c.line) << e.what();
    }
}

// A valid 64-row block; cases that append to it start their own lines at 3.
const std::string kOk = "block b tone\n  A-2 _63\n";  // lines 1-2

INSTANTIATE_TEST_SUITE_P(
    Scores, ComposerRefuses,
    ::testing::Values(
        BadScore{"short channel", kOk + "block c tone\n  A-2 _62\npattern p\n  1 c\norder p\n", 6,
                 "has 63 rows"},
        BadScore{"long channel", kOk + "pattern p\n  1 b b\norder p\n", 4, "has 128 rows"},
        BadScore{"unknown block", kOk + "pattern p\n  1 bb\norder p\n", 4, "unknown block 'bb'"},
        BadScore{"unknown instrument", "block b tine\n  A-2 _63\n", 1, "unknown instrument 'tine'"},
        BadScore{"neither note nor instrument", "block b tone\n  A-2 H-2 _62\n", 2,
                 "neither a note"},
        BadScore{"note without instrument", "block b\n  A-2 _63\n", 2, "has no instrument"},
        BadScore{"transposed too high", "block b tone\n  A-3 _63\npattern p\n  1 b+3\norder p\n", 4,
                 "outside C-1..B-3"},
        BadScore{"transposed too low", "block b tone\n  C-1 _63\npattern p\n  1 b-1\norder p\n", 4,
                 "outside C-1..B-3"},
        BadScore{"bad effect", "block b tone\n  A-2:0G7 _63\n", 2, "three hex digits"},
        BadScore{"repeat without effect", "block b tone\n  A-2 ~ _62\n", 2, "row before has none"},
        BadScore{"pattern not played", kOk + "pattern p\n  1 b\npattern q\n  1 b\norder p\n", 5,
                 "not in the order"},
        BadScore{"unknown pattern in order", kOk + "pattern p\n  1 b\norder p x\n", 5,
                 "unknown pattern 'x'"},
        BadScore{"no room for speed and tempo",
                 "block b tone\n  A-2:C20 _63\npattern p\n  1 b\n  2 b\n  3 b\n  4 b\norder p\n", 3,
                 "speed and tempo"},
        BadScore{"channel twice", kOk + "pattern p\n  1 b\n  1 b\norder p\n", 5, "given twice"},
        BadScore{"misspelt parameter",
                 "instrument x\n  synth additive\n  cycle 32\n  length 64\n  cutof 3\n" + kOk +
                     "pattern p\n  1 b\norder p\n",
                 5, "no parameter 'cutof'"},
        BadScore{"loop not whole cycles",
                 "instrument x\n  synth additive\n  cycle 32\n  length 64\n  loop 16 48\n" + kOk +
                     "pattern p\n  1 b\norder p\n",
                 5, "whole cycles"},
        BadScore{"odd length",
                 "instrument x\n  synth drum\n  length 63\n" + kOk + "pattern p\n  1 b\norder p\n",
                 3, "even number"},
        BadScore{"volume too high", "instrument x\n  volume 65\n", 2, "outside 0..64"}),
    [](const ::testing::TestParamInfo<BadScore>& info) {
        // gtest parameter names may hold only letters, digits and underscores, so "short channel"
        // becomes "short_channel".
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
