/*
 * Keeps the process clock in an atomic pointer that falls back to a static wall clock, and reads
 * local time from the system realtime clock.
 */
#include "config/clock.h"

#include <ctime>

namespace {
TSystemClock systemClock;
// Atomic so that readers on polling threads and SetClock never tear the pointer itself.
std::atomic<IClock*> current{&systemClock};
}  // namespace

// Local wall-clock time without allocating: the polling threads read it on
// every step.
TDateTime TSystemClock::Now() const
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    // tm_year counts from 1900 and tm_mon from 0; nanoseconds are truncated to whole milliseconds.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, int(ts.tv_nsec / 1000000));
}

IClock& Clock() { return *current.load(); }

void SetClock(IClock* clock) { current.store(clock ? clock : &systemClock); }

// The previous clock is captured before switching, so nested scopes restore in reverse order.
TScopedClock::TScopedClock(IClock* clock) : previous_(&Clock()) { SetClock(clock); }
TScopedClock::~TScopedClock() { SetClock(previous_); }
