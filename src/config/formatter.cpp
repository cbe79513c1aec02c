/*
 * Formats numbers by printf-style and picture formats without trusting the format text.
 * parseFormat splits a format into literal pieces and whitelisted conversions, and FormatChecked
 * pairs each conversion with an argument of the matching kind, runs snprintf under the C numeric
 * locale and swaps in the caller's decimal separator. Any mismatch yields FormatMisfitText instead
 * of output. FormatFloatPicture lays a value out by a digit picture, with its own decimal
 * rounding.
 */
#include "config/formatter.h"

#include <QByteArray>
#include <QRegularExpression>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <vector>

namespace {
// Together with the 1e30 cap on floating values, these bounds keep each formatted piece within the
// 160-byte buffer.
constexpr int kMaxWidth = 64;
constexpr int kMaxPrecision = 30;

// printf follows LC_NUMERIC, which the application may have set to the
// user's locale; formatting here always starts from the C form.
class CNumericScope {
public:
    CNumericScope()
    {
        // Created once per process; uselocale only changes the calling thread, so other threads
        // keep their locale.
        static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
        // If the C locale could not be made, previous_ stays null and nothing is switched or
        // restored.
        previous_ = cLocale ? uselocale(cLocale) : locale_t(nullptr);
    }
    ~CNumericScope()
    {
        if (previous_)
            uselocale(previous_);
    }
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

private:
    locale_t previous_;
};

struct Spec {
    QByteArray cspec;  // validated conversion spec for snprintf
    char conv = 0;
    bool floating = false;
};

// Splits the format into literal pieces and conversions; false on a misfit.
bool parseFormat(const QString& format, std::vector<QString>& literals, std::vector<Spec>& specs)
{
    QString literal;
    const qsizetype n = format.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = format[i];
        if (c != u'%') {
            literal.append(c);
            ++i;
            continue;
        }
        ++i;
        if (i < n && format[i] == u'%') {
            literal.append(u'%');
            ++i;
            continue;
        }
        Spec s;
        s.cspec = "%";
        while (i < n && QStringView(u"-+ #0").contains(format[i]))
            s.cspec.append(char(format[i++].unicode()));
        int width = 0, widthDigits = 0;
        while (i < n && format[i].unicode() >= u'0' && format[i].unicode() <= u'9') {
            width = width * 10 + (format[i].unicode() - u'0');
            s.cspec.append(char(format[i++].unicode()));
            // More than three digits is rejected before the width can grow large.
            if (++widthDigits > 3)
                return false;
        }
        if (width > kMaxWidth)
            return false;
        if (i < n && format[i] == u'.') {
            s.cspec.append('.');
            ++i;
            int prec = 0, precDigits = 0;
            while (i < n && format[i].unicode() >= u'0' && format[i].unicode() <= u'9') {
                prec = prec * 10 + (format[i].unicode() - u'0');
                s.cspec.append(char(format[i++].unicode()));
                if (++precDigits > 3)
                    return false;
            }
            if (prec > kMaxPrecision)
                return false;
        }
        // Length modifiers are accepted and dropped: the argument type is ours.
        while (i < n && (format[i] == u'l' || format[i] == u'h'))
            ++i;
        // A lone trailing % or modifier has no conversion letter and is a misfit.
        if (i >= n)
            return false;
        const char16_t conv = format[i++].unicode();
        switch (conv) {
        case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
            s.conv = char(conv);
            // Integer arguments are passed as long long, so ll is always added: "%5ld" becomes
            // "%5lld".
            s.cspec.append("ll").append(char(conv));
            break;
        case u'f': case u'F': case u'e': case u'E': case u'g': case u'G':
            s.conv = char(conv);
            s.floating = true;
            s.cspec.append(char(conv));
            break;
        default:
            return false;  // %s, %n, %p, %c, %* and anything unknown
        }
        literals.push_back(literal);
        literal.clear();
        specs.push_back(s);
    }
    literals.push_back(literal);
    return true;
}
}  // namespace

QString FormatMisfitText(const QString& format)
{
    return QStringLiteral("[неверный формат \"%1\"]").arg(format);
}

QString FormatChecked(const QString& format, const TFormatArg* args, int count, const TFormatOptions& options)
{
    std::vector<QString> literals;
    std::vector<Spec> specs;
    // Fewer arguments than conversions is a misfit; extra arguments are ignored.
    if (!parseFormat(format, literals, specs) || int(specs.size()) > count)
        return FormatMisfitText(format);
    for (size_t k = 0; k < specs.size(); ++k) {
        // A floating conversion needs a double argument and an integer conversion a non-double
        // one.
        if (specs[k].floating != std::holds_alternative<double>(args[k]))
            return FormatMisfitText(format);
    }
    // Safe to index, since a successful parse always pushes the trailing literal.
    QString out = literals[0];
    char buf[160];
    const CNumericScope cNumeric;
    for (size_t k = 0; k < specs.size(); ++k) {
        const Spec& s = specs[k];
        if (s.floating) {
            const double v = std::get<double>(args[k]);
            // Width/precision are bounded, but %f of a huge value is long: use a fixed form.
            if (!std::isfinite(v) || std::fabs(v) > 1e30) {
                // NaN, infinities and huge values drop the flags, width and precision of their
                // spec.
                std::snprintf(buf, sizeof buf, "%g", v);
            } else {
                std::snprintf(buf, sizeof buf, s.cspec.constData(), v);
            }
            QString piece = QString::fromLatin1(buf);
            // Every dot of the piece is replaced, including the one in an e or g form.
            if (options.decimalSeparator != QLatin1String("."))
                piece.replace(u'.', options.decimalSeparator);
            out += piece;
        } else {
            std::snprintf(buf, sizeof buf, s.cspec.constData(), static_cast<long long>(std::get<int64_t>(args[k])));
            out += QString::fromLatin1(buf);
        }
        out += literals[k + 1];
    }
    return out;
}

QString FormatChecked(const QString& format, std::initializer_list<TFormatArg> args, const TFormatOptions& options)
{
    return FormatChecked(format, args.begin(), int(args.size()), options);
}

QString FormatFloatChecked(const QString& format, double value, const QString& decimalSeparator)
{
    return FormatChecked(format, {TFormatArg(value)}, TFormatOptions{decimalSeparator});
}

QString FormatIntsChecked(const QString& format, std::initializer_list<int64_t> values)
{
    std::vector<TFormatArg> args(values.begin(), values.end());
    return FormatChecked(format, args.data(), int(args.size()));
}

QString FormatFloatPicture(const QString& picture, double value, const QString& decimalSeparator,
                           const QString& groupSeparator)
{
    // Locate the digit placeholders; everything before the first and after
    // the last is literal text.
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < picture.size(); ++i) {
        const QChar c = picture[i];
        // Only these four characters are placeholders; anything else between the first and last of
        // them still counts as body.
        if (c == u'0' || c == u'#' || c == u'.' || c == u',') {
            if (first < 0) first = i;
            last = i;
        }
    }
    // A picture without placeholders is returned as it is, ignoring the value.
    if (first < 0)
        return picture;
    const QString prefix = picture.left(first);
    const QString suffix = picture.mid(last + 1);
    const QString body = picture.mid(first, last - first + 1);
    const qsizetype pointAt = body.indexOf(u'.');
    const QString intPart = pointAt < 0 ? body : body.left(pointAt);
    const QString fracPart = pointAt < 0 ? QString() : body.mid(pointAt + 1);
    // A comma anywhere in the integer part turns on grouping by threes; its position is not used.
    const bool grouping = intPart.contains(u',');
    const int minInt = int(intPart.count(u'0'));
    const int required = int(fracPart.count(u'0'));
    const int optional = int(fracPart.count(u'#'));
    const int decimals = required + optional;
    if (!std::isfinite(value))
        return prefix + QString::number(value) + suffix;

    // Round half away from zero on the 15 significant decimal digits.
    const CNumericScope cNumeric;
    char sig[64];
    // %.14e gives 15 significant digits: 1234.5 yields digits 123450000000000 and exponent 3, so
    // intDigits is 4.
    std::snprintf(sig, sizeof sig, "%.14e", std::fabs(value));
    QByteArray digits;
    const char* p = sig;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.append(*p);
    const int exp10 = std::atoi(p + 1);  // value = 0.d1d2... * 10^(exp10+1)
    // Integer digits count = exp10 + 1 (may be <= 0).
    int intDigits = exp10 + 1;
    QByteArray all = digits;  // digit string, decimal point after intDigits
    if (intDigits <= 0) {
        // A value below 1 gets leading zeros so that all holds only fraction digits: 0.0123 has
        // exponent -2 and gets one zero.
        all = QByteArray(-intDigits, '0') + all;
        intDigits = 0;
    }
    const int keep = intDigits + decimals;
    if (all.size() < keep)
        all.append(QByteArray(keep - all.size(), '0'));
    // Rounds the magnitude half up, which is half away from zero: 1.005 with "0.00" keeps 100,
    // sees 5 and gives 1.01.
    bool carry = all.size() > keep && all[keep] >= '5';
    all.truncate(keep);
    for (int k = keep - 1; carry && k >= 0; --k) {
        if (all[k] == '9') {
            all[k] = '0';
        } else {
            all[k] = char(all[k] + 1);
            carry = false;
        }
    }
    if (carry) {
        // A carry past the first digit adds one: 9.99 with "0.0" becomes 10.0.
        all.prepend('1');
        ++intDigits;
    }
    QString ip = QString::fromLatin1(all.left(intDigits));
    QString fp = QString::fromLatin1(all.mid(intDigits));
    while (ip.size() > 1 && ip.startsWith(u'0'))
        ip.remove(0, 1);
    // A lone zero is cleared so that minInt decides: 0.5 with "#.##" gives ".5", with "0.##"
    // "0.5".
    if (ip == QLatin1String("0") || ip.isEmpty())
        ip.clear();
    while (ip.size() < minInt)
        ip.prepend(u'0');
    // Trailing zeros beyond the required ones go: 1.50 with "0.0#" gives 1.5.
    while (fp.size() > required && fp.endsWith(u'0'))
        fp.chop(1);
    // A value rounded to zero gets no minus sign: -0.001 with "0.00" gives "0.00".
    const bool zero = !ip.contains(QRegularExpression(QStringLiteral("[1-9]"))) && !fp.contains(QRegularExpression(QStringLiteral("[1-9]")));
    if (grouping && ip.size() > 3) {
        // Separators go in from the right: 1234567 becomes 1,234,567.
        for (qsizetype k = ip.size() - 3; k > 0; k -= 3)
            ip.insert(k, groupSeparator);
    }
    QString out = ip;
    if (!fp.isEmpty())
        out += decimalSeparator + fp;
    if (out.isEmpty())
        out = QStringLiteral("0");
    if (value < 0 && !zero)
        out.prepend(u'-');
    return prefix + out + suffix;
}
