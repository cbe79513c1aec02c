#include <gtest/gtest.h>

#include "acquisition/global_data.h"
#include "config/clock.h"
#include "displays/smen_shedule.h"
#include "shell/update_cycle.h"

namespace {
TDateTime at(int h, int m, int s) { return EncodeDateTime(2024, 3, 5, h, m, s); }
}  // namespace

TEST(UpdateCycle, ReloadScheduleFollowsTheHour)
{
    const struct {
        TDateTime now, next;
    } cases[] = {
        {at(10, 57, 10), at(11, 1, 0)},  // from minute 55 on: minute 1 of the next hour
        {at(11, 1, 0), at(11, 2, 0)},    // early in the hour: once a minute
        {at(11, 3, 30), at(11, 4, 30)},
        {at(11, 4, 30), at(11, 10, 30)},  // past minute 5: six minutes on
        {at(11, 5, 30), at(11, 11, 30)},
        {at(10, 59, 30), at(11, 1, 0)},  // next lands in minute 0: moved to minute 1
        {at(23, 58, 0), EncodeDateTime(2024, 3, 6, 0, 1, 0)},
        {at(11, 54, 0), at(12, 0, 0)},   // second 3300 is not past minute 55 yet
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTimeToText(NextSyncTime(c.now)).toStdString(), DateTimeToText(c.next).toStdString())
            << DateTimeToText(c.now).toStdString();
}

TEST(UpdateCycle, TickRefreshesInOrderAndReloadsOnSchedule)
{
    TVirtualClock vc(at(11, 1, 0));
    TScopedClock scope(&vc);
    SmenShedule.Clear();
    TUpdateCycle cycle;
    std::vector<QString> calls;
    bool running = false;
    cycle.acquisitionRunning = [&] { return running; };
    cycle.updateDisplays = {[&] { calls.push_back("scheme"); }, [&] { calls.push_back("frame0"); },
                            [&] { calls.push_back("frame1"); }};
    cycle.reload = [&] { calls.push_back("reload"); };
    cycle.Start(vc.Now());

    // No acquisition: the displays are not refreshed, the schedule still runs.
    cycle.UpdateTimerTimer();
    EXPECT_TRUE(calls.empty());
    vc.Set(at(11, 2, 1));
    cycle.UpdateTimerTimer();
    EXPECT_EQ(calls, std::vector<QString>{"reload"});
    EXPECT_EQ(DateTimeToText(cycle.NextSync()), DateTimeToText(at(11, 3, 1)));

    calls.clear();
    running = true;
    Globals().Reset();
    cycle.UpdateTimerTimer();
    EXPECT_EQ(calls, (std::vector<QString>{"scheme", "frame0", "frame1"}));
}

TEST(UpdateCycle, ReentrantTickIsSkipped)
{
    TVirtualClock vc(at(11, 1, 0));
    TScopedClock scope(&vc);
    TUpdateCycle cycle;
    int inner = 0;
    cycle.acquisitionRunning = [] { return true; };
    cycle.updateDisplays = {[&] {
        // A nested event loop (a modal box) lets the next tick arrive.
        ++inner;
        EXPECT_TRUE(cycle.Updating());
        cycle.UpdateTimerTimer();
    }};
    Globals().Reset();
    cycle.UpdateTimerTimer();
    EXPECT_EQ(inner, 1);
    EXPECT_FALSE(cycle.Updating());
}

TEST(UpdateCycle, ClockChangesOncePerMinute)
{
    // Started in minute 0: the clock shows at the first tick all the same.
    TVirtualClock vc(at(9, 0, 5));
    TScopedClock scope(&vc);
    TUpdateCycle cycle;
    QStringList shown;
    int animated = 0;
    cycle.showClock = [&](const QString& t) { shown << t; };
    cycle.animate = [&] { ++animated; };
    cycle.AniTimerTimer();
    vc.Set(at(9, 0, 59));
    cycle.AniTimerTimer();
    vc.Set(at(10, 0, 0));  // the same minute of another hour (the machine slept)
    cycle.AniTimerTimer();
    vc.Set(at(10, 0, 30));
    cycle.AniTimerTimer();
    vc.Set(at(10, 1, 0));
    cycle.AniTimerTimer();
    EXPECT_EQ(shown, (QStringList{"09:00 ", "10:00 ", "10:01 "}));
    EXPECT_EQ(animated, 5);
}
