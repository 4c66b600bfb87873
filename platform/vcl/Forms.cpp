/*
 * Implements controls, forms and the global application on top of the present backend and the
 * stream reader. Controls and forms read their stored properties through per-class tables that
 * fall back to TComponent, and a form is built by reading its named resource into itself and then
 * firing OnCreate. A form opens its window lazily in HandleNeeded and closes it in DestroyHandle.
 * The application tracks the main form, turns backend events into key, close and focus calls, runs
 * idle handlers between messages and shows exceptions in a message box. At shutdown it destroys
 * its components, and a form's BeforeDestruction fires OnDestroy before the window closes.
 */
#include "Forms.h"

#include <algorithm>
#include <cstdio>

#include "Os.h"
#include "Present.h"

TApplication Application;

namespace {

// Single and ToolWindow share one backend border, and every other style, including the sizeable
// tool window, maps to Sizeable.
present::Border ToBackendBorder(TFormBorderStyle style) {
    switch (style) {
        case bsNone:
            return present::Border::None;
        case bsSingle:
        case bsToolWindow:
            return present::Border::Single;
        case bsDialog:
            return present::Border::Dialog;
        default:
            return present::Border::Sizeable;
    }
}

// The identifiers of the enumerated and set-valued properties.
constexpr TIdent<TAlign> kAlignNames[] = {
    {"alNone", alNone}, {"alTop", alTop},     {"alBottom", alBottom},
    {"alLeft", alLeft}, {"alRight", alRight}, {"alClient", alClient},
};
// Only these two cursors have names here; ReadProperty maps any other identifier to crDefault.
constexpr TIdent<TCursor> kCursorNames[] = {
    {"crDefault", crDefault},
    {"crNone", crNone},
};
constexpr TIdent<TFormBorderStyle> kBorderStyleNames[] = {
    {"bsNone", bsNone},     {"bsSingle", bsSingle},         {"bsSizeable", bsSizeable},
    {"bsDialog", bsDialog}, {"bsToolWindow", bsToolWindow}, {"bsSizeToolWin", bsSizeToolWin},
};
constexpr TIdent<TBorderIcons> kBorderIconNames[] = {
    {"biSystemMenu", biSystemMenu},
    {"biMinimize", biMinimize},
    {"biMaximize", biMaximize},
    {"biHelp", biHelp},
};
constexpr TIdent<TPosition> kPositionNames[] = {
    {"poDesigned", poDesigned},
    {"poDefault", poDefault},
    {"poDefaultPosOnly", poDefaultPosOnly},
    {"poDefaultSizeOnly", poDefaultSizeOnly},
    {"poScreenCenter", poScreenCenter},
    {"poDesktopCenter", poDesktopCenter},
    {"poMainFormCenter", poMainFormCenter},
    {"poOwnerFormCenter", poOwnerFormCenter},
};

}  // namespace

// ------------------------------------------------------------------ control

void TControl::SetCursor(TCursor cursor) {
    cursor_ = cursor;
    // The backend cursor changes only once the parent form has a window; before that, HandleNeeded
    // sets it from the controls' cursors.
    if (parent_ && parent_->HandleAllocated()) present::SetCursorVisible(cursor != crNone);
}

bool TControl::ReadProperty(std::string_view name, const TValue& value, TReader& reader) {
    static constexpr TPropertyReader<TControl> kProperties[] = {
        {"Align", [](TControl& c, const TValue& v,
                     TReader&) { c.Align = TReader::EnumValue(v, kAlignNames); }},
        // A cursor this platform has no name for is the default one.
        {"Cursor",
         [](TControl& c, const TValue& v, TReader&) {
             // A number is cast to TCursor as it stands; a value that is neither an identifier nor
             // an integer throws from IntValue.
             if (v.kind != TValue::Kind::Ident) {
                 c.cursor_ = static_cast<TCursor>(TReader::IntValue(v));
             } else {
                 const TCursor* named = FindIdent(kCursorNames, v.text);
                 c.cursor_ = named ? *named : crDefault;
             }
         }},
        // Design-time placement; the display fills the client area.
        {"Left", IgnoreProperty},
        {"Top", IgnoreProperty},
        {"Width", IgnoreProperty},
        {"Height", IgnoreProperty},
        {"TabStop", IgnoreProperty},
        {"TabOrder", IgnoreProperty},
    };
    // The control's table is tried first, then TComponent's, so Name still reaches the base
    // reader; the result is false only when neither knows the name.
    return ReadTableProperty(kProperties, *this, name, value, reader) ||
           TComponent::ReadProperty(name, value, reader);
}

// --------------------------------------------------------------------- form

TCustomForm::TCustomForm(TComponent* AOwner) : TComponent(AOwner) {}

TCustomForm::~TCustomForm() {
    // A form deleted without an owner's BeforeDestruction call still fires OnDestroy and closes
    // its window here, before its members are destroyed.
    if (!destroying_) TCustomForm::BeforeDestruction();
}

void TCustomForm::BeforeDestruction() {
    // This guard makes a second call do nothing, since both an owner's DestroyComponents and the
    // destructor can reach here.
    if (destroying_) return;
    destroying_ = true;
    visible_ = false;
    // The destruction event comes first, while every component still exists.
    if (OnDestroy) {
        try {
            OnDestroy(this);
        } catch (const std::exception& e) {
            // An exception from the handler is shown and swallowed, so destruction goes on.
            Application.HandleException(e);
        }
    }
    DestroyHandle();
}

std::vector<TControl*> TCustomForm::Controls() const {
    std::vector<TControl*> controls;
    // Only controls owned by the form whose parent is this form count, in ownership order.
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* control = dynamic_cast<TControl*>(Components(i));
            control && control->Parent() == this)
            controls.push_back(control);
    return controls;
}

void TCustomForm::Loaded() {
    // After reading, each owned control that has no parent is placed on the form.
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* control = dynamic_cast<TControl*>(Components(i)); control && !control->Parent())
            control->SetParent(this);
}

void TCustomForm::HandleNeeded() {
    // There is only one window: later calls do nothing until DestroyHandle clears windowCreated_.
    if (windowCreated_) return;
    present::WindowSettings settings;
    settings.title = Caption;
    settings.clientWidth = ClientWidth;
    settings.clientHeight = ClientHeight;
    settings.border = ToBackendBorder(borderStyle_);
    // Three positions centre the window; the others, including poOwnerFormCenter, leave placement
    // to the backend.
    settings.centered =
        Position == poScreenCenter || Position == poDesktopCenter || Position == poMainFormCenter;
    // A failed open throws before windowCreated_ is set, so a later call tries again.
    if (!present::OpenWindow(settings)) throw EOutOfResources("Error creating window");
    windowCreated_ = true;
    // An icon is set only when Initialize decoded a square one.
    if (Application.IconSize() > 0)
        present::SetWindowIcon(Application.IconSize(), Application.IconSize(),
                               Application.IconPixels());
    bool cursorVisible = true;
    // A single control with crNone hides the cursor for the whole window.
    for (TControl* control : Controls())
        if (control->Cursor() == crNone) cursorVisible = false;
    present::SetCursorVisible(cursorVisible);
    // A form marked visible before its window existed is shown as soon as the window opens.
    if (visible_) present::ShowWindow();
}

void TCustomForm::DestroyHandle() {
    if (!windowCreated_) return;
    // Controls are told before the window closes, while it still exists.
    for (TControl* control : Controls()) control->WindowDestroying();
    present::CloseWindow();
    windowCreated_ = false;
}

void TCustomForm::SetBorderStyle(TFormBorderStyle style) {
    if (style == borderStyle_) return;
    borderStyle_ = style;
    // A changed style needs a new window; before the window exists, the style is only stored.
    if (windowCreated_) {
        DestroyHandle();
        HandleNeeded();
    }
}

void TCustomForm::Show() {
    visible_ = true;
    HandleNeeded();
    present::ShowWindow();
    // The controls hear WindowShown on the first Show only.
    if (!shownOnce_) {
        shownOnce_ = true;
        for (TControl* control : Controls()) control->WindowShown();
    }
}

void TCustomForm::Close() {
    // No close query or close handler: closing the main form ends the
    // application, any other form is hidden.
    if (Application.MainForm() == this) {
        Application.Terminate();
    } else {
        visible_ = false;
    }
}

void TCustomForm::KeyDown(uint16_t key, TShiftState shift) {
    // A handler may change key, but the change stays within this call.
    if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TCustomForm::InitializeNewForm(std::string_view resourceName) {
    // FindResourceData throws EResNotFound for an unknown name, and the reader throws EReadError
    // for a bad stream; both reach the caller, such as FormConstructed.
    TReader reader(FindResourceData(resourceName));
    reader.ReadRootComponent(this);
    // With OldCreateOrder False the creation event fires once the form and
    // all its components have been read and loaded.
    if (OnCreate) {
        try {
            OnCreate(this);
        } catch (const std::exception& e) {
            // A failing creation handler is shown, and the form still counts as constructed.
            Application.HandleException(e);
        }
    }
}

bool TCustomForm::ReadProperty(std::string_view name, const TValue& value, TReader& reader) {
    using Form = TCustomForm;
    static constexpr TPropertyReader<TCustomForm> kProperties[] = {
        {"Caption",
         [](Form& f, const TValue& v, TReader&) { f.Caption = TReader::StringValue(v); }},
        {"ClientWidth", [](Form& f, const TValue& v,
                           TReader&) { f.ClientWidth = static_cast<int>(TReader::IntValue(v)); }},
        {"ClientHeight", [](Form& f, const TValue& v,
                            TReader&) { f.ClientHeight = static_cast<int>(TReader::IntValue(v)); }},
        // Read before the window exists: nothing to recreate.
        {"BorderStyle",
         [](Form& f, const TValue& v, TReader&) {
             f.borderStyle_ = TReader::EnumValue(v, kBorderStyleNames);
         }},
        {"BorderIcons", [](Form& f, const TValue& v,
                           TReader&) { f.BorderIcons = TReader::SetValue(v, kBorderIconNames); }},
        {"Position", [](Form& f, const TValue& v,
                        TReader&) { f.Position = TReader::EnumValue(v, kPositionNames); }},
        {"OldCreateOrder",
         [](Form& f, const TValue& v, TReader&) { f.OldCreateOrder = TReader::BoolValue(v); }},
        {"KeyPreview",
         [](Form& f, const TValue& v, TReader&) { f.KeyPreview = TReader::BoolValue(v); }},
        {"OnCreate",
         [](Form& f, const TValue& v, TReader& r) { f.OnCreate = r.BindEvent<TNotifyEvent>(v); }},
        {"OnDestroy",
         [](Form& f, const TValue& v, TReader& r) { f.OnDestroy = r.BindEvent<TNotifyEvent>(v); }},
        {"OnKeyDown",
         [](Form& f, const TValue& v, TReader& r) { f.OnKeyDown = r.BindEvent<TKeyEvent>(v); }},
        // Platform defaults that change nothing here.
        {"Left", IgnoreProperty},
        {"Top", IgnoreProperty},
        {"Color", IgnoreProperty},
        {"PixelsPerInch", IgnoreProperty},
        {"TextHeight", IgnoreProperty},
    };
    // The fallback is TComponent::ReadProperty, which reads Name and the design-time placement.
    return ReadTableProperty(kProperties, *this, name, value, reader) ||
           TComponent::ReadProperty(name, value, reader);
}

// -------------------------------------------------------------- application

void TApplication::Initialize() {
    // Before anything opens a file or a connection.
    os::PrepareProcess();
    // Resetting these lets Initialize be called again; the first form constructed later becomes
    // mainForm_.
    terminated_ = false;
    active_ = true;
    mainForm_ = nullptr;
    present::ChooseDriver();
    icon_.clear();
    iconSize_ = 0;
    try {
        TDecodedDIB icon = DecodeBMPFile(FindResourceData("MAINICON"));
        // Only a square icon is used; any other leaves iconSize_ at 0, so no icon is set.
        if (icon.width == icon.height) {
            iconSize_ = icon.width;
            // Three bytes (blue, green, red) become one opaque 0xAARRGGBB pixel: bytes 10 20 30
            // give 0xFF302010.
            for (size_t i = 0; i < icon.bgr.size(); i += 3)
                icon_.push_back(0xFF000000u | (icon.bgr[i + 2] << 16) | (icon.bgr[i + 1] << 8) |
                                icon.bgr[i]);
        }
    } catch (const Exception&) {
        // A program without an icon still runs.
    }
}

bool TApplication::FormConstructed(TCustomForm* form, std::string_view resourceName) {
    try {
        form->InitializeNewForm(resourceName);
    } catch (const std::exception& e) {
        // A form that cannot be read is not usable: report it and end. It
        // gets no destruction event: its creation event never ran, and the
        // handler may use components that were never read.
        ShowException(e);
        form->OnDestroy = nullptr;
        // BeforeDestruction still closes any window and marks the form as destroying, so its
        // destructor does not repeat that; delete then unlinks it from its owner.
        form->BeforeDestruction();
        delete form;
        // With terminated_ set, Run neither shows the main form nor loops.
        terminated_ = true;
        return false;
    }
    // The first form read successfully becomes the main form.
    if (!mainForm_) mainForm_ = form;
    return true;
}

void TApplication::Run() {
    // Computed once: with no main form, or after a failed construction, the loop's first step ends
    // it.
    const bool run = mainForm_ && !terminated_;
    if (run) {
        try {
            mainForm_->Show();
        } catch (const std::exception& e) {
            HandleException(e);
        }
    }
    // The system runs the loop: a browser page gets control back between
    // animation frames, so the shut-down is the loop's last step, not the
    // code after it.
    os::RunLoop(
        [this, run] {
            if (!run || terminated_) return os::LoopStep::Done;
            // One message per step; Busy asks the loop to call again at once.
            if (ProcessMessage()) return os::LoopStep::Busy;
            // Idle handlers run only when no message is waiting, and Idle may then wait for the
            // next one.
            Idle();
            return terminated_ ? os::LoopStep::Done : os::LoopStep::Idle;
        },
        [this] {
            // Shut-down: destroy the forms (their destruction events come first).
            DestroyComponents();
            // Cleared after the forms are freed, so no key or close event can be routed to a freed
            // form.
            mainForm_ = nullptr;
            present::Shutdown();
        });
}

void TApplication::ProcessMessages() {
    // Drains every pending message without running idle handlers.
    while (ProcessMessage()) {
    }
}

bool TApplication::ProcessMessage() {
    present::Event event;
    // False only when no event is waiting; any event, handled or not, counts as processed.
    if (!present::PollEvent(event)) return false;
    try {
        switch (event.kind) {
            case present::EventKind::KeyDown:
                // Key presses go only to the main form.
                if (mainForm_) {
                    TShiftState shift = 0;
                    if (event.mods & present::ModShift) shift |= ssShift;
                    if (event.mods & present::ModCtrl) shift |= ssCtrl;
                    if (event.mods & present::ModAlt) shift |= ssAlt;
                    mainForm_->KeyDown(event.key, shift);
                }
                break;
            case present::EventKind::CloseRequest:
                if (mainForm_) mainForm_->Close();
                break;
            case present::EventKind::Quit:
                Terminate();
                break;
            case present::EventKind::FocusGained:
                SetActive(true);
                break;
            case present::EventKind::FocusLost:
                SetActive(false);
                break;
            case present::EventKind::Exposed:
                break;
        }
    } catch (const std::exception& e) {
        HandleException(e);
    }
    return true;
}

void TApplication::Idle() {
    // kIdleOnMessage means no handler asked to run again; the smallest value any handler returns
    // sets the wait.
    uint32_t next = kIdleOnMessage;
    // Copy: a handler may add or remove handlers. The copy's room is kept
    // from pass to pass, so a pass allocates nothing.
    idlePass_.assign(idle_.begin(), idle_.end());
    for (auto& [key, handler] : idlePass_) {
        try {
            next = std::min(next, handler());
        } catch (const std::exception& e) {
            HandleException(e);
            // A failing handler forces next to 0, so no wait follows and the handlers run again on
            // the next step.
            next = 0;
        }
        // A handler that terminates the application stops the pass at once, skipping the remaining
        // handlers and the wait.
        if (terminated_) return;
    }
    // Sleep rather than poll until a handler is due: a message still ends
    // the wait at once.
    if (next > 0) present::WaitEvent(next == kIdleOnMessage ? present::kForever : next);
}

void TApplication::SetActive(bool active) {
    // Only a change of state fires anything, and only activation has handlers.
    if (active == active_) return;
    active_ = active;
    if (active) {
        // The list is copied for the same reason as in Idle: a handler may add or remove handlers.
        auto handlers = activate_;
        for (auto& [key, handler] : handlers) handler();
    }
}

void TApplication::AddIdleHandler(void* key, TIdleHandler handler) {
    // Keys need not be unique, and removal by key drops every entry that has it.
    idle_.emplace_back(key, std::move(handler));
}
void TApplication::RemoveIdleHandler(void* key) {
    std::erase_if(idle_, [key](const auto& h) { return h.first == key; });
}
void TApplication::AddActivateHandler(void* key, std::function<void()> handler) {
    activate_.emplace_back(key, std::move(handler));
}
void TApplication::RemoveActivateHandler(void* key) {
    std::erase_if(activate_, [key](const auto& h) { return h.first == key; });
}

std::string TApplication::ErrorBoxText(std::string message) {
    // A full stop goes after a message whose last character sorts after '.'.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
    // For example, "Disk full" becomes "Disk full.", while "Error (5)" is left as it is because
    // ')' sorts before '.'.
    return message;
}

void TApplication::ShowException(const std::exception& e) {
    present::ShowMessageBox(Title, ErrorBoxText(e.what()));
}

void TApplication::HandleException(const std::exception& e) {
    // EAbort is silent: it ends an action without a message box.
    if (dynamic_cast<const EAbort*>(&e)) return;
    ShowException(e);
}
