/*
 * Tests SmenShedule, the shared shift schedule. Register turns an operator element, a duty element
 * and a date into beginTime, endTime, beginHour, hourCount and currentHour, reading the present
 * from the virtual clock that SheduleTest installs. UpdateCurrentHour recomputes progress from
 * that clock. HourIndexOf maps a time to an hour index, and IsValidHour and IsRunning tell whether
 * an index, or the present, lies within the shift. Each test starts and ends with Clear, so no
 * registration carries over through the shared object.
 */
#include <gtest/gtest.h>

#include "config/clock.h"
#include "config/xml_doc.h"
#include "displays/smen_shedule.h"

namespace {
TDateTime at(int y, int mo, int d, int h, int mi = 0, int s = 0)
{
    return EncodeDateTime(y, mo, d, h, mi, s);
}

QDomElement element(const char* xml)
{
    static std::vector<QDomDocument> keep;
    keep.push_back(LoadXmlText(xml).doc);
    return keep.back().documentElement();
}

// clock.Set decides the present that Register and UpdateCurrentHour read.
struct SheduleTest : ::testing::Test {
    void SetUp() override { SmenShedule.Clear(); }
    void TearDown() override { SmenShedule.Clear(); }
    TVirtualClock clock;
    TScopedClock scoped{&clock};
};
}  // namespace

TEST_F(SheduleTest, RegisterFromDutyAttributes)
{
    // Begin hours count from the midnight of date, whose time of day is dropped. "current" counts
    // from the clock instead: at 10:35 the hour in progress is 10:00, 4 hours before it is 06:00,
    // and 4 + 8 = 12 hours give 18:00 with hour index 4. hourCount stays within 1..12. currentHour
    // is -1 before the shift and hourCount once it has ended.
    struct Case {
        const char* what;
        const char* duty;  // null: no duty element (the default window)
        TDateTime now, date;
        TDateTime begin, end;
        int beginHour, hourCount, currentHour;
    } const cases[] = {
        {"day shift", R"(<duty begin="8" hours="12">День</duty>)", at(2024, 3, 5, 10, 35), at(2024, 3, 5, 0),
         at(2024, 3, 5, 8), at(2024, 3, 5, 20), 8, 12, 2},
        {"night shift across midnight", R"(<duty begin="20" hours="12">Ночь</duty>)", at(2024, 3, 6, 2, 10),
         at(2024, 3, 5, 0), at(2024, 3, 5, 20), at(2024, 3, 6, 8), 20, 12, 6},
        {"begin 25 is begin 1", R"(<duty begin="25" hours="8"/>)", at(2024, 3, 5, 3), at(2024, 3, 5, 0),
         at(2024, 3, 5, 1), at(2024, 3, 5, 9), 1, 8, 2},
        {"begin -2 is 22:00 the day before", R"(<duty begin="-2" hours="8"/>)", at(2024, 3, 5, 3),
         at(2024, 3, 5, 0), at(2024, 3, 4, 22), at(2024, 3, 5, 6), 22, 8, 5},
        {"begin -26 truncates to -2", R"(<duty begin="-26" hours="1"/>)", at(2024, 3, 4, 22, 30),
         at(2024, 3, 5, 0), at(2024, 3, 4, 22), at(2024, 3, 4, 23), 22, 1, 0},
        {"no begin: midnight of the date", R"(<duty hours="3"/>)", at(2024, 3, 5, 12), at(2024, 3, 5, 17, 45),
         at(2024, 3, 5, 0), at(2024, 3, 5, 3), 0, 3, 3},
        {"begin is no integer: midnight", R"(<duty begin="8h" hours="3"/>)", at(2024, 3, 5, 1),
         at(2024, 3, 5, 0), at(2024, 3, 5, 0), at(2024, 3, 5, 3), 0, 3, 1},
        {"Current is not current", R"(<duty begin="Current" before="4" after="8" hours="2"/>)",
         at(2024, 3, 5, 1), at(2024, 3, 5, 0), at(2024, 3, 5, 0), at(2024, 3, 5, 2), 0, 2, 1},
        {"hours 0 gives 1", R"(<duty begin="8" hours="0"/>)", at(2024, 3, 5, 8, 30), at(2024, 3, 5, 0),
         at(2024, 3, 5, 8), at(2024, 3, 5, 9), 8, 1, 0},
        {"hours text gives 1", R"(<duty begin="8" hours="twelve"/>)", at(2024, 3, 5, 8, 30), at(2024, 3, 5, 0),
         at(2024, 3, 5, 8), at(2024, 3, 5, 9), 8, 1, 0},
        {"hours empty gives 1", R"(<duty begin="8" hours=""/>)", at(2024, 3, 5, 8, 30), at(2024, 3, 5, 0),
         at(2024, 3, 5, 8), at(2024, 3, 5, 9), 8, 1, 0},
        {"hours 20 gives 12", R"(<duty begin="8" hours="20"/>)", at(2024, 3, 5, 8, 30), at(2024, 3, 5, 0),
         at(2024, 3, 5, 8), at(2024, 3, 5, 20), 8, 12, 0},
        {"current at 10:35", R"(<duty begin="current" before="4" after="8"/>)", at(2024, 3, 5, 10, 35),
         at(2020, 1, 1, 0), at(2024, 3, 5, 6), at(2024, 3, 5, 18), 6, 12, 4},
        {"current at 00:20 reaches into the day before", R"(<duty begin="current" before="4" after="2"/>)",
         at(2024, 3, 5, 0, 20), at(2024, 3, 5, 0), at(2024, 3, 4, 20), at(2024, 3, 5, 2), 20, 6, 4},
        {"current 10 + 10 clamps to 12", R"(<duty begin="current" before="10" after="10"/>)",
         at(2024, 3, 5, 12, 5), at(2024, 3, 5, 0), at(2024, 3, 5, 2), at(2024, 3, 5, 14), 2, 12, 10},
        {"current without numbers: 1 hour from the present", R"(<duty begin="current" before="x"/>)",
         at(2024, 3, 5, 12, 5), at(2024, 3, 5, 0), at(2024, 3, 5, 12), at(2024, 3, 5, 13), 12, 1, 0},
        {"now exactly at begin", R"(<duty begin="8" hours="12"/>)", at(2024, 3, 5, 8), at(2024, 3, 5, 0),
         at(2024, 3, 5, 8), at(2024, 3, 5, 20), 8, 12, 0},
        {"now exactly at end", R"(<duty begin="8" hours="12"/>)", at(2024, 3, 5, 20), at(2024, 3, 5, 0),
         at(2024, 3, 5, 8), at(2024, 3, 5, 20), 8, 12, 12},
        {"a shift in the future", R"(<duty begin="8" hours="12"/>)", at(2024, 3, 5, 7, 59, 59), at(2024, 3, 5, 0),
         at(2024, 3, 5, 8), at(2024, 3, 5, 20), 8, 12, -1},
        {"a shift in the past", R"(<duty begin="8" hours="12"/>)", at(2024, 3, 9, 10), at(2024, 3, 5, 0),
         at(2024, 3, 5, 8), at(2024, 3, 5, 20), 8, 12, 12},
        {"no duty: default window at 00:20", nullptr, at(2024, 3, 5, 0, 20), at(2024, 3, 5, 0), at(2024, 3, 4, 16),
         at(2024, 3, 5, 1), 16, 9, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clear before every case, so each registration starts from an empty schedule.
        SmenShedule.Clear();
        clock.Set(c.now);
        SmenShedule.Register(element("<operator>Иванов</operator>"), c.duty ? element(c.duty) : QDomElement(),
                             c.date);
        EXPECT_EQ(DateTimeToText(SmenShedule.beginTime), DateTimeToText(c.begin));
        EXPECT_EQ(DateTimeToText(SmenShedule.endTime), DateTimeToText(c.end));
        EXPECT_EQ(SmenShedule.beginHour, c.beginHour);
        EXPECT_EQ(SmenShedule.hourCount, c.hourCount);
        EXPECT_EQ(SmenShedule.currentHour, c.currentHour);
        // The shift runs exactly while 0 <= currentHour < hourCount.
        EXPECT_EQ(SmenShedule.IsRunning(), c.currentHour >= 0 && c.currentHour < c.hourCount);
        EXPECT_EQ(SmenShedule.operatorName, QStringLiteral("Иванов"));
        // Without a duty element the registration date is not checked; the next test shows that it
        // keeps its earlier value.
        if (c.duty) {
            EXPECT_EQ(DateTimeToText(SmenShedule.registerDate), DateTimeToText(c.date));
        }
    }
}

TEST_F(SheduleTest, NamesAndDateFollowTheRegistration)
{
    clock.Set(at(2024, 3, 5, 9));
    // With no operator element, the operator name is empty.
    SmenShedule.Register(QDomElement(), element(R"(<duty begin="8" hours="12">День</duty>)"), at(2024, 3, 5, 0));
    EXPECT_TRUE(SmenShedule.operatorName.isEmpty());
    EXPECT_EQ(SmenShedule.dutyName, QStringLiteral("День"));

    // Without a duty the default window is set; the duty and the date stay.
    SmenShedule.Register(element("<operator>Петров</operator>"), QDomElement(), at(2024, 4, 1, 0));
    // At 09:00 the default window holds 9 hours, with hour index 8 in progress.
    EXPECT_EQ(SmenShedule.operatorName, QStringLiteral("Петров"));
    EXPECT_EQ(SmenShedule.dutyName, QStringLiteral("День"));
    EXPECT_EQ(DateTimeToText(SmenShedule.registerDate), DateTimeToText(at(2024, 3, 5, 0)));
    EXPECT_EQ(SmenShedule.hourCount, 9);
    EXPECT_EQ(SmenShedule.currentHour, 8);

    // A duty element without text gives an empty name.
    SmenShedule.Register(QDomElement(), element(R"(<duty begin="8" hours="12"/>)"), at(2024, 3, 5, 0));
    EXPECT_TRUE(SmenShedule.dutyName.isEmpty());
}

TEST_F(SheduleTest, HourIndexAndProgress)
{
    // One second before a 20:00 begin, the shift has not started.
    clock.Set(at(2024, 3, 5, 19, 59, 59));
    SmenShedule.Register(QDomElement(), element(R"(<duty begin="20" hours="12"/>)"), at(2024, 3, 5, 0));
    const TDateTime begin = SmenShedule.beginTime;
    EXPECT_EQ(SmenShedule.currentHour, -1);

    // The index counts whole hours from beginTime. It is -1 before the begin and never exceeds
    // hourCount; only 0..hourCount-1 are valid.
    struct Case { TDateTime t; int index; bool valid; } const cases[] = {
        {at(2024, 3, 5, 19, 59, 59), -1, false},
        {begin, 0, true},
        {at(2024, 3, 5, 20, 59, 59), 0, true},
        {at(2024, 3, 6, 0, 30), 4, true},    // clock hour 0 is hour index 4
        {at(2024, 3, 6, 7, 59, 59), 11, true},
        {at(2024, 3, 6, 8), 12, false},      // the end is exclusive
        {IncHourDT(begin, 30), 12, false},   // never beyond hourCount
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DateTimeToText(c.t).toStdString());
        const int i = SmenShedule.HourIndexOf(c.t);
        EXPECT_EQ(i, c.index);
        EXPECT_EQ(SmenShedule.IsValidHour(i), c.valid);
    }
    // The clock hour of index i is (beginHour + i) mod 24, which wraps past midnight, so index 4
    // is hour 0.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ((SmenShedule.beginHour + i) % 24, (20 + i) % 24);

    // Progress follows the clock at every update.
    clock.Set(at(2024, 3, 6, 1, 0));
    // 01:00 on the next day is 5 hours after 20:00.
    SmenShedule.UpdateCurrentHour();
    EXPECT_EQ(SmenShedule.currentHour, 5);
    EXPECT_TRUE(SmenShedule.IsRunning());
    clock.Set(at(2024, 3, 6, 8, 0));
    // At the end the index equals hourCount and the shift no longer runs.
    SmenShedule.UpdateCurrentHour();
    EXPECT_EQ(SmenShedule.currentHour, 12);
    EXPECT_FALSE(SmenShedule.IsRunning());
}

TEST_F(SheduleTest, NothingIsValidBeforeAnyRegistration)
{
    clock.Set(at(2024, 3, 5, 9));
    // Without a registration, an update still leaves hourCount at 0 and beginTime at 0, so no
    // index is valid, not even the one for the present.
    SmenShedule.UpdateCurrentHour();
    EXPECT_EQ(SmenShedule.hourCount, 0);
    EXPECT_EQ(SmenShedule.beginTime, 0.0);
    EXPECT_FALSE(SmenShedule.IsRunning());
    for (int i = -1; i <= 12; ++i)
        EXPECT_FALSE(SmenShedule.IsValidHour(i)) << i;
    EXPECT_FALSE(SmenShedule.IsValidHour(SmenShedule.HourIndexOf(Clock().Now())));
}
