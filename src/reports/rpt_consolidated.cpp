// The consolidated table: one grouped query over the interval for every
// device of the chosen objects, one row per object built from the sums.
#include <QHash>
#include <vector>

#include "config/conv_utils.h"
#include "config/xml_doc.h"
#include "reports/datamodule_arm.h"
#include "reports/report_format.h"
#include "reports/report_tables.h"
#include "storage/datamoduledb.h"

using namespace report_tables;

namespace {
// The per-device sums of the query, located by device address.
class TDeviceSums {
public:
    // Maps each device address in column 0 to the index of its first row; a later row with the
    // same address is ignored. Only a pointer to r is kept, so r must outlive this object, as
    // result does in BuildConsolidated.
    explicit TDeviceSums(const TDbResult& r)
    {
        for (size_t i = 0; i < r.rows.size(); ++i) {
            const int usdev = int(AsInt(r.rows[i][0]));
            if (!index_.contains(usdev))
                index_.insert(usdev, i);
        }
        result_ = &r;
    }
    // The row of a usable data element; null when the element is not usable
    // or its device has no records.
    const std::vector<QVariant>* Locate(const QDomElement& data) const
    {
        int ch = 0, term = 0;
        if (!DataUsable(data, &ch, &term))
            return nullptr;
        const auto it = index_.find(MakeUSDEV(ch, term));
        // The row's columns follow the query: 0 is USDEV, and 1 + i is the sum of fields[i].
        return it == index_.end() ? nullptr : &result_->rows[*it];
    }

private:
    QHash<int, size_t> index_;
    const TDbResult* result_ = nullptr;
};
}  // namespace

QString BuildConsolidated(TdmArm& arm, const QStringList& params)
{
    // The checks run in order (no objects, then no field keywords, then an empty device list), and
    // each ends with a message paragraph before any database work.
    if (arm.Objects.isEmpty())
        return QStringLiteral("<p>Объекты не выбраны</p>");
    QStringList fields;
    QString out = ConsolidatedTableHead(params, &fields);
    const QString tagFormat = TagNumberFormat(params);
    if (fields.isEmpty())
        return QStringLiteral("<p>Поля не указаны</p>");
    const QString devices = arm.GetUsdevList(true);
    if (devices.isEmpty())
        return QStringLiteral("<p>Объекты не указаны</p>");

    // For fields LINKERR and FISCSUMM the select list reads "select USDEV," "SUM(LINKERR) as
    // LINKERR," "SUM(FISCSUMM) as FISCSUMM", the last without a comma; the interval below is
    // half-open, from ReportBegin up to but not including ReportEnd.
    QStringList sql{QStringLiteral("select USDEV,")};
    for (int i = 0; i < fields.size(); ++i)
        sql << QStringLiteral("SUM(%1) as %1").arg(fields[i]) + (i + 1 < fields.size() ? QStringLiteral(",") : QString());
    sql << QStringLiteral("from CONV_HOURSTAT") << QStringLiteral("where (") << QStringLiteral("(")
        << QStringLiteral("(DT >= %1) and").arg(SqlDateTimeLiteral(arm.ReportBegin))
        << QStringLiteral("(DT <  %1)").arg(SqlDateTimeLiteral(arm.ReportEnd)) << QStringLiteral(")")
        << QStringLiteral("and (USDEV in (%1))").arg(devices) << QStringLiteral(")")
        << QStringLiteral("group by USDEV");

    if (!arm.ConnectDb())
        return QStringLiteral("<p>Ошибка соединения с базой<p>");
    const TDbResult result = arm.Db()->Select(QStringLiteral("dmArm.fib_ds_cons"), SqlText(sql));
    // On failure the header built so far is dropped, and only the message with the SQL text is
    // returned.
    if (QueryFailed(result))
        return QStringLiteral("<p>Ошибка выполнения запроса ") + SqlText(sql) + QStringLiteral("<p>");
    const TDeviceSums sums(result);
    const int massField = fields.indexOf(QStringLiteral("FISCSUMM"));

    for (const QDomElement& obj : arm.Objects) {
        const QString kind = obj.tagName();
        const bool conveyer = kind == u"conveyer", summator = kind == u"summator";
        out += QStringLiteral("<tr");
        // A floor row is a single header cell across the object column and every field column,
        // e.g. colspan 4 for three fields.
        if (kind == u"floor")
            out += QStringLiteral(" class=conv_table_cons_floor><th colspan=%1>").arg(fields.size() + 1);
        else if (conveyer)
            out += QStringLiteral(" class=conv_table_cons_conv ><th>");
        else if (summator)
            out += QStringLiteral(" class=conv_table_cons_summ ><th>");
        out += TitleOrNbsp(obj);
        if (conveyer || summator) {
            std::vector<float> acc(fields.size(), 0.0f);     // conveyor values, every mass
            std::vector<long long> isum(fields.size(), 0);   // a summator's counts
            double denominator = 1.0;
            const QDomElement denom = FirstChildNamed(obj, QStringLiteral("denominator"));
            // A summator without a denominator element keeps the divisor 1. With one, the divisor
            // starts at 0 and sums each usable element's FISCSUMM times that element's Koeff.
            if (summator && !denom.isNull()) {
                denominator = 0.0;
                // Without a mass column the denominator has nothing to divide.
                if (massField >= 0) {
                    // nextSiblingElement() without a name steps to every following sibling
                    // element, whatever its tag, and each one is offered to Locate.
                    for (QDomElement e = FirstChildNamed(denom, QStringLiteral("data")); !e.isNull();
                         e = e.nextSiblingElement()) {
                        if (const auto* row = sums.Locate(e))
                            denominator += double(AsInt((*row)[1 + massField])) * double(float(Koeff(e)));
                    }
                }
            }
            bool found = false;
            for (QDomElement e = FirstChildNamed(obj, QStringLiteral("data")); !e.isNull(); e = e.nextSiblingElement()) {
                const auto* row = sums.Locate(e);
                // A conveyor counts as found only when its first element has records. A summator
                // counts as found as soon as it has any data element, so one with no rows still
                // prints its mass cell.
                if (conveyer)
                    found = row != nullptr;
                else
                    found = true;
                if (row) {
                    for (int i = 0; i < fields.size(); ++i) {
                        const long long v = AsInt((*row)[1 + i]);
                        if (fields[i] == u"FISCSUMM")
                            acc[i] = float(double(acc[i]) + double(v) * double(float(Koeff(e))));
                        else if (conveyer)
                            acc[i] = float(double(acc[i]) + double(v));
                        else
                            isum[i] += v;
                    }
                }
                // A conveyor uses its first data element only.
                if (conveyer)
                    break;
            }
            for (int i = 0; i < fields.size(); ++i) {
                if (!found) {
                    out += QStringLiteral("<td>&nbsp");
                    continue;
                }
                const QString& f = fields[i];
                // The conveyor's float is truncated toward zero; a summator's counts come exact
                // from isum.
                const long long n = conveyer ? static_cast<long long>(acc[i]) : isum[i];
                QString t;
                if (f == u"LINKERR" || f == u"SPEEDERR") {
                    // Zero counts and a zero stop time print as a blank cell.
                    if (n != 0)
                        t = QString::number(n);
                } else if (f == u"STOPPED") {
                    if (n != 0)
                        t = StoppedTimeText(n);
                } else {
                    // Mass is the Koeff-weighted sum times the object's Koeff, divided by the
                    // divisor. Example: sums 1000 and 500 with Koeffs 1 and 2 give 2000; an object
                    // Koeff of 0.5 gives 1000; a denominator sum of 4000 with Koeff 0.25 divides
                    // by 1000, printing 1. A zero divisor prints 0.
                    float m = float(double(acc[i]) * double(float(Koeff(obj))));
                    m = denominator != 0.0 ? float(double(m) / denominator) : 0.0f;
                    t = FormatMass(ObjectNumberFormat(obj, tagFormat), m);
                }
                out += QStringLiteral("<td>") + (t.isEmpty() ? QStringLiteral("&nbsp") : t);
            }
        }
        out += u'\n';
    }
    out += QStringLiteral("</table>");
    return out;
}
