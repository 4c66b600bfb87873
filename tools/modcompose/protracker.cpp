/*
 * Serialises a parsed song and its synthesised samples into ProTracker module bytes. The header is
 * a 20-byte title and kSampleSlots 30-byte sample records, then the order length, the restart
 * byte, a 128-entry order table and the "M.K." tag. Pattern cells come next and raw sample bytes
 * last. Compose chains ParseScore, Synthesize once per instrument and WriteModule, and samples are
 * matched to instruments by index.
 */
#include "protracker.h"

#include <algorithm>

namespace modcompose {
namespace {

// Always writes exactly width bytes: text is cut at width or padded with zero bytes, so "Song" in
// 20 bytes is 4 letters and 16 zeros.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i)
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// Big-endian, and only the low 16 bits survive: 300 becomes 0x01 0x2C.
void PutWord(std::vector<uint8_t>& out, int value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

}  // namespace

std::vector<uint8_t> WriteModule(const Song& song, const std::vector<SampleData>& samples) {
    std::vector<uint8_t> out;
    PutText(out, song.title, 20);
    for (int slot = 0; slot < kSampleSlots; ++slot) {
        if (slot >= static_cast<int>(song.instruments.size())) {
            PutText(out, "", 22);
            PutWord(out, 0);
            out.push_back(0);
            out.push_back(0);
            PutWord(out, 0);
            PutWord(out, 1);  // an empty slot still has the one-word "no loop" length
            continue;
        }
        const Instrument& inst = song.instruments[slot];
        const SampleData& s = samples[slot];
        PutText(out, inst.title, 22);
        // Lengths in the header are counts of 16-bit words, so byte counts are halved: 1000 sample
        // bytes are stored as 500.
        PutWord(out, static_cast<int>(s.data.size() / 2));
        // Only the low nibble is kept, so a finetune of -1 is stored as 0x0F, its four-bit
        // two's-complement form.
        out.push_back(static_cast<uint8_t>(inst.finetune & 0x0F));
        out.push_back(static_cast<uint8_t>(inst.volume));
        // A zero loop length means no loop: start 0 and a length of one word.
        PutWord(out, s.loopLength ? s.loopStart / 2 : 0);
        PutWord(out, s.loopLength ? s.loopLength / 2 : 1);
    }
    out.push_back(static_cast<uint8_t>(song.order.size()));
    out.push_back(0x7F);  // no restart position: the song wraps to its first position
    for (int i = 0; i < 128; ++i)
        out.push_back(i < static_cast<int>(song.order.size()) ? static_cast<uint8_t>(song.order[i])
                                                              : 0);
    PutText(out, "M.K.", 4);

    // Patterns are stored from 0 up to the highest index the order plays, so the count is that
    // index plus one. This relies on the order not being empty, which BuildOrder guarantees.
    const int stored = *std::max_element(song.order.begin(), song.order.end()) + 1;
    for (int p = 0; p < stored; ++p) {
        for (const Row& row : song.patterns[p]) {
            for (const Cell& cell : row) {
                const int period = cell.note >= 0 ? NotePeriod(cell.note) : 0;
                // Each cell is four bytes: the sample's high nibble with the top bits of the
                // period, the period's low byte, the sample's low nibble with the effect command,
                // then the parameter. A cell without a note gets period 0.
                out.push_back(static_cast<uint8_t>((cell.sample & 0xF0) | (period >> 8)));
                out.push_back(static_cast<uint8_t>(period & 0xFF));
                out.push_back(static_cast<uint8_t>(((cell.sample & 0x0F) << 4) | cell.effect));
                out.push_back(static_cast<uint8_t>(cell.param));
            }
        }
    }
    // Sample bodies follow in slot order as signed bytes, and their sizes must agree with the
    // lengths written into the headers above.
    for (const SampleData& s : samples)
        for (int8_t v : s.data) out.push_back(static_cast<uint8_t>(v));
    return out;
}

std::vector<uint8_t> Compose(std::string_view score) {
    Song song = ParseScore(score);
    std::vector<SampleData> samples;
    for (const Instrument& inst : song.instruments) samples.push_back(Synthesize(inst));
    return WriteModule(song, samples);
}

}  // namespace modcompose
