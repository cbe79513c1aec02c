/*
 * Converts between day-number doubles, exact millisecond counts and Qt dates; every conversion
 * passes through a rounded millisecond count, and calendar dates go through Julian day numbers
 * offset by the epoch constant.
 */
#include "config/datetime.h"

#include <cmath>
#include <cstdlib>

namespace {
// QDate(1899, 12, 30).toJulianDay(), as a constant: namespace-scope date
// constants of other files are built with it during static initialisation.
constexpr qint64 kEpochJulian = 2415019;

// Rounds the quotient toward negative infinity, so floorDiv(-1, kMSecsPerDay) is -1 with a rest of
// 86399999, the last millisecond of the day before the epoch.
int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}
}  // namespace

int64_t DateTimeToMSecs(TDateTime dt)
{
    // llround rounds half away from zero, so a value a hair below a whole millisecond still lands
    // on it.
    return static_cast<int64_t>(std::llround(dt * double(kMSecsPerDay)));
}

TDateTime MSecsToDateTime(int64_t ms)
{
    const int64_t days = floorDiv(ms, kMSecsPerDay);
    const int64_t rest = ms - days * kMSecsPerDay;
    // rest is always in [0, kMSecsPerDay), so a value before the epoch has a negative day and a
    // non-negative fraction.
    return double(days) + double(rest) / double(kMSecsPerDay);
}

TDateParts DecodeDateTime(TDateTime dt)
{
    const int64_t ms = DateTimeToMSecs(dt);
    const int64_t days = floorDiv(ms, kMSecsPerDay);
    int64_t rest = ms - days * kMSecsPerDay;
    const QDate d = QDate::fromJulianDay(kEpochJulian + days);
    TDateParts p;
    p.year = d.year();
    p.month = d.month();
    p.day = d.day();
    // rest is below one day, so hour stays 0..23.
    p.hour = int(rest / 3600000);
    rest %= 3600000;
    p.minute = int(rest / 60000);
    rest %= 60000;
    p.second = int(rest / 1000);
    p.msec = int(rest % 1000);
    return p;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    const QDate d(year, month, day);
    // The day count is taken relative to the epoch's Julian day, so 30 December 1899 gives 0.
    const int64_t days = d.toJulianDay() - kEpochJulian;
    const int64_t ms = days * kMSecsPerDay + int64_t(hour) * 3600000 + int64_t(minute) * 60000
                     + int64_t(second) * 1000 + msec;
    return MSecsToDateTime(ms);
}

TDateTime FromQDateTime(const QDateTime& qdt)
{
    const QDate d = qdt.date();
    const QTime t = qdt.time();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

TDateTime FromQDate(const QDate& d) { return EncodeDateTime(d.year(), d.month(), d.day()); }

QDateTime ToQDateTime(TDateTime dt)
{
    const TDateParts p = DecodeDateTime(dt);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec));
}

// Steps are added to the exact millisecond count, so repeated minute steps do not drift.
TDateTime IncMinuteDT(TDateTime dt, int64_t n) { return MSecsToDateTime(DateTimeToMSecs(dt) + n * 60000); }
TDateTime IncSecondDT(TDateTime dt, int64_t n) { return MSecsToDateTime(DateTimeToMSecs(dt) + n * 1000); }

int64_t MilliSecondsBetween(TDateTime a, TDateTime b)
{
    // The absolute value makes the order of a and b irrelevant; the unit functions below truncate,
    // so 59999 ms is 0 minutes.
    return std::llabs(DateTimeToMSecs(a) - DateTimeToMSecs(b));
}
int64_t SecondsBetween(TDateTime a, TDateTime b) { return MilliSecondsBetween(a, b) / 1000; }
int64_t MinutesBetween(TDateTime a, TDateTime b) { return MilliSecondsBetween(a, b) / 60000; }
int64_t HoursBetween(TDateTime a, TDateTime b) { return MilliSecondsBetween(a, b) / 3600000; }

int HourOfDay(TDateTime dt) { return DecodeDateTime(dt).hour; }
int MinuteOfHour(TDateTime dt) { return DecodeDateTime(dt).minute; }

TDateTime DateOf(TDateTime dt)
{
    const int64_t ms = DateTimeToMSecs(dt);
    // Flooring keeps a value before the epoch on its own calendar day rather than moving to the
    // next.
    return MSecsToDateTime(floorDiv(ms, kMSecsPerDay) * kMSecsPerDay);
}

TDateTime StartOfHour(TDateTime dt)
{
    const int64_t ms = DateTimeToMSecs(dt);
    return MSecsToDateTime(floorDiv(ms, 3600000) * 3600000);
}

QString DateTimeToText(TDateTime dt)
{
    const TDateParts p = DecodeDateTime(dt);
    return QString::asprintf("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", p.year, p.month, p.day, p.hour,
                             p.minute, p.second);
}
