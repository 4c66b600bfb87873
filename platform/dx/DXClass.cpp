/*
 * A frame timer driven by the application's idle processing. The constructor registers an idle
 * handler and an activation handler, and the destructor removes both. Idle compares the tick clock
 * with oldTime_. When Interval has passed it fires OnTimer with a lag count; otherwise it returns
 * how long the loop may sleep. While a stored definition loads, SetEnabled only records the value,
 * and Loaded applies it afterwards, so the clock reference is taken then.
 */
#include "DXClass.h"

#include "Present.h"

TDXTimer::TDXTimer(TComponent* AOwner) : TComponent(AOwner) {
    Application.AddIdleHandler(this, [this] { return Idle(); });
    // Coming back to the application restarts the clock: no burst of ticks.
    Application.AddActivateHandler(this, [this] { oldTime_ = present::Ticks(); });
}

TDXTimer::~TDXTimer() {
    Application.RemoveIdleHandler(this);
    Application.RemoveActivateHandler(this);
}

void TDXTimer::SetEnabled(bool enabled) {
    // While loading, the value is only set aside for Loaded to replay, and enabled_ and the clock
    // reference stay as they were.
    if (Loading()) {
        storedEnabled_ = enabled;
        return;
    }
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled_) oldTime_ = present::Ticks();
}

void TDXTimer::Loaded() {
    const bool wanted = storedEnabled_;
    storedEnabled_ = false;
    SetEnabled(wanted);
}

uint32_t TDXTimer::Idle() {
    if (!enabled_) return kIdleOnMessage;
    if (ActiveOnly && !Application.Active()) return kIdleOnMessage;
    const uint32_t now = present::Ticks();
    const uint32_t elapsed = now - oldTime_;  // unsigned: the clock's wrap does no harm
    if (elapsed >= Interval) {
        // Lag counts whole intervals elapsed, at least 1. For example, Interval 16 and elapsed 50
        // give lag 3. Interval 0 fires on every idle pass with lag 1.
        const int lag = Interval > 0 ? static_cast<int>(elapsed / Interval) : 1;
        // The reference jumps to now rather than advancing by Interval, so missed ticks are
        // reported through the lag and never replayed.
        oldTime_ = now;
        if (OnTimer) OnTimer(this, lag < 1 ? 1 : lag);
        return 0;
    }
    // Nothing is due yet: the loop may sleep until the next tick is.
    return Interval - elapsed;
}

bool TDXTimer::ReadProperty(std::string_view name, const TValue& value, TReader& reader) {
    static constexpr TPropertyReader<TDXTimer> kProperties[] = {
        {"Interval", [](TDXTimer& c, const TValue& v,
                        TReader&) { c.Interval = static_cast<unsigned>(TReader::IntValue(v)); }},
        {"Enabled",
         [](TDXTimer& c, const TValue& v, TReader&) { c.SetEnabled(TReader::BoolValue(v)); }},
        {"ActiveOnly",
         [](TDXTimer& c, const TValue& v, TReader&) { c.ActiveOnly = TReader::BoolValue(v); }},
        {"OnTimer", [](TDXTimer& c, const TValue& v,
                       TReader& r) { c.OnTimer = r.BindEvent<TDXTimerEvent>(v); }},
    };
    return ReadTableProperty(kProperties, *this, name, value, reader) ||
           TComponent::ReadProperty(name, value, reader);
}
