/*
 * Builds the texts the report kinds share. FormatReportDateTime scans a picture from left to
 * right, matching runs of letters case-insensitively and printing the parts of the decoded
 * date-time. Two flags carry context between tokens: afterHour makes "mm" print minutes directly
 * after "hh", and dayBefore selects the genitive month name. The other helpers build on that
 * formatter or read attributes and children of project elements.
 */
#include "reports/report_format.h"

#include "config/formatter.h"
#include "config/values.h"
#include "config/xml_doc.h"
#include "reports/template_processor.h"

namespace {
const char16_t* const kMonthShort[12] = {u"янв", u"фев", u"мар", u"апр", u"май", u"июн",
                                         u"июл", u"авг", u"сен", u"окт", u"ноя", u"дек"};
const char16_t* const kMonthFull[12] = {u"январь", u"февраль", u"март", u"апрель", u"май", u"июнь",
                                        u"июль", u"август", u"сентябрь", u"октябрь", u"ноябрь", u"декабрь"};
const char16_t* const kMonthGenitive[12] = {u"января", u"февраля", u"марта", u"апреля", u"мая", u"июня",
                                            u"июля", u"августа", u"сентября", u"октября", u"ноября", u"декабря"};

// Pads to at least two digits; larger values are printed whole.
QString two(int v) { return QString::number(v).rightJustified(2, u'0'); }

// Length of the run of c starting at i, compared in lower case and capped at max.
qsizetype runOf(const QString& s, qsizetype i, QChar c, qsizetype max)
{
    qsizetype k = 0;
    while (i + k < s.size() && k < max && s[i + k].toLower() == c)
        ++k;
    return k;
}
}  // namespace

QString FormatReportDateTime(const QString& picture, TDateTime dt)
{
    const TDateParts p = DecodeDateTime(dt);
    QString out;
    bool afterHour = false, dayBefore = false;
    qsizetype i = 0;
    const qsizetype n = picture.size();
    while (i < n) {
        const QChar c = picture[i].toLower();
        // A single "d" is not a field and is copied as it is. "ddd" prints the day and then a
        // literal "d".
        if (c == u'd' && runOf(picture, i, u'd', 2) == 2) {
            out += two(p.day);
            dayBefore = true;
            afterHour = false;
            i += 2;
        } else if (c == u'm' && runOf(picture, i, u'm', 4) >= 2) {
            const qsizetype k = runOf(picture, i, u'm', 4);
            // dayBefore is never cleared, so any day earlier in the picture makes every later full
            // month name genitive.
            if (k == 4)
                out += QString::fromUtf16(dayBefore ? kMonthGenitive[p.month - 1] : kMonthFull[p.month - 1]);
            else if (k == 3)
                out += QString::fromUtf16(kMonthShort[p.month - 1]);
            else
                out += afterHour ? two(p.minute) : two(p.month);
            afterHour = false;
            i += k;
        } else if (c == u'y' && runOf(picture, i, u'y', 4) >= 2) {
            // A run of three "y" prints a two-digit year and consumes two letters; the third is
            // copied as a literal.
            const qsizetype k = runOf(picture, i, u'y', 4);
            if (k == 4) {
                out += QString::number(p.year).rightJustified(4, u'0');
                i += 4;
            } else {
                out += two(p.year % 100);
                i += 2;
            }
            afterHour = false;
        } else if (c == u'h' && runOf(picture, i, u'h', 2) == 2) {
            out += two(p.hour);
            afterHour = true;
            i += 2;
        } else if (c == u'n' && runOf(picture, i, u'n', 2) == 2) {
            out += two(p.minute);
            afterHour = false;
            i += 2;
        } else if (c == u's' && runOf(picture, i, u's', 2) == 2) {
            out += two(p.second);
            afterHour = false;
            i += 2;
        } else {
            out += picture[i];
            ++i;
        }
    }
    return out;
}

QString SqlDateTimeLiteral(TDateTime dt)
{
    // For example, 5 March 2010 14:07:09 gives '2010-03-05 14:07:09'. Here "mm" follows "yyyy-",
    // not an hour, so it prints the month.
    return u'\'' + FormatReportDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), dt) + u'\'';
}

QString ShortDateText(TDateTime dt) { return FormatReportDateTime(QStringLiteral("dd.mm.yyyy"), dt); }

QString LocalDateTimeText(TDateTime dt)
{
    return FormatReportDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), dt);
}

QString StoppedTimeText(long long s)
{
    // 90061 seconds split into 25, 1 and 1, giving "25:01:01".
    return FormatIntsChecked(QStringLiteral("%.2d:%.2d:%.2d"), {s / 3600, (s / 60) % 60, s % 60});
}

QString TagNumberFormat(const QStringList& params)
{
    QString format = QStringLiteral("%.3f");
    for (const QString& p : params) {
        if (TagParamName(p) == u"prec")
            format = QStringLiteral("%.") + QString::number(StrToIntDef(TagParamValue(p), 3)) + u'f';
    }
    return format;
}

QString FormatMass(const QString& format, double value) { return FormatFloatChecked(format, value); }

QString ObjectNumberFormat(const QDomElement& object, const QString& tagFormat)
{
    const QString f = AttrText(object, QStringLiteral("format"));
    // A longer format is cut to its first 63 characters.
    return f.isEmpty() ? tagFormat : f.left(63);
}

double Koeff(const QDomElement& element)
{
    return AttrFloat(element, QStringLiteral("koeff"), 1.0);
}

QString TitleOrNbsp(const QDomElement& object)
{
    const QDomElement title = FirstChildNamed(object, QStringLiteral("title"));
    return title.isNull() ? QStringLiteral("&nbsp") : ElementText(title);
}

bool DataUsable(const QDomElement& data, int* channel, int* terminal)
{
    const auto usd = ParseInt(AttrText(data, QStringLiteral("usd")));
    const auto dev = ParseInt(AttrText(data, QStringLiteral("dev")));
    // Both attributes must be integers in 0..3. The output pointers are written only on success,
    // so the caller's values stay otherwise.
    if (!usd || !dev || *usd < 0 || *usd > 3 || *dev < 0 || *dev > 3)
        return false;
    if (channel)
        *channel = *usd;
    if (terminal)
        *terminal = *dev;
    return true;
}
