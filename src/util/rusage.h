// CPU time, memory use and local time of the process, for statistics, the memory limit and
// trace headers. Nothing here throws; memory figures are 0 where /proc is not available,
// which callers read as "not supported". get_mem_used_bytes reads one /proc file per call,
// so pollers should rate-limit it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace tarn {

// User plus system time of the process so far, in seconds.
double get_cpu_time_sec();
// Resident set size in bytes.
std::uint64_t get_mem_used_bytes();
// Program pages minus shared and text pages, in bytes.
std::uint64_t get_mem_allocated_bytes();
// Gives the free pages of the heap back to the system, where the C library can, so that the
// resident size drops after a large structure was freed.
void release_free_memory();
// Total memory of the machine in bytes ("MemTotal" of /proc/meminfo).
std::uint64_t get_total_system_memory_bytes();
// Broken-down local time of *t; all zero when the conversion fails.
std::tm get_local_time(const std::time_t* t);

namespace detail {
// Field n (from 0) of a statm text of len bytes; fewer than n spaces reads field 0.
std::uint64_t statm_field(const char* text, std::size_t len, int n);
// The kB figure of a meminfo text starting with "MemTotal:", 0 when it does not match.
std::uint64_t meminfo_total_kb(const char* text);
}  // namespace detail

}  // namespace tarn
