// The counter-based rows of a consolidated table whose start and header
// stand in the template: masses from the counter marks before and at the end
// of the interval, remarks for every doubtful figure, sums per object.
#include <array>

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
// Finds a device's latest record inside [BEGINDATE, ENDDATE) and returns its time and counter;
// :usdev is used in both the outer and the inner condition.
const QStringList kMarkSql{
    QStringLiteral("select"),
    QStringLiteral("    dt, fcounter, usdev"),
    QStringLiteral("from"),
    QStringLiteral("    conv_hourstat"),
    QStringLiteral("where"),
    QStringLiteral("    (usdev = :usdev) and"),
    QStringLiteral("    dt ="),
    QStringLiteral("    ("),
    QStringLiteral("        select max(dt)"),
    QStringLiteral("        from conv_hourstat"),
    QStringLiteral("        where (usdev = :usdev) and"),
    QStringLiteral("        (dt >= :BEGINDATE and dt < :ENDDATE)"),
    QStringLiteral("    )"),
};

using TMarks = std::array<std::array<int32_t, kMaxTerminals>, kMaxChannels>;
using TFlags = std::array<std::array<bool, kMaxTerminals>, kMaxChannels>;

// One output column per recognised parameter, in parameter order; text holds the literal content
// of an EMPTYCOL column and stays empty for the others.
struct TColumn {
    enum Kind { Mass, LinkErr, SpeedErr, Stopped, Remark, Empty } kind;
    QString text;  // of an empty column
};

// Reads the mark of every used device for one interval end into marks and
// writes the remarks; a statement abandoned by the database ends the page.
void readMarks(TdmArm& arm, const TFlags& used, TDateTime from, TDateTime to, TDateTime boundary,
               const QString& what, TMarks& marks, QString& remarks)
{
    const QString sql = SqlText(kMarkSql);
    for (int ch = 0; ch < kMaxChannels; ++ch) {
        for (int term = 0; term < kMaxTerminals; ++term) {
            // Only devices flagged for the current object are queried, one statement each, so a
            // device shared by several objects is read again for each of them.
            if (!used[ch][term])
                continue;
            TDbParams params;
            params.SmallInt(QStringLiteral("usdev"), int16_t(MakeUSDEV(ch, term)))
                .Timestamp(QStringLiteral("BEGINDATE"), from)
                .Timestamp(QStringLiteral("ENDDATE"), to);
            const TDbResult r = arm.Db()->Select(QStringLiteral("dmArm.fib_qr_cons2a"), sql, params);
            // Unlike QueryFailed, this tests only whether the statement ran.
            if (!r.ran)
                throw TReportAbort{QStringLiteral("запрос отметки конвейера %1:%2 прерван").arg(ch).arg(term), true};
            const QString device = QStringLiteral("%1:%2").arg(ch).arg(term);
            // A device with no record leaves its mark at the caller's zero, which the mass
            // computation treats as missing.
            if (r.rows.empty()) {
                remarks += what + QStringLiteral(" отметка конвейера ") + device + QStringLiteral(" не найдена <br>");
                continue;
            }
            marks[ch][term] = int32_t(AsInt(r.Value(0, QStringLiteral("FCOUNTER"))));
            const TDateTime dt = DbDateTime(r.Value(0, QStringLiteral("DT")));
            // A record two or more minutes from the boundary is still used, but its time goes into
            // the remarks.
            if (MinutesBetween(dt, boundary) >= 2)
                remarks += what + QStringLiteral(" отметка конвейера ") + device + QStringLiteral(" взята ")
                         + LocalDateTimeText(dt) + QStringLiteral("<br>");
        }
    }
}

// The value as read for the address remark: -1 for a non-integer.
int addressPart(const QDomElement& data, const QString& name)
{
    return AttrInt(data, name, -1);
}
}  // namespace

QString BuildConsolidated2(TdmArm& arm, const QStringList& params)
{
    // The table's start and header come from the template, so every early message first closes
    // that table.
    if (arm.Objects.isEmpty())
        return QStringLiteral("</table><p>Объекты не выбраны</p>");
    QString out;
    std::vector<TColumn> columns;
    bool num = false, nodiv = false, massWanted = false, sumsWanted = false;
    // Parameters build the columns in their own order. num adds a leading running-number cell,
    // nodiv drops the floor rows, and anything else is ignored.
    for (const QString& p : params) {
        const QString name = TagParamName(p);
        if (p == u"FISCSUMM") {
            columns.push_back({TColumn::Mass, {}});
            massWanted = true;
        } else if (p == u"LINKERR" || p == u"SPEEDERR" || p == u"STOPPED") {
            columns.push_back({p == u"LINKERR" ? TColumn::LinkErr : p == u"SPEEDERR" ? TColumn::SpeedErr : TColumn::Stopped, {}});
            sumsWanted = true;
        } else if (p == u"REMARK") {
            columns.push_back({TColumn::Remark, {}});
        } else if (name == u"EMPTYCOL") {
            // The text after the last '=' becomes the cell, e.g. EMPTYCOL=n/a gives n/a; with no
            // '=' the whole parameter is used.
            columns.push_back({TColumn::Empty, p.mid(p.lastIndexOf(u'=') + 1)});
        } else if (p == u"num") {
            num = true;
        } else if (p == u"nodiv") {
            nodiv = true;
        }
    }
    const QString tagFormat = TagNumberFormat(params);
    if (columns.empty())
        return QStringLiteral("</table><p>Поля не указаны</p>");
    if (!arm.ConnectDb())
        return QStringLiteral("</table><p>Ошибка соединения с базой<p>");

    // Only conveyor and summator rows are numbered; floors are not.
    int n = 0;
    for (const QDomElement& obj : arm.Objects) {
        const QString kind = obj.tagName();
        if (kind == u"floor") {
            if (!nodiv)
                out += QStringLiteral("<tr class=conv_table_cons_floor><th colspan=%1>").arg(columns.size() + 1 + (num ? 1 : 0))
                     + TitleOrNbsp(obj);
            continue;
        }
        const bool conveyer = kind == u"conveyer";
        // Objects of any other kind produce no row at all.
        if (!conveyer && kind != u"summator")
            continue;
        out += conveyer ? QStringLiteral("<tr class=conv_table_cons_conv >") : QStringLiteral("<tr class=conv_table_cons_summ >");
        if (num)
            out += QStringLiteral("<td>") + QString::number(++n);
        out += QStringLiteral("<th>") + TitleOrNbsp(obj);

        // Each cell starts open as <td> and gets content only when the data allow; a cell left as
        // it is prints blank.
        QString massCell = QStringLiteral("<td>"), linkCell = massCell, speedCell = massCell, stoppedCell = massCell;
        QString remarks = QStringLiteral("<td class=conv_table_cons_rem >");
        QStringList devices;
        // used and devices are rebuilt for each object: used steers readMarks, and devices forms
        // the IN list of the sums query. Unusable addresses are skipped.
        TFlags used{};
        auto collect = [&](const QDomElement& data) {
            int ch = 0, term = 0;
            if (!DataUsable(data, &ch, &term))
                return;
            used[ch][term] = true;
            const QString text = QString::number(MakeUSDEV(ch, term));
            if (!devices.contains(text))
                devices.append(text);
        };
        const QDomElement denom = FirstChildNamed(obj, QStringLiteral("denominator"));
        if (conveyer) {
            // A conveyor takes its first data element only; a summator takes all its data elements
            // and those of its denominator.
            collect(FirstChildNamed(obj, QStringLiteral("data")));
        } else {
            ForEachChildNamed(obj, QStringLiteral("data"), collect);
            ForEachChildNamed(denom, QStringLiteral("data"), collect);
        }
        // Sorting is by text, so 12 comes before 7; it only orders the IN list.
        devices.sort();

        if (devices.isEmpty()) {
            // With no usable address at all, the value cells show a question mark and no remark is
            // written.
            massCell += u'?';
            linkCell += u'?';
            speedCell += u'?';
            stoppedCell += u'?';
        } else {
            if (massWanted) {
                TMarks start{}, end{};
                // The start mark is the last record before ReportBegin (searched from time 0), and
                // the end mark is the last one inside the interval. Both passes add their remarks
                // to this row.
                readMarks(arm, used, 0.0, arm.ReportBegin, arm.ReportBegin, QStringLiteral("Начальная"), start, remarks);
                readMarks(arm, used, arm.ReportBegin, arm.ReportEnd, arm.ReportEnd, QStringLiteral("Конечная"), end, remarks);
                // The weighted counter increase of a data element; false when
                // its address is not usable.
                auto weighted = [&](const QDomElement& data, double& value) {
                    int ch = 0, term = 0;
                    if (!DataUsable(data, &ch, &term))
                        return false;
                    value = 0.0;
                    // A mark below 1, including the zero of a device with no record, makes the
                    // element contribute 0 while it still counts as usable.
                    if (start[ch][term] >= 1 && end[ch][term] >= 1)
                        value = Koeff(data) * double(CounterDelta(uint32_t(start[ch][term]), uint32_t(end[ch][term])));
                    return true;
                };
                auto addressRemark = [&](const QDomElement& data) {
                    remarks += QStringLiteral("Ошибка указания адреса объекта %1:%2<br>")
                                   .arg(addressPart(data, QStringLiteral("usd")))
                                   .arg(addressPart(data, QStringLiteral("dev")));
                };
                float mass = 0.0f;
                double v = 0.0;
                if (conveyer) {
                    // A conveyor reaches this point only when its first data element was usable,
                    // since that is the one collect saw.
                    weighted(FirstChildNamed(obj, QStringLiteral("data")), v);
                    mass = float(v);
                } else {
                    const QDomElement first = FirstChildNamed(obj, QStringLiteral("data"));
                    // A summator with only denominator addresses gets this remark and a numerator
                    // of 0.
                    if (first.isNull())
                        remarks += QStringLiteral("Отсутствует адрес объекта<br>");
                    for (QDomElement d = first; !d.isNull(); d = NextSiblingNamed(d)) {
                        // An unusable element adds nothing and writes its usd and dev attributes
                        // to the remarks, with -1 for a value that is not an integer.
                        if (weighted(d, v))
                            mass = float(double(mass) + v);
                        else
                            addressRemark(d);
                    }
                    mass = float(double(mass) * Koeff(obj));
                    double denominator = 1.0;
                    const QDomElement firstDen = FirstChildNamed(denom, QStringLiteral("data"));
                    // Without denominator elements the divisor stays 1. With them it is the sum of
                    // their weighted increases, so if all of them are unusable it is 0.
                    if (!firstDen.isNull()) {
                        denominator = 0.0;
                        for (QDomElement d = firstDen; !d.isNull(); d = NextSiblingNamed(d)) {
                            if (weighted(d, v))
                                denominator += v;
                            else
                                addressRemark(d);
                        }
                    }
                    // Example: increases of 300 and 100 with Koeffs 1 and 2 give 500, and an
                    // object Koeff of 2 makes 1000. A denominator increase of 250 with Koeff 2
                    // gives 500, so the mass is 2. A zero divisor prints 0 with a remark.
                    if (denominator != 0.0) {
                        mass = float(double(mass) / denominator);
                    } else {
                        mass = 0.0f;
                        remarks += QStringLiteral("Нулевой знаменатель формулы<br>");
                    }
                }
                massCell += FormatMass(ObjectNumberFormat(obj, tagFormat), mass);
            }
            if (sumsWanted) {
                // One ungrouped sum over every collected address, the denominator's included; the
                // interval is written into the text as literals.
                const QStringList sql{
                    QStringLiteral("select"),
                    QStringLiteral("sum(LINKERR) as sum_linkerr,"),
                    QStringLiteral("sum(SPEEDERR) as sum_speederr,"),
                    QStringLiteral("sum(STOPPED) as sum_stopped"),
                    QStringLiteral("from conv_hourstat"),
                    QStringLiteral("where ("),
                    QStringLiteral("("),
                    QStringLiteral("(DT >= %1) and").arg(SqlDateTimeLiteral(arm.ReportBegin)),
                    QStringLiteral("(DT <  %1)").arg(SqlDateTimeLiteral(arm.ReportEnd)),
                    QStringLiteral(")"),
                    QStringLiteral("AND"),
                    QStringLiteral("(USDEV in (%1))").arg(devices.join(u',')),
                    QStringLiteral(")"),
                };
                const TDbResult r = arm.Db()->Select(QStringLiteral("dmArm.fib_qr_cons2"), SqlText(sql));
                // A failure discards every row built so far and returns only the message, closing
                // the template's table.
                if (QueryFailed(r))
                    return QStringLiteral("</table><p>Ошибка выполнения запроса <br><code>") + SqlText(sql)
                         + QStringLiteral("</code><p>");
                // Without group by, the query yields one row. Its sums are NULL when no record
                // matched, which leaves the link and speed cells blank; a zero count prints 0,
                // while a zero stop time stays blank.
                if (!r.rows.empty()) {
                    const QVariant link = r.Value(0, QStringLiteral("SUM_LINKERR"));
                    const QVariant speed = r.Value(0, QStringLiteral("SUM_SPEEDERR"));
                    const QVariant stopped = r.Value(0, QStringLiteral("SUM_STOPPED"));
                    if (!link.isNull())
                        linkCell += QString::number(link.toLongLong());
                    if (!speed.isNull())
                        speedCell += QString::number(speed.toLongLong());
                    if (AsInt(stopped) != 0)
                        stoppedCell += StoppedTimeText(AsInt(stopped));
                }
            }
        }
        // Cells follow the parameter order; without a REMARK column, the row's remarks are not
        // shown.
        for (const TColumn& c : columns) {
            switch (c.kind) {
            case TColumn::Mass: out += massCell; break;
            case TColumn::LinkErr: out += linkCell; break;
            case TColumn::SpeedErr: out += speedCell; break;
            case TColumn::Stopped: out += stoppedCell; break;
            case TColumn::Remark: out += remarks; break;
            case TColumn::Empty: out += QStringLiteral("<td>") + c.text; break;
            }
        }
    }
    // Only the rows are returned; no closing table tag is added here.
    return out;
}
