// A deterministic display driver: a clock the test moves, events the test
// posts, a screen the test reads back, message boxes it answers, display
// modes it chooses. It goes through the same presentation core as the real
// driver, so what it shows is fitted and scaled as on a real screen. Every
// call is recorded so that a test can check what happened.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Driver.h"

namespace backend {

using present::DisplayMode;
using present::Event;
using present::EventKind;

class Headless : public present::Driver {
  public:
    const char* Name() const override { return "headless"; }
    uint32_t Ticks() override { return clock; }
    bool PollEvent(Event& event) override;
    void WaitEvent(uint32_t timeoutMs) override;
    bool OpenWindow(const present::WindowSettings& settings) override;
    void SetWindowIcon(int width, int height, std::span<const uint32_t> argb) override;
    void ShowWindow() override;
    void CloseWindow() override;
    bool HasWindow() const override { return windowExists; }
    void SetCursorVisible(bool visible) override { cursorVisible = visible; }
    std::vector<DisplayMode> ScreenModes() override { return modes; }
    bool DesktopMode(DisplayMode& mode) override;
    bool OpenOutput(const Output& request) override;
    void CloseOutput() override;
    bool OutputLost() override { return displayOpen && lost; }
    bool RestoreOutput() override;
    bool LockFramebuffer(present::Framebuffer& framebuffer) override;
    void ShowFramebuffer(bool vsync, bool newPicture) override;
    bool HasTexture() const override { return texture; }
    bool TextureOutputSize(int& width, int& height) override;
    void ShowTexture(const uint16_t* pixels, int width, int height, const present::Fit& fit,
                     bool vsync, bool newPicture) override;
    void WaitVerticalBlank() override { ++vblankWaits; }
    void ShowMessageBox(std::string_view caption, std::string_view text) override;

    // Posts an event for the application to take.
    void Post(Event event) { queue.push_back(event); }
    void PostKey(uint16_t key, uint32_t mods = 0) { Post({EventKind::KeyDown, key, mods}); }
    // Called whenever the application finds the queue empty; a test uses it
    // to move the clock and post events. Without it, the clock moves by
    // `autoStepMs` on each empty poll.
    std::function<void(Headless&)> onEmptyQueue;
    uint32_t autoStepMs = 1;

    uint32_t clock = 1000;
    std::deque<Event> queue;
    // The screen's own modes, and the desktop's (none: nothing to cover).
    std::vector<DisplayMode> modes{{320, 240, 16}};
    std::optional<DisplayMode> desktop;

    // Window. `realSize`, when set, is the size the window really gets,
    // whatever was asked for (as a window manager may decide).
    bool windowExists = false;
    bool windowShown = false;
    present::WindowSettings window;
    int windowsCreated = 0;
    bool cursorVisible = true;
    std::vector<uint32_t> icon;
    int iconSize = 0;
    std::optional<std::pair<int, int>> realSize;

    // Display.
    bool displayOpen = false;
    Output output;
    bool refuseOutput = false;   // the screen refuses every mode
    bool noFramebuffer = false;  // the window's pixels cannot be had
    // The window's pixels are a texture that the driver scales itself into
    // the fit the core gives, as a renderer's are, instead of a framebuffer
    // that the core writes. The last texture shown: its size and its fit.
    bool texture = false;
    int textureWidth = 0, textureHeight = 0;
    present::Fit textureFit;
    bool lost = false;
    bool restoreFails = false;
    int restores = 0;
    int vblankWaits = 0;
    int presents = 0;  // new pictures shown
    int vsyncPresents = 0;
    // What the screen shows, RGB565: the whole output, the picture fitted
    // into it.
    std::vector<uint16_t> screen;
    int screenWidth = 0, screenHeight = 0;
    // Every present, with the screen's pixels, when `keepFrames` is set.
    bool keepFrames = false;
    std::vector<std::vector<uint16_t>> frames;
    std::function<void(Headless&)> onPresent;

    // Message boxes shown: caption and text.
    struct Box {
        std::string caption, text;
    };
    std::vector<Box> boxes;
    std::function<void(Headless&, const Box&)> onMessageBox;

    // Written each present when set: the screen as a binary PPM.
    std::string framePath;

  private:
    std::pair<int, int> OutputSize() const;
    // Makes `screen` the output's size.
    void SizeScreen();
    // The screen's new content is on show.
    void Shown(bool vsync, bool newPicture);
};

}  // namespace backend
