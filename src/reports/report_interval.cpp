/*
 * Computes the end of a report interval. The begin is the date of beginDate with its time dropped
 * plus beginHour hours. The end adds a fixed number of hours for the hour, shift, day and week
 * choices, or one calendar month by way of QDate.
 */
#include "reports/report_interval.h"

#include <QDate>

#include "config/values.h"

int HourOfText(const QString& text)
{
    return StrToIntDef(text, 0);
}

std::optional<TDateTime> ReportIntervalEnd(TDateTime beginDate, int beginHour, TIntervalChoice choice,
                                           int shiftHours)
{
    // Invalid hours are rejected before any date arithmetic.
    if (!IsHourOfDay(beginHour))
        return std::nullopt;
    const TDateTime begin = IncHourDT(DateOf(beginDate), beginHour);
    switch (choice) {
    case TIntervalChoice::Hour:
        return IncHourDT(begin, 1);
    case TIntervalChoice::Shift:
        return IncHourDT(begin, shiftHours);
    case TIntervalChoice::Day:
        return IncHourDT(begin, 24);
    case TIntervalChoice::Week:
        return IncHourDT(begin, 168);
    case TIntervalChoice::Month: {
        // QDate::addMonths keeps the day or takes the last day of a shorter month.
        const TDateParts p = DecodeDateTime(begin);
        // For example, 31 January 2010 moves to 28 February 2010, and beginHour is then set again
        // on the new date.
        const QDate d = QDate(p.year, p.month, p.day).addMonths(1);
        return EncodeDateTime(d.year(), d.month(), d.day(), beginHour);
    }
    }
    // Reached only for a value outside the listed choices.
    return std::nullopt;
}
