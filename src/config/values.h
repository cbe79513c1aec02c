#pragma once
// Readers for values in the description files: one reader per kind, used
// everywhere a number is taken from an attribute or element text.
#include <QChar>
#include <QColor>
#include <QString>
#include <optional>

// Integer: leading blanks, optional sign, decimal digits or hexadecimal
// digits after "$", "x", "X", "0x", "0X"; nothing after; 32 bits. Hexadecimal
// values up to FFFFFFFF are taken as their 32-bit pattern (colour numbers with
// bit 31 set).
std::optional<int> ParseInt(const QString& text);
int StrToIntDef(const QString& text, int def);

// Decimal number with the given decimal separator (the regional one by
// default), optional exponent, blanks around it allowed.
QString RegionalDecimalSeparator();
std::optional<double> ParseFloat(const QString& text, const QString& decimalSeparator);
std::optional<double> ParseFloat(const QString& text);

// A decimal number as a person writes it into a description file: with the
// regional separator, or with the other one of point and comma when it
// stands once between two digits ("2.5" under Russian settings, "2,5" under
// English ones). otherSeparator tells the second case.
struct TDecimalReading {
    std::optional<double> value;
    bool otherSeparator = false;
};
QString OtherDecimalSeparator();
TDecimalReading ReadDecimal(const QString& text);
// ReadDecimal's value, def when the text is no number.
double StrToFloatDef(const QString& text, double def);

// Colour number: bits 0..7 red, 8..15 green, 16..23 blue; bit 31 set names
// system colour n (the standard desktop scheme).
QColor ColorFromNumber(int value);
