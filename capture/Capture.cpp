#include "Capture.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BASSMOD_Render.h"
#include "Headless.h"
#include "MainUnit.h"
#include "Quelmarn_Functions.h"
#include "SysUtils.h"

int KorvaneMain();

namespace capture {

namespace {

// The library's ramp (256 frames, about 6 ms): a stop fades over it.
constexpr int kFadeFrames = 256;
constexpr uint16_t kEscape = 27;

// Polls without a tick after which the intro is taken to have stopped (a
// failure it reported, and a form left without a running timer).
constexpr int kIdlePollLimit = 1000;

// The headless driver, whose message boxes end the capture: a video of an
// intro that could not start is not what the user asked for. The box's text
// is the user's message, said once, by the capture.
class CaptureDriver : public backend::Headless {
  public:
    std::function<void(const std::string&)> onBox;
    void ShowMessageBox(std::string_view caption, std::string_view text) override {
        (void)caption;
        if (onBox) onBox(std::string(text));
    }
};

class Run {
  public:
    explicit Run(const RunRequest& request) : request_(request) {
        total_ = request.ticks;
        black_.assign(size_t(kWidth) * kHeight, 0);
        sound_.reserve(size_t(FramesBefore(1) + 1) * kChannels);
    }

    RunResult Go() {
        auto driver = std::make_unique<CaptureDriver>();
        driver->onBox = [this](const std::string& text) {
            Fail("the intro stopped: " + text);
            End();
        };
        headless_ = driver.get();
        present::Install(std::move(driver));
        // The capture's clock: every poll that finds nothing to do is the
        // next 16 ms, so the intro's timer runs exactly once per tick.
        headless_->onEmptyQueue = [this](backend::Headless& h) {
            Hook();
            h.clock += kTickMs;
            if (++idlePolls_ == kIdlePollLimit) {
                Fail("the intro stopped: its timer no longer runs");
                End();
            } else if (idlePolls_ == 2 * kIdlePollLimit) {
                // Escape found no form to close.
                h.Post({present::EventKind::Quit});
            }
        };
        KorvaneMain();
        present::Uninstall();
        headless_ = nullptr;
        // A capture that ended before the music started leaves the intro's
        // two files behind as a desktop run would; the capture's user wants
        // no trace.
        if (!MusicPlaying && !folder_.empty()) {
            RemoveFile(folder_ + DllFileName);
            RemoveFile(folder_ + ModuleFileName);
        }
        if (fault_) {
            try {
                std::rethrow_exception(fault_);
            } catch (const std::exception& e) {
                result_.error = e.what();
            } catch (...) {
                result_.error = "unknown failure";
            }
        }
        return result_;
    }

  private:
    void Hook() {
        if (hooked_ || !frmMain || !frmMain->dxTimer || !frmMain->dxTimer->OnTimer) return;
        hooked_ = true;
        folder_ = GetTempDir();
        auto timer = frmMain->dxTimer->OnTimer;
        frmMain->dxTimer->OnTimer = [this, timer](TObject* sender, int lag) {
            if (ended_) return;  // Escape is on its way: no tick belongs to the video
            if (FrameCounter + 1 == LeadInTicks) PrepareSound();
            timer(sender, lag);
            Tick(lag);
        };
    }

    // Before the tick that starts the music: the library the intro wrote is
    // loaded through the intro's own binding and told to render on request,
    // so that the intro's BASSMOD_Init on that tick opens no device.
    void PrepareSound() {
        if (!LoadBassModDll(GetTempDir(), DllFileName)) return;
        if (BindBassModRender()) rendering_ = BASSMOD_SetRenderOnRequest(1) != 0;
    }

    void Render(int16_t* out, int frames) {
        if (frames <= 0) return;
        if (!rendering_ || !MusicPlaying || !BASSMOD_Render(out, static_cast<DWORD>(frames)))
            std::fill_n(out, size_t(frames) * kChannels, int16_t{0});
    }

    void Tick(int lag) {
        ++result_.ticks;
        idlePolls_ = 0;
        const int64_t tick = result_.ticks;
        // The first tick's lag counts the time the form took to come up;
        // after it, each tick must be the next 16 ms.
        if (tick > 1 && lag != 1 && !fault_) Fail("the intro's timer skipped a tick");
        if (total_ == 0 && MusicPlaying) {
            // The music has just started, on this tick: its length is the
            // player library's.
            const DWORD passMs = BASSMOD_MusicGetLength(1);
            if (passMs == 0xFFFFFFFFu || passMs == 0) {
                Fail(
                    "the player library cannot tell the music's length: give --seconds or --ticks");
            } else {
                const int64_t musicMs = int64_t(passMs) * request_.loops;
                total_ = tick - 1 + (musicMs + kTickMs - 1) / kTickMs;
            }
        } else if (total_ == 0 && tick >= LeadInTicks) {
            Fail("the music did not start, so its length is unknown: give --seconds or --ticks");
        }
        const bool interrupted = request_.stop && *request_.stop;
        const bool last = fault_ || interrupted || (total_ > 0 && tick >= total_);

        const int frames = static_cast<int>(FramesBefore(tick) - FramesBefore(tick - 1));
        sound_.assign(size_t(frames) * kChannels, 0);
        if (last && rendering_ && MusicPlaying) {
            // End on silence, as the intro's own close does: the library's
            // ramped stop over the last few milliseconds.
            const int body = std::max(0, frames - kFadeFrames);
            Render(sound_.data(), body);
            BASSMOD_MusicStop();
            Render(sound_.data() + size_t(body) * kChannels, frames - body);
        } else {
            Render(sound_.data(), frames);
        }
        const bool whole = headless_->screen.size() == size_t(kWidth) * kHeight &&
                           headless_->screenWidth == kWidth && headless_->screenHeight == kHeight;
        if (!whole && headless_->presents > 0 && !fault_) Fail("the intro's screen is not 320x240");
        if (!fault_) {
            try {
                // Before the first picture the screen is black.
                request_.onTick(whole ? std::span<const uint16_t>(headless_->screen)
                                      : std::span<const uint16_t>(black_),
                                sound_);
            } catch (...) {
                fault_ = std::current_exception();
            }
        }
        if (request_.onProgress) request_.onProgress(tick, total_);
        if (last || fault_) {
            result_.interrupted = interrupted && !fault_ && !(total_ > 0 && tick >= total_);
            End();
        }
    }

    // Ends the run as a user would: Escape, and the intro closes itself.
    void End() {
        if (ended_) return;
        ended_ = true;
        headless_->PostKey(kEscape);
    }

    void Fail(const std::string& why) {
        if (!fault_) fault_ = std::make_exception_ptr(std::runtime_error(why));
    }

    const RunRequest& request_;
    backend::Headless* headless_ = nullptr;
    bool hooked_ = false;
    int idlePolls_ = 0;
    bool ended_ = false;
    bool rendering_ = false;
    int64_t total_ = 0;
    std::string folder_;
    std::vector<uint16_t> black_;
    std::vector<int16_t> sound_;
    std::exception_ptr fault_;
    RunResult result_;
};

}  // namespace

RunResult RunIntro(const RunRequest& request) { return Run(request).Go(); }

}  // namespace capture
