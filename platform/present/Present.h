// The presentation core: what every display driver would otherwise repeat.
// It chooses the modes the screen is offered in, fits the picture to the
// output by the largest whole factor and centres it, converts RGB565 to the
// output's pixels, maps keys to virtual-key codes, and says why the display
// could not be set up as a value; the display component turns that value
// into words. A driver (Driver.h) is only a window with a framebuffer or a
// texture, events, a clock and a message box.
#pragma once

#include <cstdint>
#include <vector>

#include "Driver.h"

namespace present {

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

}  // namespace present
