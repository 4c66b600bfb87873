// What a display driver is to the presentation core: a clock, window-system
// events, one window with a framebuffer or a texture, the screen's modes, and
// message boxes. Everything the drivers would otherwise each repeat (which
// mode to take, how the picture is fitted and converted, the key map, what a
// failure means to the user) lives in the core (Present.h). Two drivers
// exist: "sdl" for the real program and "headless" for deterministic tests
// and soak runs; the table of those built in is in backend/Drivers.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace present {

enum class EventKind {
    KeyDown,       // key: virtual-key code, mods: modifier bits
    CloseRequest,  // the window manager asked the window to close
    FocusGained,
    FocusLost,
    Exposed,  // the window's contents need repainting (also after a resize)
    Quit,     // the process was asked to end (signal, session end)
};

enum ModBits : uint32_t { ModShift = 1, ModCtrl = 2, ModAlt = 4 };

struct Event {
    EventKind kind = EventKind::Exposed;
    uint16_t key = 0;
    uint32_t mods = 0;
};

enum class Border { Sizeable, Single, Dialog, None };

struct WindowSettings {
    std::string title;
    int clientWidth = 0;
    int clientHeight = 0;
    Border border = Border::Single;
    bool minimizeBox = true;
    bool centered = true;
};

struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// How the pixels of a framebuffer are laid out: a 16-bit RGB565 screen, a
// 32-bit one with 8 bits a channel, or any other that the masks describe.
struct PixelFormat {
    int bytesPerPixel = 2;
    uint32_t redMask = 0xF800, greenMask = 0x07E0, blueMask = 0x001F;
};

// A window's pixels, open for writing: `width` x `height` pixels, rows
// `pitch` bytes apart.
struct Framebuffer {
    uint8_t* pixels = nullptr;
    int pitch = 0;
    int width = 0, height = 0;
    PixelFormat format;
};

// The rectangle the picture takes on the output: `scale` output pixels a
// picture pixel, `cols` x `rows` picture pixels shown (fewer than the
// picture's only when the output is smaller than the picture), placed at
// (x, y); the rest of the output is black.
struct Fit {
    int scale = 1;
    int x = 0, y = 0;
    int cols = 0, rows = 0;
    friend bool operator==(const Fit&, const Fit&) = default;
};

class Driver {
  public:
    virtual ~Driver() = default;
    virtual const char* Name() const = 0;

    // Milliseconds since some fixed moment; wraps at 2^32.
    virtual uint32_t Ticks() = 0;
    // Takes one pending event; false when the queue is empty.
    virtual bool PollEvent(Event& event) = 0;
    // Blocks until an event is pending or `timeoutMs` have passed (kForever:
    // no limit); may return early, callers re-poll.
    static constexpr uint32_t kForever = UINT32_MAX;
    virtual void WaitEvent(uint32_t timeoutMs) = 0;

    // The program's one window. Opening it again with another border is
    // allowed. False when no window could be made.
    virtual bool OpenWindow(const WindowSettings& settings) = 0;
    virtual void SetWindowIcon(int width, int height, std::span<const uint32_t> argb) = 0;
    virtual void ShowWindow() = 0;
    virtual void CloseWindow() = 0;
    virtual bool HasWindow() const = 0;
    virtual void SetCursorVisible(bool visible) = 0;

    // The modes the screen offers, and the desktop's own (false when there
    // is no desktop to cover).
    virtual std::vector<DisplayMode> ScreenModes() = 0;
    virtual bool DesktopMode(DisplayMode& mode) = 0;
    // Takes the screen for the window: full-screen in `mode`, switched to
    // exactly that mode when `switchMode` is set and covering the desktop in
    // its own mode otherwise; or, without `fullScreen`, in the window as it
    // is. False when the screen refused. CloseOutput always gives the
    // desktop its mode back.
    struct Output {
        bool fullScreen = false;
        bool switchMode = false;
        DisplayMode mode;
    };
    virtual bool OpenOutput(const Output& output) = 0;
    virtual void CloseOutput() = 0;
    // True once what was shown may have been lost (the device was reset);
    // RestoreOutput gets the window's pixels back, false when it cannot yet.
    virtual bool OutputLost() { return false; }
    virtual bool RestoreOutput() { return true; }

    // The window's pixels: either a framebuffer the core writes into and
    // then shows (with `vsync`, after the vertical blank where the screen
    // has one to wait for; a new picture, or a repaint of the last one)...
    virtual bool LockFramebuffer(Framebuffer& framebuffer) = 0;
    virtual void ShowFramebuffer(bool vsync, bool newPicture) = 0;
    // ...or a texture that the driver scales itself. A driver with a
    // texture reports its output's size in pixels and draws the picture's
    // `fit.cols` x `fit.rows` top-left pixels into the fit's rectangle,
    // black around it.
    virtual bool HasTexture() const { return false; }
    virtual bool TextureOutputSize(int& width, int& height) {
        width = height = 0;
        return false;
    }
    virtual void ShowTexture(const uint16_t* /*pixels*/, int /*width*/, int /*height*/,
                             const Fit& /*fit*/, bool /*vsync*/, bool /*newPicture*/) {}
    // Waits for the next vertical blank (or the next refresh boundary, where
    // the screen has no such wait).
    virtual void WaitVerticalBlank() = 0;

    // A modal message box with one OK button and a stop icon.
    virtual void ShowMessageBox(std::string_view caption, std::string_view text) = 0;

    // The application has ended: give the display and the desktop back.
    // Called once at the end of the message loop, never from exit handlers,
    // which also run when the window system has gone away under us.
    virtual void Shutdown() {}
};

// The driver in use. Installed once before the application starts; when
// nothing was installed, the first call picks one from the table of drivers
// built in, by the environment variable KORVANE_BACKEND when set.
Driver& Current();
void Install(std::unique_ptr<Driver> driver);
void Uninstall();

struct DriverEntry {
    const char* name;
    std::unique_ptr<Driver> (*create)();
};
// The drivers built in, the default first (backend/Drivers.cpp).
std::span<const DriverEntry> DriverTable();

}  // namespace present
