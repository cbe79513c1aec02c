/*
 * Keeps per-device hour statistics and production periods in two small rings shared with the
 * reading thread. TConvDevice::Update, on the polling thread, commits the polled record and passes
 * it to the hour ring and then, with the clock step the hour ring measured, to the optional
 * production ring; readers copy records out under the same mutex. Closed records are counted in
 * closedCount and acknowledged through ackedCount, and each ring's current slot holds the record
 * in progress, so at most three completed records stay readable.
 */
#include "acquisition/statcontainer.h"

#include <algorithm>
#include <cstring>

#include "config/clock.h"
#include "config/conv_utils.h"

namespace {
bool IsValid(const TConvData* r) { return r && (r->status & kStatusValid); }

// The counts are unsigned and may wrap; their difference still gives the unread number. Example:
// closed 7 and acked 2 give 5 unread, of which 3 are pending and 2 overwritten.
int PendingOf(uint32_t closed, uint32_t acked, int ringSize)
{
    return static_cast<int>(std::min<uint32_t>(closed - acked, uint32_t(ringSize - 1)));
}

uint32_t OverwrittenOf(uint32_t closed, uint32_t acked, int ringSize)
{
    const uint32_t unread = closed - acked;
    return unread > uint32_t(ringSize - 1) ? unread - uint32_t(ringSize - 1) : 0;
}
}  // namespace

// ---- TStatContainer ----

TStatContainer::TStatContainer()
{
    prevTime = nowTime = Clock().Now();
}

void TStatContainer::Update(const TConvData* r, int64_t stepLimitMs)
{
    nowTime = Clock().Now();
    const int64_t delta = DateTimeToMSecs(nowTime) - DateTimeToMSecs(prevTime);
    // No step before the first sample, since prevTime is then only the construction time.
    const bool step = sampled && (delta < 0 || (stepLimitMs > 0 && delta > stepLimitMs));
    lastStepMs = step ? delta : 0;
    bool change = HourOfDay(nowTime) != HourOfDay(prevTime);
    // After a step the same hour of day may be another day's hour.
    if (step && !change)
        change = DateOf(nowTime) != DateOf(prevTime);
    if (change) {
        lastIndex = index;
        // The closed hour is stamped with its last sample's time, not the time of the change.
        records[index].dt = prevTime;
        hourDone = 1;
        ++closedCount;
        index = (index + 1) % kSize;
        std::memset(&records[index], 0, sizeof(TConvHourStat));
        begins[index] = nowTime;
        newHour = 1;
    }
    if (!sampled) {
        begins[index] = nowTime;
        sampled = 1;
    }
    TConvHourStat& cur = records[index];
    cur.dt = nowTime;
    if (IsValid(r)) {
        // Stopped time is the gap since the previous sample in ms, added with unsigned wrap, and
        // skipped across a clock step so a jump is not counted as standstill.
        if (r->speed < 0.001 && !step) {
            const auto ms = static_cast<uint32_t>(MilliSecondsBetween(prevTime, nowTime));
            cur.stopped = static_cast<int32_t>(static_cast<uint32_t>(cur.stopped) + ms);
        }
        if (r->status & kStatusSpeedError)
            ++cur.speederr;
        // newHour stays set until a valid sample comes, so the hour's totals run from its first
        // valid sample: hoursumm is summ minus that base and fiscsumm the CounterDelta of the
        // fiscal counter from its base.
        if (newHour) {
            baseSumm = r->summ;
            baseCounter = r->fcounter;
            cur.hoursumm = 0;
            cur.fiscsumm = 0;
            newHour = 0;
        } else {
            cur.hoursumm = r->summ - baseSumm;
            cur.fiscsumm = static_cast<int32_t>(CounterDelta(baseCounter, r->fcounter));
        }
        cur.fcounter = r->fcounter;
    } else {
        // A null or invalid record counts as a link error and leaves the totals as they were.
        ++cur.linkerr;
    }
    prevTime = nowTime;
}

int TStatContainer::Pending() const { return PendingOf(closedCount, ackedCount, kSize); }

// ---- TProdContainer ----

TProdContainer::TProdContainer(int p) : period(p)
{
    prevTime = nowTime = Clock().Now();
}

void TProdContainer::Update(const TConvData* r, int64_t stepMs)
{
    nowTime = Clock().Now();
    if (stepMs != 0) {
        // The entry in progress and the previous sample move with the clock.
        const auto shift = [stepMs](TDateTime& dt) {
            // A zero date means unset and stays zero.
            if (dt != 0)
                dt = MSecsToDateTime(DateTimeToMSecs(dt) + stepMs);
        };
        shift(entries[index].dtBegin);
        shift(entries[index].dtEnd);
        shift(prevTime);
    }
    const bool valid = IsValid(r);
    if (valid) {
        TProdEntry& e = entries[index];
        // The first valid sample of an entry fixes its start; every valid one moves its end.
        if (e.dtBegin == 0) {
            e.dtBegin = nowTime;
            e.counterBegin = r->fcounter;
        }
        e.dtEnd = nowTime;
        e.counterEnd = r->fcounter;
    }
    const int minute = MinuteOfHour(nowTime);
    // Closes once on entering a matching minute: with period 10, going from minute 9 to 10 closes,
    // further samples in minute 10 do not. The comparison uses prevTime after the shift above.
    if (period > 0 && minute != MinuteOfHour(prevTime) && minute % period == 0) {
        lastIndex = index;
        const TProdEntry& done = entries[lastIndex];
        // prodDone is raised only for an entry that saw a valid sample.
        prodDone = (done.dtBegin != 0 && done.dtEnd != 0) ? 1 : 0;
        ++closedCount;
        index = (index + 1) % kSize;
        entries[index] = TProdEntry{};
        // The boundary sample ends the closed entry and starts the new one, so no counter
        // increment falls between periods.
        if (valid) {
            entries[index].dtBegin = nowTime;
            entries[index].counterBegin = r->fcounter;
        }
    }
    prevTime = nowTime;
}

std::optional<TProdEntry> TProdContainer::Completed() const
{
    if (period <= 0 || entries[lastIndex].dtBegin == 0)
        return std::nullopt;
    return entries[lastIndex];
}

std::optional<TProdEntry> TProdContainer::InProgress() const
{
    const TProdEntry& e = entries[index];
    if (period <= 0 || e.dtBegin == 0 || e.dtEnd == 0)
        return std::nullopt;
    return e;
}

int TProdContainer::Pending() const { return PendingOf(closedCount, ackedCount, kSize); }

// ---- TConvDevice ----

TConvDevice::TConvDevice(int addr) : address(addr) {}

int64_t TConvDevice::Update(int64_t expectedGapMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    data.Commit();
    const TConvData& r = data.Current();
    // Ten gaps, but never under a minute: a slow answer or a busy machine is
    // no step of the clock.
    stats.Update(&r, expectedGapMs > 0 ? std::max<int64_t>(10 * expectedGapMs, kMinClockStepMs) : 0);
    // With 1500 ms expected the limit passed above is max(15000, 60000) = 60000 ms. The step is
    // the measured gap less the expected one: a gap of 3,601,500 ms gives 3,600,000, a gap of
    // -5000 ms gives -6500.
    const int64_t step = stats.lastStepMs != 0 ? stats.lastStepMs - std::max<int64_t>(expectedGapMs, 0) : 0;
    if (prod)
        prod->Update(&r, step);
    return step;
}

std::optional<std::pair<TConvHourStat, TDateTime>> TConvDevice::HourInProgress() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return HourInProgressLocked();
}

std::optional<std::pair<TConvHourStat, TDateTime>> TConvDevice::HourInProgressLocked() const
{
    // Nothing before the first sample.
    if (!stats.sampled || stats.Current().dt == 0)
        return std::nullopt;
    return std::make_pair(stats.Current(), stats.begins[stats.index]);
}

std::optional<TProdEntry> TConvDevice::ProdInProgress() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!prod)
        return std::nullopt;
    return prod->InProgress();
}

TDeviceTake TConvDevice::Take() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // All four parts are read under one lock, so a poll cannot close a record between them.
    TDeviceTake out;
    out.hours = PendingHoursLocked();
    out.prod = PendingProdLocked();
    out.hourInProgress = HourInProgressLocked();
    if (prod)
        out.prodInProgress = prod->InProgress();
    return out;
}

TConvData TConvDevice::CurrentData() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return data.Current();
}

TConvHourStat TConvDevice::CurrentHour() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stats.Current();
}

TConvHourStat TConvDevice::LastHour() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stats.LastCompleted();
}

bool TConvDevice::HourDone() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stats.hourDone != 0;
}

void TConvDevice::ClearHourDone()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stats.hourDone = 0;
    // Marks every closed hour as acknowledged, whether it was read or not.
    stats.ackedCount = stats.closedCount;
}

std::optional<TProdEntry> TConvDevice::LastProd() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!prod)
        return std::nullopt;
    return prod->Completed();
}

bool TConvDevice::ProdDone() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return prod && prod->prodDone != 0;
}

void TConvDevice::ClearProdDone()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (prod) {
        prod->prodDone = 0;
        prod->ackedCount = prod->closedCount;
    }
}

bool TConvDevice::HasProd() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return prod != nullptr;
}

int TConvDevice::ProdPeriod() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return prod ? prod->period : 0;
}

TPendingHours TConvDevice::PendingHours() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return PendingHoursLocked();
}

TPendingHours TConvDevice::PendingHoursLocked() const
{
    TPendingHours out;
    out.seq = stats.closedCount;
    out.overwritten = OverwrittenOf(stats.closedCount, stats.ackedCount, TStatContainer::kSize);
    const int n = stats.Pending();
    // The last completed record is at lastIndex, the older ones before it.
    for (int k = n - 1; k >= 0; --k) {
        // Adding 2 * kSize keeps the index non-negative. Example: lastIndex 1 with 3 pending reads
        // slots 3, 0, 1, oldest first.
        const int at = (stats.lastIndex - k + 2 * TStatContainer::kSize) % TStatContainer::kSize;
        out.begins[static_cast<size_t>(out.count)] = stats.begins[at];
        out.records[static_cast<size_t>(out.count++)] = stats.records[at];
    }
    return out;
}

void TConvDevice::AckHours(uint32_t seq)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only forward, and never past what has been closed.
    if (seq - stats.ackedCount <= stats.closedCount - stats.ackedCount)
        stats.ackedCount = seq;
    if (stats.ackedCount == stats.closedCount)
        stats.hourDone = 0;
}

TPendingProd TConvDevice::PendingProd() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return PendingProdLocked();
}

TPendingProd TConvDevice::PendingProdLocked() const
{
    TPendingProd out;
    if (!prod)
        return out;
    out.seq = prod->closedCount;
    out.overwritten = OverwrittenOf(prod->closedCount, prod->ackedCount, TProdContainer::kSize);
    const int n = prod->Pending();
    for (int k = n - 1; k >= 0; --k) {
        const TProdEntry& e = prod->entries[(prod->lastIndex - k + 2 * TProdContainer::kSize) % TProdContainer::kSize];
        // Entries without a valid sample are skipped, so count can be below Pending().
        if (e.dtBegin != 0 && e.dtEnd != 0)
            out.entries[out.count++] = e;
    }
    return out;
}

void TConvDevice::AckProd(uint32_t seq)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!prod)
        return;
    // The same forward-only window as in AckHours.
    if (seq - prod->ackedCount <= prod->closedCount - prod->ackedCount)
        prod->ackedCount = seq;
    if (prod->ackedCount == prod->closedCount)
        prod->prodDone = 0;
}

void TConvDevice::SetProd(std::unique_ptr<TProdContainer> container)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The new container counts closed and acknowledged entries from zero.
    prod = std::move(container);
}
