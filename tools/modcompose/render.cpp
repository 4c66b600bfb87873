// modrender: plays a module offline through libxmp, to listen to it and to
// measure it.
//
//   modrender MODULE OUT.wav [--passes N] [--mix PERCENT] [--solo CHANNEL]
//       writes N passes of the song (default 1) as 16-bit stereo at 44.1 kHz
//       and prints where each pass begins.
//   modrender MODULE --stats [--mix PERCENT] [--score SCORE]
//       prints peak, loudness and clipped samples of the whole mix and of
//       each channel alone, the loudness of the left and right sides, and
//       the integrated loudness (LUFS) and peak of every song position;
//       with the score, also of every section (the patterns whose names
//       begin with the same lower-case word: intro, theme, climax...).
// The mix defaults to the intro's: half stereo separation, cubic spline.
#include <xmp.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "loudness.h"
#include "score.h"

namespace {

// Every render, block step and WAV header field derives from this rate, and one frame is one
// left/right pair.
constexpr int kRate = 44100;

struct Render {
    std::vector<int16_t> samples;        // interleaved left, right
    std::vector<size_t> passStarts;      // in frames
    // positionStarts[p] is the first frame at which song position p plays during the first pass.
    // passStarts and positionStarts count frames, which are half of the indices into samples.
    std::vector<size_t> positionStarts;  // in frames, of the first pass
};

// Plays the module tick by tick until libxmp stops or the loop count reaches passes. A solo of
// 0..3 mutes the other three channels, and -1 mutes none. A load failure exits the process with
// status 1.
Render RenderModule(const char* path, int passes, int mix, int solo) {
    Render out;
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module(ctx, const_cast<char*>(path)) != 0) {
        std::fprintf(stderr, "modrender: cannot load %s\n", path);
        std::exit(1);
    }
    xmp_start_player(ctx, kRate, 0);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
    xmp_set_player(ctx, XMP_PLAYER_MIX, mix);
    if (solo >= 0)
        for (int c = 0; c < 4; ++c) xmp_channel_mute(ctx, c, c == solo ? 0 : 1);
    xmp_frame_info fi;
    int loops = 0;
    // The first pass always begins at frame 0.
    out.passStarts.push_back(0);
    while (xmp_play_frame(ctx) == 0) {
        xmp_get_frame_info(ctx, &fi);
        // loop_count rises when the song wraps. Once it reaches passes, the loop stops before that
        // tick's audio is appended, so two passes yield passStarts {0, start of the second}.
        if (fi.loop_count > loops) {
            loops = fi.loop_count;
            if (loops >= passes) break;
            out.passStarts.push_back(out.samples.size() / 2);
        }
        // Only the first pass records positions. If the position jumps from 2 to 5, entries 3, 4
        // and 5 are all created at the current frame, so 3 and 4 get zero length.
        if (loops == 0 && fi.pos >= static_cast<int>(out.positionStarts.size()))
            out.positionStarts.resize(fi.pos + 1, out.samples.size() / 2);
        const auto* data = static_cast<const int16_t*>(fi.buffer);
        // buffer_size counts bytes, so halving it gives the number of 16-bit values with both
        // channels interleaved.
        out.samples.insert(out.samples.end(), data, data + fi.buffer_size / 2);
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return out;
}

// Writes the value's bytes in host order, while RIFF fields are little-endian.
void Put32(std::ofstream& f, uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); }
void Put16(std::ofstream& f, uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); }

// Writes a 44-byte PCM header: format 1, two channels, kRate, byte rate kRate*4 and block align 4,
// because a frame is two 16-bit samples. The RIFF size counts everything after its own field,
// which is 36 header bytes plus the data.
void WriteWav(const char* path, const std::vector<int16_t>& samples) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    f.write("RIFF", 4);
    Put32(f, 36 + bytes);
    f.write("WAVEfmt ", 8);
    Put32(f, 16);
    Put16(f, 1);
    Put16(f, 2);
    Put32(f, kRate);
    Put32(f, kRate * 4);
    Put16(f, 4);
    Put16(f, 16);
    f.write("data", 4);
    Put32(f, bytes);
    f.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// Converts a magnitude to dB against 32768, so 16384 gives about -6.0. Zero maps to -999, so
// silence prints as a plain number instead of -inf.
double Db(double v) { return v > 0 ? 20 * std::log10(v / 32768.0) : -999; }

// Even indices are left and odd are right, following the interleaving. A value counts as clipped
// at either int16 limit. n is at least 1, so an empty render divides by 1.
void PrintStats(const char* label, const std::vector<int16_t>& s) {
    double peak = 0, sum = 0, side[2] = {0, 0};
    size_t clipped = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double v = s[i];
        peak = std::max(peak, std::abs(v));
        sum += v * v;
        side[i % 2] += v * v;
        if (s[i] >= 32767 || s[i] <= -32768) ++clipped;
    }
    size_t n = std::max<size_t>(s.size(), 1);
    std::printf("%-10s peak %6.1f dBFS  rms %6.1f dBFS  left %6.1f  right %6.1f  clipped %zu\n",
                label, Db(peak), Db(std::sqrt(sum / n)), Db(std::sqrt(side[0] / (n / 2.0))),
                Db(std::sqrt(side[1] / (n / 2.0))), clipped);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: modrender MODULE OUT.wav [--passes N] [--mix PERCENT] [--solo CHANNEL]\n"
            "       modrender MODULE --stats [--mix PERCENT]\n");
        return 2;
    }
    // --solo takes a 1-based channel and stores it 0-based, so the default -1 means no solo.
    int passes = 1, mix = 50, solo = -1;
    bool stats = false;
    const char* wav = nullptr;
    const char* score = nullptr;
    // Any word that is not a known option, or an option missing its value, becomes the WAV path,
    // and the last such word wins.
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--stats") {
            stats = true;
        } else if (a == "--score" && i + 1 < argc) {
            score = argv[++i];
        } else if ((a == "--passes" || a == "--mix" || a == "--solo") && i + 1 < argc) {
            int v = std::atoi(argv[++i]);
            (a == "--passes" ? passes : a == "--mix" ? mix : solo) = a == "--solo" ? v - 1 : v;
        } else {
            wav = argv[i];
        }
    }
    if (stats) {
        // The stats render always covers one pass with every channel playing.
        Render all = RenderModule(argv[1], 1, mix, -1);
        std::printf("one pass: %.2f s\n", all.samples.size() / 2.0 / kRate);
        const std::vector<double> blocks = modcompose::BlockPowers(all.samples, kRate);
        std::printf("integrated %.2f LUFS, peak %.2f dBFS\n",
                    modcompose::IntegratedLoudness(blocks), modcompose::PeakDbfs(all.samples));
        for (size_t p = 0; p < all.positionStarts.size(); ++p) {
            const size_t from = all.positionStarts[p];
            const size_t to = p + 1 < all.positionStarts.size() ? all.positionStarts[p + 1]
                                                                : all.samples.size() / 2;
            // Blocks start every 100 ms and last 400 ms; count those wholly inside.
            const size_t step = kRate / 10;
            // The first block index rounds from up to a block start, and the end is one past the
            // last block ending by to. With step 4410, from 10000 and to 100000, blocks 3 to 18
            // are used, and block 18 ends at 97020. Peak indices are doubled because samples are
            // interleaved.
            std::printf(
                "position %2zu  %6.1f s  %6.2f LUFS  peak %6.2f dBFS\n", p, from / double(kRate),
                modcompose::IntegratedLoudness(blocks, (from + step - 1) / step,
                                               to >= 4 * step ? (to - 4 * step) / step + 1 : 0),
                modcompose::PeakDbfs(all.samples, 2 * from, 2 * to));
        }
        if (score) {
            std::ifstream in(score, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            const modcompose::Song song = modcompose::ParseScore(text);
            std::vector<std::string> names;
            std::vector<std::vector<double>> chosen;
            const size_t step = kRate / 10;
            // Positions beyond the score's order are skipped.
            for (size_t p = 0; p < all.positionStarts.size() && p < song.order.size(); ++p) {
                const std::string& pattern = song.patternNames[song.order[p]];
                size_t n = 0;
                // The section is the leading run of lower-case letters in the pattern name:
                // "themeB" gives "theme", and a name starting with a capital gives the empty
                // section.
                while (n < pattern.size() && std::islower(static_cast<unsigned char>(pattern[n])))
                    ++n;
                const std::string section = pattern.substr(0, n);
                // Sections keep the order in which they first appear. A section's blocks from all
                // its positions are pooled, so one integrated value gates them together.
                auto it = std::find(names.begin(), names.end(), section);
                if (it == names.end()) {
                    names.push_back(section);
                    chosen.emplace_back();
                    it = names.end() - 1;
                }
                const size_t from = all.positionStarts[p];
                const size_t to = p + 1 < all.positionStarts.size() ? all.positionStarts[p + 1]
                                                                    : all.samples.size() / 2;
                // Uses the same wholly-inside rule as the position lines above, and also stops at
                // the last measured block.
                for (size_t b = (from + step - 1) / step;
                     b * step + 4 * step <= to && b < blocks.size(); ++b)
                    chosen[it - names.begin()].push_back(blocks[b]);
            }
            for (size_t i = 0; i < names.size(); ++i)
                std::printf("section %-8s %6.2f LUFS\n", names[i].c_str(),
                            modcompose::IntegratedLoudness(chosen[i]));
        }
        PrintStats("mix", all.samples);
        // Each channel gets its own solo render, so --stats plays the module five times in all.
        for (int c = 0; c < 4; ++c) {
            std::string label = "channel " + std::to_string(c + 1);
            Render one = RenderModule(argv[1], 1, mix, c);
            PrintStats(label.c_str(), one.samples);
            std::printf(
                "%-10s %6.2f LUFS\n", "",
                modcompose::IntegratedLoudness(modcompose::BlockPowers(one.samples, kRate)));
        }
        return 0;
    }
    // Pass starts are printed in seconds and frames before the WAV is written.
    Render r = RenderModule(argv[1], passes, mix, solo);
    for (size_t i = 0; i < r.passStarts.size(); ++i)
        std::printf("pass %zu starts at %.3f s (frame %zu)\n", i + 1,
                    r.passStarts[i] / double(kRate), r.passStarts[i]);
    WriteWav(wav, r.samples);
    return 0;
}
