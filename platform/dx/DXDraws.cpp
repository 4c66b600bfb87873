// The display components' classes that a stored definition may name, and
// the graphic class of its stored pictures.
#include "DXDraws.h"

#include "DXClass.h"

namespace {

// Nothing names this unit: the library is linked whole, so these
// registrations always run.
const bool kRegistered = [] {
    RegisterComponentClass<TDXDraw>("TDXDraw");
    RegisterComponentClass<TDXImageList>("TDXImageList");
    RegisterComponentClass<TDXDIB>("TDXDIB");
    RegisterComponentClass<TDXTimer>("TDXTimer");
    RegisterGraphicClass("TDIB", [](std::span<const uint8_t> data) -> std::unique_ptr<TGraphic> {
        auto dib = std::make_unique<TDIB>();
        dib->LoadFromDIBData(data);
        return dib;
    });
    return true;
}();

}  // namespace
