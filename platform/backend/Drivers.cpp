// The table of display drivers built in, as the build's options chose them;
// the first entry is the default.
#include "Driver.h"

namespace backend {
std::unique_ptr<present::Driver> CreateSdlDriver();
std::unique_ptr<present::Driver> CreateHeadlessDriver();
std::unique_ptr<present::Driver> CreateWebDriver();
}  // namespace backend

namespace present {

namespace {
constexpr DriverEntry kBootstrap[] = {
#if KORVANE_DRIVER_WEB
    {"web", backend::CreateWebDriver},
#endif
#if KORVANE_DRIVER_SDL
    {"sdl", backend::CreateSdlDriver},
#endif
#if KORVANE_DRIVER_HEADLESS
    {"headless", backend::CreateHeadlessDriver},
#endif
};
static_assert(std::size(kBootstrap) > 0, "at least one display driver must be built in");
}  // namespace

std::span<const DriverEntry> DriverTable() { return kBootstrap; }

}  // namespace present
