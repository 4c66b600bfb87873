/*
 * Holds the display driver in a slot that is filled lazily and never destroyed, and works out the
 * driver-independent policy: which modes to offer, how to fit the picture, how to convert pixels
 * and how to map keys. A single module-wide DisplayState keeps the last picture so that it can be
 * repainted without the caller. OpenDisplay opens the driver's output and fills that state.
 * Present copies each picture into the state and calls Repaint. PollEvent handles Exposed events
 * itself by repainting. Repaint draws either through the driver's texture or into a locked
 * framebuffer, clearing the borders first when they are dirty or the size has changed. The window,
 * clock and message calls at the end only forward to Current(), so any of them may be the call
 * that chooses the driver.
 */
#include "Present.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Driver.h"
#include "Rgb565.h"
#include "Scale.h"

namespace present {

// ------------------------------------------------------------------ driver

namespace {

// Never destroyed at exit: a driver is shut down by the application, and
// tearing down a display whose connection is already lost would hang.
std::unique_ptr<Driver>& Slot() {
    // Allocated with new and never deleted, so no static destructor runs at exit.
    static auto* current = new std::unique_ptr<Driver>();
    return *current;
}

}  // namespace

Driver& Current() {
    auto& slot = Slot();
    if (!slot) {
        const auto table = DriverTable();
        const char* wanted = std::getenv("KORVANE_BACKEND");
        for (const auto& entry : table) {
            // An unset or empty variable takes the first entry, which is the default; otherwise
            // the name must match an entry exactly.
            if (!wanted || !*wanted || std::strcmp(wanted, entry.name) == 0) {
                slot = entry.create();
                break;
            }
        }
        if (!slot) {
            std::fprintf(stderr, "korvane: unknown backend '%s'; using '%s'\n", wanted,
                         table[0].name);
            // A name that matched nothing falls back to the table's first entry.
            slot = table[0].create();
        }
    }
    return *slot;
}

// Replaces any driver already chosen, destroying the old one.
void Install(std::unique_ptr<Driver> driver) { Slot() = std::move(driver); }

void Uninstall() { Slot().reset(); }

// ------------------------------------------------------------------ policy

std::vector<DisplayMode> OfferedModes(std::span<const DisplayMode> screenModes,
                                      const DisplayMode* desktop, int pictureWidth,
                                      int pictureHeight) {
    // Modes of exactly the picture's size are kept in screen order, and duplicate entries are
    // dropped.
    std::vector<DisplayMode> modes;
    for (const DisplayMode& m : screenModes)
        if (m.width == pictureWidth && m.height == pictureHeight &&
            std::find(modes.begin(), modes.end(), m) == modes.end())
            modes.push_back(m);
    // The desktop counts only if it is at least as large as the picture, and its depth is forced
    // to 16. For example, a 640x480 picture with a 1920x1080x32 desktop adds 1920x1080x16. That
    // entry is skipped if it equals a mode already listed.
    if (desktop && desktop->width >= pictureWidth && desktop->height >= pictureHeight) {
        const DisplayMode served{desktop->width, desktop->height, 16};
        if (std::find(modes.begin(), modes.end(), served) == modes.end()) modes.push_back(served);
    }
    return modes;
}

Fit FitPicture(int outputWidth, int outputHeight, int pictureWidth, int pictureHeight) {
    Fit fit;
    // A non-positive size gives zero cols and rows, which DrawFitted treats as nothing to draw.
    if (outputWidth <= 0 || outputHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) {
        fit.cols = fit.rows = 0;
        return fit;
    }
    // With a 1920x1080 output and a 320x240 picture, the factors are 6 and 4, so scale is 4. That
    // gives cols 320 and rows 240 at x=(1920-1280)/2=320, y=(1080-960)/2=60. With a 200x150
    // output, both quotients are 0, so scale becomes 1 and 200x150 pixels are shown at 0,0.
    fit.scale = std::max(1, std::min(outputWidth / pictureWidth, outputHeight / pictureHeight));
    fit.cols = std::min(pictureWidth, outputWidth / fit.scale);
    fit.rows = std::min(pictureHeight, outputHeight / fit.scale);
    fit.x = (outputWidth - fit.cols * fit.scale) / 2;
    fit.y = (outputHeight - fit.rows * fit.scale) / 2;
    return fit;
}

namespace {

bool IsRgb565(const PixelFormat& f) {
    return f.bytesPerPixel == 2 && f.redMask == 0xF800 && f.greenMask == 0x07E0 &&
           f.blueMask == 0x001F;
}
bool IsXrgb8888(const PixelFormat& f) {
    return f.bytesPerPixel == 4 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
           f.blueMask == 0xFF;
}

// One channel of 8 bits placed into a mask of any width and position.
uint32_t Place(uint8_t value, uint32_t mask) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    // A 5-bit mask keeps the value's top 5 bits (0xFF>>3=31), while a 10-bit mask shifts the value
    // up by 2, leaving the low bits zero.
    const uint32_t v = bits >= 8 ? uint32_t(value) << (bits - 8) : uint32_t(value) >> (8 - bits);
    return (v << shift) & mask;
}

}  // namespace

bool CanServe(const PixelFormat& f) {
    // Only the byte count and non-zero masks are checked; the masks' positions are left to Place.
    return f.bytesPerPixel >= 2 && f.bytesPerPixel <= 4 && f.redMask && f.greenMask && f.blueMask;
}

void ClearFramebuffer(const Framebuffer& fb) {
    // Each row is cleared for width*bytesPerPixel bytes only, so bytes past the width within the
    // pitch are not written.
    for (int y = 0; y < fb.height; ++y)
        std::memset(fb.pixels + size_t(y) * fb.pitch, 0,
                    size_t(fb.width) * fb.format.bytesPerPixel);
}

void DrawFitted(const uint16_t* pixels, int pitchPixels, const Fit& fit, const Framebuffer& fb) {
    // The fit must come from FitPicture on this framebuffer's own size, so that every scale x
    // scale block lands inside it.
    if (fit.cols <= 0 || fit.rows <= 0 || !CanServe(fb.format)) return;
    const int bpp = fb.format.bytesPerPixel;
    const int k = fit.scale;
    uint8_t* origin = fb.pixels + size_t(fit.y) * fb.pitch + size_t(fit.x) * bpp;
    // The two exact layouts go to the compile-time-scaled ScaleWhole; any other served format
    // takes the per-pixel path below.
    if (IsRgb565(fb.format) || IsXrgb8888(fb.format)) {
        ScaleWhole(pixels, pitchPixels, fit.cols, fit.rows, k, origin, fb.pitch,
                   bpp == 2 ? PixelLayout::Rgb565 : PixelLayout::Xrgb8888);
        return;
    }
    // Any other layout the masks describe: slower, and rare.
    for (int sy = 0; sy < fit.rows; ++sy) {
        const uint16_t* src = pixels + size_t(sy) * pitchPixels;
        uint8_t* firstRow = origin + size_t(sy) * k * fb.pitch;
        uint8_t* d = firstRow;
        for (int x = 0; x < fit.cols; ++x) {
            const Rgb888 c = WidenRgb565(src[x]);
            const uint32_t mapped = Place(c.r, fb.format.redMask) |
                                    Place(c.g, fb.format.greenMask) |
                                    Place(c.b, fb.format.blueMask);
            // Copies the low bpp bytes of the mapped value, so with 3 bytes a pixel the top byte
            // is dropped.
            for (int i = 0; i < k; ++i, d += bpp)
                std::memcpy(d, &mapped, size_t(bpp));  // little-endian
        }
        // The other rows of the block are copies of the first.
        for (int i = 1; i < k; ++i)
            std::memcpy(firstRow + size_t(i) * fb.pitch, firstRow, size_t(fit.cols) * k * bpp);
    }
}

uint16_t VirtualKey(Key key, int functionNumber) {
    switch (key) {
        case Key::Escape:
            return 27;
        case Key::Return:
            return 13;
        case Key::Space:
            return 32;
        case Key::Tab:
            return 9;
        case Key::Backspace:
            return 8;
        case Key::Left:
            return 0x25;
        case Key::Up:
            return 0x26;
        case Key::Right:
            return 0x27;
        case Key::Down:
            return 0x28;
        case Key::Shift:
            return 0x10;
        case Key::Ctrl:
            return 0x11;
        case Key::Alt:
            return 0x12;
        case Key::F1:
            // Function key n maps to 0x70+n-1, so F5 gives 0x74; an n outside 1 to 24 gives 0xFF,
            // the same value as an unmapped key.
            return functionNumber >= 1 && functionNumber <= 24
                       ? static_cast<uint16_t>(0x70 + functionNumber - 1)
                       : 0xFF;
        case Key::Other:
            break;
    }
    return 0xFF;
}

uint16_t VirtualKeyOfCharacter(char c) {
    // Lower-case letters are folded to upper case, so 'q' and 'Q' both give 81.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<uint16_t>(c);
    return 0xFF;
}

// ----------------------------------------------------------------- display

namespace {

// open gates every repaint and present. lost is set by a focus loss while full-screen.
// bordersDirty and lastWidth/lastHeight decide when the framebuffer is cleared. frame holds width
// x height packed pixels.
struct DisplayState {
    bool open = false;
    bool fullScreen = false;
    bool lost = false;
    bool bordersDirty = true;
    int lastWidth = 0, lastHeight = 0;
    // The last picture presented, kept to repaint the window when it is
    // exposed or resized.
    std::vector<uint16_t> frame;
    int width = 0, height = 0;
};

DisplayState& State() {
    static DisplayState state;
    return state;
}

// Shows the last picture: fitted to the window's real size, black around it.
// `newPicture` tells a presented frame from a repaint of the last one.
void Repaint(bool vsync, bool newPicture) {
    DisplayState& s = State();
    // An empty frame, as from a zero-sized surface, leaves the output untouched.
    if (!s.open || s.frame.empty()) return;
    Driver& d = Current();
    if (d.HasTexture()) {
        int w = 0, h = 0;
        // Texture drivers draw their own borders; without an output size, nothing is shown this
        // time.
        if (!d.TextureOutputSize(w, h)) return;
        d.ShowTexture(s.frame.data(), s.width, s.height, FitPicture(w, h, s.width, s.height), vsync,
                      newPicture);
        return;
    }
    Framebuffer fb;
    if (!d.LockFramebuffer(fb) || !CanServe(fb.format)) return;
    // Otherwise only the fitted rectangle is written, which keeps each present's cost to the
    // picture.
    if (s.bordersDirty || fb.width != s.lastWidth || fb.height != s.lastHeight) {
        ClearFramebuffer(fb);
        s.bordersDirty = false;
        s.lastWidth = fb.width;
        s.lastHeight = fb.height;
    }
    // frame is packed, so its pitch in pixels is s.width.
    DrawFitted(s.frame.data(), s.width, FitPicture(fb.width, fb.height, s.width, s.height), fb);
    d.ShowFramebuffer(vsync, newPicture);
}

}  // namespace

std::vector<DisplayMode> DisplayModes(int pictureWidth, int pictureHeight) {
    Driver& d = Current();
    const std::vector<DisplayMode> screen = d.ScreenModes();
    DisplayMode desktop;
    const bool hasDesktop = d.DesktopMode(desktop);
    return OfferedModes(screen, hasDesktop ? &desktop : nullptr, pictureWidth, pictureHeight);
}

Failure OpenDisplay(const DisplayRequest& request) {
    DisplayState& s = State();
    Driver& d = Current();
    if (!d.HasWindow()) return Failure::NoWindow;
    Driver::Output output;
    output.fullScreen = request.fullScreen;
    output.mode = request.mode;
    if (request.fullScreen) {
        // A mode of the picture's own size that the screen has is switched
        // to (also when the desktop is in it already); any other is the
        // desktop's own, covered as it is.
        const std::vector<DisplayMode> screen = d.ScreenModes();
        // A 320x240 picture asking for a 320x240x16 mode that the screen lists is switched to that
        // mode. Asking for the desktop's 1920x1080x16 instead covers the desktop in its own mode.
        output.switchMode = request.mode.width == request.surfaceWidth &&
                            request.mode.height == request.surfaceHeight &&
                            std::find(screen.begin(), screen.end(), request.mode) != screen.end();
    }
    if (!d.OpenOutput(output)) return Failure::ModeRefused;
    if (!d.HasTexture()) {
        Framebuffer fb;
        // The format is checked once at open, so an unwritable framebuffer fails here with the
        // output closed again and the state still closed.
        if (!d.LockFramebuffer(fb) || !CanServe(fb.format)) {
            d.CloseOutput();
            return Failure::NoPixelFormat;
        }
    }
    s.open = true;
    s.fullScreen = request.fullScreen;
    s.lost = false;
    s.bordersDirty = true;
    s.width = request.surfaceWidth;
    s.height = request.surfaceHeight;
    // Negative sizes count as zero, giving an empty frame that Repaint skips; otherwise the first
    // repaint shows black.
    s.frame.assign(size_t(std::max(s.width, 0)) * std::max(s.height, 0), 0);
    Repaint(false, false);
    return Failure::None;
}

void CloseDisplay() {
    DisplayState& s = State();
    // A second close does nothing; the last picture is kept.
    if (!s.open) return;
    s.open = false;
    s.lost = false;
    s.fullScreen = false;
    Current().CloseOutput();
}

bool DisplayOpen() { return State().open; }

bool DisplayLost() {
    DisplayState& s = State();
    // The flag comes either from a full-screen focus loss or from the driver's own report of
    // device loss.
    return s.open && (s.lost || Current().OutputLost());
}

bool RestoreDisplay() {
    DisplayState& s = State();
    if (!s.open || !Current().HasWindow()) return false;
    if (!Current().RestoreOutput()) return false;
    // The picture is blanked so that repaints before the next Present show black, and the borders
    // are cleared again on the next framebuffer repaint.
    std::fill(s.frame.begin(), s.frame.end(), 0);
    s.lost = false;
    s.bordersDirty = true;
    return true;
}

void WaitVerticalBlank() { Current().WaitVerticalBlank(); }

void Present(const uint16_t* pixels, int width, int height, int pitchPixels, bool vsync) {
    DisplayState& s = State();
    if (!s.open || !Current().HasWindow()) return;
    // A change of size reallocates the frame. Each row then copies width pixels of 2 bytes,
    // skipping any padding that pitchPixels adds.
    if (width != s.width || height != s.height) {
        s.frame.assign(size_t(width) * height, 0);
        s.width = width;
        s.height = height;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(&s.frame[size_t(y) * width], pixels + size_t(y) * pitchPixels,
                    size_t(width) * 2);
    Repaint(vsync, true);
}

bool PollEvent(Event& event) {
    DisplayState& s = State();
    Driver& d = Current();
    while (d.PollEvent(event)) {
        // Exposed events are consumed here and the loop takes the next event, so callers never see
        // them.
        if (event.kind == EventKind::Exposed) {
            s.bordersDirty = true;
            Repaint(false, false);
            continue;
        }
        // What was on a full screen may be gone when the user comes back.
        if (event.kind == EventKind::FocusLost && s.fullScreen) s.lost = true;
        return true;
    }
    return false;
}

// ------------------------------------------------- window, clock, messages

void ChooseDriver() { Current(); }

bool OpenWindow(const WindowSettings& settings) { return Current().OpenWindow(settings); }

void SetWindowIcon(int width, int height, std::span<const uint32_t> argb) {
    Current().SetWindowIcon(width, height, argb);
}

void ShowWindow() { Current().ShowWindow(); }

void CloseWindow() { Current().CloseWindow(); }

void SetCursorVisible(bool visible) { Current().SetCursorVisible(visible); }

uint32_t Ticks() { return Current().Ticks(); }

void WaitEvent(uint32_t timeoutMs) { Current().WaitEvent(timeoutMs); }

void ShowMessageBox(std::string_view caption, std::string_view text) {
    Current().ShowMessageBox(caption, text);
}

void Shutdown() { Current().Shutdown(); }

}  // namespace present
