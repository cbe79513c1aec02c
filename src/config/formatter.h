#pragma once
// Checked printf-style formatting for formats that come from description
// files and templates. Every conversion is validated against its argument
// before anything is formatted; a format that does not fit gives the marker
// text of FormatMisfitText and never undefined behaviour.
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <variant>

using TFormatArg = std::variant<int64_t, double>;

struct TFormatOptions {
    QString decimalSeparator = QStringLiteral(".");  // replaces the point of f/e/g conversions
};

QString FormatChecked(const QString& format, std::initializer_list<TFormatArg> args,
                      const TFormatOptions& options = {});
QString FormatChecked(const QString& format, const TFormatArg* args, int count,
                      const TFormatOptions& options = {});

// One floating argument ("%.3f"); two or three integers ("%d:%.2d").
QString FormatFloatChecked(const QString& format, double value, const QString& decimalSeparator = QStringLiteral("."));
QString FormatIntsChecked(const QString& format, std::initializer_list<int64_t> values);

// What a misfit format shows in place of the value.
QString FormatMisfitText(const QString& format);

// Number pictures of the form "0.00", "0.000", "0.###", "#,##0.0": digits
// '0' (required) and '#' (optional), one '.', ',' for thousands grouping;
// other characters are copied. Rounds half away from zero on the decimal
// digits, as the stored reports expect.
QString FormatFloatPicture(const QString& picture, double value,
                           const QString& decimalSeparator = QStringLiteral("."),
                           const QString& groupSeparator = QStringLiteral(" "));
