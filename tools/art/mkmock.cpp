// Composes a screen the way the intro does, to look at the artwork together: a page of text in
// the font sheet's glyphs, then the logo over it, black being transparent in both, and every
// pixel passed through 16-bit RGB565 and back. Usage: mkmock LOGO.bmp SHEET.bmp PAGE OUT.bmp
// where PAGE is 1 or 2. The text is the intro's own (IntroText).
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "IntroText.h"
#include "Rgb565.h"
#include "bmp.h"

namespace {

// The colour as the screen shows it: through the 16-bit picture and widened
// back as the presentation does.
art::Rgb ThroughRgb565(art::Rgb c) {
    const present::Rgb888 shown = present::WidenRgb565(
        static_cast<std::uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3));
    return {shown.r, shown.g, shown.b};
}

bool IsKey(art::Rgb c) { return (c.r >> 3) == 0 && (c.g >> 2) == 0 && (c.b >> 3) == 0; }

void Blit(art::Image& screen, const art::Image& source, int sx, int sy, int w, int h, int dx,
          int dy) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const art::Rgb c = source.At(sx + x, sy + y);
            if (IsKey(c)) continue;
            if (dx + x < 0 || dy + y < 0 || dx + x >= screen.width || dy + y >= screen.height)
                continue;
            screen.At(dx + x, dy + y) = ThroughRgb565(c);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s LOGO.bmp SHEET.bmp PAGE OUT.bmp\n", argv[0]);
        return 2;
    }
    try {
        const art::Image logo = art::DecodeBmp24(art::ReadFile(argv[1]));
        const art::Image sheet = art::DecodeBmp24(art::ReadFile(argv[2]));
        const int page = std::stoi(argv[3]);
        if (page < 1 || page > 2) throw std::runtime_error("PAGE is 1 or 2");
        art::Image screen(320, 240);
        for (int row = 0; row < 7; ++row) {
            const std::string& line = TextLines[static_cast<std::size_t>((page - 1) * 7 + row)];
            for (int col = 0; col < static_cast<int>(line.size()); ++col) {
                const std::size_t k = GlyphCharset.find(line[col]);
                if (k == std::string::npos) throw std::runtime_error("no glyph in the text");
                Blit(screen, sheet, static_cast<int>(k % 26) * 10, static_cast<int>(k / 26) * 18,
                     10, 18, 10 + 10 * col, 108 + 18 * row);
            }
        }
        Blit(screen, logo, 0, 0, logo.width, logo.height, 12, 5);
        art::WriteFile(argv[4], art::EncodeBmp24(screen));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkmock: %s\n", e.what());
        return 1;
    }
    return 0;
}
