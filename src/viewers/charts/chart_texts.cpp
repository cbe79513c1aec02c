/*
 * Builds the chart windows' texts on the report date-time formatter and the two float formatters,
 * passing the regional decimal separator to both.
 */
#include "viewers/charts/chart_texts.h"

#include "config/formatter.h"
#include "config/values.h"
#include "reports/report_format.h"

QString FormatChartValue(const QString& format, double value)
{
    const QString sep = RegionalDecimalSeparator();
    // A '%' marks a printf format and goes through the checked formatter; anything else is taken
    // as a picture, with empty becoming "0.###".
    if (format.contains(QLatin1Char('%')))
        return FormatFloatChecked(format, value, sep);
    return FormatFloatPicture(format.isEmpty() ? QStringLiteral("0.###") : format, value, sep, QString());
}

QString ScaleLabelText(double scaleMax, const QString& dim)
{
    return FormatChartValue(QStringLiteral("0.###"), scaleMax) + dim;
}

QString DayLabelText(TDateTime dt)
{
    return FormatReportDateTime(QStringLiteral(" dd mmm yyyy "), dt);
}

QString MinuteLabelText(TDateTime dt)
{
    return FormatReportDateTime(QStringLiteral(" dd mmm yyyy hh:nn "), dt);
}

QString HourlyCursorText(TDateTime t, double value, const QString& format, const QString& dim)
{
    return FormatReportDateTime(QStringLiteral("ddmmm hhч"), t) + QLatin1Char('\n') +
           FormatChartValue(format, value) + QLatin1Char(' ') + dim;
}

QString MinuteCursorText(TDateTime t, double value, const QString& format, const QString& dim)
{
    return GridDateTimeText(t) + QStringLiteral(" - ") + FormatChartValue(format, value) + QLatin1Char(' ') + dim;
}

QString GridDateTimeText(TDateTime dt)
{
    return FormatReportDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), dt);
}
