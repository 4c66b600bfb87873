// The whole-factor scaler against a pixel-by-pixel reference: every factor
// it treats apart, odd sizes, padded pitches, a destination that starts at an
// odd pixel, and the bytes around the picture left alone.
#include "Scale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using present::PixelLayout;
using present::ScaleWhole;

// Each channel widened by repeating its top bits, so that full intensity
// stays full: written out here as the test's own reference, not taken from
// the code under test.
uint32_t Widen(uint16_t v) {
    const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

struct Case {
    int k, cols, rows;
    int srcPad;     // extra source pixels per row
    int dstOffset;  // pixels from the start of the destination row
    int dstPad;     // extra bytes per destination row
    PixelLayout layout;
};

class ScaleWholeTest : public testing::TestWithParam<Case> {};

TEST_P(ScaleWholeTest, EverySourcePixelBecomesABlockAndNothingElseIsWritten) {
    const Case c = GetParam();
    const int bpp = c.layout == PixelLayout::Rgb565 ? 2 : 4;
    const int srcPitch = c.cols + c.srcPad;
    std::vector<uint16_t> src(size_t(srcPitch) * c.rows);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint16_t(i * 40503u + 0x9E37u);  // every bit in use
    const int dstPitch = (c.dstOffset + c.cols * c.k) * bpp + c.dstPad;
    const int dstRows = c.rows * c.k;
    constexpr uint8_t kGuard = 0xA5;
    // One guard row after the last, so that writing past the end shows.
    std::vector<uint8_t> dst(size_t(dstPitch) * (dstRows + 1), kGuard);

    ScaleWhole(src.data(), srcPitch, c.cols, c.rows, c.k, dst.data() + size_t(c.dstOffset) * bpp,
               dstPitch, c.layout);

    std::vector<uint8_t> want(dst.size(), kGuard);
    for (int y = 0; y < dstRows; ++y)
        for (int x = 0; x < c.cols * c.k; ++x) {
            const uint16_t v = src[size_t(y / c.k) * srcPitch + x / c.k];
            uint8_t* p = want.data() + size_t(y) * dstPitch + size_t(c.dstOffset + x) * bpp;
            if (bpp == 2) {
                std::memcpy(p, &v, 2);
            } else {
                const uint32_t w = Widen(v);
                std::memcpy(p, &w, 4);
            }
        }
    for (size_t i = 0; i < dst.size(); ++i)
        ASSERT_EQ(dst[i], want[i]) << "row " << i / dstPitch << ", byte " << i % dstPitch;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (PixelLayout layout : {PixelLayout::Rgb565, PixelLayout::Xrgb8888}) {
        // Every factor with its own code, and two past them.
        for (int k = 1; k <= 14; ++k) cases.push_back({k, 7, 3, 0, 0, 0, layout});
        // The presented picture at 1x and 4x, inside a wider screen.
        cases.push_back({1, 320, 240, 0, 0, 0, layout});
        cases.push_back({4, 320, 240, 0, 16, 64, layout});
        // Odd widths that leave a remainder after whole vectors, a source
        // row longer than what is drawn, a destination that starts at an
        // odd pixel and rows three pixels wider than the picture.
        const int px = layout == PixelLayout::Rgb565 ? 2 : 4;
        for (int k : {2, 3, 4, 5})
            for (int cols : {1, 13, 33}) cases.push_back({k, cols, 2, 5, 1, 3 * px, layout});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Factors, ScaleWholeTest, testing::ValuesIn(Cases()), [](const auto& info) {
    const Case& c = info.param;
    return std::string(c.layout == PixelLayout::Rgb565 ? "Rgb565" : "Xrgb8888") + "_k" +
           std::to_string(c.k) + "_" + std::to_string(c.cols) + "x" + std::to_string(c.rows) +
           (c.dstOffset ? "_offset" : "") + (c.srcPad ? "_padded" : "") + (c.dstPad ? "_wide" : "");
});

TEST(ScaleWholeColours, FullIntensityStaysFullAndBlackStaysBlack) {
    const uint16_t src[] = {0x0000, 0xF800, 0x07E0, 0x001F, 0xFFFF};
    uint32_t dst[5];
    ScaleWhole(src, 5, 5, 1, 1, reinterpret_cast<uint8_t*>(dst), sizeof dst, PixelLayout::Xrgb8888);
    EXPECT_EQ(dst[0], 0x000000u);
    EXPECT_EQ(dst[1], 0xFF0000u);
    EXPECT_EQ(dst[2], 0x00FF00u);
    EXPECT_EQ(dst[3], 0x0000FFu);
    EXPECT_EQ(dst[4], 0xFFFFFFu);
}

}  // namespace
