/*
 * Small helpers that the consolidated table builders share: recognising the four statistic
 * keywords, joining SQL lines, judging a statement failed, opening the table with its header
 * cells, and reading a possibly NULL sum as an integer.
 */
#include "reports/report_tables.h"

#include "storage/datamoduledb.h"

namespace report_tables {

bool IsFieldKeyword(const QString& p)
{
    // An exact, case-sensitive match; REMARK, num and any other parameter are not field keywords.
    return p == u"LINKERR" || p == u"SPEEDERR" || p == u"STOPPED" || p == u"FISCSUMM";
}

QString SqlText(const QStringList& lines) { return lines.join(QStringLiteral("\r\n")); }

bool QueryFailed(const TDbResult& result) { return !result.ran || result.errorSuppressed; }

// The header cell of a keyword in the consolidated tables.
static QString ConsolidatedHeader(const QString& k)
{
    if (k == u"LINKERR")
        return QStringLiteral("<th>Ошибки связи");
    if (k == u"SPEEDERR")
        return QStringLiteral("<th>Ошибки скорости");
    if (k == u"STOPPED")
        return QStringLiteral("<th>Простои, ч:м:с");
    // Only FISCSUMM reaches this fallback, since ConsolidatedTableHead passes it keywords only.
    return QStringLiteral("<th>Суммарная масса");
}

QString ConsolidatedTableHead(const QStringList& params, QStringList* fields)
{
    QString out = QStringLiteral("<table class=conv_table_cons>\n<tr class=conv_table_cons_header><th>Объекты");
    for (const QString& p : params) {
        if (IsFieldKeyword(p)) {
            out += ConsolidatedHeader(p);
            fields->append(p);
        }
    }
    return out;
}

long long AsInt(const QVariant& v) { return v.isNull() ? 0 : v.toLongLong(); }

}  // namespace report_tables
