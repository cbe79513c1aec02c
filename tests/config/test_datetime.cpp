/*
 * Checks the day-count date-time: whole days from 1899-12-30 with the time of day as the fraction,
 * its decoding to parts, the round trip through QDateTime, the between and increment helpers, and
 * a virtual clock put in place of the real one.
 */
#include <gtest/gtest.h>

#include "config/clock.h"
#include "config/datetime.h"

TEST(DateTime, EpochAndKnownDays)
{
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
    // 1900-01-01 lies two days past the zero day, and noon adds half a day, as 36526.5 shows.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 1, 1), 36526.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 1, 1, 12), 36526.5);
    const TDateParts p = DecodeDateTime(EncodeDateTime(2015, 4, 16, 8, 5, 9, 42));
    EXPECT_EQ(p.year, 2015);
    EXPECT_EQ(p.month, 4);
    EXPECT_EQ(p.day, 16);
    EXPECT_EQ(p.hour, 8);
    EXPECT_EQ(p.minute, 5);
    EXPECT_EQ(p.second, 9);
    EXPECT_EQ(p.msec, 42);
}

TEST(DateTime, QtRoundTripAndUnitsBetween)
{
    const QDateTime q(QDate(2024, 2, 29), QTime(23, 59, 59, 999));
    // A leap day's last millisecond must come back unchanged.
    EXPECT_EQ(ToQDateTime(FromQDateTime(q)), q);
    const double a = EncodeDateTime(2024, 3, 1, 0, 0, 0);
    const double b = EncodeDateTime(2024, 3, 1, 0, 0, 30);
    EXPECT_EQ(SecondsBetween(a, b), 30);
    EXPECT_EQ(SecondsBetween(b, a), 30);
    // 29.9999 s of floating error must not lose a second.
    EXPECT_EQ(SecondsBetween(a, a + 30.0 / 86400.0), 30);
    EXPECT_EQ(MinutesBetween(a, IncHourDT(a, 2)), 120);
    // Twenty-five hours back from 1 March 00:00 crosses midnight and still measures 25; one hour
    // back reads as 23 o'clock.
    EXPECT_EQ(HoursBetween(IncHourDT(a, -25), a), 25);
    EXPECT_EQ(HourOfDay(IncHourDT(a, -1)), 23);
    EXPECT_EQ(MinuteOfHour(IncMinuteDT(a, 61)), 1);
    EXPECT_DOUBLE_EQ(StartOfHour(EncodeDateTime(2024, 3, 1, 7, 42, 3)), EncodeDateTime(2024, 3, 1, 7));
    EXPECT_EQ(DateTimeToText(b), QStringLiteral("2024-03-01 00:00:30"));
}

TEST(Clock, VirtualClockAdvancesExactly)
{
    TVirtualClock vc(EncodeDateTime(2024, 1, 1, 10));
    TScopedClock scope(&vc);
    // Thirty-six hundred one-second steps must sum to exactly one hour, with no drift from adding
    // fractions of a day.
    for (int i = 0; i < 3600; ++i)
        vc.AdvanceMSecs(1000);
    EXPECT_DOUBLE_EQ(Clock().Now(), EncodeDateTime(2024, 1, 1, 11));
}
