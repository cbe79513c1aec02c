/*
 * Turns production rows into export forms without any widgets. ProdRowsCsv builds CSV text with
 * the system locale's date and number forms, encoded in code page 1251. ProdRowsSheet builds
 * spreadsheet cells whose FPROD values match what the grid shows. WriteFileReplacing stores bytes
 * through QSaveFile, and SheetExportPath derives a file name from a header and a time.
 */
#include "viewers/charts/chart_export.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include "config/paths.h"
#include "config/values.h"
#include "reports/report_format.h"
#include "viewers/charts/chart_texts.h"

QString LabelDT() { return QStringLiteral("Дата/время"); }
QString LabelHPROD() { return QStringLiteral("Наработка"); }
QString LabelFPROD() { return QStringLiteral("Произв."); }

namespace {
// A default QLocale follows the system locale unless the application has changed the default.
// Grouping is switched off, so 12345.5 has no thousands separator.
QLocale SystemLocale()
{
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l;
}

// Inner quotes are doubled, so a"b becomes "a""b".
QString Quoted(const QString& s)
{
    QString q = s;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}
}  // namespace

QString SystemDateTimeText(TDateTime dt)
{
    const QLocale l = SystemLocale();
    const QDateTime q = ToQDateTime(dt);
    // The date follows the locale's short format, while the time is always 24-hour HH:mm:ss.
    return l.toString(q.date(), QLocale::ShortFormat) + QLatin1Char(' ') + q.time().toString(QStringLiteral("HH:mm:ss"));
}

QString SystemNumberText(double value)
{
    return SystemLocale().toString(value, 'g', 10);
}

QByteArray ProdRowsCsv(const std::vector<TProdRow>& rows, double koeff)
{
    const QString sep = QStringLiteral(";");
    const QString eol = QStringLiteral("\r\n");
    // FPROD is HPROD × koeff: for example, an HPROD of 3000 with koeff 0.5 gives 1500.
    QString text = Quoted(LabelDT()) + sep + Quoted(LabelHPROD()) + sep + Quoted(LabelFPROD()) + eol;
    for (const TProdRow& r : rows)
        text += Quoted(SystemDateTimeText(r.dt)) + sep + Quoted(QString::number(r.hprod)) + sep +
                Quoted(SystemNumberText(static_cast<double>(r.hprod) * koeff)) + eol;
    return ToCp1251(text);
}

bool WriteFileReplacing(const QString& path, const QByteArray& bytes, QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so any failure,
    // including a short write, leaves the old file in place.
    QSaveFile f(NormalizePath(path));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

std::vector<TSheetCell> ProdRowsSheet(const QString& header, const std::vector<TProdRow>& rows, double koeff,
                                      const QString& valueFormat)
{
    std::vector<TSheetCell> cells;
    // Four cells for the header and labels, plus three cells per row.
    cells.reserve(rows.size() * 3 + 4);
    cells.push_back({0, 0, header});
    cells.push_back({1, 0, LabelDT()});
    cells.push_back({1, 1, LabelHPROD()});
    cells.push_back({1, 2, LabelFPROD()});
    int row = 2;
    for (const TProdRow& r : rows) {
        const double fprod = static_cast<double>(r.hprod) * koeff;
        // The number the grid shows, so the sheet and the window agree.
        const double shown = ParseFloat(FormatChartValue(valueFormat, fprod)).value_or(fprod);
        cells.push_back({row, 0, GridDateTimeText(r.dt)});
        cells.push_back({row, 1, static_cast<double>(r.hprod)});
        cells.push_back({row, 2, shown});
        ++row;
    }
    return cells;
}

QString SheetExportPath(const QString& header, TDateTime now)
{
    // simplified collapses whitespace. Control characters and characters in the reserved set
    // become '_', leading dots are removed and the name is cut to 100 characters, so "Линия 1/2"
    // becomes "Линия 1_2".
    QString name = header.simplified();
    for (QChar& c : name)
        if (c < QChar(32) || QStringLiteral("<>:\"/\\|?*").contains(c))
            c = QLatin1Char('_');
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("Статистика");
    name = name.left(100);
    return QStringLiteral("reports/") + name + QLatin1Char(' ') +
           FormatReportDateTime(QStringLiteral("yyyy-mm-dd hh-nn-ss"), now) + QStringLiteral(".xlsx");
}
