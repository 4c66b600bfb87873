// Checks of the committed module: the bytes the intro carries, and how the
// music plays through libxmp, the decoder the player library uses.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "loudness.h"
#include "score.h"

namespace {

// The exact size of the committed module. SetUp asserts it, so every ModuleFile test stops at once
// on a different file.
constexpr size_t kModuleSize = 45796;
constexpr int kPositions = 29;
constexpr int kPatterns = 26;
constexpr size_t kSampleBytes = 18088;
// 20 title bytes + 31 × 30 sample headers + song length + restart byte + 128 order entries + 4
// signature bytes = 1084.
constexpr size_t kHeader = 1084;
// 64 rows × 4 channels × 4 bytes per cell.
constexpr size_t kPatternBytes = 1024;

// A file that cannot be opened reads as an empty vector, and the size checks then fail.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A big-endian 16-bit value, as the format stores lengths and loop points.
int Word(const std::vector<uint8_t>& m, size_t at) { return m[at] << 8 | m[at + 1]; }

struct SampleHeader {
    int length, finetune, volume, loopStart, loopLength;  // lengths in bytes
};

// The length and loop words are in 16-bit words and are doubled here, so every length in
// SampleHeader is in bytes.
SampleHeader ReadSampleHeader(const std::vector<uint8_t>& m, int slot) {
    size_t at = 20 + 30 * slot + 22;
    return {Word(m, at) * 2, m[at + 2], m[at + 3], Word(m, at + 4) * 2, Word(m, at + 6) * 2};
}

struct Note {
    int sample, period, effect, param;
};

// The sample number is split between two high nibbles. For example, bytes 0x10, ?, 0x3C, ? give
// sample 0x13 = 19 and effect C; the period is the low 12 bits of the first two bytes.
Note CellAt(const std::vector<uint8_t>& m, int pattern, int row, int channel) {
    size_t at = kHeader + pattern * kPatternBytes + (row * 4 + channel) * 4;
    return {(m[at] & 0xF0) | m[at + 2] >> 4, (m[at] & 0x0F) << 8 | m[at + 1], m[at + 2] & 0x0F,
            m[at + 3]};
}

class ModuleFile : public ::testing::Test {
  protected:
    void SetUp() override {
        module = ReadFile(KORVANE_MODULE);
        ASSERT_EQ(module.size(), kModuleSize);
    }
    std::vector<uint8_t> module;
};

TEST_F(ModuleFile, HeaderDescribesTheLayout) {
    EXPECT_EQ(std::string(module.begin() + 1080, module.begin() + 1084), "M.K.");
    // Byte 950 holds the number of positions in the order.
    EXPECT_EQ(module[950], kPositions);
    int highest = 0;
    for (int i = 0; i < 128; ++i) {
        // Entries past the song must be zero; the highest entry over all 128 fixes how many
        // patterns are stored, which is highest + 1.
        if (i >= kPositions)
            EXPECT_EQ(module[952 + i], 0) << "order entry " << i << " past the song's end";
        highest = std::max<int>(highest, module[952 + i]);
    }
    EXPECT_EQ(highest, kPatterns - 1);
    // Every stored pattern is played somewhere: nothing in the file is dead weight.
    std::set<int> played(module.begin() + 952, module.begin() + 952 + kPositions);
    EXPECT_EQ(played.size(), static_cast<size_t>(kPatterns));

    size_t sampleBytes = 0;
    for (int slot = 0; slot < 31; ++slot) {
        SampleHeader s = ReadSampleHeader(module, slot);
        SCOPED_TRACE("sample slot " + std::to_string(slot + 1));
        sampleBytes += s.length;
        EXPECT_LE(s.volume, 64);
        EXPECT_LE(s.finetune, 15);
        // An empty slot still has a loop length of 2 bytes, one word, which the format uses to
        // mean no loop.
        if (s.length == 0) {
            EXPECT_EQ(s.loopLength, 2) << "an empty slot keeps the one-word no-loop length";
            continue;
        }
        // A sample either has no loop (one word at the start) or a real loop longer than one word.
        EXPECT_TRUE(s.loopLength == 2 && s.loopStart == 0 || s.loopLength > 2);
        EXPECT_LE(s.loopStart + s.loopLength, s.length);
    }
    EXPECT_EQ(sampleBytes, kSampleBytes);
    // Header, patterns and sample data account for every byte, so nothing trails after the
    // samples.
    EXPECT_EQ(kHeader + kPatterns * kPatternBytes + sampleBytes, module.size());
}

TEST_F(ModuleFile, FirstRowSetsSpeedAndTempo) {
    // The first order entry names the pattern played first.
    const int first = module[952];
    int speed = 0, tempo = 0;
    for (int ch = 0; ch < 4; ++ch) {
        Note n = CellAt(module, first, 0, ch);
        if (n.effect != 0xF) continue;
        // A parameter of 0 is neither speed nor tempo; 1 to 0x1F sets the speed and 0x20 or more
        // the tempo.
        if (n.param > 0 && n.param < 0x20) speed = n.param;
        if (n.param >= 0x20) tempo = n.param;
    }
    EXPECT_GT(speed, 0) << "no Fxx below 20h on the first row";
    EXPECT_GT(tempo, 0) << "no Fxx from 20h up on the first row";
}

// Every note must be one of the 36 ProTracker periods and name a sample that
// has data; a transposition gone wrong in the composer shows up here.
TEST_F(ModuleFile, EveryNoteIsPlayable) {
    // Three octaves of 12 periods, from 856 (C-1) down to 113 (B-3).
    const std::set<int> periods = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                   428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                   214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
    int notes = 0;
    for (int p = 0; p < kPatterns; ++p)
        for (int r = 0; r < 64; ++r)
            for (int ch = 0; ch < 4; ++ch) {
                Note n = CellAt(module, p, r, ch);
                SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(r) +
                             " channel " + std::to_string(ch + 1));
                // Period 0 means no note on the row, and then the cell must not name a sample
                // either.
                if (n.period) {
                    ++notes;
                    EXPECT_TRUE(periods.count(n.period)) << "period " << n.period;
                    ASSERT_GE(n.sample, 1);
                    ASSERT_LE(n.sample, 31);
                    EXPECT_GT(ReadSampleHeader(module, n.sample - 1).length, 0);
                } else {
                    EXPECT_EQ(n.sample, 0) << "a sample number without a note";
                }
                // Fxx may only sit where it is meant to: a stray one changes the pace.
                if (n.effect == 0xF)
                    EXPECT_EQ(p, module[952]) << "speed/tempo change inside the song";
            }
    EXPECT_GT(notes, 1000);
}

// A looped sample must wrap without a step: the jump from its last byte back
// to the loop start is no larger than the largest step inside the loop.
TEST_F(ModuleFile, LoopsJoinWithoutAStep) {
    // Sample data starts after the last pattern and follows slot order, so offset advances by each
    // slot's length, empty slots included.
    size_t offset = kHeader + kPatterns * kPatternBytes;
    int looped = 0;
    for (int slot = 0; slot < 31; ++slot) {
        SampleHeader s = ReadSampleHeader(module, slot);
        // Sample bytes are signed 8-bit values.
        auto at = [&](int i) { return static_cast<int>(static_cast<int8_t>(module[offset + i])); };
        if (s.loopLength > 2) {
            ++looped;
            int largest = 0;
            // The largest step between neighbours inside the loop sets the limit for the wrap.
            for (int i = s.loopStart + 1; i < s.loopStart + s.loopLength; ++i)
                largest = std::max(largest, std::abs(at(i) - at(i - 1)));
            // Going from the loop's last byte back to its first must be no larger a step.
            int wrap = std::abs(at(s.loopStart) - at(s.loopStart + s.loopLength - 1));
            EXPECT_LE(wrap, largest) << "sample slot " << slot + 1;
        } else if (s.length > 0) {
            // A one-shot sample starts on silence, for players that repeat its first word.
            EXPECT_EQ(at(0), 0) << "sample slot " << slot + 1;
            EXPECT_EQ(at(1), 0) << "sample slot " << slot + 1;
        }
        offset += s.length;
    }
    EXPECT_GE(looped, 3);
}

// passStarts holds the frame at which each pass begins; each frame is two int16 values, left then
// right.
struct Rendered {
    std::vector<int16_t> samples;    // interleaved stereo
    std::vector<size_t> passStarts;  // in stereo frames
    int channels = 0, instruments = 0;
};

constexpr int kRate = 44100;

// Plays the module with libxmp until it has wrapped `passes` times. A load failure returns an
// empty Rendered whose channel count of 0 makes the first assert fail.
Rendered Render(int passes) {
    Rendered out;
    xmp_context ctx = xmp_create_context();
    std::vector<uint8_t> bytes = ReadFile(KORVANE_MODULE);
    if (xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())) != 0) {
        xmp_free_context(ctx);
        return out;
    }
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    out.channels = info.mod->chn;
    out.instruments = info.mod->ins;
    // With format flags 0, libxmp mixes signed 16-bit stereo.
    xmp_start_player(ctx, kRate, 0);
    xmp_frame_info fi;
    int loops = 0;
    out.passStarts.push_back(0);
    while (xmp_play_frame(ctx) == 0) {
        xmp_get_frame_info(ctx, &fi);
        // loop_count rises on the frame where the song wraps. That frame is recorded as the new
        // pass's start before its audio is appended; the wrap that completes the last pass stops
        // the loop, so for 2 passes passStarts ends up as {0, second}.
        if (fi.loop_count > loops) {
            loops = fi.loop_count;
            if (loops >= passes) break;
            out.passStarts.push_back(out.samples.size() / 2);
        }
        const auto* data = static_cast<const int16_t*>(fi.buffer);
        // buffer_size is in bytes, hence the division by 2 to count int16 values.
        out.samples.insert(out.samples.end(), data, data + fi.buffer_size / 2);
        // Stops after 600 seconds of audio per pass if the song never wraps.
        if (out.samples.size() > static_cast<size_t>(kRate) * 2 * 600 * passes)
            break;  // runaway guard
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return out;
}

class ModulePlayback : public ::testing::Test {
  protected:
    // Rendering two passes is slow, so it is done once per suite and shared read-only by its
    // tests.
    static void SetUpTestSuite() { twoPasses = new Rendered(Render(2)); }
    static void TearDownTestSuite() {
        delete twoPasses;
        twoPasses = nullptr;
    }
    static Rendered* twoPasses;
};
Rendered* ModulePlayback::twoPasses = nullptr;

TEST_F(ModulePlayback, LoadsAsFourChannelsAndLastsThreeToFourMinutes) {
    const Rendered& r = *twoPasses;
    ASSERT_EQ(r.channels, 4);
    EXPECT_EQ(r.instruments, 31);
    ASSERT_EQ(r.passStarts.size(), 2u) << "the song never wrapped";
    // passStarts is in frames, so dividing by the rate gives the first pass's length in seconds.
    const double pass = r.passStarts[1] / static_cast<double>(kRate);
    EXPECT_GE(pass, 180.0);
    EXPECT_LE(pass, 240.0);
}

// The second pass must sound like the first: same pace, no voice left ringing
// from the end of the song. Only the first moments may differ, where the
// player ramps out what was playing at the wrap.
TEST_F(ModulePlayback, SecondPassSoundsLikeTheFirst) {
    const Rendered& r = *twoPasses;
    ASSERT_EQ(r.passStarts.size(), 2u);
    const size_t second = r.passStarts[1];
    // The compared span is the shorter of the first pass and what was rendered of the second.
    const size_t length = std::min<size_t>(r.samples.size() / 2 - second, second);
    ASSERT_GT(length, static_cast<size_t>(kRate) * 30);
    // The first 2205 frames (50 ms) of each pass are skipped, where the player ramps out voices
    // left from the wrap.
    const size_t settle = kRate / 20;
    int worst = 0;
    size_t worstAt = 0;
    for (size_t f = settle; f < length; ++f)
        for (int c = 0; c < 2; ++c) {
            // Frame f of the first pass against frame f of the second, per channel; a difference
            // of 1 is allowed.
            int d = std::abs(r.samples[2 * f + c] - r.samples[2 * (second + f) + c]);
            if (d > worst) {
                worst = d;
                worstAt = f;
            }
        }
    EXPECT_LE(worst, 1) << "passes differ by " << worst << " at " << worstAt / double(kRate)
                        << " s";
}

// At the wrap the sound goes on: no gap of silence and no click, measured as
// the largest sample-to-sample step around the seam against the song's own
// steps elsewhere.
TEST_F(ModulePlayback, WrapHasNoGapOrClick) {
    const Rendered& r = *twoPasses;
    ASSERT_EQ(r.passStarts.size(), 2u);
    const size_t seam = r.passStarts[1];
    // RMS over `frames` stereo frames, both channels pooled.
    auto rms = [&](size_t from, size_t frames) {
        double sum = 0;
        for (size_t f = from; f < from + frames; ++f)
            for (int c = 0; c < 2; ++c) sum += double(r.samples[2 * f + c]) * r.samples[2 * f + c];
        return std::sqrt(sum / (2.0 * frames));
    };
    // 4410 frames, 100 ms, on each side of the seam.
    const size_t window = kRate / 10;
    const double overall = rms(0, seam);
    // Each window must keep more than an eighth of the first pass's RMS.
    EXPECT_GT(rms(seam - window, window), overall / 8) << "the song fades out before the wrap";
    EXPECT_GT(rms(seam, window), overall / 8) << "silence after the wrap";

    auto largestStep = [&](size_t from, size_t to) {
        int largest = 0;
        for (size_t f = from + 1; f < to; ++f)
            for (int c = 0; c < 2; ++c)
                largest =
                    std::max(largest, std::abs(r.samples[2 * f + c] - r.samples[2 * (f - 1) + c]));
        return largest;
    };
    // The largest step within 64 frames of the seam on either side must not exceed the largest
    // step anywhere in the first pass.
    EXPECT_LE(largestStep(seam - 64, seam + 64), largestStep(0, seam));
}

TEST_F(ModulePlayback, MixNeverClipsAndSidesAreBalanced) {
    const Rendered& r = *twoPasses;
    ASSERT_EQ(r.passStarts.size(), 2u);
    const size_t frames = r.passStarts[1];
    size_t clipped = 0;
    double side[2] = {0, 0};
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c) {
            int16_t v = r.samples[2 * f + c];
            // Both full-scale values, 32767 and -32767, count as clipped; -32768 is not counted.
            if (v >= 32767 || v <= -32767) ++clipped;
            side[c] += double(v) * v;
        }
    EXPECT_EQ(clipped, 0u);
    // The left-to-right energy ratio in dB; for example, twice the energy on the left reads about
    // +3 dB.
    const double balance = 10 * std::log10(side[0] / side[1]);
    EXPECT_LT(std::abs(balance), 1.5) << "left is " << balance << " dB louder than right";
    // The left channel's RMS must exceed 5% of full scale, about 1638.
    EXPECT_GT(std::sqrt(side[0] / frames), 32768 * 0.05) << "the music is very quiet";
}

// What a listener meets, measured on a render with the intro's settings
// (cubic spline, half stereo separation), sections named by the score.
struct IntroRender {
    std::vector<int16_t> samples;
    // The first frame at which each order position was reached.
    std::vector<size_t> positionStarts;  // in frames, one pass
};

// Renders one pass, stopping on the first wrap, with spline interpolation and 50% stereo mix. A
// soloChannel of 0 to 3 mutes the other three channels.
IntroRender RenderAsIntro(int soloChannel = -1) {
    IntroRender out;
    xmp_context ctx = xmp_create_context();
    std::vector<uint8_t> bytes = ReadFile(KORVANE_MODULE);
    if (xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())) != 0) {
        xmp_free_context(ctx);
        return out;
    }
    xmp_start_player(ctx, kRate, 0);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
    xmp_set_player(ctx, XMP_PLAYER_MIX, 50);
    if (soloChannel >= 0)
        for (int c = 0; c < 4; ++c) xmp_channel_mute(ctx, c, c == soloChannel ? 0 : 1);
    xmp_frame_info fi;
    while (xmp_play_frame(ctx) == 0) {
        xmp_get_frame_info(ctx, &fi);
        if (fi.loop_count > 0) break;
        // When playback reaches a position index beyond those recorded, every new index up to it
        // is set to the current frame count. A jump back to an earlier position changes nothing.
        if (fi.pos >= static_cast<int>(out.positionStarts.size()))
            out.positionStarts.resize(fi.pos + 1, out.samples.size() / 2);
        const auto* data = static_cast<const int16_t*>(fi.buffer);
        out.samples.insert(out.samples.end(), data, data + fi.buffer_size / 2);
        if (out.samples.size() > static_cast<size_t>(kRate) * 2 * 600) break;  // runaway guard
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return out;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Listening : public ::testing::Test {
  protected:
    // The mix and the parsed score are built once for the suite; SectionBlocks and the tests read
    // both.
    static void SetUpTestSuite() {
        mix = new IntroRender(RenderAsIntro());
        song = new modcompose::Song(modcompose::ParseScore(ReadText(KORVANE_SCORE)));
    }
    static void TearDownTestSuite() {
        delete mix;
        delete song;
        mix = nullptr;
        song = nullptr;
    }
    // The 400 ms blocks that lie wholly inside the song positions whose
    // pattern names begin with `prefix`.
    static std::vector<double> SectionBlocks(const std::vector<double>& blocks,
                                             const std::string& prefix) {
        // Block b is taken to start at b × 4410 frames (100 ms) and to last four steps, so it is
        // used only if it starts at or after the position's first frame and ends by its last. For
        // example, a position from frame 10000 uses blocks from (10000 + 4409) / 4410 = 3 on.
        std::vector<double> out;
        const size_t step = kRate / 10;
        for (size_t p = 0; p < mix->positionStarts.size(); ++p) {
            // Only positions whose pattern name starts with the prefix count; rfind at 0 is a
            // starts-with test.
            if (song->patternNames[song->order[p]].rfind(prefix, 0) != 0) continue;
            const size_t from = mix->positionStarts[p];
            const size_t to = p + 1 < mix->positionStarts.size() ? mix->positionStarts[p + 1]
                                                                 : mix->samples.size() / 2;
            for (size_t b = (from + step - 1) / step;
                 b * step + 4 * step <= to && b < blocks.size(); ++b)
                out.push_back(blocks[b]);
        }
        return out;
    }
    static IntroRender* mix;
    static modcompose::Song* song;
};
IntroRender* Listening::mix = nullptr;
modcompose::Song* Listening::song = nullptr;

TEST_F(Listening, ScoreAndModuleAgreeOnTheForm) {
    // Both must have 29 positions, or SectionBlocks would pair the score's names with the wrong
    // stretches of audio.
    ASSERT_EQ(mix->positionStarts.size(), static_cast<size_t>(kPositions));
    ASSERT_EQ(song->order.size(), static_cast<size_t>(kPositions));
}

// The hook: the lead's first phrase starts within 12 s of the music, and it
// is a phrase (several notes within a few seconds), not one planted note.
TEST_F(Listening, LeadEntersWithItsPhraseWithinTwelveSeconds) {
    const std::vector<uint8_t> m = ReadFile(KORVANE_MODULE);
    int lead = 0;
    // Sample names are the first 22 bytes of each 30-byte header; the first whose name starts with
    // "lead" is taken, as a 1-based sample number.
    for (int slot = 0; slot < 31 && !lead; ++slot)
        if (std::string(reinterpret_cast<const char*>(&m[20 + 30 * slot])).rfind("lead", 0) == 0)
            lead = slot + 1;
    ASSERT_NE(lead, 0) << "no sample named lead";
    // Defaults used when the first row sets no speed or tempo.
    int speed = 6, tempo = 125;
    for (int ch = 0; ch < 4; ++ch) {
        Note n = CellAt(m, m[952], 0, ch);
        // As in the format, a parameter below 0x20 sets the speed and anything higher the tempo.
        if (n.effect == 0xF) (n.param < 0x20 ? speed : tempo) = n.param;
    }
    // A tick lasts 2.5 / tempo seconds, and a row lasts speed ticks. For example, speed 5 at tempo
    // 140 gives 5 × 2.5 / 140 ≈ 0.089 s.
    const double rowSeconds = speed * 2.5 / tempo;
    std::vector<double> leadNotes;  // seconds into the music
    // Times count 64 rows for every position, at the first row's pace throughout.
    for (int pos = 0, rows = 0; pos < kPositions; ++pos)
        for (int r = 0; r < 64; ++r, ++rows)
            for (int ch = 0; ch < 4; ++ch) {
                Note n = CellAt(m, m[952 + pos], r, ch);
                if (n.period && n.sample == lead) leadNotes.push_back(rows * rowSeconds);
            }
    ASSERT_FALSE(leadNotes.empty());
    EXPECT_LE(leadNotes.front(), 12.0) << "the lead's first note";
    // Counts lead notes from the first up to 6 s after it, the first included.
    const auto phrase = std::count_if(leadNotes.begin(), leadNotes.end(),
                                      [&](double t) { return t < leadNotes.front() + 6.0; });
    EXPECT_GE(phrase, 8) << "notes of the lead in the 6 s after its first";
}

TEST_F(Listening, LoudnessAndPeakInRange) {
    // Loudness and peak are measured on the whole pass as the intro mixes it.
    const auto blocks = modcompose::BlockPowers(mix->samples, kRate);
    const double lufs = modcompose::IntegratedLoudness(blocks);
    const double peak = modcompose::PeakDbfs(mix->samples);
    EXPECT_GE(lufs, -14.5);
    EXPECT_LE(lufs, -12.5);
    EXPECT_GE(peak, -1.5);
    EXPECT_LE(peak, -0.5);
}

// The climax lifts: louder by 2 LU or more, and more notes a pattern.
TEST_F(Listening, ClimaxIsLouderAndBusierThanTheThemes) {
    const auto blocks = modcompose::BlockPowers(mix->samples, kRate);
    const auto climax = SectionBlocks(blocks, "climax");
    const auto themes = SectionBlocks(blocks, "theme");
    ASSERT_FALSE(climax.empty());
    ASSERT_FALSE(themes.empty());
    // The difference in LU between the climax's gated loudness and the themes'.
    const double lift =
        modcompose::IntegratedLoudness(climax) - modcompose::IntegratedLoudness(themes);
    EXPECT_GE(lift, 2.0) << "climax " << modcompose::IntegratedLoudness(climax) << " LUFS, themes "
                         << modcompose::IntegratedLoudness(themes) << " LUFS";
    // Patterns are counted per order position, so a repeated pattern adds its notes again; a cell
    // counts as a note when its note is not negative.
    auto notesPerPattern = [](const std::string& prefix) {
        int notes = 0, patterns = 0;
        for (size_t p = 0; p < song->order.size(); ++p) {
            if (song->patternNames[song->order[p]].rfind(prefix, 0) != 0) continue;
            ++patterns;
            for (const auto& row : song->patterns[song->order[p]])
                for (const auto& c : row) notes += c.note >= 0;
        }
        return patterns ? static_cast<double>(notes) / patterns : 0.0;
    };
    EXPECT_GT(notesPerPattern("climax"), 1.2 * notesPerPattern("theme"));
}

// The lead stands out: a couple of dB above the drums and the bass alone.
TEST_F(Listening, LeadSitsAboveTheGroove) {
    // Each channel is rendered alone. The messages call channel 4 the lead, channel 1 the drums
    // and channel 2 the bass.
    double level[4];
    for (int c = 0; c < 4; ++c)
        level[c] = modcompose::IntegratedLoudness(
            modcompose::BlockPowers(RenderAsIntro(c).samples, kRate));
    EXPECT_GE(level[3] - level[0], 1.5) << "lead " << level[3] << " LUFS, drums " << level[0];
    EXPECT_GE(level[3] - level[1], 1.5) << "lead " << level[3] << " LUFS, bass " << level[1];
    EXPECT_LE(level[3] - std::max(level[0], level[1]), 6.0) << "the lead drowns the groove";
}

// Slides and ornaments beyond arpeggio and vibrato, and loops long enough
// for the player's interpolation to meet a seam only rarely.
TEST_F(ModuleFile, UsesSlidesOrnamentsAndLongLoops) {
    // Extended effects are keyed by their sub-command, so E9x is stored as 0xE9.
    std::set<int> effects;  // effect, or 0xE0 | x for the extended ones
    for (int p = 0; p < kPatterns; ++p)
        for (int r = 0; r < 64; ++r)
            for (int ch = 0; ch < 4; ++ch) {
                Note n = CellAt(module, p, r, ch);
                // Cells with effect 0 and parameter 0 carry no effect; effect 0 with a parameter
                // is arpeggio and is recorded as 0.
                if (n.effect || n.param)
                    effects.insert(n.effect == 0xE ? 0xE0 | n.param >> 4 : n.effect);
            }
    EXPECT_TRUE(effects.count(0x3) || effects.count(0x1) || effects.count(0x2))
        << "no glide or slide";
    EXPECT_TRUE(effects.count(0xE9) || effects.count(0xED) || effects.count(0xEC) ||
                effects.count(0x7))
        << "no retrigger, note delay, note cut or tremolo";
    for (const char* name : {"lead", "pluck"}) {
        bool found = false;
        for (int slot = 0; slot < 31; ++slot) {
            if (std::string(reinterpret_cast<const char*>(&module[20 + 30 * slot]))
                    .rfind(name, 0) != 0)
                continue;
            found = true;
            // The loop length is in bytes here, so 2048 is 1024 words.
            EXPECT_GE(ReadSampleHeader(module, slot).loopLength, 2048) << name;
        }
        EXPECT_TRUE(found) << "no sample named " << name;
    }
}

TEST(ComposerOutput, ReproducesTheCommittedModule) {
    // The process id keeps concurrent runs from writing the same file.
    const auto out = std::filesystem::temp_directory_path() /
                     ("music_test_" + std::to_string(::getpid()) + ".mod");
    // Each path is quoted for the shell, so spaces in it do not split the command.
    const std::string command = std::string("\"") + KORVANE_MODCOMPOSE + "\" \"" + KORVANE_SCORE +
                                "\" \"" + out.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> made = ReadFile(out.string());
    // The temporary file is removed before any comparing assert can end the test early.
    std::filesystem::remove(out);
    const std::vector<uint8_t> committed = ReadFile(KORVANE_MODULE);
    ASSERT_EQ(made.size(), committed.size());
    // The sizes were asserted equal just above, so mismatch never reads past the committed data.
    auto diff = std::mismatch(made.begin(), made.end(), committed.begin());
    EXPECT_TRUE(diff.first == made.end())
        << "first difference at byte " << (diff.first - made.begin())
        << ": regenerate assets/Module.MOD from tools/modcompose/score.txt";
}

}  // namespace
