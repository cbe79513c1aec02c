#pragma once
// The texts of the chart windows: values in the conveyor's number format,
// the scale label, the interval labels above the chart and the cursor
// read-outs. Decimals follow the user's regional settings.
#include <QString>

#include "config/datetime.h"

// A value in a number format of the description file: a picture such as
// "0.###" or, where the file gives one, a printf format with one floating
// conversion ("%.1f", checked). An empty format is "0.###".
QString FormatChartValue(const QString& format, double value);

// The scale maximum in "0.###" followed directly by the unit.
QString ScaleLabelText(double scaleMax, const QString& dim);

// " dd mmm yyyy " of the hourly chart, " dd mmm yyyy hh:nn " per minute.
QString DayLabelText(TDateTime dt);
QString MinuteLabelText(TDateTime dt);

// Read-outs: "ddmmm hhч", a line break, the value and the unit (hourly);
// "dd.mm.yyyy hh:nn - " value and unit (per minute).
QString HourlyCursorText(TDateTime t, double value, const QString& format, const QString& dim);
QString MinuteCursorText(TDateTime t, double value, const QString& format, const QString& dim);

// "dd.mm.yyyy hh:nn", the grid's date-time column.
QString GridDateTimeText(TDateTime dt);
