// Loudness of a stereo render after ITU-R BS.1770: K-weighting (a high shelf
// for the head's effect and a high-pass), mean square power of 400 ms blocks
// every 100 ms, an absolute gate at -70 LUFS and a relative one 10 LU below
// the level of the blocks that pass the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace modcompose {

// Power of each 400 ms block (every 100 ms) of interleaved 16-bit stereo,
// K-weighted, summed over both channels, full scale = 1.
std::vector<double> BlockPowers(const std::vector<int16_t>& stereo, int rate);

// Integrated loudness in LUFS of the blocks [first, last); -70 or below for
// silence.
double IntegratedLoudness(const std::vector<double>& powers, size_t first, size_t last);
double IntegratedLoudness(const std::vector<double>& powers);

// Largest absolute sample, in dB relative to full scale (32768).
double PeakDbfs(const std::vector<int16_t>& samples, size_t first = 0, size_t last = SIZE_MAX);

}  // namespace modcompose
