#pragma once
// The two ticks that drive what the operator sees change: the update tick
// (snapshots, shift hour table, scheme values, shift frames, the periodic
// reload of the shift statistics) and the animation tick (moving belts and
// the clock). The main window owns the timers and calls the ticks; what the
// ticks refresh is plugged in as callbacks, so the cycle runs without any
// window. Main thread only.
#include <QString>
#include <functional>
#include <vector>

#include "config/datetime.h"

// When the periodic reload runs next, given the moment it ran: one minute
// later, moved to minute 1 of the hour when that falls in the first minute,
// to minute 1 of the next hour from minute 55 on, and six minutes on instead
// of one from minute 5 on.
TDateTime NextSyncTime(TDateTime now);

class TUpdateCycle {
public:
    // Whether the acquisition client exists (skips the live part of the tick).
    std::function<bool()> acquisitionRunning;
    // The live displays, in the order they refresh: the scheme's values first,
    // then every shift frame.
    std::vector<std::function<void()>> updateDisplays;
    // The scheme's animation step.
    std::function<void()> animate;
    // The shift statistics reload.
    std::function<void()> reload;
    // Shows the clock text ("hh:mm ").
    std::function<void(const QString&)> showClock;
    // Shows the state of the statistics store (a copy, never waiting for
    // the database); at the end of every update tick.
    std::function<void()> showStoreState;

    // Called by the start-up continuation: the first periodic reload comes a
    // minute after the window came up.
    void Start(TDateTime now) { nextSyncTime_ = IncMinuteDT(now, 1); }

    void UpdateTimerTimer();
    void AniTimerTimer();

    bool Updating() const { return updating_; }
    TDateTime NextSync() const { return nextSyncTime_; }
    int ClockMinute() const { return clockMinute_; }

private:
    bool updating_ = false;
    // The minute of the day shown, -1 before the first: the first animation
    // tick always sets the clock (also in minute 0), and an hour passed
    // without ticks (a machine that slept) never leaves the old hour shown.
    int clockMinute_ = -1;
    TDateTime nextSyncTime_ = 0;
};
