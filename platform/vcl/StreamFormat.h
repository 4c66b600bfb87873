// The binary form stream's layout, shared by the reader and the form
// compiler that writes it: a signature, then the root object.
//
//   object      class name, object name (short strings), properties, vaNull,
//               owned objects, vaNull
//   property    name (short string), value
//   value       a tag below, then its data: vaInt8/16/32 a little-endian
//               integer; vaString and vaIdent a short string; vaLString
//               and vaBinary a 32-bit length and the bytes; vaSet short
//               strings up to an empty one; vaCollection items, each vaList
//               and properties up to vaNull, then vaNull
//   short string  a length byte, then the characters
#pragma once

#include <cstdint>

inline constexpr char kFormSignature[4] = {'T', 'P', 'F', '0'};

enum TValueType : uint8_t {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaCollection = 14,
};
