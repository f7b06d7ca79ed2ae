// Heap allocation counters for the benchmarks: replaces the global operator new and hands GMP
// counting allocators. Include it in exactly one source file of a benchmark executable (it
// defines the replacement functions) and call count_gmp_allocations() before measuring.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench_alloc {
inline std::uint64_t g_new = 0;  // through operator new
inline std::uint64_t g_gmp = 0;  // through GMP

inline void* gmp_alloc(std::size_t n) {
    ++g_gmp;
    if (void* p = std::malloc(n)) return p;
    std::abort();
}
inline void* gmp_realloc(void* p, std::size_t, std::size_t n) {
    ++g_gmp;
    if (void* q = std::realloc(p, n)) return q;
    std::abort();
}
inline void gmp_free(void* p, std::size_t) { std::free(p); }

inline void count_gmp_allocations() { mp_set_memory_functions(gmp_alloc, gmp_realloc, gmp_free); }
}  // namespace bench_alloc

void* operator new(std::size_t n) {
    ++bench_alloc::g_new;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
