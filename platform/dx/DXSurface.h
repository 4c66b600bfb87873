// Surfaces: RGB565 pixels in rows, drawn onto one another clipped and
// colour-keyed on 16-bit values, and the colours they are made of.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

#include "Graphics.h"

struct TRGBQuad {
    uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
using TRGBQuads = std::array<TRGBQuad, 256>;

// The colour of a TColor in the 16-bit format.
constexpr uint16_t ColorToRGB565(TColor color) {
    const unsigned r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
constexpr uint16_t BGRToRGB565(const uint8_t* bgr) {
    return static_cast<uint16_t>(((bgr[2] >> 3) << 11) | ((bgr[1] >> 2) << 5) | (bgr[0] >> 3));
}

class TDirectDrawSurface {
  public:
    TDirectDrawSurface(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Pitch() const { return width_; }  // in pixels
    // Writable access may change any pixel, so it forgets what was learnt
    // about the rows for keyed drawing. A pointer from it stays good for
    // writing until this surface is next drawn from.
    uint16_t* Row(int y) {
        assert(y >= 0 && y < height_);
        extentsKey_ = kNoKey;
        return pixels_.data() + size_t(y) * width_;
    }
    const uint16_t* Row(int y) const {
        assert(y >= 0 && y < height_);
        return pixels_.data() + size_t(y) * width_;
    }
    std::span<const uint16_t> Pixels() const { return pixels_; }
    void Fill(uint16_t color);
    // Copies `source`'s rectangle with its top left corner at (x, y), clipped
    // to this surface; with a key, source pixels of that value are skipped.
    void Draw(int x, int y, const TRect& sourceRect, const TDirectDrawSurface& source,
              bool transparent, uint16_t key);
    // Fills the surface from a 24-bit picture's rectangle.
    void LoadFrom(const TGraphic& picture);
    // Learns, for each row, where the pixels other than `key` lie, so that
    // keyed draws from this surface skip what they would not write. Done on
    // the first keyed draw anyway; calling it when the pictures are made
    // keeps that allocation out of the frames.
    void PrepareKey(uint16_t key) const;

  private:
    // The columns [first, last) of a row that hold pixels other than the
    // key; `solid` when none of them is the key.
    struct RowExtent {
        int first = 0, last = 0;
        bool solid = false;
    };
    static constexpr uint32_t kNoKey = 0x10000;
    int width_, height_;
    std::vector<uint16_t> pixels_;
    mutable std::vector<RowExtent> extents_;
    // The rows [firstRow_, lastRow_) hold all pixels other than the key.
    mutable int firstRow_ = 0, lastRow_ = 0;
    mutable uint32_t extentsKey_ = kNoKey;
};
