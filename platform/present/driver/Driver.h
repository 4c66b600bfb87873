// What a display driver is to the presentation core: a clock, window-system
// events, one window with a framebuffer or a texture, the screen's modes, and
// message boxes. Everything the drivers would otherwise each repeat (which
// mode to take, how the picture is fitted and converted, the key map, what a
// failure means to the user) lives in the core (Present.h), and everything
// above the core reaches a driver through the core's own calls: this header
// is seen by the core and the drivers only (its own include folder), and by
// the tests that drive the headless driver by hand. Two drivers exist: "sdl"
// for the real program and "headless" for deterministic tests and soak runs;
// the table of those built in is in backend/Drivers.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "Present.h"

namespace present {

class Driver {
  public:
    virtual ~Driver() = default;
    virtual const char* Name() const = 0;

    // The clock, the events, the window, the cursor and the message box do
    // what the core's calls of the same names say (Present.h), which pass
    // them on.
    virtual uint32_t Ticks() = 0;
    // Takes one pending event; false when the queue is empty.
    virtual bool PollEvent(Event& event) = 0;
    static constexpr uint32_t kForever = present::kForever;
    virtual void WaitEvent(uint32_t timeoutMs) = 0;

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
