// The presentation core: what every display driver would otherwise repeat,
// and the one door to the driver. It chooses the modes the screen is offered
// in, fits the picture to the output by the largest whole factor and centres
// it, converts RGB565 to the output's pixels, maps keys to virtual-key codes,
// and says why the display could not be set up as a value; the display
// component turns that value into words. The window, the clock, waiting for
// events and the message box are the driver's, reached through the calls
// below; the driver itself (driver/Driver.h) is seen by the core and the
// drivers only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace present {

// ------------------------------------------------------------- vocabulary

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

// ------------------------------------------------------------------ policy

// The modes offered for a picture of that size: a mode of exactly the
// picture's size that the screen has (other real mode changes rearrange the
// desktop, and some window systems cannot switch at all), then the
// desktop's own mode at 16 bits, which serves any depth because the picture
// is converted and scaled when it is presented.
std::vector<DisplayMode> OfferedModes(std::span<const DisplayMode> screenModes,
                                      const DisplayMode* desktop, int pictureWidth,
                                      int pictureHeight);

// The picture on an output of that many pixels (the window's real size in
// pixels, not the size asked for nor its size in points): scaled by the
// largest whole factor that fits, at least 1, centred; an output smaller
// than the picture shows its top-left part.
Fit FitPicture(int outputWidth, int outputHeight, int pictureWidth, int pictureHeight);

// Writes the fitted picture into a framebuffer, each picture pixel as a
// scale x scale block in the framebuffer's format. False when the format
// cannot be served (a palette, or a pixel size other than 2, 3 or 4 bytes).
bool CanServe(const PixelFormat& format);
void DrawFitted(const uint16_t* pixels, int pitchPixels, const Fit& fit,
                const Framebuffer& framebuffer);
// Paints the whole framebuffer black.
void ClearFramebuffer(const Framebuffer& framebuffer);

// Keys a driver can report, by what they are; letters and digits are their
// upper-case characters.
enum class Key {
    Other,
    Escape,
    Return,
    Space,
    Tab,
    Backspace,
    Left,
    Up,
    Right,
    Down,
    Shift,
    Ctrl,
    Alt,
    F1
};
uint16_t VirtualKey(Key key, int functionNumber = 1);
uint16_t VirtualKeyOfCharacter(char c);

// ----------------------------------------------------------------- display

// Why the display could not be set up.
enum class Failure {
    None,
    NoWindow,       // there is no window to show the picture in
    ModeRefused,    // the screen refused the mode or the full screen
    NoPixelFormat,  // the window's pixels are in a format nothing here can write
};

struct DisplayRequest {
    bool fullScreen = false;
    DisplayMode mode;  // full-screen only: one of DisplayModes()
    int surfaceWidth = 0;
    int surfaceHeight = 0;
};

// The modes a picture of that size may be shown full-screen in.
std::vector<DisplayMode> DisplayModes(int pictureWidth, int pictureHeight);
Failure OpenDisplay(const DisplayRequest& request);
void CloseDisplay();
bool DisplayOpen();
// True once what was presented may have been lost (the user switched away
// from a full screen, the device was reset); cleared by RestoreDisplay.
bool DisplayLost();
bool RestoreDisplay();
void WaitVerticalBlank();
// Shows a whole RGB565 picture; with `vsync` after the vertical blank.
void Present(const uint16_t* pixels, int width, int height, int pitchPixels, bool vsync);

// Takes one event from the driver. Events that only concern the picture
// (exposed, resized) are handled here and never returned; a focus loss on
// a full screen marks the display lost and is returned.
bool PollEvent(Event& event);

// ------------------------------------------------- window, clock, messages

// Chooses the driver now, where nothing was installed (by KORVANE_BACKEND
// when set), so that the choice is made before anything is shown.
void ChooseDriver();

// The program's one window. Opening it again with another border is
// allowed. False when no window could be made.
bool OpenWindow(const WindowSettings& settings);
void SetWindowIcon(int width, int height, std::span<const uint32_t> argb);
void ShowWindow();
void CloseWindow();
void SetCursorVisible(bool visible);

// Milliseconds since some fixed moment; wraps at 2^32.
uint32_t Ticks();
// Blocks until an event is pending or `timeoutMs` have passed (kForever: no
// limit); may return early, callers re-poll.
constexpr uint32_t kForever = UINT32_MAX;
void WaitEvent(uint32_t timeoutMs);

// A modal message box with one OK button and a stop icon.
void ShowMessageBox(std::string_view caption, std::string_view text);

// The application has ended: gives the display and the desktop back.
void Shutdown();

}  // namespace present
