/*
 * The display component opens the presentation backend in Initialize and owns a back surface of
 * SurfaceWidth by SurfaceHeight, which Flip sends to the screen. Declared options pass through
 * OptionsInEffect to give the options in effect, which stay fixed while the display is
 * initialised. Image lists register with the display and are called when it is initialised,
 * restored after a lost display, finalised or destroyed. ChooseDisplayMode picks the full-screen
 * mode from those the backend offers for the surface size.
 */
#include "DXDisplay.h"

#include <algorithm>

#include "DXImageList.h"
#include "Present.h"

namespace {

// Option names as stored definitions spell them; SetValue turns a stored set of them into the
// option bits.
constexpr TIdent<TDXDrawOptions> kOptionNames[] = {
    {"doFullScreen", doFullScreen},
    {"doNoWindowChange", doNoWindowChange},
    {"doAllowReboot", doAllowReboot},
    {"doWaitVBlank", doWaitVBlank},
    {"doAllowPalette256", doAllowPalette256},
    {"doSystemMemory", doSystemMemory},
    {"doStretch", doStretch},
    {"doCenter", doCenter},
    {"doFlip", doFlip},
    {"do3D", do3D},
    {"doDirectX7Mode", doDirectX7Mode},
    {"doRetainedMode", doRetainedMode},
    {"doHardware", doHardware},
    {"doSelectDriver", doSelectDriver},
    {"doZBuffer", doZBuffer},
};

}  // namespace

bool ChooseDisplayMode(const TDXDrawDisplay& wanted,
                       std::span<const TDirectDrawDisplayMode> offered,
                       TDirectDrawDisplayMode& chosen) {
    // An exact match wins before any Fixed* setting is looked at.
    for (const auto& m : offered) {
        if (m.Width == wanted.Width && m.Height == wanted.Height && m.BitCount == wanted.BitCount) {
            chosen = m;
            return true;
        }
    }
    std::vector<TDirectDrawDisplayMode> allowed;
    for (const auto& m : offered) {
        // Substitutes must be at least the wanted size. FixedBitCount also demands the same depth,
        // and FixedSize the same size, which leaves only other depths.
        if (wanted.FixedBitCount && m.BitCount != wanted.BitCount) continue;
        if (m.Width < wanted.Width || m.Height < wanted.Height) continue;
        if (wanted.FixedSize && (m.Width != wanted.Width || m.Height != wanted.Height)) continue;
        allowed.push_back(m);
    }
    if (allowed.empty()) return false;
    auto sameShape = [&](const TDirectDrawDisplayMode& m) {
        // Comparing cross products in 64 bits tests equal ratios without division or overflow. For
        // example, 800x600 against 640x480 gives 800*480 = 384000 = 600*640, the same shape.
        return int64_t(m.Width) * wanted.Height == int64_t(m.Height) * wanted.Width;
    };
    // Same shape first when the ratio is fixed, then the smallest mode.
    std::stable_sort(allowed.begin(), allowed.end(), [&](const auto& a, const auto& b) {
        if (wanted.FixedRatio && sameShape(a) != sameShape(b)) return sameShape(a);
        // Ties in area keep the offered order, because the sort is stable. Example: wanting
        // 640x480x16 from 1280x1024x16, 800x600x16 and 1024x768x32 with FixedRatio, the 32-bit
        // mode is filtered out and 800x600 comes first as the same shape, so it is chosen.
        return int64_t(a.Width) * a.Height < int64_t(b.Width) * b.Height;
    });
    chosen = allowed.front();
    return true;
}

TDXDraw::TDXDraw(TComponent* AOwner) : TControl(AOwner) {}

TDXDraw::~TDXDraw() {
    // Finalize first, so the lists drop their surfaces while the display still exists. DXDrawGone
    // then clears each list's pointer, so a list destroyed later does not call back into this
    // object.
    Finalize();
    for (TDXImageList* list : lists_) list->DXDrawGone();
}

// Example: the default declared options doAllowReboot|doWaitVBlank lack doFullScreen, so
// doAllowReboot is dropped and doWaitVBlank remains, matching the default of nowOptions_.
TDXDrawOptions TDXDraw::OptionsInEffect(TDXDrawOptions declared) {
    TDXDrawOptions now = declared;
    // Hardware 3D options mean nothing without 3D.
    if (!(now & do3D))
        now &= ~(doHardware | doSelectDriver | doZBuffer | doRetainedMode | doDirectX7Mode);
    // Options of exclusive use mean nothing in a window.
    if (!(now & doFullScreen)) now &= ~(doAllowReboot | doFlip | doNoWindowChange);
    return now;
}

void TDXDraw::SetOptions(TDXDrawOptions options) {
    options_ = options;
    // While initialised, the options in effect stay as Initialize computed them; the new ones
    // apply at the next Initialize or Finalize.
    if (!initialized_) nowOptions_ = OptionsInEffect(options_);
}

void TDXDraw::AddImageList(TDXImageList* list) {
    // Duplicates are ignored, so a list is called only once per event.
    if (std::find(lists_.begin(), lists_.end(), list) == lists_.end()) lists_.push_back(list);
}
void TDXDraw::RemoveImageList(TDXImageList* list) { std::erase(lists_, list); }

void TDXDraw::Initialize() {
    // Marked before anything can fail, so WindowShown's automatic attempt happens once even if it
    // throws.
    attempted_ = true;
    // An earlier display is released before a new one is opened.
    Finalize();
    nowOptions_ = OptionsInEffect(options_);
    // begun_ tells Finalize there is something to undo; the catch clears it again on failure.
    begun_ = true;
    const bool fullScreen = (nowOptions_ & doFullScreen) != 0;
    try {
        if (Parent()) Parent()->HandleNeeded();
        present::DisplayRequest request;
        request.fullScreen = fullScreen;
        request.surfaceWidth = SurfaceWidth;
        request.surfaceHeight = SurfaceHeight;
        // Built once and used for both refusals: no allowed mode, and a mode the backend refuses.
        const std::string modeRefused = Format("Display mode cannot be changed (%dx%d %dbit)",
                                               Display.Width, Display.Height, Display.BitCount);
        if (fullScreen) {
            std::vector<TDirectDrawDisplayMode> offered;
            for (const present::DisplayMode& m : present::DisplayModes(SurfaceWidth, SurfaceHeight))
                offered.push_back({m.width, m.height, m.bitsPerPixel});
            TDirectDrawDisplayMode chosen;
            if (!ChooseDisplayMode(Display, offered, chosen)) throw EDirectDrawError(modeRefused);
            request.mode = {chosen.Width, chosen.Height, chosen.BitCount};
        }
        switch (present::OpenDisplay(request)) {
            case present::Failure::None:
                break;
            case present::Failure::ModeRefused:
                // A windowed display that refuses falls through to the general initialisation
                // error.
                if (fullScreen) throw EDirectDrawError(modeRefused);
                [[fallthrough]];
            case present::Failure::NoWindow:
            case present::Failure::NoPixelFormat:
                throw EDirectDrawError(Format("%s cannot be initialized", "DirectDraw"));
        }
        displayOpen_ = true;
        mode_ = {request.mode.width, request.mode.height, request.mode.bitsPerPixel};
        surface_ = std::make_unique<TDirectDrawSurface>(SurfaceWidth, SurfaceHeight);
        // Also rejects zero or negative sizes. The surface clamps negative sizes to zero, so -5
        // fails the width check, and 0 fails the last two.
        if (surface_->Width() != SurfaceWidth || surface_->Height() != SurfaceHeight ||
            SurfaceWidth <= 0 || SurfaceHeight <= 0)
            throw EDirectDrawError(Format("%s cannot be made", "Surface"));
        // A palette exists only at 8 bits per pixel or less.
        hasPalette_ = fullScreen && request.mode.bitsPerPixel <= 8;
    } catch (...) {
        // Undo what was set up: the display is released and the desktop's
        // mode comes back.
        surface_.reset();
        // The display is closed only if OpenDisplay succeeded.
        if (displayOpen_) present::CloseDisplay();
        displayOpen_ = false;
        begun_ = false;
        nowOptions_ = OptionsInEffect(options_);
        throw;
    }
    // Set only after everything in the try succeeded, so a failed attempt leaves Flip and
    // UpdatePalette doing nothing.
    initialized_ = true;
    // The lists are called on a copy of lists_, so lists that register or unregister during the
    // call do not disturb the loop.
    surface_->Fill(0);
    // An error while the lists make their surfaces leaves the display up.
    for (TDXImageList* list : std::vector<TDXImageList*>(lists_)) list->DXDrawInitialized();
}

void TDXDraw::Finalize() {
    // begun_ makes a second Finalize, or one after a failed Initialize, do nothing.
    if (!begun_) return;
    begun_ = false;
    // Lists drop their surfaces before the back surface and the display go.
    for (TDXImageList* list : lists_) list->DXDrawFinalized();
    initialized_ = false;
    nowOptions_ = OptionsInEffect(options_);
    surface_.reset();
    hasPalette_ = false;
    if (displayOpen_) present::CloseDisplay();
    displayOpen_ = false;
}

void TDXDraw::Restore() {
    // If the backend could not restore the display, the surface and lists are left untouched.
    if (!present::RestoreDisplay()) return;
    surface_->Fill(0);
    for (TDXImageList* list : std::vector<TDXImageList*>(lists_)) list->DXDrawInitialized();
}

void TDXDraw::Flip() {
    if (!initialized_) return;
    // One restore is tried per frame; if the display is still lost, the frame is skipped.
    if (present::DisplayLost()) {
        Restore();
        if (present::DisplayLost()) return;
    }
    present::Present(surface_->Row(0), surface_->Width(), surface_->Height(), surface_->Pitch(),
                     (nowOptions_ & doWaitVBlank) != 0);
}

void TDXDraw::UpdatePalette() {
    if (!initialized_ || !hasPalette_) return;
    // Only a full-screen display at 8 bits or less waits here, and only with doWaitVBlank in
    // effect.
    if (nowOptions_ & doWaitVBlank) present::WaitVerticalBlank();
}

void TDXDraw::WindowShown() {
    // Runs at most once: a failed attempt is not retried on later shows.
    if (AutoInitialize && !attempted_) Initialize();
}

void TDXDraw::WindowDestroying() { Finalize(); }

bool TDXDraw::ReadProperty(std::string_view name, const TValue& value, TReader& reader) {
    // Narrows the reader's integer to int for the size and mode fields.
    static constexpr auto integer = [](const TValue& v) {
        return static_cast<int>(TReader::IntValue(v));
    };
    static constexpr TPropertyReader<TDXDraw> kProperties[] = {
        {"AutoInitialize",
         [](TDXDraw& d, const TValue& v, TReader&) { d.AutoInitialize = TReader::BoolValue(v); }},
        {"AutoSize",
         [](TDXDraw& d, const TValue& v, TReader&) { d.AutoSize = TReader::BoolValue(v); }},
        {"SurfaceWidth",
         [](TDXDraw& d, const TValue& v, TReader&) { d.SurfaceWidth = integer(v); }},
        {"SurfaceHeight",
         [](TDXDraw& d, const TValue& v, TReader&) { d.SurfaceHeight = integer(v); }},
        {"Display.Width",
         [](TDXDraw& d, const TValue& v, TReader&) { d.Display.Width = integer(v); }},
        {"Display.Height",
         [](TDXDraw& d, const TValue& v, TReader&) { d.Display.Height = integer(v); }},
        {"Display.BitCount",
         [](TDXDraw& d, const TValue& v, TReader&) { d.Display.BitCount = integer(v); }},
        {"Display.FixedBitCount",
         [](TDXDraw& d, const TValue& v, TReader&) {
             d.Display.FixedBitCount = TReader::BoolValue(v);
         }},
        {"Display.FixedRatio", [](TDXDraw& d, const TValue& v,
                                  TReader&) { d.Display.FixedRatio = TReader::BoolValue(v); }},
        {"Display.FixedSize", [](TDXDraw& d, const TValue& v,
                                 TReader&) { d.Display.FixedSize = TReader::BoolValue(v); }},
        {"Options", [](TDXDraw& d, const TValue& v,
                       TReader&) { d.SetOptions(TReader::SetValue(v, kOptionNames)); }},
    };
    // Names not in the table go on to the control's own properties.
    return ReadTableProperty(kProperties, *this, name, value, reader) ||
           TControl::ReadProperty(name, value, reader);
}
