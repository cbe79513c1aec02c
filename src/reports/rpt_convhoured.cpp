// The hourly tables of conveyors: one row per clock hour present in the data,
// a group of columns per chosen conveyor, optional period subtotals and the
// total of the interval.
#include <QDate>
#include <vector>

#include "config/conv_utils.h"
#include "config/values.h"
#include "config/xml_doc.h"
#include "reports/datamodule_arm.h"
#include "reports/report_format.h"
#include "reports/report_tables.h"
#include "reports/template_processor.h"
#include "storage/datamoduledb.h"

using namespace report_tables;

namespace {
// Opens a header cell with <th> and no closing tag, for one field. LINKERR and SPEEDERR have one
// caption each. STOPPED and every unmatched key pick one of two captions depending on extended.
QString headerCell(const QString& k, bool extended)
{
    if (k == u"LINKERR")
        return QStringLiteral("<th>Ошибки связи");
    if (k == u"SPEEDERR")
        return QStringLiteral("<th>Ошибки скорости");
    if (k == u"STOPPED")
        return extended ? QStringLiteral("<th>Простои") : QStringLiteral("<th>Простои, ч:м:с");
    return extended ? QStringLiteral("<th>Наработка") : QStringLiteral("<th>Суммарная масса, т");
}

// Day of month, ISO week or month of a date-time; 0 for other periods.
int periodKey(int period, TDateTime t)
{
    const TDateParts p = DecodeDateTime(t);
    // Only the number is compared, never the year. Period 2 uses QDate::weekNumber, the ISO 8601
    // week, so a late-December day can get week key 1.
    switch (period) {
    case 1: return p.day;
    case 2: return QDate(p.year, p.month, p.day).weekNumber();
    case 3: return p.month;
    default: return 0;
    }
}

// Formats the values of one column. Column index k is c*nf + j, so k modulo the field count
// recovers field j. It keeps a reference to the field list, so it must not outlive that list.
class TCellText {
public:
    TCellText(const QStringList& fields, const QString& format) : fields_(fields), format_(format) {}
    // An hour or subtotal cell: counts and stopped time only when above 0.
    QString Partial(int column, long long v) const
    {
        const QString& f = fields_[column % fields_.size()];
        // Mass is printed even for zero, unlike the other fields.
        if (f == u"FISCSUMM")
            return mass(v);
        // Values at or below 0 leave the cell empty, so an hour without a record for a conveyor
        // shows blanks there.
        if (v <= 0)
            return QString();
        return f == u"STOPPED" ? StoppedTimeText(v) : QString::number(v);
    }
    // A total cell: every value printed, zeros included.
    QString Total(int column, long long v) const
    {
        const QString& f = fields_[column % fields_.size()];
        if (f == u"FISCSUMM")
            return mass(v);
        return f == u"STOPPED" ? StoppedTimeText(v) : QString::number(v);
    }

private:
    // The stored integer is scaled by 0.001 before formatting, so 12345 is formatted as 12.345.
    QString mass(long long v) const { return FormatMass(format_, double(v) * 0.001); }
    const QStringList& fields_;
    QString format_;
};
}  // namespace

// Builds the HTML of the hourly conveyor table from the report parameters and the hour records of
// arm's interval. On a precondition or database problem it returns one paragraph with a message
// instead of a table.
QString BuildConvHoured(TdmArm& arm, const QStringList& params, bool extended)
{
    QStringList fields;
    int period = 0;
    bool hoursShown = true;
    QString labelFormat = QStringLiteral("dd.mm.yy hhч");
    // Field keywords are taken in both forms. period, nohours and format are read only in the
    // extended form, so the plain form never has subtotals and always shows hour rows.
    for (const QString& p : params) {
        if (IsFieldKeyword(p))
            fields.append(p);
        if (!extended)
            continue;
        const QString name = TagParamName(p);
        if (name == u"period")
            period = StrToIntDef(TagParamValue(p), 0);
        else if (p == u"nohours")
            hoursShown = false;
        else if (name == u"format")
            labelFormat = TagParamValue(p);
    }
    const QString numberFormat = TagNumberFormat(params);
    if (fields.isEmpty())
        return QStringLiteral("<p>Поля не указаны</p>");

    // First header row: a date cell spanning both header rows, then one group per conveyer
    // element, each spanning as many columns as there are fields.
    QString out = QStringLiteral("<table class=conv_table_convh>\n<tr class=conv_table_convh_header><th rowspan=2>Дата/Время");
    std::vector<int> conveyorDevice;  // device address per conveyor, -1 when not usable
    for (const QDomElement& obj : arm.Objects) {
        if (obj.tagName() != u"conveyer")
            continue;
        out += QStringLiteral("<th colspan=%1>").arg(fields.size()) + TitleOrNbsp(obj);
        int ch = 0, term = 0;
        const QDomElement data = FirstChildNamed(obj, QStringLiteral("data"));
        // A conveyor's position among the conveyer elements fixes its column group. -1 marks one
        // whose data element is not usable; its group still appears, and its cells stay 0 unless a
        // record carries USDEV -1.
        conveyorDevice.push_back(DataUsable(data, &ch, &term) ? int(MakeUSDEV(ch, term)) : -1);
    }
    if (conveyorDevice.empty())
        return QStringLiteral("<p>Конвейеры не выбраны</p>");
    out += QStringLiteral("\n<tr class=conv_table_convh_header>");
    for (size_t c = 0; c < conveyorDevice.size(); ++c) {
        for (const QString& f : fields)
            out += headerCell(f, extended);
    }
    out += u'\n';
    const QString devices = arm.GetUsdevList(false);
    if (devices.isEmpty())
        return QStringLiteral("<p>Объекты не указаны</p>");

    // Selects DT, USDEV, then the fields in parameter order, so field j is column 2 + j of a row.
    // The interval is half-open: begin is included, end is excluded. Rows come in DT order, which
    // the hour grouping below relies on.
    QStringList sql{QStringLiteral("select DT,USDEV,")};
    for (int i = 0; i < fields.size(); ++i)
        sql << fields[i] + (i + 1 < fields.size() ? QStringLiteral(",") : QString());
    sql << QStringLiteral("from CONV_HOURSTAT") << QStringLiteral("where (") << QStringLiteral("(")
        << QStringLiteral("(DT >= %1) and").arg(SqlDateTimeLiteral(arm.ReportBegin))
        << QStringLiteral("(DT <  %1)").arg(SqlDateTimeLiteral(arm.ReportEnd)) << QStringLiteral(")")
        << QStringLiteral("and (") << QStringLiteral("USDEV in (%1)").arg(devices) << QStringLiteral(")")
        << QStringLiteral(")") << QStringLiteral("order by DT");

    if (!arm.ConnectDb())
        return QStringLiteral("<p>Ошибка соединения с базой<p>");
    const TDbResult result = arm.Db()->Select(QStringLiteral("dmArm.fib_ds_cons"), SqlText(sql));
    // The failure message embeds the SQL text.
    if (QueryFailed(result))
        return QStringLiteral("<p>Ошибка выполнения запроса ") + SqlText(sql) + QStringLiteral("<p>");
    if (result.rows.empty())
        return QStringLiteral("<p>Данные отсутствуют</p>");

    const int nf = int(fields.size());
    // Columns are ordered conveyor by conveyor. With 3 conveyors and 2 fields there are 6, and the
    // second field of conveyor 1 is index 1*2+1 = 3. hour holds one hour, total the interval, and
    // sub the current period.
    const size_t columns = conveyorDevice.size() * size_t(nf);
    std::vector<long long> hour(columns), total(columns), sub(columns);  // current hour, total, period
    const TCellText cell(fields, numberFormat);
    const auto& rows = result.rows;
    std::vector<TDateTime> hours(rows.size());  // the hour of each record
    // Each record's DT goes through StartOfHour once. Records mapping to the same value form one
    // group below.
    for (size_t i = 0; i < rows.size(); ++i)
        hours[i] = StartOfHour(DbDateTime(rows[i][0]));
    auto hourOf = [&](size_t r) { return hours[r]; };

    // lastLabel keeps the latest hour label for subtotal rows of periods other than 1 to 3. first
    // marks the first hour group.
    QString lastLabel;
    int previousKey = 0;
    bool first = true;
    size_t r = 0;
    while (r < rows.size()) {
        const TDateTime h = hourOf(r);
        if (!extended) {
            // Plain form: the date plus the span of the hour, so hour 7 gives 07:00:00-07:59:59.
            // The extended form uses labelFormat and writes no hour row when nohours is given.
            const int hh = HourOfDay(h);
            out += QStringLiteral("<tr><td><nobr>") + ShortDateText(h) + u' '
                 + QStringLiteral("%1:00:00-%1:59:59").arg(hh, 2, 10, QLatin1Char('0')) + QStringLiteral("</nobr>");
        } else if (hoursShown) {
            lastLabel = FormatReportDateTime(labelFormat, h);
            out += QStringLiteral("<tr><td><nobr>") + lastLabel + QStringLiteral("</nobr>");
        }
        // Cleared for each group, so a conveyor with no record in this hour contributes 0.
        std::fill(hour.begin(), hour.end(), 0);
        // Consumes every consecutive record of hour h. r stops on the first record of the next
        // hour, which the period check below reads.
        while (r < rows.size() && hourOf(r) == h) {
            const int usdev = int(AsInt(rows[r][1]));
            // Searches from the last conveyor down and stops at the first match, so when two
            // conveyors share a device only the later one gets values. A second record for the
            // same device in one hour overwrites the first rather than adding to it.
            for (int c = int(conveyorDevice.size()) - 1; c >= 0; --c) {
                if (conveyorDevice[size_t(c)] != usdev)
                    continue;
                for (int j = 0; j < nf; ++j)
                    hour[size_t(c * nf + j)] = AsInt(rows[r][size_t(2 + j)]);
                break;
            }
            ++r;
        }
        if (!extended || hoursShown) {
            for (size_t k = 0; k < columns; ++k)
                out += QStringLiteral("<td>") + cell.Partial(int(k), hour[k]) + u'\n';
        }
        // Totals and subtotals accumulate even when hour rows are hidden.
        for (size_t k = 0; k < columns; ++k) {
            total[k] += hour[k];
            sub[k] += hour[k];
        }
        // Subtotals appear only in the extended form with period 1 or more. For period 4 and up
        // periodKey is always 0, so the only subtotal row comes after the last hour.
        if (extended && period >= 1) {
            const bool ended = r >= rows.size();
            // key is the period of the next hour group, or of h after the last group. Example with
            // period 1: after 23:00 on the 5th, the next group is 00:00 on the 6th, so key 6
            // differs from 5 and the row for the 5th is written.
            const int key = periodKey(period, ended ? h : hourOf(r));
            // The first hour opens its own period, so a report that begins
            // with the last hour of a period does not count it into the next.
            if (first)
                previousKey = periodKey(period, h);
            // ended forces a row for the last period even when its key did not change.
            if (key != previousKey || ended) {
                QString label;
                // Without hour rows, the subtotal is labelled by labelFormat on its last hour.
                // Otherwise days and weeks show that hour's date, months show month and year, and
                // other periods repeat the last hour label.
                if (!hoursShown)
                    label = FormatReportDateTime(labelFormat, h);
                else if (period == 1 || period == 2)
                    label = FormatReportDateTime(QStringLiteral("dd.mm.yy"), h);
                else if (period == 3)
                    label = FormatReportDateTime(QStringLiteral("mmm yyyy"), h);
                else
                    label = lastLabel;
                out += QStringLiteral("<tr class=conv_table_convh_daily><td><nobr>") + label + QStringLiteral("</nobr>");
                for (size_t k = 0; k < columns; ++k)
                    out += QStringLiteral("<td>") + cell.Partial(int(k), sub[k]) + u'\n';
                // previousKey already holds the next group's period, and its sums start from zero.
                previousKey = key;
                std::fill(sub.begin(), sub.end(), 0);
            }
        }
        first = false;
    }
    // Total row: every column goes through Total, so zeros are printed as well.
    out += QStringLiteral("<tr class=conv_table_convh_total><th>Итого");
    for (size_t k = 0; k < columns; ++k)
        out += QStringLiteral("<td>") + cell.Total(int(k), total[k]) + u'\n';
    out += QStringLiteral("</table>");
    return out;
}
