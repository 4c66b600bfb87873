// Replaces the global operator new, in every form, with malloc and a call to
// CountAllocation(), which the program that includes this defines. Include it
// in exactly one file of a program. The nothrow forms are replaced too: a
// library that uses them would otherwise allocate from the sanitizer's
// allocator and free into ours.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

void CountAllocation() noexcept;

namespace count_allocations {
inline void* Allocate(std::size_t size) {
    CountAllocation();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
inline void* AllocateAligned(std::size_t size, std::align_val_t align) {
    CountAllocation();
    const auto a = static_cast<std::size_t>(align);
#ifdef _WIN32
    // Windows' C runtime has no aligned_alloc; its own pair frees with _aligned_free.
    if (void* p = _aligned_malloc(size ? size : 1, a)) return p;
#else
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
#endif
    throw std::bad_alloc();
}
inline void FreeAligned(void* p) noexcept {
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}
}  // namespace count_allocations

void* operator new(std::size_t size) { return count_allocations::Allocate(size); }
void* operator new[](std::size_t size) { return count_allocations::Allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) {
    return count_allocations::AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return count_allocations::AllocateAligned(size, align);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return count_allocations::Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return count_allocations::AllocateAligned(size, align);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept {
    return operator new(size, align, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { count_allocations::FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { count_allocations::FreeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    count_allocations::FreeAligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    count_allocations::FreeAligned(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    count_allocations::FreeAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    count_allocations::FreeAligned(p);
}
