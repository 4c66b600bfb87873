// The display component: the window's picture, full-screen or not, its
// options and the choice of a screen mode.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "DXSurface.h"
#include "Forms.h"

enum TDXDrawOption : uint32_t {
    doFullScreen = 1u << 0,
    doNoWindowChange = 1u << 1,
    doAllowReboot = 1u << 2,
    doWaitVBlank = 1u << 3,
    doAllowPalette256 = 1u << 4,
    doSystemMemory = 1u << 5,
    doStretch = 1u << 6,
    doCenter = 1u << 7,
    doFlip = 1u << 8,
    do3D = 1u << 9,
    doDirectX7Mode = 1u << 10,
    doRetainedMode = 1u << 11,
    doHardware = 1u << 12,
    doSelectDriver = 1u << 13,
    doZBuffer = 1u << 14,
};
using TDXDrawOptions = uint32_t;

// A mode of the screen: its size and pixel depth.
struct TDirectDrawDisplayMode {
    int Width = 0, Height = 0, BitCount = 0;
    friend bool operator==(const TDirectDrawDisplayMode&, const TDirectDrawDisplayMode&) = default;
};

struct TDXDrawDisplay {
    int Width = 640, Height = 480, BitCount = 16;
    bool FixedBitCount = true, FixedRatio = true, FixedSize = false;
};

// Picks the full-screen mode for the wanted one among the offered modes:
// the exact mode, else a substitute the Fixed* settings allow. Returns
// false when none is allowed.
bool ChooseDisplayMode(const TDXDrawDisplay& wanted,
                       std::span<const TDirectDrawDisplayMode> offered,
                       TDirectDrawDisplayMode& chosen);

class TDXImageList;

class TDXDraw : public TControl {
  public:
    explicit TDXDraw(TComponent* AOwner);
    ~TDXDraw() override;

    TDXDrawDisplay Display;
    bool AutoInitialize = true;
    bool AutoSize = true;
    int SurfaceWidth = 640, SurfaceHeight = 480;
    TRGBQuads ColorTable{};
    TRGBQuads DefColorTable{};

    TDXDrawOptions Options() const { return options_; }
    // Writing the options of a display that is not initialised recomputes
    // the options in effect for its next initialisation.
    void SetOptions(TDXDrawOptions options);
    TDXDrawOptions NowOptions() const { return nowOptions_; }

    void Initialize();
    void Finalize();
    bool Initialized() const { return initialized_; }
    bool InitializeAttempted() const { return attempted_; }
    // The back surface; null while the display is not initialised.
    TDirectDrawSurface* Surface() const { return surface_.get(); }
    // The mode the display runs in while initialised full-screen.
    TDirectDrawDisplayMode Mode() const { return mode_; }
    void Flip();
    void UpdatePalette();

    void AddImageList(TDXImageList* list);
    void RemoveImageList(TDXImageList* list);

    bool ReadProperty(std::string_view name, const TValue& value, TReader& reader) override;
    void WindowShown() override;
    void WindowDestroying() override;

  private:
    static TDXDrawOptions OptionsInEffect(TDXDrawOptions declared);
    void Restore();
    TDXDrawOptions options_ = doAllowReboot | doWaitVBlank;
    TDXDrawOptions nowOptions_ = doWaitVBlank;
    bool initialized_ = false;
    bool begun_ = false;
    bool attempted_ = false;
    bool displayOpen_ = false;
    bool hasPalette_ = false;
    TDirectDrawDisplayMode mode_;
    std::unique_ptr<TDirectDrawSurface> surface_;
    std::vector<TDXImageList*> lists_;
};
