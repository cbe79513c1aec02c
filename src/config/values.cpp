/*
 * Reads values from description-file text. ParseInt takes 32-bit decimal or hexadecimal integers.
 * ParseFloat checks the shape of a decimal with a given separator, rebuilds it in C form and
 * converts it with the C locale. ReadDecimal tries the regional separator first, then the other of
 * point and comma. The *Def wrappers turn a failed read into a default, and ColorFromNumber
 * unpacks a colour number.
 */
#include "config/values.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace {
// Only space and tab count as blanks, and ParseInt skips them only at the front, so "12 " is
// refused.
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Gives -1 for a non-hex character, which the digit loop treats as a failure.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}
}  // namespace

std::optional<int> ParseInt(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    // A hex marker may follow a sign: "-$10" gives -16. A lone "0" stays decimal, because "0x"
    // needs two characters.
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // A text with nothing after its blanks, sign or prefix is refused: "", "-", "$", "0x".
    if (i >= n)
        return std::nullopt;
    uint64_t value = 0;
    // A negative decimal may reach 2147483648, so "-2147483648" fits. Hex is bounded by FFFFFFFF
    // whatever the sign.
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
    for (; i < n; ++i) {
        // isDigit would also accept non-ASCII digits; the < 128 test keeps only '0'..'9'.
        const int d = hex ? hexDigit(text[i]) : (text[i].isDigit() && text[i].unicode() < 128 ? text[i].unicode() - u'0' : -1);
        if (d < 0)
            return std::nullopt;
        value = value * (hex ? 16 : 10) + uint64_t(d);
        // The limit is checked after each digit, so value never grows past limit*16+15, far inside
        // uint64.
        if (value > limit)
            return std::nullopt;
    }
    // Hex is taken as a 32-bit pattern: "$80000000" gives -2147483648 and "$FFFFFFFF" gives -1.
    const uint32_t bits = static_cast<uint32_t>(value);
    const int32_t asInt = static_cast<int32_t>(bits);
    // A negative decimal is negated in 64 bits, so 2147483648 becomes INT_MIN without overflow. A
    // negative hex negates its pattern: "-$FFFFFFFF" gives 1.
    if (negative)
        return static_cast<int>(-static_cast<int64_t>(hex ? asInt : int64_t(value)));
    return asInt;
}

int StrToIntDef(const QString& text, int def)
{
    const auto v = ParseInt(text);
    return v ? *v : def;
}

// QLocale() is the system locale unless a default was set (tests set one).
QString RegionalDecimalSeparator() { return QLocale().decimalPoint(); }

std::optional<double> ParseFloat(const QString& text, const QString& sep)
{
    // Unlike ParseInt, any surrounding whitespace is trimmed.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Rebuild the number in C form after checking its shape.
    QByteArray c;
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (t[i] == u'+' || t[i] == u'-')
        c.append(char(t[i++].unicode()));
    int digits = 0;
    bool point = false;
    while (i < n) {
        const QChar ch = t[i];
        if (ch.unicode() >= u'0' && ch.unicode() <= u'9') {
            c.append(char(ch.unicode()));
            ++digits;
            ++i;
        } else if (!point && !sep.isEmpty() && t.mid(i, sep.size()) == sep) {
            c.append('.');
            point = true;
            i += sep.size();
        } else {
            break;
        }
    }
    // At least one digit is needed on either side of the separator; a sign and separator alone are
    // refused.
    if (digits == 0)
        return std::nullopt;
    // An exponent needs a digit, so "1e" and "1e+" are refused.
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        c.append('e');
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-'))
            c.append(char(t[i++].unicode()));
        int expDigits = 0;
        while (i < n && t[i].unicode() >= u'0' && t[i].unicode() <= u'9') {
            c.append(char(t[i++].unicode()));
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    bool ok = false;
    // The rebuilt text always uses '.', so the C locale reads it whatever the regional separator
    // is.
    const double v = QLocale::c().toDouble(QString::fromLatin1(c), &ok);  // independent of LC_NUMERIC
    if (!ok)
        return std::nullopt;
    // Values beyond double range, such as "1e999", are refused here or by ok above.
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<double> ParseFloat(const QString& text) { return ParseFloat(text, RegionalDecimalSeparator()); }

QString OtherDecimalSeparator()
{
    // Any regional separator other than "," maps to ",".
    return RegionalDecimalSeparator() == QStringLiteral(",") ? QStringLiteral(".") : QStringLiteral(",");
}

TDecimalReading ReadDecimal(const QString& text)
{
    // With regional "," the text "2.5" fails here; other is ".", found once at index 1 between
    // digits, so it is read as 2.5 with otherSeparator set. "1.2.3" or ".5" give an empty reading.
    if (const auto v = ParseFloat(text))
        return {v, false};
    const QString other = OtherDecimalSeparator();
    const QString t = text.trimmed();
    const qsizetype at = t.indexOf(other);
    const auto digit = [&](qsizetype i) {
        return i >= 0 && i < t.size() && t[i].unicode() >= u'0' && t[i].unicode() <= u'9';
    };
    // One separator, a digit on either side: nothing else can be meant.
    if (at < 0 || t.indexOf(other, at + 1) >= 0 || !digit(at - 1) || !digit(at + 1))
        return {};
    const auto v = ParseFloat(t, other);
    return {v, v.has_value()};
}

double StrToFloatDef(const QString& text, double def)
{
    // The other separator is accepted here without any notice.
    return ReadDecimal(text).value.value_or(def);
}

QColor ColorFromNumber(int value)
{
    // Plain numbers keep red in the low byte: 0x0000FF is pure red.
    const uint32_t v = static_cast<uint32_t>(value);
    if (v & 0x80000000u) {
        // The standard desktop colour scheme, indexed by system colour number.
        static const uint32_t rgb[] = {
            0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
            0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0,
            0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
            0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};
        // The low byte indexes the table; an index past its end gives black.
        const uint32_t index = v & 0xFF;
        const uint32_t c = index < std::size(rgb) ? rgb[index] : 0x000000;
        // Table entries are stored red-high (0xRRGGBB), the reverse of the plain-number layout, so
        // this branch unpacks in the opposite order.
        return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF));
    }
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}
