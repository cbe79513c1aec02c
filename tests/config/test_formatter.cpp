/*
 * Checks the formatting of numbers for display: printf-style formats for a double or a list of
 * ints that render only conversions matching the value's type and bounds and otherwise give the
 * text of FormatMisfitText, pictures built of 0, # and comma, an optional decimal separator, and
 * output that does not follow the C library's LC_NUMERIC.
 */
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "config/formatter.h"

TEST(Formatter, FittingFormats)
{
    EXPECT_EQ(FormatFloatChecked(QStringLiteral("%.3f"), 12.34567), QStringLiteral("12.346"));
    // The third argument replaces the decimal point, and text after the conversion is kept as it
    // stands.
    EXPECT_EQ(FormatFloatChecked(QStringLiteral("%.3f т"), 1.5, QStringLiteral(",")), QStringLiteral("1,500 т"));
    // %% prints one percent sign, and width 8 pads -1.00 with three spaces after the space already
    // in the format.
    EXPECT_EQ(FormatFloatChecked(QStringLiteral("100%% %8.2f"), -1.0), QStringLiteral("100%    -1.00"));
    EXPECT_EQ(FormatIntsChecked(QStringLiteral("%d:%.2d"), {5, 7}), QStringLiteral("5:07"));
    EXPECT_EQ(FormatIntsChecked(QStringLiteral("%.2d:00-%.2d:00"), {8, 9}), QStringLiteral("08:00-09:00"));
    EXPECT_EQ(FormatIntsChecked(QStringLiteral("%.2d:%.2d:%.2d"), {1, 2, 3}), QStringLiteral("01:02:03"));
    // Values beyond the conversions are ignored; missing ones are not, as %d%d%d%d with three ints
    // below shows.
    EXPECT_EQ(FormatIntsChecked(QStringLiteral("%d"), {1, 2}), QStringLiteral("1"));  // fewer conversions are fine
    EXPECT_EQ(FormatIntsChecked(QStringLiteral("no conversions"), {1}), QStringLiteral("no conversions"));
}

TEST(Formatter, HostileFormatsGiveTheMarker)
{
    // Refused: string, pointer, char and write-back conversions, star widths and precisions,
    // positional arguments, length modifiers, a lone %, more conversions than values, and
    // oversized widths or precisions.
    const char* hostile[] = {
        "%s", "%n", "%p", "%c", "%*d", "%.*f", "%d%d%d%d", "%99999999d", "%1000f", "%.500f",
        "%", "%l", "%d %s", "%f%n", "%#.9999e", "%ls", "%hhn", "%1$d",
    };
    for (const char* f : hostile) {
        const QString fmt = QString::fromLatin1(f);
        EXPECT_EQ(FormatFloatChecked(fmt, 1.0), FormatMisfitText(fmt)) << f;
        EXPECT_EQ(FormatIntsChecked(fmt, {1, 2, 3}), FormatMisfitText(fmt)) << f;
    }
    // Type mismatch both ways.
    EXPECT_EQ(FormatFloatChecked(QStringLiteral("%d"), 1.0), FormatMisfitText(QStringLiteral("%d")));
    EXPECT_EQ(FormatIntsChecked(QStringLiteral("%.3f"), {1}), FormatMisfitText(QStringLiteral("%.3f")));
    // Huge and non-finite values stay bounded.
    EXPECT_LT(FormatFloatChecked(QStringLiteral("%64.30f"), 1e300).size(), 100);
    EXPECT_FALSE(FormatFloatChecked(QStringLiteral("%.3f"), std::numeric_limits<double>::quiet_NaN()).isEmpty());
}

TEST(Formatter, NumberPictures)
{
    // 0 is a digit always shown, # one dropped when it is a trailing zero, and a comma groups
    // thousands with a space; 0.9995 under 0.### rounds to 1.000 and then loses its zeros, and
    // -0.0001 becomes 0 without a sign.
    struct Case { const char* pic; double v; const char* out; } const cases[] = {
        {"0.00", 1.005, "1.01"},   // half away from zero on decimal digits
        {"0.00", -1.005, "-1.01"},
        {"0.000", 2.0, "2.000"},
        {"0.###", 2.0, "2"},
        {"0.###", 2.5, "2.5"},
        {"0.###", 0.12345, "0.123"},
        {"0.###", 0.9995, "1"},
        {"0.###", -0.0001, "0"},
        {"0", 2.5, "3"},
        {"#,##0.0", 1234567.25, "1 234 567.3"},
        {"0.0 т", 3.14, "3.1 т"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloatPicture(QString::fromUtf8(c.pic), c.v), QString::fromUtf8(c.out)) << c.pic << " " << c.v;
    EXPECT_EQ(FormatFloatPicture(QStringLiteral("0.00"), 3.5, QStringLiteral(",")), QStringLiteral("3,50"));
}

TEST(Formatter, IndependentOfTheCLocale)
{
    // The application may switch LC_NUMERIC to the user's locale; formats stay exact.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale may reuse the buffer behind its returned pointer on the next call, so the name is
    // copied before switching.
    const std::string saved = previous ? previous : "C";
    for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8", "C.UTF-8"}) {
        // Locales not installed on the machine are skipped.
        if (!std::setlocale(LC_NUMERIC, name))
            continue;
        EXPECT_EQ(FormatFloatChecked(QStringLiteral("%.2f"), 1.5), QStringLiteral("1.50")) << name;
        EXPECT_EQ(FormatFloatChecked(QStringLiteral("%.2f"), 1.5, QStringLiteral(",")), QStringLiteral("1,50")) << name;
        EXPECT_EQ(FormatFloatPicture(QStringLiteral("0.###"), 1.25), QStringLiteral("1.25")) << name;
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}
