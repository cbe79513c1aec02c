// report: renders a report template for the chosen plant objects and
// interval, as the reports window does, to HTML (cp1251) and to PDF.
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

#include "config/clock.h"
#include "config/paths.h"
#include "config/xml_doc.h"
#include "displays/smen_shedule.h"
#include "reports/datamodule_arm.h"
#include "reports/object_selection.h"
#include "reports/report_pdf.h"
#include "shell/tool_command.h"
#include "storage/datamoduledb.h"

namespace {
const QString kCommand = QStringLiteral("report");

// "YYYY-MM-DD HH" into a date and an hour.
bool parseDateHour(const QString& text, TDateTime& date, int& hour)
{
    // Spaces may surround the text and separate date from hour, and the hour takes one or two
    // digits. So "YYYY-MM-DD 7" gives hour 7.
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{4})-(\\d{2})-(\\d{2})\\s+(\\d{1,2})\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    hour = m.captured(4).toInt();
    // QDate rejects impossible days, such as a 30th of month 02. The hour must be 0 to 23, and the
    // regex already rules out negatives.
    if (!d.isValid() || hour > 23)
        return false;
    date = FromQDate(d);
    return true;
}

// The element of the named list whose text is name; null when there is none.
QDomElement findByText(const QDomDocument& doc, const QString& list, const QString& item, const QString& name)
{
    QDomElement found;
    // Every child is visited, but found is set only once, so the first element with matching text
    // wins.
    ForEachChildNamed(FirstChildNamed(doc.documentElement(), list), item, [&](const QDomElement& e) {
        if (found.isNull() && ElementText(e) == name)
            found = e;
    });
    return found;
}

bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QFile f(NormalizePath(path));
    // Fails on open, on a short write or on a failed flush. The message names the path as given,
    // not the normalized one.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

}  // namespace

int ToolReport(const QStringList& arguments)
{
    QStringList args = arguments;
    std::optional<QString> templatePath, begin, end, objects, operatorName, dutyName, date, outPath, pdfPath;
    const std::pair<const char*, std::optional<QString>*> options[] = {
        {"--template", &templatePath}, {"--begin", &begin}, {"--end", &end},
        {"--objects", &objects},       {"--operator", &operatorName}, {"--duty", &dutyName},
        {"--date", &date},             {"--out", &outPath},           {"--pdf", &pdfPath},
    };
    QString error;
    // Each TakeOption removes only the first occurrence. A repeated option therefore stays in args
    // and is reported below as an unknown option.
    for (const auto& [name, value] : options) {
        if (!TakeOption(args, QString::fromLatin1(name), value, &error))
            return UsageError(kCommand, error);
    }
    if (const QString unknown = UnknownOption(args); !unknown.isEmpty())
        return UsageError(kCommand, QStringLiteral("unknown option ") + unknown);
    if (!args.isEmpty())
        return UsageError(kCommand, QStringLiteral("unexpected argument ") + args.first());
    // Required options are checked only after every stray option and argument has been rejected.
    if (!templatePath || !begin || !end || !objects)
        return UsageError(kCommand, QStringLiteral("--template, --begin, --end and --objects are required"));

    if (!QFileInfo(NormalizePath(*templatePath)).isFile())
        return Failure(kCommand, QStringLiteral("template not found: ") + *templatePath);
    TDateTime beginDate = 0, endDate = 0;
    int beginHour = 0, endHour = 0;
    if (!parseDateHour(*begin, beginDate, beginHour))
        return Failure(kCommand, QStringLiteral("bad --begin \"%1\" (expected \"YYYY-MM-DD HH\")").arg(*begin));
    if (!parseDateHour(*end, endDate, endHour))
        return Failure(kCommand, QStringLiteral("bad --end \"%1\" (expected \"YYYY-MM-DD HH\")").arg(*end));
    // Without --date, the registration date is the day of Clock().Now().
    TDateTime registerDate = DateOf(Clock().Now());
    if (date) {
        const QDate d = QDate::fromString(date->trimmed(), QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid())
            return Failure(kCommand, QStringLiteral("bad --date \"%1\" (expected \"YYYY-MM-DD\")").arg(*date));
        registerDate = FromQDate(d);
    }

    TdmDB db;  // conv_settings.ini of the working directory
    // A report without its database would only say so inside the page:
    // nothing is written then, and the exit code tells the caller.
    if (!db.Connect(false))
        return Failure(kCommand, QStringLiteral("cannot open the database ") + db.Params().database);
    TdmArm arm(&db);
    // The project path is relative to the working directory chosen with -C.
    const QString projectPath = QStringLiteral("project/project.xml");
    if (!arm.OpenProject(projectPath))
        return Failure(kCommand, QStringLiteral("cannot read ") + projectPath);
    QList<QDomElement> chosen;
    // SelectPlantObjects fills chosen from the --objects text and sets error when it cannot.
    if (!SelectPlantObjects(arm.XMLProject(), *objects, chosen, &error))
        return Failure(kCommand, QStringLiteral("--objects: ") + error);

    // The registration window's step: the named operator and duty elements.
    if (operatorName || dutyName || date) {
        // This step runs when any of --operator, --duty or --date is given. An option left out
        // passes a null element to Register.
        QDomElement oper, duty;
        if (operatorName) {
            oper = findByText(arm.XMLProject(), QStringLiteral("operators"), QStringLiteral("operator"), *operatorName);
            if (oper.isNull())
                return Failure(kCommand, QStringLiteral("no operator \"%1\" in the project").arg(*operatorName));
        }
        if (dutyName) {
            duty = findByText(arm.XMLProject(), QStringLiteral("duties"), QStringLiteral("duty"), *dutyName);
            if (duty.isNull())
                return Failure(kCommand, QStringLiteral("no duty \"%1\" in the project").arg(*dutyName));
        }
        SmenShedule.Register(oper, duty, registerDate);
    }

    // The reports window's order: no shift table, interval, objects, content.
    arm.SetSmenTable(nullptr);
    arm.SetReportInterval(beginHour, endHour, beginDate, endDate);
    // Clears any earlier selection, then adds the chosen elements in the order SelectPlantObjects
    // returned them.
    arm.ClearObjects();
    for (const QDomElement& e : chosen)
        arm.AddObject(e);
    // Content is produced only after the interval and objects are set, in the order above.
    const TReportOutput report = arm.ProduceContentFromFile(*templatePath);
    if (!report.ok)
        return Failure(kCommand, QStringLiteral("no report: ") + report.error);

    // With neither --out nor --pdf, the HTML bytes go to stdout unconverted. ToolOut is flushed
    // first so anything it buffered appears before them.
    if (!outPath && !pdfPath) {
        ToolOut().flush();
        std::fwrite(report.html.constData(), 1, size_t(report.html.size()), stdout);
        std::fflush(stdout);
        return kExitOk;
    }
    if (outPath) {
        // A failed HTML write returns before the PDF is attempted.
        if (!writeFile(*outPath, report.html, &error))
            return Failure(kCommand, error);
        ToolOut() << "HTML: " << QFileInfo(NormalizePath(*outPath)).absoluteFilePath() << "\n";
    }
    if (pdfPath) {
        // The PDF renderer gets the HTML decoded from cp1251 into text. The file and stdout get
        // the raw bytes.
        if (!WriteReportPdf(*pdfPath, FromCp1251(report.html), QStringLiteral("conv-tool"), &error))
            return Failure(kCommand, error);
        ToolOut() << "PDF: " << QFileInfo(NormalizePath(*pdfPath)).absoluteFilePath() << "\n";
    }
    ToolOut().flush();
    return kExitOk;
}
