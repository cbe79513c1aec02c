#pragma once
// Per-device hour statistics, production periods and the device that owns
// them with its data ring.
//
// Sharing: the polling thread of the channel calls TConvDevice::Update; the
// main thread reads and clears through the channel accessors. Both sides take
// the device's mutex, which guards the hour ring, the production ring, the
// hourDone/prodDone flags and the current data record while it is copied.
// The mutex is a leaf: nothing else is locked, waited for or called out to
// while it is held.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "acquisition/datacontainer.h"
#include "acquisition/records.h"
#include "config/datetime.h"

// The ring of 4 hour records of a device. Not synchronised by itself.
class TStatContainer {
public:
    static constexpr int kSize = 4;

    TStatContainer();  // prevTime = nowTime = now, newHour set

    // One sample (r may be null: no answer). Closes the hour at a change of
    // the hour of day.
    //
    // A step of the wall clock between two samples (the difference negative,
    // or longer than stepLimitMs when that is above 0) adds nothing to the
    // stopped time, and closes the hour when the sample falls into another
    // hour of another day (or the same hour of another day). lastStepMs tells
    // the size of the step the sample found (0: none).
    void Update(const TConvData* r, int64_t stepLimitMs = 0);
    const TConvHourStat& Current() const { return records[index]; }
    const TConvHourStat& LastCompleted() const { return records[lastIndex]; }

    TConvHourStat records[kSize]{};
    int index = 0;      // hour in progress
    int lastIndex = 0;  // last completed hour
    TDateTime prevTime = 0;
    TDateTime nowTime = 0;
    float baseSumm = 0;
    uint32_t baseCounter = 0;
    uint8_t newHour = 1;
    uint8_t hourDone = 0;
    // Time of the first sample of each record (the start of its span).
    TDateTime begins[kSize]{};
    int64_t lastStepMs = 0;
    uint8_t sampled = 0;  // a step is a difference between two samples

    // Hours closed since creation, and how many of them are not yet
    // acknowledged by the store (at most kSize - 1 are still in the ring).
    uint32_t closedCount = 0;
    uint32_t ackedCount = 0;
    int Pending() const;
};

// The ring of 4 production entries over a period of whole minutes.
class TProdContainer {
public:
    static constexpr int kSize = 4;

    explicit TProdContainer(int period);

    // One sample (r may be null). Closes the entry at a minute of the hour
    // divisible by period.
    //
    // At a step of the wall clock (as for the hours; stepMs its size beyond
    // the expected gap) the entry in progress moves with the clock: its start
    // shifts by the step, so its span stays the time it really covers, and
    // the step itself closes no entry.
    void Update(const TConvData* r, int64_t stepMs = 0);
    // The entry in progress, or nothing while it saw no valid sample.
    std::optional<TProdEntry> InProgress() const;
    // The last closed entry, or nothing when period <= 0 or it saw no valid sample.
    std::optional<TProdEntry> Completed() const;

    TProdEntry entries[kSize]{};
    int index = 0;
    int lastIndex = 0;
    int period = 0;
    TDateTime prevTime = 0;
    TDateTime nowTime = 0;
    uint8_t prodDone = 0;

    uint32_t closedCount = 0;  // entries closed since creation
    uint32_t ackedCount = 0;
    int Pending() const;
};

// Completed records not yet acknowledged, oldest first. seq identifies the
// state copied; pass it back to acknowledge exactly what was read.
struct TPendingHours {
    int count = 0;
    std::array<TConvHourStat, TStatContainer::kSize - 1> records{};
    std::array<TDateTime, TStatContainer::kSize - 1> begins{};
    uint32_t seq = 0;
    uint32_t overwritten = 0;  // closed and never read: the ring went round
};
// Only closed entries that saw a valid sample (both dates set) are listed.
struct TPendingProd {
    int count = 0;
    std::array<TProdEntry, TProdContainer::kSize - 1> entries{};
    uint32_t seq = 0;
    uint32_t overwritten = 0;  // closed and never read: the ring went round
};

// What the store takes from a device at one tick, read under one lock: the
// completed records not yet acknowledged and the records in progress, so
// that a poll closing a record can neither put it in both nor in neither.
struct TDeviceTake {
    TPendingHours hours;
    TPendingProd prod;
    std::optional<std::pair<TConvHourStat, TDateTime>> hourInProgress;
    std::optional<TProdEntry> prodInProgress;
};

class TConvDevice {
public:
    static constexpr int64_t kMinClockStepMs = 60000;

    explicit TConvDevice(int address);

    // After the protocol filled data.BeginWrite(): commit, hour statistics,
    // production. Polling thread. expectedGapMs: the time between two polls
    // of this device; ten of them (at least a minute) without a poll count as a
    // step of the wall clock (0: only a clock going back does). Returns the step found, in ms
    // beyond the expected gap (0: none).
    int64_t Update(int64_t expectedGapMs = 0);
    // The records in progress, for an orderly stop: the hour (with the start
    // of its span) and the production period. Nothing for an hour without
    // a sample or a period without a valid one.
    std::optional<std::pair<TConvHourStat, TDateTime>> HourInProgress() const;
    std::optional<TProdEntry> ProdInProgress() const;

    // Copies and flag operations for the main thread (take the mutex).
    TConvData CurrentData() const;
    TConvHourStat CurrentHour() const;
    TConvHourStat LastHour() const;
    bool HourDone() const;
    void ClearHourDone();  // also acknowledges every pending hour
    std::optional<TProdEntry> LastProd() const;
    bool ProdDone() const;
    void ClearProdDone();  // also acknowledges every pending entry
    bool HasProd() const;
    int ProdPeriod() const;  // 0 without a container
    TPendingHours PendingHours() const;
    // Acknowledges the hours up to seq; hourDone clears when none is left.
    void AckHours(uint32_t seq);
    TPendingProd PendingProd() const;
    void AckProd(uint32_t seq);
    // The pending records and those in progress at one instant.
    TDeviceTake Take() const;
    // Gives the device a new production container, replacing any old one.
    void SetProd(std::unique_ptr<TProdContainer> container);

    int address = 0;
    TDataContainer data;
    TStatContainer stats;
    std::unique_ptr<TProdContainer> prod;

private:
    // With the mutex held.
    TPendingHours PendingHoursLocked() const;
    TPendingProd PendingProdLocked() const;
    std::optional<std::pair<TConvHourStat, TDateTime>> HourInProgressLocked() const;

    mutable std::mutex mutex_;
};
