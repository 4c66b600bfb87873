// The colours of the 16-bit picture, widened to 8 bits a channel by
// repeating each channel's top bits, so that full intensity stays full.
#pragma once

#include <cstdint>

namespace present {

struct Rgb888 {
    uint8_t r, g, b;
};

constexpr Rgb888 WidenRgb565(uint16_t v) {
    const unsigned r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    return {static_cast<uint8_t>(r << 3 | r >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
            static_cast<uint8_t>(b << 3 | b >> 2)};
}

constexpr uint32_t Rgb565ToXrgb8888(uint16_t v) {
    const Rgb888 c = WidenRgb565(v);
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

}  // namespace present
