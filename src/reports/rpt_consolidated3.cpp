// The consolidated table with notes: every object's row from its own mass
// and sums queries, the problems met while computing masses as notes below.
#include <array>

#include "config/conv_utils.h"
#include "config/xml_doc.h"
#include "reports/datamodule_arm.h"
#include "reports/report_format.h"
#include "reports/report_tables.h"
#include "reports/template_processor.h"
#include "storage/datamoduledb.h"

using namespace report_tables;

namespace {
// One line per device, " OR " lines between them.
QStringList deviceCondition(const QStringList& devices)
{
    // For devices 3 and 7 the lines are "USDEV = 3", " OR ", "USDEV = 7". An empty list gives no
    // lines, which the callers avoid by checking devices first.
    QStringList lines;
    for (const QString& d : devices) {
        if (!lines.isEmpty())
            lines << QStringLiteral(" OR ");
        lines << QStringLiteral("USDEV = ") + d;
    }
    return lines;
}

QString statusText(int status)
{
    // Status 1 is a missing data element and 2 an unusable address; every other code, including 4
    // for a zero denominator, gives the generic text.
    switch (status) {
    case 1: return QStringLiteral("отсутствует указание на источник<br>");
    case 2: return QStringLiteral("ошибка в описании источника<br>");
    default: return QStringLiteral("расчет невозможен<br>");
    }
}
}  // namespace

QString BuildConsolidated3(TdmArm& arm, const QStringList& params)
{
    // This builder writes its own table head, so unlike BuildConsolidated2 its early messages do
    // not close a table.
    if (arm.Objects.isEmpty())
        return QStringLiteral("<p>Объекты не выбраны</p>");
    QStringList fields;
    QString out = ConsolidatedTableHead(params, &fields);
    const QString tagFormat = TagNumberFormat(params);
    if (fields.isEmpty())
        return QStringLiteral("<p>Поля не указаны</p>");
    if (!arm.ConnectDb())
        return QStringLiteral("<p>Ошибка соединения с базой<p>");
    // These two flags decide which of the two queries run for each object.
    const bool massWanted = fields.contains(QStringLiteral("FISCSUMM"));
    const bool sumsWanted = fields.contains(QStringLiteral("LINKERR")) || fields.contains(QStringLiteral("SPEEDERR"))
                         || fields.contains(QStringLiteral("STOPPED"));

    // Notes gather across all objects and print after the table.
    QString notes;
    for (const QDomElement& obj : arm.Objects) {
        const QString kind = obj.tagName();
        if (kind == u"floor") {
            // Floor rows always appear, spanning the title and every field column.
            out += QStringLiteral("<tr class=conv_table_cons_floor><th colspan=%1>").arg(fields.size() + 1) + TitleOrNbsp(obj);
            continue;
        }
        const bool conveyer = kind == u"conveyer";
        // Objects of any other kind are skipped without a row.
        if (conveyer)
            out += QStringLiteral("<tr class=conv_table_cons_conv ><th>");
        else if (kind == u"summator")
            out += QStringLiteral("<tr class=conv_table_cons_summ ><th>");
        else
            continue;
        out += TitleOrNbsp(obj);

        QString massCell = QStringLiteral("<td>"), linkCell = massCell, speedCell = massCell, stoppedCell = massCell;
        QStringList devices;
        auto collect = [&](const QDomElement& data) {
            int ch = 0, term = 0;
            if (!DataUsable(data, &ch, &term))
                return;
            const QString text = QString::number(MakeUSDEV(ch, term));
            if (!devices.contains(text))
                devices.append(text);
        };
        const QDomElement denom = FirstChildNamed(obj, QStringLiteral("denominator"));
        // Both kinds collect every data element and the denominator's, so a conveyor's sums cover
        // all its addresses even though its mass uses only the first.
        ForEachChildNamed(obj, QStringLiteral("data"), collect);
        ForEachChildNamed(denom, QStringLiteral("data"), collect);
        devices.sort();

        if (devices.isEmpty()) {
            massCell += u'?';
            linkCell += u'?';
            speedCell += u'?';
            stoppedCell += u'?';
        } else {
            if (massWanted) {
                // A per-device FISCSUMM sum inside [ReportBegin, ReportEnd), with the bounds
                // passed as parameters.
                QStringList sql{QStringLiteral("select USDEV, "), QStringLiteral("sum(FISCSUMM) as fsumm"),
                                QStringLiteral("from conv_hourstat"), QStringLiteral("where ("), QStringLiteral("(")};
                sql << deviceCondition(devices);
                sql << QStringLiteral(")") << QStringLiteral("AND") << QStringLiteral("(")
                    << QStringLiteral("(DT >= :BEGINDATE) and") << QStringLiteral("(DT <  :ENDDATE)") << QStringLiteral(")")
                    << QStringLiteral(")") << QStringLiteral("group by USDEV");
                TDbParams qp;
                qp.Timestamp(QStringLiteral("BEGINDATE"), arm.ReportBegin).Timestamp(QStringLiteral("ENDDATE"), arm.ReportEnd);
                const TDbResult r = arm.Db()->Select(QStringLiteral("dmArm.fib_qr_cons2"), SqlText(sql), qp);
                // A failure returns only the message, dropping the table and the notes built so
                // far.
                if (QueryFailed(r))
                    return QStringLiteral("<p>Ошибка выполнения запроса <br><code>") + SqlText(sql) + QStringLiteral("</code><p>");
                std::array<std::array<long long, kMaxTerminals>, kMaxChannels> sums{};
                for (size_t i = 0; i < r.rows.size(); ++i) {
                    const long long usdev = AsInt(r.rows[i][0]);
                    // Rows whose channel or terminal fall outside the arrays are dropped; devices
                    // with no row keep a sum of 0.
                    const int ch = USDEVChannel(uint32_t(usdev)), term = USDEVTerminal(uint32_t(usdev));
                    if (ch < kMaxChannels && term < kMaxTerminals)
                        sums[ch][term] = AsInt(r.rows[i][1]);
                }
                // The last problem met decides the status, so a zero denominator's 4 replaces an
                // earlier 2.
                int status = 0;
                float mass = 0.0f;
                auto weighted = [&](const QDomElement& d, double& v) {
                    int ch = 0, term = 0;
                    if (!DataUsable(d, &ch, &term))
                        return false;
                    // Masses here come from summed FISCSUMM values, not counter marks: each is the
                    // element's Koeff times its device's sum.
                    v = Koeff(d) * double(sums[ch][term]);
                    return true;
                };
                double v = 0.0;
                const QDomElement first = FirstChildNamed(obj, QStringLiteral("data"));
                if (conveyer) {
                    // A conveyor gets status 1 with no data element and 2 when its first one is
                    // unusable; otherwise its mass is the weighted sum of that one element.
                    if (first.isNull())
                        status = 1;
                    else if (!weighted(first, v))
                        status = 2;
                    else
                        mass = float(v);
                } else {
                    for (QDomElement d = first; !d.isNull(); d = NextSiblingNamed(d)) {
                        if (weighted(d, v))
                            mass = float(double(mass) + v);
                        else
                            status = 2;
                    }
                    // A summator with no data element gets status 1 and a numerator of 0.
                    if (first.isNull())
                        status = 1;
                    mass = float(double(mass) * Koeff(obj));
                    // The divisor is 1 without denominator elements, else their weighted sum;
                    // unusable ones set status 2 and add nothing.
                    double denominator = 1.0;
                    const QDomElement firstDen = FirstChildNamed(denom, QStringLiteral("data"));
                    if (!firstDen.isNull()) {
                        denominator = 0.0;
                        for (QDomElement d = firstDen; !d.isNull(); d = NextSiblingNamed(d)) {
                            if (weighted(d, v))
                                denominator += v;
                            else
                                status = 2;
                        }
                    }
                    // Example: sums 400 and 100 with Koeffs 1 and 1 and an object Koeff of 1 give
                    // 500. A denominator sum of 250 with Koeff 2 gives 500, so the mass is 500 /
                    // 500 = 1.
                    if (denominator != 0.0) {
                        mass = float(double(mass) / denominator);
                    } else {
                        mass = 0.0f;
                        status = 4;
                    }
                }
                // The mass cell prints even when a note is written, showing the partial or zero
                // figure.
                massCell += FormatMass(ObjectNumberFormat(obj, tagFormat), mass);
                if (status != 0) {
                    const QDomElement title = FirstChildNamed(obj, QStringLiteral("title"));
                    // A note reads the object's title text, " : ", then the status text.
                    notes += ElementText(title) + QStringLiteral(" : ") + statusText(status);
                }
            }
            if (sumsWanted) {
                // The ungrouped sums over the same devices write the timestamps into the text as
                // literals, unlike the mass query's parameters.
                QStringList sql{QStringLiteral("select"),
                                QStringLiteral("sum(LINKERR) as sum_linkerr,"),
                                QStringLiteral("sum(SPEEDERR) as sum_speederr,"),
                                QStringLiteral("sum(STOPPED) as sum_stopped"),
                                QStringLiteral("from conv_hourstat"),
                                QStringLiteral("where ("),
                                QStringLiteral("(")};
                sql << deviceCondition(devices);
                sql << QStringLiteral(")") << QStringLiteral("AND") << QStringLiteral("(")
                    << QStringLiteral("(DT >= %1) and").arg(SqlDateTimeLiteral(arm.ReportBegin))
                    << QStringLiteral("(DT <  %1)").arg(SqlDateTimeLiteral(arm.ReportEnd)) << QStringLiteral(")")
                    << QStringLiteral(")");
                const TDbResult r = arm.Db()->Select(QStringLiteral("dmArm.fib_qr_cons2"), SqlText(sql));
                if (QueryFailed(r))
                    return QStringLiteral("<p>Ошибка выполнения запроса <br><code>") + SqlText(sql) + QStringLiteral("</code><p>");
                // One aggregate row: NULL sums, from no matching record, leave the link and speed
                // cells blank, and a stop time of zero also stays blank.
                if (!r.rows.empty()) {
                    const QVariant link = r.Value(0, QStringLiteral("SUM_LINKERR"));
                    const QVariant speed = r.Value(0, QStringLiteral("SUM_SPEEDERR"));
                    const long long stopped = AsInt(r.Value(0, QStringLiteral("SUM_STOPPED")));
                    if (!link.isNull())
                        linkCell += QString::number(link.toLongLong());
                    if (!speed.isNull())
                        speedCell += QString::number(speed.toLongLong());
                    if (stopped != 0)
                        stoppedCell += StoppedTimeText(stopped);
                }
            }
        }
        // fields holds only the four keywords, so the final branch is STOPPED; cells follow the
        // tag's parameter order.
        for (const QString& f : fields) {
            if (f == u"FISCSUMM")
                out += massCell;
            else if (f == u"LINKERR")
                out += linkCell;
            else if (f == u"SPEEDERR")
                out += speedCell;
            else
                out += stoppedCell;
        }
    }
    out += QStringLiteral("</table>");
    // The notes paragraph appears only when some object had a nonzero status.
    if (!notes.isEmpty())
        out += QStringLiteral("<p class=conv_table_cons_notes>Примечания :<br>") + notes + QStringLiteral("</p>");
    return out;
}
