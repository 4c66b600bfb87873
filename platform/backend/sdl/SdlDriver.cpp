// The real display driver, over SDL2.
//
// The picture reaches the screen on one of two paths, chosen per machine
// when the window is made. Where a real GPU is, it scales: the picture goes
// up as one texture and is drawn at the whole-factor size, nearest
// neighbour, and presenting waits for the vertical blank itself. Everywhere
// else the core writes the picture into the window's own framebuffer,
// converted and scaled; that costs a fraction of a millisecond, where SDL's
// renderer would run OpenGL on a software rasteriser. The framebuffer has no
// vertical-blank wait: it is shown whole at once, and the window system puts
// it on the screen at its own refresh.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Driver.h"
#include "Os.h"
#include "Present.h"

// After our own headers: on X11 it brings Xlib's macros (None, True, ...).
#include <SDL_syswm.h>

namespace backend {

#if defined(_WIN32)
void ShowWindowsErrorBox(SDL_Window* owner, const char* caption,
                         const char* text);  // WindowsBox.cpp
#endif

namespace {

using namespace present;

uint16_t KeyCode(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z)
        return VirtualKeyOfCharacter(static_cast<char>('a' + (key - SDLK_a)));
    if (key >= SDLK_0 && key <= SDLK_9)
        return VirtualKeyOfCharacter(static_cast<char>('0' + (key - SDLK_0)));
    if (key >= SDLK_F1 && key <= SDLK_F12) return VirtualKey(Key::F1, 1 + int(key - SDLK_F1));
    switch (key) {
        case SDLK_ESCAPE:
            return VirtualKey(Key::Escape);
        case SDLK_RETURN:
            return VirtualKey(Key::Return);
        case SDLK_SPACE:
            return VirtualKey(Key::Space);
        case SDLK_TAB:
            return VirtualKey(Key::Tab);
        case SDLK_BACKSPACE:
            return VirtualKey(Key::Backspace);
        case SDLK_LEFT:
            return VirtualKey(Key::Left);
        case SDLK_UP:
            return VirtualKey(Key::Up);
        case SDLK_RIGHT:
            return VirtualKey(Key::Right);
        case SDLK_DOWN:
            return VirtualKey(Key::Down);
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return VirtualKey(Key::Shift);
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return VirtualKey(Key::Ctrl);
        case SDLK_LALT:
        case SDLK_RALT:
            return VirtualKey(Key::Alt);
        default:
            return VirtualKey(Key::Other);
    }
}

#if defined(SDL_VIDEO_DRIVER_X11)
// A window destroyed by another X client (xdotool windowclose): SDL's next
// requests on it and on what belongs to it fail, and Xlib's default handler
// would end the process with status 1 from inside Xlib, leaving the files
// behind, or deadlock there. A BadWindow or BadDrawable on our window is
// taken as a close request instead, and once the window is gone every error
// is ignored: the program is on its way out. Any other error is said once on
// standard error and not made fatal: which of SDL's requests fails first
// when the window vanishes (freeing its graphics context, say) varies.
Window ourXWindow = 0;
Display* ourXDisplay = nullptr;
volatile bool xWindowGone = false;

int OnXError(Display*, XErrorEvent* error) {
    if (xWindowGone) return 0;
    if (ourXWindow != 0 && error->resourceid == ourXWindow &&
        (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        xWindowGone = true;
        return 0;
    }
    static bool said = false;
    if (!said) {
        said = true;
        std::fprintf(stderr, "korvane: X error %d on request %d\n", error->error_code,
                     error->request_code);
    }
    return 0;
}

// The connection to the X server broke: the server ended, or another client
// had it cut (xkill). Xlib would end the process with status 1 from inside
// whatever call met it, leaving the files behind. Returning from the exit
// handler instead leaves the connection marked broken, every later call on
// it doing nothing, and the program closes as a close request makes it.
// Xlib's own handler of the broken connection exits before the exit handler
// is asked, so it is replaced as well, where there is an exit handler to
// take its place (libX11 1.7 and later).
volatile bool xDisplayLost = false;
void OnXDisplayLost(Display*, void*) {
    xDisplayLost = true;
    xWindowGone = true;  // whatever fails from now on is no news
}
int OnXIOError(Display*) { return 0; }

// The X window behind `window`; false where there is none.
bool XWindowOf(SDL_Window* window, Display*& display, Window& xWindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    display = info.info.x11.display;
    xWindow = info.info.x11.window;
    return true;
}

// What the X server says of the window behind `window`.
bool XAttributesOf(SDL_Window* window, XWindowAttributes& attributes) {
    Display* display = nullptr;
    Window xWindow = 0;
    if (!XWindowOf(window, display, xWindow)) return false;
    using GetAttributes = Status (*)(Display*, Window, XWindowAttributes*);
    static const auto get = reinterpret_cast<GetAttributes>(
        os::LoadedLibrarySymbol("libX11.so.6", "XGetWindowAttributes"));
    return get && get(display, xWindow, &attributes);
}

// Watches the X window behind `window`, where there is one.
void WatchXWindow(SDL_Window* window) {
    Display* display = nullptr;
    Window xWindow = 0;
    if (!XWindowOf(window, display, xWindow)) return;
    static bool installed = false;
    if (!installed) {
        using Handler = int (*)(Display*, XErrorEvent*);
        using SetHandler = Handler (*)(Handler);
        const auto set = reinterpret_cast<SetHandler>(
            os::LoadedLibrarySymbol("libX11.so.6", "XSetErrorHandler"));
        if (!set) return;
        set(OnXError);
        installed = true;
    }
    if (display != ourXDisplay) {
        using ExitHandler = void (*)(Display*, void*);
        using SetExitHandler = void (*)(Display*, ExitHandler, void*);
        const auto setExit = reinterpret_cast<SetExitHandler>(
            os::LoadedLibrarySymbol("libX11.so.6", "XSetIOErrorExitHandler"));
        using IOHandler = int (*)(Display*);
        using SetIOHandler = IOHandler (*)(IOHandler);
        const auto setIO = reinterpret_cast<SetIOHandler>(
            os::LoadedLibrarySymbol("libX11.so.6", "XSetIOErrorHandler"));
        if (setExit && setIO) {
            setExit(display, OnXDisplayLost, nullptr);
            setIO(OnXIOError);
        }
    }
    ourXWindow = xWindow;
    ourXDisplay = display;
}

// Takes in the errors of every request made so far while our handler is
// still in place: SDL puts Xlib's own back when it quits, and an error that
// arrived only then (the graphics context of a window another client
// destroyed, freed as SDL destroys the window) would end the process.
void CollectXErrors() {
    if (!ourXDisplay) return;
    using Sync = int (*)(Display*, int);
    static const auto sync =
        reinterpret_cast<Sync>(os::LoadedLibrarySymbol("libX11.so.6", "XSync"));
    if (sync) sync(ourXDisplay, 0);
}

// The size the X server gives the window, which is not always the size SDL
// believes: without a window manager a full-screen request changes nothing
// on the server, while SDL's own surface takes the size of the screen.
bool RealWindowSize(SDL_Window* window, int& width, int& height) {
    XWindowAttributes attributes;
    if (!XAttributesOf(window, attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

// The depth of the window's X screen in bits; 0 where it cannot be told.
int ScreenDepth(SDL_Window* window) {
    XWindowAttributes attributes;
    return XAttributesOf(window, attributes) ? attributes.depth : 0;
}
#else
constexpr bool xWindowGone = false;
constexpr bool xDisplayLost = false;
void WatchXWindow(SDL_Window*) {}
bool RealWindowSize(SDL_Window*, int&, int&) { return false; }
int ScreenDepth(SDL_Window*) { return 0; }
void CollectXErrors() {}
#endif
// A screen that keeps a palette (8 bits and less).
bool PaletteScreen(SDL_Window* window) {
    const int depth = ScreenDepth(window);
    return depth > 0 && depth <= 8;
}

// A screen deeper than 24 bits (30), whose pixels SDL cannot give as a
// window framebuffer. The server is asked only where SDL knows no format for
// the window: on every other screen, nothing is asked that was not before (a
// sanitized run's leak check crashed at exit after this question was asked
// on an ordinary screen, for reasons not found).
bool DeepScreen(SDL_Window* window) {
    return SDL_GetWindowPixelFormat(window) == SDL_PIXELFORMAT_UNKNOWN && ScreenDepth(window) > 24;
}

#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Always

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
    for (std::string_view soft :
         {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader"})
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

class SdlDriver : public Driver {
  public:
    SdlDriver() {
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
    ~SdlDriver() override { Shutdown(); }

    // SDL gives the desktop its own mode back when it quits.
    void Shutdown() override {
        if (down_) return;
        CloseWindow();
        down_ = true;
        // Closed as a close request closes it, but not ended as it ends; and
        // SDL's own quitting would wait for the server, as above.
        if (xDisplayLost) std::exit(1);
        CollectXErrors();
        SDL_Quit();
    }

    const char* Name() const override { return "sdl"; }
    uint32_t Ticks() override { return SDL_GetTicks(); }

    bool PollEvent(Event& event) override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (Translate(e, event)) return true;
        }
        // Once, when another client destroyed the window or the display
        // went away.
        if (xWindowGone && window_ && !goneReported_) {
            goneReported_ = true;
            if (xDisplayLost) std::fprintf(stderr, "korvane: the display was lost; closing\n");
            event = {EventKind::CloseRequest};
            return true;
        }
        return false;
    }

    void WaitEvent(uint32_t timeoutMs) override {
        // Plain sleeps, never SDL's own waiting: that wakes itself by sending
        // an event to a window, and once the window has been recreated (a new
        // border) the event goes to a window that is gone: an X error, which
        // ends the process. Messages are read right after each sleep, so none
        // waits longer than 10 ms.
        //
        // A whole-millisecond sleep wakes up to a millisecond late, and a
        // tick that comes a millisecond late makes that frame 17 ms long. So
        // the sleep ends shortly before the time is due, and the rest is
        // waited in short steps on the millisecond clock: the tick then comes
        // within a fraction of a millisecond of its time, every time.
        constexpr uint32_t kMargin = 2;
        if (timeoutMs > kMargin) {
            SDL_Delay(std::min<uint32_t>(timeoutMs - kMargin, 10));
            return;
        }
        const uint32_t due = SDL_GetTicks() + timeoutMs;
        const Uint64 freq = SDL_GetPerformanceFrequency();
        const Uint64 limit = SDL_GetPerformanceCounter() + freq * (kMargin + 1) / 1000;
        while (int32_t(SDL_GetTicks() - due) < 0 && SDL_GetPerformanceCounter() < limit)
            os::SleepMicroseconds(100);
    }

    bool OpenWindow(const WindowSettings& settings) override {
        CloseWindow();
        const PresentPath path = AskedPresentPath();
        // Without a render node there is no GPU to ask: trying would only load
        // a software rasteriser, at a cost of many megabytes and a slow start.
        const bool tryGpu =
            path == PresentPath::Gpu || (path == PresentPath::Auto && os::HasRenderNode());
        if (!tryGpu || !MakeWindow(settings, true, path == PresentPath::Gpu))
            MakeWindow(settings, false, false);
        // A screen too deep for a window framebuffer is served by a renderer,
        // a software one if need be. (On a screen of a palette a renderer
        // draws nothing either: there the framebuffer's failure is said.)
        if (window_ && path == PresentPath::Auto && !renderer_ && DeepScreen(window_)) {
            SDL_DestroyWindow(window_);
            window_ = nullptr;
            if (!MakeWindow(settings, true, true)) MakeWindow(settings, false, false);
        }
        if (!window_) {
            std::fprintf(stderr, "korvane: cannot create the window: %s\n", SDL_GetError());
            return false;
        }
        if (!iconPixels_.empty()) ApplyIcon();
        SDL_ShowCursor(cursorVisible_ ? SDL_ENABLE : SDL_DISABLE);
        WatchXWindow(window_);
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
    }

    void CloseWindow() override {
        if (!window_) return;
        // SDL waits for the server to confirm what it does to a window, and
        // a server that is gone never does: the window went with it.
        if (xDisplayLost) {
            window_ = nullptr;
            return;
        }
        CloseOutput();
        StopGpu();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }

    bool HasWindow() const override { return window_ != nullptr; }

    void SetCursorVisible(bool visible) override {
        cursorVisible_ = visible;
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }

    std::vector<DisplayMode> ScreenModes() override {
        std::vector<DisplayMode> modes;
        for (int i = 0; i < SDL_GetNumDisplayModes(Display()); ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(Display(), i, &m) == 0)
                modes.push_back({m.w, m.h, int(SDL_BITSPERPIXEL(m.format))});
        }
        return modes;
    }

    bool DesktopMode(DisplayMode& mode) override {
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(Display(), &desktop) != 0) return false;
        mode = {desktop.w, desktop.h, int(SDL_BITSPERPIXEL(desktop.format))};
        return true;
    }

    bool OpenOutput(const Output& output) override {
        if (!window_) return false;
        if (output.fullScreen) {
            int rc = -1;
            if (output.switchMode) {
                SDL_DisplayMode exact;
                if (FindScreenMode(output.mode, exact)) {
                    SDL_SetWindowDisplayMode(window_, &exact);
                    rc = SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN);
                }
            } else {
                rc = SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
            }
            if (rc != 0) {
                SDL_SetWindowFullscreen(window_, 0);
                return false;
            }
            fullScreen_ = true;
        }
        sizeUnknown_ = true;
        open_ = true;
        lost_ = false;
        return true;
    }

    void CloseOutput() override {
        if (!open_) return;
        open_ = false;
        lost_ = false;
        if (fullScreen_ && window_) SDL_SetWindowFullscreen(window_, 0);
        fullScreen_ = false;
        sizeUnknown_ = true;
    }

    bool OutputLost() override { return lost_; }

    bool RestoreOutput() override {
        if (!window_) return false;
        if (renderer_) {
            // The texture may have gone with the device: the next show makes it anew.
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = nullptr;
        } else if (!SDL_GetWindowSurface(window_)) {
            return false;
        }
        lost_ = false;
        return true;
    }

    bool LockFramebuffer(Framebuffer& framebuffer) override {
        if (!window_ || renderer_) return false;
        surface_ = SDL_GetWindowSurface(window_);
        if (!surface_) return false;
        if (SDL_MUSTLOCK(surface_) && !locked_) {
            if (SDL_LockSurface(surface_) != 0) return false;
            locked_ = true;
        }
        const SDL_PixelFormat* f = surface_->format;
        framebuffer.pixels = static_cast<uint8_t*>(surface_->pixels);
        framebuffer.pitch = surface_->pitch;
        framebuffer.width = surface_->w;
        framebuffer.height = surface_->h;
        // Only what the window really shows of the surface (its top-left
        // part) is given, so that the picture is fitted to the window.
        KnowRealSize();
        if (realWidth_ > 0 && realHeight_ > 0) {
            framebuffer.width = std::min(framebuffer.width, realWidth_);
            framebuffer.height = std::min(framebuffer.height, realHeight_);
        }
        framebuffer.format = {f->BytesPerPixel, f->palette ? 0u : f->Rmask,
                              f->palette ? 0u : f->Gmask, f->palette ? 0u : f->Bmask};
        return true;
    }

    // Never waits, also with `vsync`: no refresh of the real screen can be
    // waited for here, and sleeping to a boundary of a 60 Hz clock of our own
    // prevents no tearing but ends the frame up to 16.7 ms later, past the
    // next tick of the 16 ms frame timer, which then comes late.
    void ShowFramebuffer(bool, bool) override {
        if (!window_ || !surface_) return;
        if (locked_) SDL_UnlockSurface(surface_);
        locked_ = false;
        SDL_UpdateWindowSurface(window_);
    }

    bool HasTexture() const override { return renderer_ != nullptr; }

    bool TextureOutputSize(int& width, int& height) override {
        if (!renderer_ || SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return false;
        KnowRealSize();
        if (realWidth_ > 0 && realHeight_ > 0) {
            width = std::min(width, realWidth_);
            height = std::min(height, realHeight_);
        }
        return true;
    }

    void ShowTexture(const uint16_t* pixels, int width, int height, const Fit& fit, bool vsync,
                     bool) override {
        // The renderer waits for the vertical blank itself.
        if (vsync != rendererVsync_) SDL_RenderSetVSync(renderer_, vsync ? 1 : 0);
        rendererVsync_ = vsync;
        if (texture_ && (textureWidth_ != width || textureHeight_ != height)) {
            SDL_DestroyTexture(texture_);
            texture_ = nullptr;
        }
        if (!texture_) {
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565,
                                         SDL_TEXTUREACCESS_STREAMING, width, height);
            if (!texture_) return;
            textureWidth_ = width;
            textureHeight_ = height;
        }
        // Where the window is smaller than the output SDL renders, the window
        // shows the output's bottom-left part (the renderer draws through
        // OpenGL, whose origin is there): the picture is fitted to that part.
        int outWidth = 0, outHeight = 0, shownWidth = 0, shownHeight = 0;
        SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight);
        TextureOutputSize(shownWidth, shownHeight);
        const int top = std::max(outHeight - shownHeight, 0);
        const SDL_Rect src{0, 0, fit.cols, fit.rows};
        const SDL_Rect dst{fit.x, top + fit.y, fit.cols * fit.scale, fit.rows * fit.scale};
        SDL_UpdateTexture(texture_, &src, pixels, width * 2);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, &src, &dst);
        SDL_RenderPresent(renderer_);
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

    void ShowMessageBox(std::string_view caption, std::string_view text) override {
        const std::string c(caption), t(text);
        std::fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
#if defined(_WIN32)
        ShowWindowsErrorBox(window_, c.c_str(), t.c_str());
        return;
#endif
        // SDL draws its box in a child process that never finishes on a
        // screen of a palette, and waits for it: there the message stays on
        // standard error, above, and the intro goes on.
        if (PaletteScreen(window_)) return;
        SDL_MessageBoxButtonData button{
            SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0,
            "OK"};
        SDL_MessageBoxData box{
            SDL_MESSAGEBOX_ERROR, nullptr, c.c_str(), t.c_str(), 1, &button, nullptr};
        int pressed = 0;
        SDL_ShowMessageBox(&box, &pressed);
    }

  private:
    int Display() const { return window_ ? std::max(SDL_GetWindowDisplayIndex(window_), 0) : 0; }

    // The size the server gives the window, asked once after each change.
    void KnowRealSize() {
        if (!sizeUnknown_) return;
        sizeUnknown_ = false;
        realWidth_ = realHeight_ = 0;
        if (xWindowGone || !RealWindowSize(window_, realWidth_, realHeight_))
            realWidth_ = realHeight_ = 0;
    }

    bool FindScreenMode(const DisplayMode& wanted, SDL_DisplayMode& found) {
        for (int i = 0; i < SDL_GetNumDisplayModes(Display()); ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(Display(), i, &m) == 0 && m.w == wanted.width &&
                m.h == wanted.height && int(SDL_BITSPERPIXEL(m.format)) == wanted.bitsPerPixel) {
                found = m;
                return true;
            }
        }
        return false;
    }

    bool Translate(const SDL_Event& e, Event& out) {
        switch (e.type) {
            case SDL_QUIT:
                out = {EventKind::Quit};
                return true;
            case SDL_KEYDOWN: {
                out = {EventKind::KeyDown, KeyCode(e.key.keysym.sym), 0};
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
                        out = {EventKind::FocusLost};
                        return true;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESIZED:
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_RESTORED:
                        sizeUnknown_ = true;
                        out = {EventKind::Exposed};
                        return true;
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

    // Makes the window, hidden. With `gpu` it is an OpenGL window with a
    // renderer (see StartGpu), or none at all when no such renderer starts.
    bool MakeWindow(const WindowSettings& settings, bool gpu, bool anyAccelerated) {
        Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
        if (settings.border == Border::None) flags |= SDL_WINDOW_BORDERLESS;
        if (settings.border == Border::Sizeable) flags |= SDL_WINDOW_RESIZABLE;
        if (gpu) flags |= SDL_WINDOW_OPENGL;
        const int pos = settings.centered ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
        window_ =
            SDL_CreateWindow(settings.title.c_str(), pos, pos, std::max(settings.clientWidth, 1),
                             std::max(settings.clientHeight, 1), flags);
        if (window_ && gpu && !StartGpu(anyAccelerated)) {
            SDL_DestroyWindow(window_);
            window_ = nullptr;
        }
        return window_ != nullptr;
    }

    // A renderer for the window that a real GPU serves, or none. With
    // `anyAccelerated` any accelerated renderer is taken.
    bool StartGpu(bool anyAccelerated) {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        renderer_ =
            SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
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

    void ApplyIcon() {
        SDL_Surface* icon =
            SDL_CreateRGBSurfaceWithFormatFrom(iconPixels_.data(), iconWidth_, iconHeight_, 32,
                                               iconWidth_ * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!icon) return;
        SDL_SetWindowIcon(window_, icon);
        SDL_FreeSurface(icon);
    }

    SDL_Window* window_ = nullptr;
    bool goneReported_ = false;
    // The window's real size, asked of the window system again after every
    // change of the output and every size or exposure event.
    bool sizeUnknown_ = true;
    int realWidth_ = 0, realHeight_ = 0;
    SDL_Surface* surface_ = nullptr;
    bool locked_ = false;
    bool down_ = false;
    bool cursorVisible_ = true;
    std::vector<uint32_t> iconPixels_;
    int iconWidth_ = 0, iconHeight_ = 0;
    bool open_ = false, fullScreen_ = false, lost_ = false;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;
    bool rendererVsync_ = true;
};

}  // namespace

std::unique_ptr<present::Driver> CreateSdlDriver() { return std::make_unique<SdlDriver>(); }

}  // namespace backend
