#include "Headless.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "Rgb565.h"

namespace backend {

bool Headless::PollEvent(Event& event) {
    if (queue.empty()) {
        if (onEmptyQueue)
            onEmptyQueue(*this);
        else
            clock += autoStepMs;
    }
    if (queue.empty()) return false;
    event = queue.front();
    queue.pop_front();
    return true;
}

void Headless::WaitEvent(uint32_t timeoutMs) {
    // A wait with a limit ends when its time is due, and only the test moves
    // the clock: return at once, the next poll gives the test its turn.
    if (timeoutMs != kForever) return;
    // Nothing outside can wake a headless run: give the test its turn, or
    // let time pass, and return so that the loop polls again.
    if (onEmptyQueue)
        onEmptyQueue(*this);
    else
        clock += autoStepMs;
}

bool Headless::OpenWindow(const present::WindowSettings& settings) {
    window = settings;
    windowExists = true;
    windowShown = false;
    ++windowsCreated;
    return true;
}

void Headless::SetWindowIcon(int width, int height, std::span<const uint32_t> argb) {
    iconSize = width == height ? width : 0;
    icon.assign(argb.begin(), argb.end());
}

void Headless::ShowWindow() { windowShown = windowExists; }

void Headless::CloseWindow() {
    if (displayOpen) CloseOutput();
    windowExists = false;
    windowShown = false;
}

bool Headless::DesktopMode(DisplayMode& mode) {
    if (!desktop) return false;
    mode = *desktop;
    return true;
}

bool Headless::OpenOutput(const Output& request) {
    if (refuseOutput) return false;
    if (request.fullScreen && request.switchMode) {
        bool offered = false;
        for (const auto& m : modes) offered = offered || m == request.mode;
        if (!offered) return false;
    }
    output = request;
    displayOpen = true;
    lost = false;
    return true;
}

void Headless::CloseOutput() {
    displayOpen = false;
    lost = false;
}

bool Headless::RestoreOutput() {
    if (restoreFails) return false;
    ++restores;
    lost = false;
    return true;
}

std::pair<int, int> Headless::OutputSize() const {
    if (realSize) return *realSize;
    if (displayOpen && output.fullScreen) {
        if (output.switchMode || !desktop) return {output.mode.width, output.mode.height};
        return {desktop->width, desktop->height};
    }
    return {window.clientWidth, window.clientHeight};
}

void Headless::SizeScreen() {
    const auto [w, h] = OutputSize();
    if (w != screenWidth || h != screenHeight || screen.size() != size_t(w) * h) {
        screenWidth = w;
        screenHeight = h;
        screen.assign(size_t(w) * h, 0);
    }
}

bool Headless::LockFramebuffer(present::Framebuffer& framebuffer) {
    if (!windowExists || noFramebuffer) return false;
    SizeScreen();
    framebuffer.pixels = reinterpret_cast<uint8_t*>(screen.data());
    framebuffer.pitch = screenWidth * 2;
    framebuffer.width = screenWidth;
    framebuffer.height = screenHeight;
    framebuffer.format = present::PixelFormat{};
    return true;
}

void Headless::ShowFramebuffer(bool vsync, bool newPicture) { Shown(vsync, newPicture); }

bool Headless::TextureOutputSize(int& width, int& height) {
    if (!windowExists) return false;
    std::tie(width, height) = OutputSize();
    return true;
}

void Headless::ShowTexture(const uint16_t* pixels, int width, int height, const present::Fit& fit,
                           bool vsync, bool newPicture) {
    textureWidth = width;
    textureHeight = height;
    textureFit = fit;
    // As a renderer draws: the output cleared to black, then the picture's
    // top-left cols x rows pixels stretched over the fit's rectangle, each
    // output pixel taking the picture pixel under it, clipped to the output.
    SizeScreen();
    std::fill(screen.begin(), screen.end(), uint16_t{0});
    const int k = std::max(fit.scale, 1);
    for (int y = 0; y < fit.rows * k; ++y) {
        const int oy = fit.y + y;
        if (oy < 0 || oy >= screenHeight || y / k >= height) continue;
        for (int x = 0; x < fit.cols * k; ++x) {
            const int ox = fit.x + x;
            if (ox < 0 || ox >= screenWidth || x / k >= width) continue;
            screen[size_t(oy) * screenWidth + ox] = pixels[size_t(y / k) * width + x / k];
        }
    }
    Shown(vsync, newPicture);
}

void Headless::Shown(bool vsync, bool newPicture) {
    if (!newPicture) return;
    ++presents;
    if (vsync) ++vsyncPresents;
    if (keepFrames) frames.push_back(screen);
    if (!framePath.empty()) {
        if (FILE* f = std::fopen(framePath.c_str(), "wb")) {
            std::fprintf(f, "P6\n%d %d\n255\n", screenWidth, screenHeight);
            for (uint16_t v : screen) {
                const present::Rgb888 c = present::WidenRgb565(v);
                const unsigned char rgb[3] = {c.r, c.g, c.b};
                std::fwrite(rgb, 1, 3, f);
            }
            std::fclose(f);
        }
    }
    if (onPresent) onPresent(*this);
}

void Headless::ShowMessageBox(std::string_view caption, std::string_view text) {
    boxes.push_back({std::string(caption), std::string(text)});
    std::fprintf(stderr, "%.*s: %.*s\n", int(caption.size()), caption.data(), int(text.size()),
                 text.data());
    if (onMessageBox) onMessageBox(*this, boxes.back());
}

// The program can run headless too (KORVANE_BACKEND=headless), as fast as
// the machine allows: the clock moves one tick interval per empty poll.
// KORVANE_HEADLESS_FRAME names a file that receives the last frame,
// KORVANE_HEADLESS_FRAMES ends the run with Escape after that many frames,
// KORVANE_HEADLESS_MS ends it once the clock has moved that far, and
// KORVANE_HEADLESS_TICKS once it has moved that many ticks of 16 ms, whether
// anything was drawn or not: a run whose screen stays black (a file that
// could not be written) still ends beside a frame limit that it never
// reaches.
// KORVANE_HEADLESS_DESKTOP=WxH gives it a desktop of that size to cover.
// KORVANE_HEADLESS_TEXTURE=1 makes the window's pixels a texture that the
// driver scales, as SDL's renderer does, instead of a framebuffer.
std::unique_ptr<present::Driver> CreateHeadlessDriver() {
    auto headless = std::make_unique<Headless>();
    auto number = [](const char* name) -> long {
        const char* v = std::getenv(name);
        return v && *v ? std::strtol(v, nullptr, 10) : 0;
    };
    if (const char* path = std::getenv("KORVANE_HEADLESS_FRAME")) headless->framePath = path;
    headless->texture = number("KORVANE_HEADLESS_TEXTURE") != 0;
    if (const char* size = std::getenv("KORVANE_HEADLESS_DESKTOP")) {
        int w = 0, h = 0;
        if (std::sscanf(size, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
            headless->desktop = DisplayMode{w, h, 32};
            headless->modes.clear();
        }
    }
    const long frames = number("KORVANE_HEADLESS_FRAMES");
    const long ms = number("KORVANE_HEADLESS_MS");
    const long ticks = number("KORVANE_HEADLESS_TICKS");
    const uint32_t start = headless->clock;
    headless->onEmptyQueue = [frames, ms, ticks, start, ticked = 0L,
                              posted = false](Headless& h) mutable {
        h.clock += 16;
        ++ticked;
        if (posted) return;
        if ((frames > 0 && h.presents >= frames) || (ms > 0 && h.clock - start >= uint32_t(ms)) ||
            (ticks > 0 && ticked >= ticks)) {
            h.PostKey(27);
            posted = true;
        }
    };
    return headless;
}

}  // namespace backend
