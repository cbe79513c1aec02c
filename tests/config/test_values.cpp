/*
 * Table-driven checks of the number and colour readers in config/values. Each row pairs an input
 * text with its expected optional result; std::nullopt marks a refused text, and the row's text
 * goes into the failure message. Tests that switch the default QLocale save it first and restore
 * it at the end, so later tests start from the setting they began with.
 */
#include <QLocale>
#include <gtest/gtest.h>

#include "config/values.h"

TEST(Values, IntegerTable)
{
    // Hex text with a $, x or 0x prefix wraps into the int bit pattern, so $FFFFFFFF reads as -1.
    // Decimal 2147483648 is refused instead of wrapping. Leading blanks pass, but a trailing blank
    // fails.
    struct Case { const char* text; std::optional<int> value; } const cases[] = {
        {"0", 0}, {"42", 42}, {"  42", 42}, {"-7", -7}, {"+7", 7},
        {"$FF", 255}, {"xff", 255}, {"X10", 16}, {"0x10", 16}, {"0X1f", 31},
        {"$0000FF", 255}, {"$80000005", int(0x80000005u)}, {"$FFFFFFFF", -1},
        {"2147483647", 2147483647}, {"-2147483648", int(-2147483647 - 1)},
        {"2147483648", std::nullopt}, {"$100000000", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"42 ", std::nullopt}, {"", std::nullopt}, {" ", std::nullopt}, {"-", std::nullopt},
        {"$", std::nullopt}, {"0x", std::nullopt}, {"12a", std::nullopt}, {"1.5", std::nullopt},
        {"red", std::nullopt}, {"$G1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseInt(QString::fromUtf8(c.text)), c.value) << c.text;
    // When the text does not parse, StrToIntDef returns its second argument.
    EXPECT_EQ(StrToIntDef(QStringLiteral("bad"), -1), -1);
}

TEST(Values, FloatUsesRegionalSeparator)
{
    // Only the separator passed in is accepted, so under "," the text "1.5" fails. An exponent
    // works with either separator, and an overflowing one such as 1e999 is refused instead of
    // giving infinity.
    struct Case { const char* text; const char* sep; std::optional<double> value; } const cases[] = {
        {"1,5", ",", 1.5}, {" -2,25 ", ",", -2.25}, {"1,5e2", ",", 150.0}, {"3", ",", 3.0},
        {"1.5", ",", std::nullopt},  // a point is no separator on a Russian system
        {"1.5", ".", 1.5}, {"1,5", ".", std::nullopt},
        {"", ",", std::nullopt}, {"e5", ",", std::nullopt}, {"1e", ",", std::nullopt},
        {"1,2,3", ",", std::nullopt}, {"1e999", ",", std::nullopt}, {"abc", ",", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseFloat(QString::fromUtf8(c.text), QString::fromUtf8(c.sep)), c.value) << c.text;
}

TEST(Values, RegionalReaderFollowsTheLocale)
{
    // The test environment sets Russian regional settings.
    EXPECT_EQ(RegionalDecimalSeparator(), QStringLiteral(","));
    EXPECT_EQ(OtherDecimalSeparator(), QStringLiteral("."));
    // StrToFloatDef accepts the other separator too, but a text that holds it twice still falls
    // back to the default.
    EXPECT_EQ(StrToFloatDef(QStringLiteral("1,6"), -1), 1.6);
    EXPECT_EQ(StrToFloatDef(QStringLiteral("1.6"), -1), 1.6);
    EXPECT_EQ(StrToFloatDef(QStringLiteral("1.6.1"), -1), -1);
}

TEST(Values, DecimalsWithEitherSeparatorUnderBothRegionalSettings)
{
    struct Case {
        const char* text;
        std::optional<double> russian, english;  // the value under "," and under "."
    } const cases[] = {
        {"2,5", 2.5, 2.5},   {"2.5", 2.5, 2.5},     {" -0.75 ", -0.75, -0.75}, {"-0,75", -0.75, -0.75},
        {"1.5e2", 150, 150}, {"1,5E-1", 0.15, 0.15}, {"7", 7, 7},               {"+3.0", 3, 3},
        // The regional separator may stand at an end; the other one only
        // between digits.
        {",5", 0.5, std::nullopt}, {"5,", 5, std::nullopt}, {".5", std::nullopt, 0.5}, {"5.", std::nullopt, 5},
        // Both separators, or one twice: no plain number.
        {"1.234,5", std::nullopt, std::nullopt}, {"1,234.5", std::nullopt, std::nullopt},
        {"1.2.3", std::nullopt, std::nullopt},   {"1,2,3", std::nullopt, std::nullopt},
        {"2 . 5", std::nullopt, std::nullopt},   {"2.5 т", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},     {"", std::nullopt, std::nullopt},
        {".", std::nullopt, std::nullopt},       {",", std::nullopt, std::nullopt},
        {"1.5e999", std::nullopt, std::nullopt},
    };
    // Switching the default locale changes which separator ReadDecimal treats as regional; this
    // copy restores the default after both passes.
    const QLocale before;
    for (const bool russian : {true, false}) {
        QLocale::setDefault(russian ? QLocale(QLocale::Russian, QLocale::Russia) : QLocale::c());
        const QString regional = russian ? QStringLiteral(",") : QStringLiteral(".");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (russian ? " under ru" : " under C"));
            const QString text = QString::fromUtf8(c.text);
            const TDecimalReading r = ReadDecimal(text);
            const std::optional<double> expected = russian ? c.russian : c.english;
            EXPECT_EQ(r.value, expected);
            // Marked only when the regional reading failed and the other one read it.
            EXPECT_EQ(r.otherSeparator, expected.has_value() && !ParseFloat(text, regional).has_value());
            EXPECT_EQ(StrToFloatDef(text, -9), expected.value_or(-9));
        }
    }
    QLocale::setDefault(before);
}

TEST(Values, ColourNumbers)
{
    // The low byte becomes red and the high byte blue, as the first two expectations show.
    EXPECT_EQ(ColorFromNumber(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ColorFromNumber(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(ColorFromNumber(0x00FF00), QColor(0, 255, 0));
    EXPECT_EQ(ColorFromNumber(int(0x80000005u)), QColor(255, 255, 255));  // window background
    EXPECT_EQ(ColorFromNumber(int(0x80000008u)), QColor(0, 0, 0));        // window text
    EXPECT_TRUE(ColorFromNumber(int(0x800000FFu)).isValid());             // unknown system colour
}
