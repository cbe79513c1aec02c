#pragma once
// Texts shared by the report kinds: date-time pictures with Russian month
// names, SQL date-time literals, the stopped-time and number formats, and the
// readers of plant objects in the project description.
#include <QDomElement>
#include <QString>
#include <QStringList>

#include "config/datetime.h"

// Date-time picture: "dd" day, "mmmm" full month name, "mmm" abbreviated
// month name, "mm" month with two digits (minutes right after an hour),
// "yyyy"/"yy" year, "hh" hour 00..23, "nn" minutes, "ss" seconds; any other
// character is copied. The full month name is in the genitive case when a day
// comes before it in the picture ("05 марта 2010"), in the nominative case
// otherwise ("март 2010"); abbreviations have three letters ("мар").
QString FormatReportDateTime(const QString& picture, TDateTime dt);

// 'yyyy-mm-dd hh:nn:ss' for SQL text, quotes included.
QString SqlDateTimeLiteral(TDateTime dt);

// A date and a date-time in the Russian user format ("dd.mm.yyyy",
// "dd.mm.yyyy hh:nn:ss").
QString ShortDateText(TDateTime dt);
QString LocalDateTimeText(TDateTime dt);

// Seconds as "%.2d:%.2d:%.2d" (hours not wrapped at 24).
QString StoppedTimeText(long long seconds);

// The tag's number format from its "prec" parameter (last one wins):
// "%.<N>f", "%.3f" without one or when the value is not an integer.
QString TagNumberFormat(const QStringList& params);

// A mass printed with a printf format holding one floating conversion, the
// decimal point being '.'; a format that does not fit shows its marker text.
QString FormatMass(const QString& format, double value);

// The number format of an object: its "format" attribute (first 63
// characters) when not empty, else the tag's format.
QString ObjectNumberFormat(const QDomElement& object, const QString& tagFormat);

// "koeff" attribute of an element; 1.0 when missing or not a number.
double Koeff(const QDomElement& element);

// Text of the child "title", or "&nbsp" when there is none.
QString TitleOrNbsp(const QDomElement& object);

// A "data" element is usable when its "usd" and "dev" are integers 0..3.
bool DataUsable(const QDomElement& data, int* channel = nullptr, int* terminal = nullptr);
