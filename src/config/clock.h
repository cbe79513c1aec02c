#pragma once
// The one source of time for the logic: local wall-clock time by default, a
// virtual clock in tests and the simulator. Thread-safe: polling threads and
// the main thread read it concurrently.
#include <atomic>
#include <cstdint>

#include "config/datetime.h"

class IClock {
public:
    virtual ~IClock() = default;
    virtual TDateTime Now() const = 0;
};

class TSystemClock final : public IClock {
public:
    TDateTime Now() const override;
};

// Holds the time in whole milliseconds so that repeated advances stay exact.
class TVirtualClock final : public IClock {
public:
    explicit TVirtualClock(TDateTime start = 0.0) : ms_(DateTimeToMSecs(start)) {}
    TDateTime Now() const override { return MSecsToDateTime(ms_.load()); }
    void Set(TDateTime dt) { ms_.store(DateTimeToMSecs(dt)); }
    void SetMSecs(int64_t ms) { ms_.store(ms); }
    int64_t MSecs() const { return ms_.load(); }
    void AdvanceMSecs(int64_t ms) { ms_.fetch_add(ms); }

private:
    std::atomic<int64_t> ms_;
};

// The process clock. SetClock(nullptr) restores the wall clock. The clock
// given must outlive its use; switch clocks only while no thread reads it.
IClock& Clock();
void SetClock(IClock* clock);

// Restores the previous clock when it goes out of scope (tests).
class TScopedClock {
public:
    explicit TScopedClock(IClock* clock);
    ~TScopedClock();
    TScopedClock(const TScopedClock&) = delete;
    TScopedClock& operator=(const TScopedClock&) = delete;

private:
    IClock* previous_;
};
