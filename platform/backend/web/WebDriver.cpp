// The browser's display driver: the page's canvas is the window, the
// browser's keyboard and page-visibility events are its events, and the
// animation frame's time is its clock. The core fits the picture to the
// canvas's real size in device pixels (its backing store is kept at that
// size by the page), so the pixels stay square and sharp at every zoom.
// The page itself (web/shell.html) shows the start screen, the error box and
// the ended screen; this file reaches it through library_web.js.
#include <emscripten/html5.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Driver.h"
#include "Present.h"
#include "Rgb565.h"

namespace {

// The page's side of the driver, in JavaScript (library_web.js).
extern "C" {
double korvane_frame_time();
int korvane_canvas_width();
int korvane_canvas_height();
void korvane_show_picture(const uint32_t* rgba, int width, int height, int outputWidth,
                          int outputHeight, int x, int y, int cols, int rows, int scale);
void korvane_set_title(const char* title);
void korvane_set_icon(const uint32_t* argb, int size);
void korvane_set_cursor(int visible);
void korvane_message_box(const char* caption, const char* text);
void korvane_ended();
}

using present::Event;
using present::EventKind;
using present::Key;

// The browser's name of a key (KeyboardEvent.key) as a virtual-key code.
uint16_t VirtualKeyOf(const char* name) {
    static constexpr struct {
        const char* name;
        Key key;
    } kNamed[] = {
        {"Escape", Key::Escape}, {"Enter", Key::Return},        {" ", Key::Space},
        {"Tab", Key::Tab},       {"Backspace", Key::Backspace}, {"ArrowLeft", Key::Left},
        {"ArrowUp", Key::Up},    {"ArrowRight", Key::Right},    {"ArrowDown", Key::Down},
        {"Shift", Key::Shift},   {"Control", Key::Ctrl},        {"Alt", Key::Alt},
    };
    for (const auto& k : kNamed)
        if (std::strcmp(name, k.name) == 0) return present::VirtualKey(k.key);
    if (name[0] == 'F' && name[1] >= '1' && name[1] <= '9')
        return present::VirtualKey(Key::F1, std::atoi(name + 1));
    if (name[0] && !name[1]) return present::VirtualKeyOfCharacter(name[0]);
    return present::VirtualKey(Key::Other);
}

class WebDriver : public present::Driver {
  public:
    WebDriver() {
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, OnKey);
        emscripten_set_visibilitychange_callback(this, true, OnVisibility);
    }

    const char* Name() const override { return "web"; }
    uint32_t Ticks() override {
        return static_cast<uint32_t>(static_cast<uint64_t>(korvane_frame_time()));
    }

    bool PollEvent(Event& event) override {
        // A canvas that changed size (a resized window, another zoom, full
        // screen) is painted again at its new size.
        if (open_ && (korvane_canvas_width() != width_ || korvane_canvas_height() != height_) &&
            !exposedPending_) {
            queue_.push_back({EventKind::Exposed});
            exposedPending_ = true;
        }
        if (queue_.empty()) return false;
        event = queue_.front();
        queue_.pop_front();
        if (event.kind == EventKind::Exposed) exposedPending_ = false;
        return true;
    }
    // The browser's event loop is the only wait: a step never blocks.
    void WaitEvent(uint32_t) override {}

    bool OpenWindow(const present::WindowSettings& settings) override {
        korvane_set_title(settings.title.c_str());
        window_ = true;
        return true;
    }
    void SetWindowIcon(int width, int height, std::span<const uint32_t> argb) override {
        if (width == height && argb.size() >= size_t(width) * height)
            korvane_set_icon(argb.data(), width);
    }
    void ShowWindow() override {}
    void CloseWindow() override { window_ = false; }
    bool HasWindow() const override { return window_; }
    void SetCursorVisible(bool visible) override { korvane_set_cursor(visible); }

    // No modes to switch to: the canvas is the desktop, in its own size.
    std::vector<present::DisplayMode> ScreenModes() override { return {}; }
    bool DesktopMode(present::DisplayMode& mode) override {
        mode = {korvane_canvas_width(), korvane_canvas_height(), 32};
        return mode.width > 0 && mode.height > 0;
    }
    bool OpenOutput(const Output& output) override {
        if (output.switchMode) return false;
        open_ = true;
        return true;
    }
    void CloseOutput() override { open_ = false; }

    // The picture goes to the canvas as a texture that the browser scales by
    // the core's whole factor without smoothing: a copy of 320 x 240 pixels
    // a frame instead of the whole canvas's, and the scaling is the
    // browser's (on its GPU where it has one).
    bool HasTexture() const override { return true; }
    bool TextureOutputSize(int& width, int& height) override {
        width = width_ = korvane_canvas_width();
        height = height_ = korvane_canvas_height();
        return width > 0 && height > 0;
    }
    void ShowTexture(const uint16_t* pixels, int width, int height, const present::Fit& fit, bool,
                     bool) override {
        picture_.resize(size_t(width) * height);
        // The canvas's ImageData: red, green, blue, alpha bytes in that order.
        for (size_t i = 0; i < picture_.size(); ++i) {
            const present::Rgb888 c = present::WidenRgb565(pixels[i]);
            picture_[i] = 0xFF000000u | uint32_t(c.b) << 16 | uint32_t(c.g) << 8 | c.r;
        }
        korvane_show_picture(picture_.data(), width, height, width_, height_, fit.x, fit.y,
                             fit.cols, fit.rows, fit.scale);
    }
    // Never used: the pixels are a texture.
    bool LockFramebuffer(present::Framebuffer&) override { return false; }
    void ShowFramebuffer(bool, bool) override {}
    // The browser shows what was put on the canvas at its next refresh.
    void WaitVerticalBlank() override {}

    // Not modal in a page: the box stays until it is closed, and the intro
    // goes on behind it, as it does once a desktop box is closed.
    void ShowMessageBox(std::string_view caption, std::string_view text) override {
        korvane_message_box(std::string(caption).c_str(), std::string(text).c_str());
    }

    void Shutdown() override { korvane_ended(); }

  private:
    static EM_BOOL OnKey(int, const EmscriptenKeyboardEvent* e, void* self) {
        uint32_t mods = 0;
        if (e->shiftKey) mods |= present::ModShift;
        if (e->ctrlKey) mods |= present::ModCtrl;
        if (e->altKey) mods |= present::ModAlt;
        const uint16_t key = VirtualKeyOf(e->key);
        static_cast<WebDriver*>(self)->queue_.push_back({EventKind::KeyDown, key, mods});
        // Keys that would scroll or leave the page are the intro's; the
        // browser keeps the others (its own shortcuts).
        return !e->ctrlKey && !e->altKey && !e->metaKey &&
               (key == 9 || key == 8 || key == 32 || (key >= 0x25 && key <= 0x28));
    }
    // A hidden page is an application that lost the focus: no ticks until
    // it is shown again, and then no burst of the ticks it missed.
    static EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* self) {
        static_cast<WebDriver*>(self)->queue_.push_back(
            {e->hidden ? EventKind::FocusLost : EventKind::FocusGained});
        return false;
    }

    std::deque<Event> queue_;
    bool window_ = false, open_ = false, exposedPending_ = false;
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> picture_;
};

}  // namespace

namespace backend {
std::unique_ptr<present::Driver> CreateWebDriver() { return std::make_unique<WebDriver>(); }
}  // namespace backend
