/*
 * Builds the printed shift table as a list of HTML fragments: a header row of hour captions and
 * the total, then one row per shift row. The hour in progress comes from Clock() through
 * SmenShedule, and it decides which hour cells get text.
 */
#include "displays/smen_report_lines.h"

#include "config/clock.h"
#include "displays/smen_frame_rules.h"
#include "displays/smen_shedule.h"

QStringList ShiftReportLines(const QString& hourFormat, const std::vector<std::unique_ptr<TConvRowBase>>& rows)
{
    const int hours = SmenShedule.hourCount;
    QStringList lines;
    lines << QStringLiteral("<table class=conv_table_smen>") << QStringLiteral("<tr class=conv_table_smen_header><th>");
    for (int i = 0; i < hours; ++i)
        lines << QStringLiteral("<th>") + ShiftHourCaption(hourFormat, SmenShedule.beginHour, i);
    lines << QStringLiteral("<th>Итог");
    // After the shift's end, HourIndexOf gives hourCount, so every hour is shown.
    int last = SmenShedule.HourIndexOf(Clock().Now());
    if (last < 0)
        last = hours;  // a shift registered ahead of its time shows every hour
    for (const auto& row : rows) {
        lines << QStringLiteral("<tr>") << QStringLiteral("<th>") + row->title;
        for (int i = 0; i <= hours; ++i) {
            QString text;
            // Index hours is the total column, which is always filled. For example, with 9 hours
            // and the hour in progress at 3, cells 0..3 and the total get text and cells 4..8 stay
            // blank.
            if (i == hours || i <= last)
                text = row->GetCellText(nullptr, i);
            lines << QStringLiteral("<td>") + (text.isEmpty() ? QStringLiteral("&nbsp;") : text);
        }
    }
    lines << QStringLiteral("</table>");
    return lines;
}
