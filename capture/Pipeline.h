// Encoding beside rendering: ticks handed over here are encoded and written
// on a thread of their own while the intro renders the next ones. A few
// ticks wait at most (memory stays flat over any length); the intro waits
// when the encoder falls behind.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "Encoder.h"

namespace capture {

class Pipeline {
  public:
    explicit Pipeline(std::unique_ptr<Encoder> encoder);
    ~Pipeline();
    // Copies the tick and returns; throws the encoder's error, if it had one.
    void Push(std::span<const uint16_t> picture, std::span<const int16_t> samples);
    // Encodes what is waiting and completes the file; throws EncodeError.
    void Finish();

  private:
    struct Tick {
        std::vector<uint16_t> picture;
        std::vector<int16_t> samples;
    };
    void Work();
    void Stop();

    std::unique_ptr<Encoder> encoder_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Tick> waiting_;
    std::vector<Tick> spare_;  // emptied ticks, their room kept
    bool closing_ = false;
    bool done_ = false;
    std::exception_ptr error_;
    std::thread worker_;
};

}  // namespace capture
