#pragma once
// The day-number date-time: days since 30 December 1899 as a double, the
// fraction being the local time of day. Conversions round to the millisecond.
#include <QDateTime>
#include <cstdint>

using TDateTime = double;

constexpr int64_t kMSecsPerDay = 86400000;

struct TDateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
};

TDateParts DecodeDateTime(TDateTime dt);
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0,
                         int second = 0, int msec = 0);

// Milliseconds since the day-number epoch, rounded; the exact form used for
// differences so that whole seconds never lose one to floating error.
int64_t DateTimeToMSecs(TDateTime dt);
TDateTime MSecsToDateTime(int64_t ms);

TDateTime FromQDateTime(const QDateTime& qdt);  // local time fields are taken as they are
QDateTime ToQDateTime(TDateTime dt);            // a local QDateTime
TDateTime FromQDate(const QDate& d);

// Adds n hours the way the stored records do it: (value * 24 + n) / 24.
inline TDateTime IncHourDT(TDateTime dt, int n) { return (dt * 24.0 + n) / 24.0; }
TDateTime IncMinuteDT(TDateTime dt, int64_t n);
TDateTime IncSecondDT(TDateTime dt, int64_t n);

// Whole units between two values, whatever their order.
int64_t MilliSecondsBetween(TDateTime a, TDateTime b);
int64_t SecondsBetween(TDateTime a, TDateTime b);
int64_t MinutesBetween(TDateTime a, TDateTime b);
int64_t HoursBetween(TDateTime a, TDateTime b);

int HourOfDay(TDateTime dt);
int MinuteOfHour(TDateTime dt);
TDateTime DateOf(TDateTime dt);          // midnight of the day
TDateTime StartOfHour(TDateTime dt);     // the hour with minutes, seconds, ms zero

// "YYYY-MM-DD HH:MM:SS" of a date-time, for logs and command lines.
QString DateTimeToText(TDateTime dt);
