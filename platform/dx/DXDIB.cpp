/*
 * The bitmap decodes DIB data once into pixels, bit depth and palette, which replace its own. The
 * component reads its picture from the stored "DIB.Data" property.
 */
#include "DXDIB.h"

void TDIB::LoadFromDIBData(std::span<const uint8_t> data) {
    TDecodedDIB decoded = DecodeDIB(data);
    Resize(decoded.width, decoded.height);
    pixels_ = std::move(decoded.bgr);
    bitCount_ = decoded.bitCount;
    palette_ = std::move(decoded.palette);
}

bool TDXDIB::ReadProperty(std::string_view name, const TValue& value, TReader& reader) {
    static constexpr TPropertyReader<TDXDIB> kProperties[] = {
        {"DIB.Data",
         [](TDXDIB& c, const TValue& v, TReader&) {
             // Only binary values reach the decoder; anything else fails the read.
             if (v.kind != TValue::Kind::Binary)
                 throw EReadError("Invalid property value: binary data expected");
             c.DIB.LoadFromDIBData(v.bytes);
         }},
    };
    return ReadTableProperty(kProperties, *this, name, value, reader) ||
           TComponent::ReadProperty(name, value, reader);
}
