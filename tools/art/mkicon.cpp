// Draws the program's icon: a bevelled chrome "k" like the logo's first letter, outlined in
// blue, 32 x 32 pixels in 16 colours. For the desktop's icon theme it also writes PNG files:
// the committed 32 x 32 icon as it is, and the same design drawn afresh at larger sizes, so a
// big icon has sharp edges instead of blown-up pixels.
//
// Usage: mkicon OUTPUT.bmp
//        mkicon --png SIZE [--software TEXT] OUTPUT.png
//        mkicon --png-from ICON.bmp [--software TEXT] OUTPUT.png
// Black is the background: in a PNG it becomes transparent. TEXT goes into the PNG's
// "Software" note (the program and its version).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bmp.h"
#include "shape.h"

namespace {

using art::Lettering;
using art::Rgb;
using art::StrokeShape;
using art::Vec2;

constexpr int kSize = 32;

// Black first (the background), then the chrome greys and the blues of the logo.
constexpr std::array<Rgb, 16> kPalette{{
    {0, 0, 0},
    {255, 255, 255},
    {222, 226, 238},
    {186, 194, 214},
    {148, 160, 190},
    {112, 124, 160},
    {150, 196, 255},
    {104, 150, 240},
    {64, 104, 220},
    {40, 70, 176},
    {26, 44, 128},
    {16, 24, 92},
    {54, 84, 196},
    {236, 240, 252},
    {90, 100, 140},
    {128, 176, 250},
}};

constexpr double kTop = 3;
constexpr double kBaseline = 28;
constexpr double kHorizon = 15.5;

Lettering BuildK() {
    Lettering k(0.14, kBaseline);
    const double r = 3.4;
    const double left = 5;
    const double right = 25;
    StrokeShape stem(r, {left, kTop, right, kBaseline});
    stem.AddPath({{left + r, kTop - 5}, {left + r, kBaseline + 5}}, 0);
    k.Add(stem);
    StrokeShape arms(r, {left, kTop + 7, right, kBaseline});
    arms.AddPath({{left + r, kTop + 22}, {right + 2, kTop + 4}}, 0);
    arms.AddPath({{left + 11, kTop + 14}, {right + 1, kBaseline + 4}}, 0);
    k.Add(arms);
    return k;
}

struct Colour {
    double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour Face(double y) {
    if (y < kHorizon) {
        const double t = std::clamp((y - kTop) / (kHorizon - kTop), 0.0, 1.0);
        return Mix({246, 248, 255}, {118, 132, 168}, t * t);
    }
    const double t = std::clamp((y - kHorizon) / (kBaseline - kHorizon), 0.0, 1.0);
    return Mix({34, 58, 150}, {150, 196, 255}, std::sqrt(t));
}

bool Shade(const Lettering& k, Vec2 p, Colour& out) {
    const double d = k.Distance(p);
    if (d < 0) {
        out = Face(p.y);
        if (-d < 1.6) {
            const Vec2 n = k.Normal(p);
            const double toLight = -0.6 * n.x - 0.8 * n.y;
            out = toLight > 0 ? Mix(out, {255, 255, 255}, std::min(1.0, toLight))
                              : Mix(out, {28, 40, 110}, std::min(1.0, -toLight * 0.8));
        }
        return true;
    }
    if (d < 1.3) {
        out = {54, 84, 196};
        return true;
    }
    if (k.Distance(p - Vec2{1.5, 1.5}) < 1.3) {
        out = {16, 24, 92};
        return true;
    }
    return false;
}

std::uint8_t Nearest(Colour c) {
    std::uint8_t best = 1;
    double bestDistance = std::numeric_limits<double>::max();
    for (std::size_t i = 1; i < kPalette.size(); ++i) {
        const double dr = c.r - kPalette[i].r;
        const double dg = c.g - kPalette[i].g;
        const double db = c.b - kPalette[i].b;
        const double distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<std::uint8_t>(i);
        }
    }
    return best;
}

art::IndexedImage DrawIcon() {
    const Lettering k = BuildK();
    art::IndexedImage icon;
    icon.width = kSize;
    icon.height = kSize;
    icon.palette = kPalette;
    icon.indices.assign(kSize * kSize, 0);
    constexpr int kSub = 4;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            Colour sum{0, 0, 0};
            int hits = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    Colour c;
                    if (!Shade(k, {x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub}, c)) continue;
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                    ++hits;
                }
            }
            // Edge pixels take the colour of what covers most of them; an icon has no blending.
            if (hits * 2 < kSub * kSub) continue;
            icon.indices[y * kSize + x] = Nearest({sum.r / hits, sum.g / hits, sum.b / hits});
        }
    }
    return icon;
}

// A picture with straight (not premultiplied) alpha, four bytes a pixel, top row first.
struct RgbaImage {
    int size = 0;
    std::vector<std::uint8_t> rgba;
};

// The design drawn at any size: every length of the 32-pixel design, the bevel and the
// outline included, grows with it. Edges are smoothed by coverage, colours are not reduced.
RgbaImage DrawIconAt(int size) {
    const Lettering k = BuildK();
    const double scale = static_cast<double>(kSize) / size;
    constexpr int kSub = 4;
    RgbaImage icon{size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4, 0)};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Colour sum{0, 0, 0};
            int hits = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    Colour c;
                    const Vec2 p{(x + (sx + 0.5) / kSub) * scale, (y + (sy + 0.5) / kSub) * scale};
                    if (!Shade(k, p, c)) continue;
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                    ++hits;
                }
            }
            if (hits == 0) continue;
            std::uint8_t* px = &icon.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            px[0] = static_cast<std::uint8_t>(std::lround(sum.r / hits));
            px[1] = static_cast<std::uint8_t>(std::lround(sum.g / hits));
            px[2] = static_cast<std::uint8_t>(std::lround(sum.b / hits));
            px[3] = static_cast<std::uint8_t>(255 * hits / (kSub * kSub));
        }
    }
    return icon;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The committed icon as it is, pixel for pixel: a square 4-bit BMP, black made transparent.
RgbaImage FromIconFile(const std::vector<std::uint8_t>& b) {
    if (b.size() < 2 || b[0] != 'B' || b[1] != 'M') throw std::runtime_error("not a BMP file");
    if (b.size() < 54 + 64) throw std::runtime_error("BMP file is truncated");
    const std::uint32_t offset = Le32(b, 10);
    const std::uint32_t width = Le32(b, 18);
    const std::uint32_t height = Le32(b, 22);
    const std::uint32_t bitsAndPlanes = Le32(b, 26);
    if (Le32(b, 14) != 40 || bitsAndPlanes != (4u << 16 | 1u) || Le32(b, 30) != 0 ||
        width != height || width == 0 || width > 1024) {
        throw std::runtime_error("only a square, bottom-up, uncompressed 4-bit BMP icon is read");
    }
    const std::size_t stride = (width * 4 + 31) / 32 * 4;
    if (offset < 54 + 64 || b.size() < offset + stride * height) {
        throw std::runtime_error("BMP file is truncated");
    }
    RgbaImage icon{static_cast<int>(width),
                   std::vector<std::uint8_t>(static_cast<std::size_t>(width) * width * 4, 0)};
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::size_t row = offset + stride * (height - 1 - y);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t pair = b[row + x / 2];
            const std::size_t entry =
                54 + 4 * static_cast<std::size_t>(x % 2 ? pair & 0x0f : pair >> 4);
            std::uint8_t* px = &icon.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            px[0] = b[entry + 2];
            px[1] = b[entry + 1];
            px[2] = b[entry];
            px[3] = (px[0] | px[1] | px[2]) ? 255 : 0;
        }
    }
    return icon;
}

// ---------------------------------------------------------------------------------------------
// PNG, written without a library. The pixels are deflated with the fixed Huffman codes of
// the format, and the only back-reference is to the pixel before (distance 4): an icon is
// mostly runs of one colour (clear background, the face's rows), and those shrink to a few
// bits, which is all the compression it needs.

// Writes deflate's bit stream: fields least significant bit first, Huffman codes most
// significant bit first.
class BitWriter {
  public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void Put(std::uint32_t bits, int count) {
        for (int i = 0; i < count; ++i) PutBit(bits >> i & 1);
    }
    void PutCode(std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) PutBit(code >> i & 1);
    }
    void Flush() {
        if (used_ > 0) out_.push_back(byte_);
        byte_ = 0;
        used_ = 0;
    }

  private:
    void PutBit(std::uint32_t bit) {
        byte_ = static_cast<std::uint8_t>(byte_ | bit << used_);
        if (++used_ == 8) Flush();
    }
    std::vector<std::uint8_t>& out_;
    std::uint8_t byte_ = 0;
    int used_ = 0;
};

// A literal byte, or a length code (257 to 285) or the end of the block (256).
void PutSymbol(BitWriter& bits, int symbol) {
    if (symbol < 144)
        bits.PutCode(0x30 + symbol, 8);
    else if (symbol < 256)
        bits.PutCode(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        bits.PutCode(symbol - 256, 7);
    else
        bits.PutCode(0xc0 + symbol - 280, 8);
}

// One block, fixed codes: literals, and copies of the 3 to 258 bytes 4 back.
std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& raw) {
    constexpr std::array<int, 29> kBase{3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                        15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                        67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr std::array<int, 29> kExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    constexpr std::size_t kDistance = 4;
    std::vector<std::uint8_t> out;
    BitWriter bits(out);
    bits.Put(1, 1);  // the last block
    bits.Put(1, 2);  // fixed Huffman codes
    for (std::size_t at = 0; at < raw.size();) {
        std::size_t run = 0;
        while (at >= kDistance && run < 258 && at + run < raw.size() &&
               raw[at + run] == raw[at + run - kDistance]) {
            ++run;
        }
        if (run < 3) {
            PutSymbol(bits, raw[at++]);
            continue;
        }
        int code = 28;
        while (kBase[code] > static_cast<int>(run)) --code;
        PutSymbol(bits, 257 + code);
        bits.Put(static_cast<std::uint32_t>(run) - kBase[code], kExtra[code]);
        bits.PutCode(kDistance - 1, 5);  // distance codes 0 to 3 are the distances 1 to 4
        at += run;
    }
    PutSymbol(bits, 256);
    bits.Flush();
    return out;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, std::string_view type,
              const std::vector<std::uint8_t>& data) {
    PutBe32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(out, Crc32(&out[typeAt], out.size() - typeAt));
}

std::vector<std::uint8_t> EncodePng(const RgbaImage& icon, const std::string& software) {
    const std::size_t rowBytes = static_cast<std::size_t>(icon.size) * 4;
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < icon.size; ++y) {
        raw.push_back(0);  // no filter
        const auto row = icon.rgba.begin() + static_cast<std::ptrdiff_t>(y * rowBytes);
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(rowBytes));
    }
    std::vector<std::uint8_t> z{0x78, 0x01};
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    const std::vector<std::uint8_t> deflated = Deflate(raw);
    z.insert(z.end(), deflated.begin(), deflated.end());
    PutBe32(z, b << 16 | a);

    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    PutBe32(header, static_cast<std::uint32_t>(icon.size));
    PutBe32(header, static_cast<std::uint32_t>(icon.size));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    PutChunk(out, "IHDR", header);
    if (!software.empty()) {
        std::vector<std::uint8_t> text{'S', 'o', 'f', 't', 'w', 'a', 'r', 'e', 0};
        text.insert(text.end(), software.begin(), software.end());
        PutChunk(out, "tEXt", text);
    }
    PutChunk(out, "IDAT", z);
    PutChunk(out, "IEND", {});
    return out;
}

int Usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s OUTPUT.bmp\n"
                 "       %s --png SIZE [--software TEXT] OUTPUT.png\n"
                 "       %s --png-from ICON.bmp [--software TEXT] OUTPUT.png\n",
                 self, self, self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 1 && args[0].rfind("--", 0) != 0) {
            art::WriteFile(args[0], art::EncodeBmp4(DrawIcon()));
            return 0;
        }
        if (args.size() != 3 && args.size() != 5) return Usage(argv[0]);
        if (args.size() == 5 && args[2] != "--software") return Usage(argv[0]);
        const std::string software = args.size() == 5 ? args[3] : "";
        RgbaImage icon;
        if (args[0] == "--png") {
            char* end = nullptr;
            const long size = std::strtol(args[1].c_str(), &end, 10);
            if (*end != '\0' || size < 16 || size > 1024) {
                std::fprintf(stderr, "mkicon: the size must be a number from 16 to 1024\n");
                return 2;
            }
            icon = DrawIconAt(static_cast<int>(size));
        } else if (args[0] == "--png-from") {
            icon = FromIconFile(art::ReadFile(args[1]));
        } else {
            return Usage(argv[0]);
        }
        art::WriteFile(args.back(), EncodePng(icon, software));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkicon: %s\n", e.what());
        return 1;
    }
    return 0;
}
