// The intro's fixed text: the glyph alphabet in the order of the font
// sheet's cells, and the fourteen lines of its two pages. Its own unit, so
// that the tools that draw or read the intro's screen take the same text.
#pragma once

#include <array>
#include <string>

extern const std::string GlyphCharset;
extern const std::array<std::string, 14> TextLines;
