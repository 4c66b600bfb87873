/*
 * Holds the intro's text: a character's position in GlyphCharset picks its font cell, and
 * TextLines gives two pages of seven 30-character lines.
 */
#include "IntroText.h"

// The first match is used, so a space maps to index 47.
const std::string GlyphCharset = "abcdefghijklmnopqrstuvwxyz().:!*?-<>0123456789#     ";

const std::array<std::string, 14> TextLines = {
    "------------------------------", "korvane presents on xx-xx-2001",
    "    *another cewl release*    ", "------------------------------",
    "     cracked by *unknown*     ", "  supplied by *team korvane*  ",
    "------------------------------", "------------------------------",
    "    i n t r o c r e d i t s   ", "------------------------------",
    "programming:  quelmarn.korvane", "music......: vyr.brisk-lantern",
    "graphics...:              mirl", "------------------------------",
};
