// Judges how captured sound ends: the intro closed while its music played
// must fade out rather than stop mid-waveform. Prints the figures and fails
// when the close clicks, or when there was no music playing to judge.
//
// usage: close_click <captured s16 stereo 44100 raw>
#include "close_click.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: close_click <captured.raw>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                    static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    const closeclick::Ending e = closeclick::Measure(s);
    if (!e.found) {
        std::printf("close_click: no sound to judge\n");
        return 1;
    }
    std::printf(
        "sound ends at %.3f s: final ms peak %.4f, the 29 ms before %.4f (ratio %.3f), last frame "
        "%.4f, "
        "largest step %.4f\n",
        e.last_sound / double(closeclick::kRate), e.final_peak, e.before_peak,
        e.final_peak / e.before_peak, e.last_frame, e.largest_step);
    // Closed while the music played, not in a pause of it.
    if (e.before_peak < 0.05) {
        std::printf("close_click: the music was quiet before the close; nothing to judge\n");
        return 1;
    }
    return e.Clean() ? 0 : 1;
}
