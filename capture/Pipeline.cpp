/*
 * Moves ticks from the caller's thread to one worker thread that encodes them in order. Push
 * copies each tick into waiting_. Work takes the oldest one and encodes it without the lock, then
 * keeps its emptied vectors in spare_ for reuse. If the encoder throws, the exception is stored in
 * error_, the queue is cleared, and the next Push or Finish rethrows it.
 */
#include "Pipeline.h"

namespace capture {

namespace {
// Ticks that may wait for the encoder: enough to ride over a slow frame.
constexpr size_t kWaitingTicks = 8;
}  // namespace

Pipeline::Pipeline(std::unique_ptr<Encoder> encoder) : encoder_(std::move(encoder)) {
    worker_ = std::thread([this] { Work(); });
}

Pipeline::~Pipeline() { Stop(); }

void Pipeline::Stop() {
    {
        std::lock_guard<std::mutex> lk(lock_);
        closing_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void Pipeline::Push(std::span<const uint16_t> picture, std::span<const int16_t> samples) {
    std::unique_lock<std::mutex> lk(lock_);
    // Blocks while kWaitingTicks ticks are queued, which keeps memory bounded; a stored error also
    // releases the wait so that it can be thrown.
    changed_.wait(lk, [&] { return waiting_.size() < kWaitingTicks || error_; });
    if (error_) std::rethrow_exception(error_);
    Tick tick;
    if (!spare_.empty()) {
        tick = std::move(spare_.back());
        spare_.pop_back();
    }
    tick.picture.assign(picture.begin(), picture.end());
    tick.samples.assign(samples.begin(), samples.end());
    waiting_.push_back(std::move(tick));
    lk.unlock();
    changed_.notify_all();
}

void Pipeline::Work() {
    std::unique_lock<std::mutex> lk(lock_);
    for (;;) {
        changed_.wait(lk, [&] { return !waiting_.empty() || closing_; });
        // The queue can be empty here only once closing_ is set, so Stop lets the worker drain
        // every waiting tick before it returns.
        if (waiting_.empty()) return;
        Tick tick = std::move(waiting_.front());
        waiting_.pop_front();
        lk.unlock();
        changed_.notify_all();
        try {
            if (!error_) encoder_->WriteTick(tick.picture, tick.samples);
        } catch (...) {
            lk.lock();
            error_ = std::current_exception();
            waiting_.clear();
            changed_.notify_all();
            continue;
        }
        lk.lock();
        spare_.push_back(std::move(tick));
    }
}

void Pipeline::Finish() {
    Stop();  // the worker encodes what waits, then ends
    // error_ is read after the join, so the worker's last write to it is visible here.
    if (error_) std::rethrow_exception(error_);
    encoder_->Finish();
}

}  // namespace capture
