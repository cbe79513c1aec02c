#pragma once
// The report interval of the reports window: the end derived from the begin
// and the interval chosen, and the hour fields typed by hand.
#include <QString>
#include <optional>

#include "config/datetime.h"

// The choices in the order the window lists them.
enum class TIntervalChoice { Hour = 0, Shift, Day, Week, Month };

// The integer value of an hour field; 0 when the text is not an integer.
int HourOfText(const QString& text);

// True for an hour of day (0..23).
inline bool IsHourOfDay(int hour) { return hour >= 0 && hour <= 23; }

// The end of the interval that begins on the date of beginDate at beginHour:00:
// one hour, shiftHours hours, 24 hours, 168 hours or one calendar month later
// (the same day of the month, or the last day of a shorter month). No result
// when beginHour is not an hour of day.
std::optional<TDateTime> ReportIntervalEnd(TDateTime beginDate, int beginHour, TIntervalChoice choice,
                                           int shiftHours);
