// What a soak run watches about its own process's memory: the bytes the
// allocator has handed out and not yet had back, and the resident set. Both
// are read without allocating, so that sampling does not disturb what it
// measures.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SOAK_ASAN 1
#endif

#ifdef SOAK_ASAN
// The sanitizer runtime's own count; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace soak {

// True when AddressSanitizer holds freed blocks in quarantine: the resident
// set then grows with every free until the quarantine is full, whatever the
// program does, so only the allocator's count says anything.
constexpr bool kSanitized =
#ifdef SOAK_ASAN
    true;
#else
    false;
#endif

// Bytes in use by the program: glibc's count, or the sanitizer's.
inline uint64_t InUseBytes() {
#ifdef SOAK_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return uint64_t(m.uordblks) + uint64_t(m.hblkhd);
#endif
}

// The resident set in bytes, from /proc/self/statm; 0 when it cannot be read.
inline uint64_t ResidentBytes() {
    static const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = '\0';
    char* at = text;
    std::strtoull(at, &at, 10);  // total size; the resident pages come second
    const unsigned long long pages = std::strtoull(at, nullptr, 10);
    return uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
}

// The highest and the last value of a series sampled after a warm-up, beside
// the value at the end of the warm-up.
struct Growth {
    uint64_t base = 0, peak = 0, last = 0;
    bool started = false;
    void Sample(uint64_t v) {
        if (!started) {
            base = peak = v;
            started = true;
        }
        if (v > peak) peak = v;
        last = v;
    }
    uint64_t Grown() const { return peak > base ? peak - base : 0; }
};

}  // namespace soak
