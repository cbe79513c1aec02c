#pragma once
// The totals of a real terminal as the hour and production accounting sees
// them. A terminal's counter wraps at its own limit and may jump when the
// terminal is reset or replaced; the accounting counts only what the belt
// carried. So the record handed on carries an accounted counter (and total
// mass): the terminal's value plus an offset that stays 0 until the first
// wrap or jump, then absorbs it. The accounted counter wraps at
// 1,000,000,000 like every counter of the system.
//
// Not synchronised: owned by the polling thread of the terminal's channel.
#include <cstdint>

class TTotalsTracker {
public:
    enum class TJump : uint8_t { None, Wrap, Backward, Forward };

    // wrap: the terminal's counter limit (0: 2^32). maxCountsPerMs and
    // maxTonnesPerMs: the most the belt can carry (0: not known, then only a
    // backward step is checked and a wrap is taken when it is the shorter way).
    void Configure(uint32_t wrap, double maxCountsPerMs, double maxTonnesPerMs);

    // One valid sample at nowMs; slackMs is added to the time elapsed since
    // the previous one (a poll cycle). Gives the accounted counter and summ
    // and tells what was found.
    struct TResult {
        uint32_t counter = 0;
        float summ = 0;
        TJump counterJump = TJump::None;
        TJump summJump = TJump::None;
        uint32_t rawBefore = 0;  // the terminal's counter before a jump
    };
    TResult Account(uint32_t counter, float summ, int64_t nowMs, int64_t slackMs);

    bool Started() const { return started_; }

private:
    uint32_t wrap_ = 1000000000u;
    double maxCountsPerMs_ = 0;
    double maxTonnesPerMs_ = 0;
    bool started_ = false;
    uint32_t lastRaw_ = 0;
    float lastSumm_ = 0;
    int64_t lastMs_ = 0;
    uint64_t counterOffset_ = 0;  // modulo 1,000,000,000
    double summOffset_ = 0;
};
