// The real backend, over SDL2.
//
// Presentation has two paths, chosen per machine when the window is made.
// Where a real GPU is, it scales: the picture goes up as one texture and is
// drawn at the whole-factor size, nearest neighbour, and presenting waits
// for the vertical blank itself. Everywhere else the picture goes through
// the window's own framebuffer: converted and scaled by a whole factor in
// our code, each source pixel written once as a block, centred, black around
// it. That costs a fraction of a millisecond, where SDL's renderer would run
// OpenGL on a software rasteriser. The framebuffer has no vertical-blank
// wait of its own, so a vsynced present first sleeps until the next refresh
// boundary of the display.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "../Backend.h"
#include "Os.h"
#include "Scale.h"

namespace backend {

#if defined(_WIN32)
void ShowWindowsErrorBox(SDL_Window* owner, const char* caption, const char* text);  // WindowsBox.cpp
#endif

namespace {

uint16_t VirtualKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint16_t>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint16_t>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<uint16_t>(0x70 + (key - SDLK_F1));
    switch (key) {
        case SDLK_ESCAPE: return 27;
        case SDLK_RETURN: return 13;
        case SDLK_SPACE: return 32;
        case SDLK_TAB: return 9;
        case SDLK_BACKSPACE: return 8;
        case SDLK_LEFT: return 0x25;
        case SDLK_UP: return 0x26;
        case SDLK_RIGHT: return 0x27;
        case SDLK_DOWN: return 0x28;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return 0x10;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return 0x11;
        case SDLK_LALT:
        case SDLK_RALT: return 0x12;
        default: return 0xFF;
    }
}

// The colour of an RGB565 value, each channel widened to 8 bits.
void Rgb888(uint16_t v, uint8_t& r, uint8_t& g, uint8_t& b) {
    const unsigned r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
    r = static_cast<uint8_t>(r5 << 3 | r5 >> 2);
    g = static_cast<uint8_t>(g6 << 2 | g6 >> 4);
    b = static_cast<uint8_t>(b5 << 3 | b5 >> 2);
}

// How the picture reaches the screen. KORVANE_PRESENT=gpu or =software
// overrides the choice (for tests and for machines that choose badly).
enum class PresentPath { Auto, Gpu, Software };

PresentPath AskedPresentPath() {
    const char* asked = std::getenv("KORVANE_PRESENT");
    if (asked && std::strcmp(asked, "gpu") == 0) return PresentPath::Gpu;
    if (asked && std::strcmp(asked, "software") == 0) return PresentPath::Software;
    return PresentPath::Auto;
}

bool SoftwareRasteriser(std::string_view name) {
    for (std::string_view soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader"})
        if (name.find(soft) != std::string_view::npos) return true;
    return false;
}

// The name of the OpenGL implementation behind the current context.
std::string_view GlRendererName() {
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    return name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view();
}

class SdlBackend : public Backend {
public:
    SdlBackend() {
        // A desktop user switching away expects the intro to stay where it
        // is, not to iconify itself.
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        // The window framebuffer, not a renderer behind it.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // Escape and the modifiers reach the window even over the desktop.
        SDL_SetHint(SDL_HINT_GRAB_KEYBOARD, "0");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            std::fprintf(stderr, "korvane: cannot open the display: %s\n", SDL_GetError());
            std::exit(1);
        }
        // Without a window system SDL falls back to drivers that show
        // nothing; an intro nobody can see or close is no intro.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if (driver && (!asked || !*asked) &&
            (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
            std::fprintf(stderr, "korvane: cannot open the display: no window system found\n");
            std::exit(1);
        }
    }
    ~SdlBackend() override { Shutdown(); }

    // SDL gives the desktop its own mode back when it quits.
    void Shutdown() override {
        if (down_) return;
        DestroyWindow();
        SDL_Quit();
        down_ = true;
    }

    const char* Name() const override { return "sdl"; }
    uint32_t Ticks() override { return SDL_GetTicks(); }

    bool PollEvent(Event& event) override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (Translate(e, event)) return true;
        }
        return false;
    }

    void WaitEvent(uint32_t timeoutMs) override {
        // A plain sleep, never SDL's own waiting: that wakes itself by
        // sending an event to a window, and once the window has been
        // recreated (a new border) the event goes to a window that is gone:
        // an X error, which ends the process. Messages are read right after
        // the sleep, so none waits longer than 10 ms.
        SDL_Delay(std::min<uint32_t>(timeoutMs, 10));
    }

    bool CreateWindow(const WindowSettings& settings) override {
        DestroyWindow();
        Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
        if (settings.border == Border::None) flags |= SDL_WINDOW_BORDERLESS;
        if (settings.border == Border::Sizeable) flags |= SDL_WINDOW_RESIZABLE;
        const int pos = settings.centered ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
        const int w = std::max(settings.clientWidth, 1), h = std::max(settings.clientHeight, 1);
        const PresentPath path = AskedPresentPath();
        // Without a render node there is no GPU to ask: trying would only load
        // a software rasteriser, at a cost of many megabytes and a slow start.
        if (path == PresentPath::Gpu || (path == PresentPath::Auto && os::HasRenderNode())) {
            window_ = SDL_CreateWindow(settings.title.c_str(), pos, pos, w, h, flags | SDL_WINDOW_OPENGL);
            if (window_ && !StartGpu(path == PresentPath::Gpu)) {
                SDL_DestroyWindow(window_);
                window_ = nullptr;
            }
        }
        if (!window_) window_ = SDL_CreateWindow(settings.title.c_str(), pos, pos, w, h, flags);
        if (!window_) {
            std::fprintf(stderr, "korvane: cannot create the window: %s\n", SDL_GetError());
            return false;
        }
        if (!iconPixels_.empty()) ApplyIcon();
        SDL_ShowCursor(cursorVisible_ ? SDL_ENABLE : SDL_DISABLE);
        return true;
    }

    void SetWindowIcon(int width, int height, std::span<const uint32_t> argb) override {
        iconPixels_.assign(argb.begin(), argb.end());
        iconWidth_ = width;
        iconHeight_ = height;
        if (window_) ApplyIcon();
    }

    void ShowWindow() override {
        if (!window_) return;
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
        Repaint();
    }

    void DestroyWindow() override {
        if (!window_) return;
        CloseDisplay();
        StopGpu();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }

    bool HasWindow() const override { return window_ != nullptr; }

    void SetCursorVisible(bool visible) override {
        cursorVisible_ = visible;
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }

    std::vector<DisplayMode> DisplayModes() override {
        std::vector<DisplayMode> modes;
        const int display = window_ ? std::max(SDL_GetWindowDisplayIndex(window_), 0) : 0;
        // Only an exactly offered 320 x 240 16-bit mode is ever switched to:
        // other real mode changes rearrange the desktop, and Wayland cannot
        // switch at all.
        for (int i = 0; i < SDL_GetNumDisplayModes(display); ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(display, i, &m) != 0) continue;
            if (m.w == 320 && m.h == 240 && SDL_BITSPERPIXEL(m.format) == 16) {
                modes.push_back({m.w, m.h, 16});
                exact_ = m;
                break;
            }
        }
        // The desktop's own mode serves any depth: the picture is converted
        // and scaled when it is presented.
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(display, &desktop) == 0 && desktop.w >= 320 && desktop.h >= 240) {
            const DisplayMode served{desktop.w, desktop.h, 16};
            if (std::find(modes.begin(), modes.end(), served) == modes.end()) modes.push_back(served);
            desktop_ = desktop;
        }
        return modes;
    }

    bool OpenDisplay(const DisplayRequest& request, std::string& error) override {
        if (!window_) {
            error = "DirectDraw cannot be initialized";
            return false;
        }
        request_ = request;
        if (request.fullScreen) {
            int rc;
            if (request.mode.width == 320 && request.mode.height == 240 && exact_.w == 320) {
                SDL_SetWindowDisplayMode(window_, &exact_);
                rc = SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN);
            } else {
                rc = SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
            }
            if (rc != 0) {
                SDL_SetWindowFullscreen(window_, 0);
                return false;  // the display component reports the mode
            }
            fullScreen_ = true;
        }
        frame_.assign(size_t(request.surfaceWidth) * request.surfaceHeight, 0);
        frameWidth_ = request.surfaceWidth;
        frameHeight_ = request.surfaceHeight;
        open_ = true;
        lost_ = false;
        bordersDirty_ = true;
        Repaint();
        return true;
    }

    void CloseDisplay() override {
        if (!open_) return;
        open_ = false;
        lost_ = false;
        if (fullScreen_ && window_) SDL_SetWindowFullscreen(window_, 0);
        fullScreen_ = false;
    }

    bool DisplayLost() override { return open_ && lost_; }

    bool RestoreDisplay() override {
        if (!window_ || !open_) return false;
        if (renderer_) {
            // The texture may have gone with the device: the next repaint makes it anew.
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = nullptr;
        } else if (!SDL_GetWindowSurface(window_)) {
            return false;
        }
        std::fill(frame_.begin(), frame_.end(), 0);
        lost_ = false;
        bordersDirty_ = true;
        return true;
    }

    void WaitVerticalBlank() override {
        int hz = 60;
        SDL_DisplayMode mode;
        if (window_ && SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0)
            hz = mode.refresh_rate;
        const Uint64 freq = SDL_GetPerformanceFrequency();
        const Uint64 period = freq / Uint64(hz);
        const Uint64 now = SDL_GetPerformanceCounter();
        const Uint64 next = (now / period + 1) * period;
        // Sleep, not spin: whole milliseconds first, the rest is under 1 ms.
        const Uint64 waitMs = (next - now) * 1000 / freq;
        if (waitMs > 0) SDL_Delay(static_cast<Uint32>(waitMs));
    }

    void Present(const uint16_t* pixels, int width, int height, int pitchPixels, bool vsync) override {
        if (!window_ || !open_) return;
        if (width != frameWidth_ || height != frameHeight_) {
            frame_.assign(size_t(width) * height, 0);
            frameWidth_ = width;
            frameHeight_ = height;
        }
        for (int y = 0; y < height; ++y)
            std::memcpy(&frame_[size_t(y) * width], pixels + size_t(y) * pitchPixels, size_t(width) * 2);
        if (renderer_) {
            // The renderer waits for the vertical blank itself.
            if (vsync != rendererVsync_) SDL_RenderSetVSync(renderer_, vsync ? 1 : 0);
            rendererVsync_ = vsync;
        } else if (vsync) {
            WaitVerticalBlank();
        }
        Repaint();
    }

    void MessageBox(std::string_view caption, std::string_view text) override {
        const std::string c(caption), t(text);
        std::fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
#if defined(_WIN32)
        ShowWindowsErrorBox(window_, c.c_str(), t.c_str());
        return;
#endif
        SDL_MessageBoxButtonData button{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                                        0, "OK"};
        SDL_MessageBoxData box{SDL_MESSAGEBOX_ERROR, nullptr, c.c_str(), t.c_str(), 1, &button, nullptr};
        int pressed = 0;
        SDL_ShowMessageBox(&box, &pressed);
    }

private:
    bool Translate(const SDL_Event& e, Event& out) {
        switch (e.type) {
            case SDL_QUIT:
                out = {EventKind::Quit};
                return true;
            case SDL_KEYDOWN: {
                out = {EventKind::KeyDown, VirtualKey(e.key.keysym.sym), 0};
                const Uint16 mod = e.key.keysym.mod;
                if (mod & KMOD_SHIFT) out.mods |= ModShift;
                if (mod & KMOD_CTRL) out.mods |= ModCtrl;
                if (mod & KMOD_ALT) out.mods |= ModAlt;
                return true;
            }
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        out = {EventKind::CloseRequest};
                        return true;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        out = {EventKind::FocusGained};
                        return true;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        // What was on a full screen may be gone when the user
                        // comes back.
                        if (fullScreen_) lost_ = true;
                        out = {EventKind::FocusLost};
                        return true;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESIZED:
                        bordersDirty_ = true;
                        Repaint();
                        return false;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_RESTORED:
                        bordersDirty_ = true;
                        Repaint();
                        return false;
                    default:
                        return false;
                }
            case SDL_RENDER_DEVICE_RESET:
                lost_ = true;
                return false;
            default:
                return false;
        }
    }

    // A renderer for the window that a real GPU serves, or none. With
    // `anyAccelerated` any accelerated renderer is taken.
    bool StartGpu(bool anyAccelerated) {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!renderer_) return false;
        SDL_RendererInfo info{};
        const bool gl = SDL_GetRendererInfo(renderer_, &info) == 0 && info.name &&
                        std::string_view(info.name).starts_with("opengl");
        const bool real = gl && !GlRendererName().empty() && !SoftwareRasteriser(GlRendererName());
        if (!anyAccelerated && !real) {
            StopGpu();
            return false;
        }
        rendererVsync_ = true;
        return true;
    }

    void StopGpu() {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        texture_ = nullptr;
        renderer_ = nullptr;
    }

    // The GPU path of Repaint: the whole-factor rectangle, centred, black
    // around it.
    void RepaintGpu() {
        int W = 0, H = 0;
        if (SDL_GetRendererOutputSize(renderer_, &W, &H) != 0) return;
        const int k = std::max(1, std::min(W / frameWidth_, H / frameHeight_));
        const SDL_Rect src{0, 0, std::min(frameWidth_, W / k), std::min(frameHeight_, H / k)};
        const SDL_Rect dst{(W - src.w * k) / 2, (H - src.h * k) / 2, src.w * k, src.h * k};
        if (texture_ && (textureWidth_ != frameWidth_ || textureHeight_ != frameHeight_)) {
            SDL_DestroyTexture(texture_);
            texture_ = nullptr;
        }
        if (!texture_) {
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                         frameWidth_, frameHeight_);
            if (!texture_) return;
            textureWidth_ = frameWidth_;
            textureHeight_ = frameHeight_;
        }
        SDL_UpdateTexture(texture_, &src, frame_.data(), frameWidth_ * 2);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, &src, &dst);
        SDL_RenderPresent(renderer_);
    }

    void ApplyIcon() {
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
            iconPixels_.data(), iconWidth_, iconHeight_, 32, iconWidth_ * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!icon) return;
        SDL_SetWindowIcon(window_, icon);
        SDL_FreeSurface(icon);
    }

    // Shows the last frame: scaled by the largest whole factor that fits
    // the window's pixels, centred, black around it.
    void Repaint() {
        if (!window_ || !open_ || frame_.empty()) return;
        if (renderer_) {
            RepaintGpu();
            return;
        }
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) return;
        const int W = surface->w, H = surface->h;
        const int k = std::max(1, std::min(W / frameWidth_, H / frameHeight_));
        const int outW = std::min(frameWidth_ * k, W), outH = std::min(frameHeight_ * k, H);
        const int ox = (W - outW) / 2, oy = (H - outH) / 2;
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        const int bpp = surface->format->BytesPerPixel;
        auto* base = static_cast<uint8_t*>(surface->pixels);
        if (bordersDirty_ || W != lastW_ || H != lastH_) {
            for (int y = 0; y < H; ++y) std::memset(base + size_t(y) * surface->pitch, 0, size_t(W) * bpp);
            bordersDirty_ = false;
            lastW_ = W;
            lastH_ = H;
        }
        const bool direct565 = surface->format->format == SDL_PIXELFORMAT_RGB565;
        const bool xrgb = bpp == 4 && surface->format->Rmask == 0xFF0000 && surface->format->Gmask == 0xFF00 &&
                          surface->format->Bmask == 0xFF;
        const int srcRows = outH / k, srcCols = outW / k;
        uint8_t* origin = base + size_t(oy) * surface->pitch + size_t(ox) * bpp;
        if (direct565 || xrgb) {
            ScaleWhole(frame_.data(), frameWidth_, srcCols, srcRows, k, origin, surface->pitch,
                       direct565 ? PixelLayout::Rgb565 : PixelLayout::Xrgb8888);
        } else {
            for (int sy = 0; sy < srcRows; ++sy) {
                const uint16_t* src = &frame_[size_t(sy) * frameWidth_];
                uint8_t* firstRow = origin + size_t(sy) * k * surface->pitch;
                uint8_t* d = firstRow;
                for (int x = 0; x < srcCols; ++x) {
                    uint8_t r, g, b;
                    Rgb888(src[x], r, g, b);
                    const Uint32 mapped = SDL_MapRGB(surface->format, r, g, b);
                    for (int i = 0; i < k; ++i, d += bpp) std::memcpy(d, &mapped, size_t(bpp));
                }
                // The other rows of the block are copies of the first.
                for (int i = 1; i < k; ++i)
                    std::memcpy(firstRow + size_t(i) * surface->pitch, firstRow, size_t(srcCols) * k * bpp);
            }
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_UpdateWindowSurface(window_);
    }

    SDL_Window* window_ = nullptr;
    bool down_ = false;
    bool cursorVisible_ = true;
    std::vector<uint32_t> iconPixels_;
    int iconWidth_ = 0, iconHeight_ = 0;
    SDL_DisplayMode exact_{};
    SDL_DisplayMode desktop_{};
    DisplayRequest request_;
    bool open_ = false, fullScreen_ = false, lost_ = false, bordersDirty_ = true;
    int lastW_ = 0, lastH_ = 0;
    std::vector<uint16_t> frame_;
    int frameWidth_ = 0, frameHeight_ = 0;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;
    bool rendererVsync_ = true;
};

}  // namespace

std::unique_ptr<Backend> CreateSdlBackend() { return std::make_unique<SdlBackend>(); }

}  // namespace backend
