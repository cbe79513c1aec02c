/*
 * Runs the two display ticks. The update tick first refreshes the current shift hour; while
 * acquisition runs it also copies snapshots, files the hour statistics and calls each display
 * updater in order. It reloads once the clock passes the next sync time, and it always ends by
 * showing the store state. The animation tick steps the animation and redraws the clock only when
 * the minute of the day has changed.
 */
#include "shell/update_cycle.h"

#include "acquisition/data_client.h"
#include "config/clock.h"
#include "displays/shift_hours.h"
#include "displays/smen_shedule.h"

TDateTime NextSyncTime(TDateTime now)
{
    TDateTime next = IncMinuteDT(now, 1);
    const TDateParts p = DecodeDateTime(next);
    // s is the number of seconds into the hour of the candidate time: 10:58:30 gives 10:59:30,
    // then s=3570, which is over 3300, so 90 s are added to reach 11:01:00.
    const int s = p.minute * 60 + p.second;
    if (s < 60)
        next = IncSecondDT(next, 60 - s);
    else if (s > 3300)
        next = IncSecondDT(next, 3660 - s);
    else if (s > 300)
        next = IncSecondDT(next, 300);
    return next;
}

void TUpdateCycle::UpdateTimerTimer()
{
    // A tick arriving while one runs (a modal box opened from inside it) is
    // skipped. The reload only asks the database thread; it never waits.
    if (updating_)
        return;
    updating_ = true;
    SmenShedule.UpdateCurrentHour();
    if (acquisitionRunning && acquisitionRunning()) {
        CopySnapshots();
        FileShiftHourStats();
        for (const auto& update : updateDisplays)
            if (update)
                update();
    }
    const TDateTime now = Clock().Now();
    if (now > nextSyncTime_) {
        if (reload)
            reload();
        nextSyncTime_ = NextSyncTime(now);
    }
    if (showStoreState)
        showStoreState();
    updating_ = false;
}

void TUpdateCycle::AniTimerTimer()
{
    if (animate)
        animate();
    const TDateTime now = Clock().Now();
    const TDateParts p = DecodeDateTime(now);
    const int m = p.hour * 60 + p.minute;
    if (m == clockMinute_)
        return;
    if (showClock)
        showClock(QString::asprintf("%.2d:%.2d ", p.hour, p.minute));
    clockMinute_ = m;
}
