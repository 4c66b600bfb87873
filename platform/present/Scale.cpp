#include "Scale.h"

#include <array>
#include <cstring>
#include <utility>

#include "Rgb565.h"

namespace present {

namespace {

// Arithmetic rather than a table: a 256 KiB table misses the cache on every
// new colour, and this vectorises.
inline uint32_t ToXrgb8888(uint16_t v) { return Rgb565ToXrgb8888(v); }

inline uint16_t AsRgb565(uint16_t v) { return v; }

// The factor is a constant here so that the compiler turns a block row into
// a few whole-vector stores per source pixel group; with a run-time factor
// it writes one pixel at a time and the 4x present costs twice as much.
template <int K, typename Pixel, Pixel (*Convert)(uint16_t)>
void ScaleBy(const uint16_t* src, int srcPitchPixels, int cols, int rows, uint8_t* dst,
             int dstPitch) {
    for (int sy = 0; sy < rows; ++sy) {
        const uint16_t* __restrict s = src + size_t(sy) * srcPitchPixels;
        uint8_t* firstRow = dst + size_t(sy) * K * dstPitch;
        Pixel* __restrict d = reinterpret_cast<Pixel*>(firstRow);
        for (int x = 0; x < cols; ++x) {
            const Pixel c = Convert(s[x]);
            for (int i = 0; i < K; ++i) d[x * K + i] = c;
        }
        // The other rows of the block are copies of the first.
        for (int i = 1; i < K; ++i)
            std::memcpy(firstRow + size_t(i) * dstPitch, firstRow,
                        size_t(cols) * K * sizeof(Pixel));
    }
}

// Factors above those (screens of 4160 x 3120 and more) take the factor as
// a variable.
template <typename Pixel, Pixel (*Convert)(uint16_t)>
void ScaleByAny(const uint16_t* src, int srcPitchPixels, int cols, int rows, int k, uint8_t* dst,
                int dstPitch) {
    for (int sy = 0; sy < rows; ++sy) {
        const uint16_t* s = src + size_t(sy) * srcPitchPixels;
        uint8_t* firstRow = dst + size_t(sy) * k * dstPitch;
        Pixel* d = reinterpret_cast<Pixel*>(firstRow);
        for (int x = 0; x < cols; ++x) {
            const Pixel c = Convert(s[x]);
            for (int i = 0; i < k; ++i) *d++ = c;
        }
        for (int i = 1; i < k; ++i)
            std::memcpy(firstRow + size_t(i) * dstPitch, firstRow,
                        size_t(cols) * k * sizeof(Pixel));
    }
}

using ScaleFn = void (*)(const uint16_t*, int, int, int, uint8_t*, int);

template <typename Pixel, Pixel (*Convert)(uint16_t), size_t... I>
constexpr std::array<ScaleFn, sizeof...(I)> Factors(std::index_sequence<I...>) {
    return {&ScaleBy<int(I) + 1, Pixel, Convert>...};
}

// Factors 1 to 12: every screen up to 3840 x 2880.
constexpr int kMaxConstantFactor = 12;
constexpr auto kRgb565 =
    Factors<uint16_t, AsRgb565>(std::make_index_sequence<kMaxConstantFactor>{});
constexpr auto kXrgb8888 =
    Factors<uint32_t, ToXrgb8888>(std::make_index_sequence<kMaxConstantFactor>{});

}  // namespace

void ScaleWhole(const uint16_t* src, int srcPitchPixels, int cols, int rows, int k, uint8_t* dst,
                int dstPitch, PixelLayout layout) {
    if (k < 1 || cols <= 0 || rows <= 0) return;
    const bool rgb565 = layout == PixelLayout::Rgb565;
    if (k <= kMaxConstantFactor)
        (rgb565 ? kRgb565 : kXrgb8888)[k - 1](src, srcPitchPixels, cols, rows, dst, dstPitch);
    else if (rgb565)
        ScaleByAny<uint16_t, AsRgb565>(src, srcPitchPixels, cols, rows, k, dst, dstPitch);
    else
        ScaleByAny<uint32_t, ToXrgb8888>(src, srcPitchPixels, cols, rows, k, dst, dstPitch);
}

}  // namespace present
