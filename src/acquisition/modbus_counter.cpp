/*
 * Turns a terminal's raw counter and total mass into accounted values that run on without steps.
 * Account compares each sample with the previous raw one. A counter step back is taken as a wrap
 * or a backward jump, and a step ahead faster than the belt allows is taken as a forward jump; the
 * offset then moves so the accounted counter carries on from where it was. The mass total is
 * handled the same way. The first sample only sets the starting point.
 */
#include "acquisition/modbus_counter.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr uint64_t kSystemWrap = 1000000000u;
// Steps back of fewer counts are jitter; the counter delta takes them as none.
constexpr uint32_t kJitterCounts = 10;
constexpr double kSummTolerance = 1e-3;  // tonnes, plus a millionth of the total
}  // namespace

void TTotalsTracker::Configure(uint32_t wrap, double maxCountsPerMs, double maxTonnesPerMs)
{
    wrap_ = wrap;
    maxCountsPerMs_ = std::max(maxCountsPerMs, 0.0);
    maxTonnesPerMs_ = std::max(maxTonnesPerMs, 0.0);
}

TTotalsTracker::TResult TTotalsTracker::Account(uint32_t counter, float summ, int64_t nowMs, int64_t slackMs)
{
    TResult result;
    const uint32_t raw = counter;
    const float rawSumm = summ;
    if (started_) {
        // Time since the previous sample plus the slack, with a clock that steps back counting as
        // 0. For example, 1000 ms plus 200 ms of slack at 5 counts/ms gives a count limit of 6010.
        const double elapsed = static_cast<double>(std::max<int64_t>(nowMs - lastMs_, 0) + std::max<int64_t>(slackMs, 0));
        const uint64_t wrap = wrap_ == 0 ? (uint64_t(1) << 32) : wrap_;
        const double countLimit = maxCountsPerMs_ * elapsed + kJitterCounts;
        if (raw >= lastRaw_) {
            const uint64_t d = raw - lastRaw_;
            if (maxCountsPerMs_ > 0 && static_cast<double>(d) > countLimit) {
                result.counterJump = TJump::Forward;
                // Subtracts the jump modulo 1,000,000,000 so the accounted counter stays put. For
                // example, last raw 100 and raw 5100 lower the offset by 5000, and the accounted
                // value is unchanged.
                counterOffset_ = (counterOffset_ + kSystemWrap - d % kSystemWrap) % kSystemWrap;
            }
        } else if (lastRaw_ - raw >= kJitterCounts) {
            const uint64_t back = lastRaw_ - raw;
            const bool canWrap = lastRaw_ < wrap;
            // Distance forward across the limit. For example, wrap 10000, last raw 9990 and raw 5
            // give 15; the offset then grows by 10000, so the accounted counter reads 10005 plus
            // the old offset.
            const uint64_t wrapped = canWrap ? wrap - lastRaw_ + raw : 0;
            const bool isWrap = canWrap && (maxCountsPerMs_ > 0 ? static_cast<double>(wrapped) <= countLimit
                                                                : wrapped < wrap / 2);
            if (isWrap) {
                result.counterJump = TJump::Wrap;
                counterOffset_ = (counterOffset_ + wrap) % kSystemWrap;
            } else {
                result.counterJump = TJump::Backward;
                counterOffset_ = (counterOffset_ + back) % kSystemWrap;
            }
        }
        const double ds = static_cast<double>(rawSumm) - static_cast<double>(lastSumm_);
        const double tolerance = kSummTolerance + 1e-6 * std::fabs(static_cast<double>(lastSumm_));
        if (ds < -tolerance) {
            result.summJump = TJump::Backward;
            // A drop adds back what was lost, so the accounted total holds its previous value. For
            // example, last 500 t and raw 0 raise the offset by 500.
            summOffset_ -= ds;
        } else if (maxTonnesPerMs_ > 0 && ds > maxTonnesPerMs_ * elapsed + tolerance) {
            result.summJump = TJump::Forward;
            summOffset_ -= ds;
        }
        if (result.counterJump == TJump::Backward || result.counterJump == TJump::Forward)
            result.rawBefore = lastRaw_;
    }
    // The raw values, not the accounted ones, are kept as the basis for the next comparison.
    started_ = true;
    lastRaw_ = raw;
    lastSumm_ = rawSumm;
    lastMs_ = nowMs;
    result.counter = static_cast<uint32_t>((raw + counterOffset_) % kSystemWrap);
    result.summ = summOffset_ != 0 ? static_cast<float>(static_cast<double>(rawSumm) + summOffset_) : rawSumm;
    return result;
}
