#pragma once
// Counts every heap allocation of the process at malloc (operator new and
// the Qt containers both end there), so that a benchmark can show whether
// its measured loop allocates. Include in exactly one file of a benchmark.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
}

inline std::atomic<long long> allocations{0};

extern "C" void* malloc(size_t n)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

// The allocations per iteration since before, as a counter of the state.
inline void ReportAllocations(benchmark::State& state, long long before)
{
    state.counters["allocs_per_call"] =
        benchmark::Counter(double(allocations.load() - before) / double(state.iterations()));
}
