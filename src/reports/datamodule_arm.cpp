/*
 * Holds what one report is built from and turns a template into the report's HTML. The project
 * description is loaded once. The chosen plant elements, the report interval and the shift-table
 * lines are set beforehand, so they must be in place before ProduceContent runs. ProduceContent
 * gives the template text to the template processor with a callback that routes every tag through
 * page_prodHTMLTag. The table tags pass the whole object to their builders, which read Objects,
 * ReportBegin, ReportEnd and Db(). A TReportAbort thrown by a builder is caught in ProduceContent
 * and becomes an error output instead of HTML.
 */
#include "reports/datamodule_arm.h"

#include <QFile>
#include <QSet>

#include "config/clock.h"
#include "config/conv_utils.h"
#include "config/paths.h"
#include "config/xml_doc.h"
#include "displays/smen_shedule.h"
#include "reports/report_format.h"
#include "reports/template_processor.h"
#include "storage/datamoduledb.h"

// db_ may stay null; Db() then falls back to dmDB() on each call.
TdmArm::TdmArm(TdmDB* db) : db_(db) {}

TdmArm::~TdmArm()
{
    Objects.clear();
    XMLProject_.clear();
}

bool TdmArm::OpenProject(const QString& path)
{
    // Once a project is loaded, later calls with any other path change nothing and still report
    // success. A failed load leaves projectLoaded_ false, so a later call can try again.
    if (projectLoaded_)
        return true;
    TXmlLoadResult r = LoadXmlFile(path);
    if (!r.ok()) {
        // A failed load leaves the document empty rather than half-filled.
        XMLProject_.clear();
        return false;
    }
    XMLProject_ = r.doc;
    projectLoaded_ = true;
    return true;
}

void TdmArm::AddObject(const QDomElement& element)
{
    // QDomElement equality compares node identity, so two distinct elements with identical content
    // are both kept. Null elements are dropped.
    if (element.isNull() || Objects.contains(element))
        return;
    Objects.append(element);
}

void TdmArm::SetReportInterval(int beginHour, int endHour, TDateTime beginDate, TDateTime endDate)
{
    // Milliseconds in an hour. For example, beginDate 5 March 14:30 with beginHour 8 gives 5 March
    // 00:00 plus 8 × 3600000 ms, which is 08:00. An hour past 23 rolls into the next day, so
    // endHour 24 means the following midnight.
    constexpr int64_t kHour = 3600000;
    ReportBegin = MSecsToDateTime(DateTimeToMSecs(DateOf(beginDate)) + beginHour * kHour);
    ReportEnd = MSecsToDateTime(DateTimeToMSecs(DateOf(endDate)) + endHour * kHour);
}

QString TdmArm::GetUsdevList(bool includeSummators) const
{
    QStringList list;
    QSet<QString> seen;
    auto add = [&](const QDomElement& data) {
        int ch = 0, term = 0;
        // Data whose usd or dev is missing, not an integer, or outside 0..3 adds nothing.
        if (!DataUsable(data, &ch, &term))
            return;
        const QString text = QString::number(MakeUSDEV(ch, term));
        // Duplicates are removed by their text, so two data elements with the same channel and
        // terminal appear once.
        if (!seen.contains(text)) {
            seen.insert(text);
            list.append(text);
        }
    };
    for (const QDomElement& obj : Objects) {
        const QString kind = obj.tagName();
        // A conveyer adds only its first data child. A summator adds every data child plus those
        // under its first denominator child, and only when includeSummators is true. Any other
        // tag, such as a floor, adds nothing.
        if (kind == u"conveyer") {
            const QDomElement data = FirstChildNamed(obj, QStringLiteral("data"));
            if (!data.isNull())
                add(data);
        } else if (kind == u"summator" && includeSummators) {
            ForEachChildNamed(obj, QStringLiteral("data"), add);
            ForEachChildNamed(FirstChildNamed(obj, QStringLiteral("denominator")), QStringLiteral("data"), add);
        }
    }
    // The sort is by text, not by number, so "12" comes before "3".
    list.sort();
    return list.join(u',');
}

TReportOutput TdmArm::ProduceContentFromFile(const QString& templatePath)
{
    QFile f(NormalizePath(templatePath));
    if (!f.open(QIODevice::ReadOnly)) {
        TReportOutput out;
        out.error = QStringLiteral("не удалось открыть шаблон %1: %2").arg(templatePath, f.errorString());
        // Not silent, so a missing template is not taken for the database layer's silent abort.
        out.silent = false;
        return out;
    }
    return ProduceContent(f.readAll());
}

TReportOutput TdmArm::ProduceContent(const QByteArray& templateText)
{
    TReportOutput out;
    try {
        // The callback answers every tag while the template is processed. ok is set only when the
        // whole template has been processed without an abort.
        out.html = ::ProduceContent(templateText, [this](const QString& name, const QStringList& params) {
            return page_prodHTMLTag(name, params);
        });
        out.ok = true;
    } catch (const TReportAbort& abort) {
        out.html.clear();
        out.error = abort.reason;
        out.silent = abort.silent;
    }
    return out;
}

TdmDB* TdmArm::Db() const { return db_ ? db_ : dmDB(); }

bool TdmArm::ConnectDb() const
{
    TdmDB* db = Db();
    // A null database gives false without any attempt to connect.
    return db && db->Connect(false);
}

namespace {
// Pictures for FormatReportDateTime: day, abbreviated month name and four-digit year; the second
// also has hour and minutes.
const QString kDate = QStringLiteral("dd mmm yyyy");
const QString kDateTime = QStringLiteral("dd mmm yyyy hh:nn");
}  // namespace

// Tags are matched by exact name, and an unknown tag becomes an empty string. params matter only
// to the table tags.
QString TdmArm::page_prodHTMLTag(const QString& tag, const QStringList& params)
{
    // The plant name is the text of the first "title" child of the project's root element.
    if (tag == u"plant_name")
        return ElementText(FirstChildNamed(XMLProject_.documentElement(), QStringLiteral("title")));
    // The shift tags read the shared shift schedule at the moment the tag is met.
    if (tag == u"operator_name")
        return SmenShedule.operatorName;
    if (tag == u"smen_name")
        return SmenShedule.dutyName;
    if (tag == u"smen_begin_date")
        return FormatReportDateTime(kDate, SmenShedule.beginTime);
    if (tag == u"smen_begin_hour")
        return QString::number(HourOfDay(SmenShedule.beginTime));
    if (tag == u"smen_hour_count")
        return QString::number(SmenShedule.hourCount);
    if (tag == u"smen_begin_datetime")
        return FormatReportDateTime(kDateTime, SmenShedule.beginTime);
    if (tag == u"smen_end_datetime")
        return FormatReportDateTime(kDateTime, SmenShedule.endTime);
    // Four "m" after a day give the full month name in the genitive case.
    if (tag == u"smen_register_date")
        return FormatReportDateTime(QStringLiteral("dd mmmm yyyy"), SmenShedule.registerDate);
    if (tag == u"report_begin_date")
        return FormatReportDateTime(kDate, ReportBegin);
    if (tag == u"report_end_date")
        return FormatReportDateTime(kDate, ReportEnd);
    if (tag == u"report_begin_datetime")
        return FormatReportDateTime(kDateTime, ReportBegin);
    if (tag == u"report_end_datetime")
        return FormatReportDateTime(kDateTime, ReportEnd);
    // The clock is read anew for each occurrence of the tag, so two occurrences may differ.
    if (tag == u"report_current_date")
        return FormatReportDateTime(kDate, Clock().Now());
    if (tag == u"report_current_datetime")
        return FormatReportDateTime(kDateTime, Clock().Now());
    // Each line is followed by CR LF. When no table is set, the tag is empty.
    if (tag == u"smentable") {
        QString text;
        if (SmenTable) {
            for (const QString& line : *SmenTable)
                text += line + QStringLiteral("\r\n");
        }
        return text;
    }
    // The table builders may throw TReportAbort, which ends the whole page.
    if (tag == u"consolidated")
        return BuildConsolidated(*this, params);
    if (tag == u"convhoured")
        return BuildConvHoured(*this, params, false);
    if (tag == u"consolidated2")
        return BuildConsolidated2(*this, params);
    if (tag == u"consolidated3")
        return BuildConsolidated3(*this, params);
    // The same builder as convhoured, with extended set to true.
    if (tag == u"convhoured2")
        return BuildConvHoured(*this, params, true);
    return QString();
}
