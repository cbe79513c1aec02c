#pragma once
// A shift of the shift-table tests: the schedule set to hourCount hours from
// a begin hour of 13 December 2026, the clock at a chosen moment, and rows
// built from a shift description text.
#include <QDomDocument>
#include <memory>
#include <vector>

#include "config/clock.h"
#include "displays/displays_test_util.h"
#include "displays/smen_shedule.h"
#include "displays/usmenframe_rows.h"

#include <ostream>

// Readable texts in the failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace smen_test {

inline TDateTime Day(int hour, int minute = 0, int dayOffset = 0)
{
    return EncodeDateTime(2026, 12, 13 + dayOffset, hour, minute);
}

// Sets the schedule directly (as a registration would) and the hour in progress.
inline void SetShift(int beginHour, int hours, int dayOffset = 0)
{
    SmenShedule.beginTime = Day(beginHour, 0, dayOffset);
    SmenShedule.endTime = IncHourDT(SmenShedule.beginTime, hours);
    SmenShedule.registerDate = Day(0, 0, dayOffset);
    SmenShedule.beginHour = beginHour;
    SmenShedule.hourCount = hours;
    SmenShedule.UpdateCurrentHour();
}

inline std::vector<std::unique_ptr<TConvRowBase>> Rows(const QString& smenaXml)
{
    QDomDocument doc;
    doc.setContent(smenaXml);
    std::vector<std::unique_ptr<TConvRowBase>> rows;
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (auto row = CreateShiftRow(TRowCanvas{}, e))
            rows.push_back(std::move(row));
    return rows;
}

inline TConvHourStat& Stat(int hour, int channel, int terminal)
{
    return Globals().ShiftHourStats[hour][channel][terminal];
}

}  // namespace smen_test
