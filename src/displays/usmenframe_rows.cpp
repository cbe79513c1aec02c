/*
 * Builds the shift table's rows from the elements of the shift description and computes what each
 * row shows. CreateShiftRow picks a divider, conveyer or summator row by tag name; the base
 * constructor reads the row's font, brush and title and measures its text height in the table
 * font. Conveyer rows read one terminal's ShiftHourStats on every GetCellText and GetBarHeight
 * call. Summator rows keep per-hour numerator and denominator sums that Recalc must refresh before
 * their texts or bars are read. Totals stop at ShiftSummedLastHour, so hours after the one in
 * progress, or past the schedule's hour count, never enter them.
 */
#include "displays/usmenframe_rows.h"

#include <QFontMetrics>
#include <cmath>
#include <limits>

#include "acquisition/global_data.h"
#include "config/formatter.h"
#include "config/values.h"
#include "config/xml_doc.h"
#include "displays/smen_shedule.h"

namespace {
const QString kDefaultFormat = QStringLiteral("%.3f");

// Half-open range [0, count), used to check channel and terminal indices before they index the
// global arrays.
bool validIndex(int v, int count) { return v >= 0 && v < count; }

// The nearest integer, halves to the even one; saturates instead of
// overflowing.
int roundHalfEven(double v)
{
    // NaN maps to 0 because converting it to int is undefined.
    if (std::isnan(v))
        return 0;
    const double r = std::nearbyint(v);  // the default rounding mode: to nearest, ties to even
    // Values beyond the int range clamp to its limits. Converting them would be undefined, and a
    // bar with a tiny max can produce such heights.
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(r);
}

// Whole seconds of a non-negative value, saturating.
int64_t wholeSeconds(double v)
{
    // At or above 9e18, which is still below the int64 limit of about 9.22e18, the result
    // saturates. Below that the cast truncates, so 125.9 gives 125.
    return v >= 9.0e18 ? std::numeric_limits<int64_t>::max() : int64_t(v);
}

QString formatFloat(const QString& format, double value)
{
    return FormatFloatChecked(format, value, RegionalDecimalSeparator());
}

// A format attribute: the default when empty.
QString formatAttr(const QDomElement& e)
{
    // An absent and an empty format attribute both fall back to %.3f.
    const QString f = AttrText(e, QStringLiteral("format"));
    return f.isEmpty() ? kDefaultFormat : f;
}

// A max attribute: read only when not empty; no number gives 0.
double maxAttr(const QDomElement& e, double current)
{
    // An empty or absent max keeps the caller's value, 0 by default. A max that is not a number
    // gives 0, which GetBarHeight treats as no bar.
    return AttrText(e, QStringLiteral("max")).isEmpty() ? current : AttrFloat(e, QStringLiteral("max"), 0.0);
}

// Writes text with its top-left corner at (x, y).
void textOut(QPainter& canvas, int x, int y, const QString& text)
{
    if (text.isEmpty())
        return;
    // drawText takes the baseline, so adding the ascent turns y into the top of the text.
    canvas.drawText(x, y + canvas.fontMetrics().ascent(), text);
}

const TConvHourStat& shiftStat(int hour, int channel, int terminal)
{
    // No bounds checks here. Each caller in this file first limits hour to below kShiftHours and
    // checks channel and terminal with validIndex.
    return Globals().ShiftHourStats[hour][channel][terminal];
}
}  // namespace

TRowCanvas RowCanvasOf(const QPainter& painter)
{
    TRowCanvas c;
    c.font.font = painter.font();
    c.font.color = painter.pen().color();
    c.brush = painter.brush();
    c.device = painter.device();
    return c;
}

int ShiftSummedLastHour()
{
    // For example, currentHour 14 with hourCount 12 gives 11, currentHour 5 with hourCount 4 gives
    // 3, and hourCount 0 or currentHour -1 gives -1.
    int n = SmenShedule.currentHour;
    if (n > kShiftHours - 1)
        n = kShiftHours - 1;
    if (n >= SmenShedule.hourCount)
        n = SmenShedule.hourCount - 1;
    return n < 0 ? -1 : n;
}

// ---- TConvRowBase ----------------------------------------------------------

TConvRowBase::TConvRowBase(const TRowCanvas& canvas, const QDomElement& element)
    : font(canvas.font), brush(canvas.brush)
{
    // The font and brush children override the table's font and brush; the table brush's colour is
    // passed to ApplyBrushXml.
    ApplyFontXml(&font, FirstChildNamed(element, QStringLiteral("font")));
    ApplyBrushXml(&brush, FirstChildNamed(element, QStringLiteral("brush")), canvas.brush.color());
    const QDomElement t = FirstChildNamed(element, QStringLiteral("title"));
    title = t.isNull() ? QStringLiteral("Конвейер") : ElementText(t);
    // Measured in the table font, like the grid measures its rows.
    const QFontMetrics fm = canvas.device ? QFontMetrics(canvas.font.font, canvas.device)
                                          : QFontMetrics(canvas.font.font);
    textHeight = fm.height();
}

// Base defaults: no cell drawing, no recalculation, no device, a zero bar and empty texts.
void TConvRowBase::DrawCell(QPainter&, const QRect&, int) {}
void TConvRowBase::Recalc(int) {}
const TConvDataSnap* TConvRowBase::GetDeviceData() const { return nullptr; }
int TConvRowBase::GetBarHeight(int, int) const { return 0; }
QString TConvRowBase::GetCellText(double*, int) const { return QString(); }
QString TConvRowBase::GetMaxText() const { return QString(); }

void TConvRowBase::Draw(QPainter& canvas, const QRect& rect, unsigned state, int column)
{
    QColor textColor = font.color;
    QBrush fill = brush;
    // The selected state replaces only the fill colour and keeps the brush style.
    if (state & kRowDrawSelected) {
        textColor = ColorFromNumber(int(0x80000000u | 14u));  // highlight text
        fill.setColor(ColorFromNumber(int(0x80000000u | 13u)));  // highlight
    }
    canvas.setFont(font.font);
    canvas.setPen(textColor);
    canvas.setBrush(fill);
    // DrawCell is called with font, pen and brush already set, so implementations fill with
    // canvas.brush() and write with the pen set here.
    if (column != 0) {
        DrawCell(canvas, rect, column);
        return;
    }
    canvas.fillRect(rect, fill);
    // The 4-pixel inset on each axis matches the 8 pixels RowHeight adds to textHeight.
    textOut(canvas, rect.left() + 4, rect.top() + 4, title);
}

QString TConvRowBase::ShownText(int column) const
{
    if (column == 0)
        return title;
    // Hours after the one in progress stay empty; the total is always written.
    if (column == SmenShedule.hourCount + 1 || column - 1 <= SmenShedule.currentHour)
        return GetCellText(nullptr, column - 1);
    return {};
}

void TConvRowBase::drawValueCell(QPainter& canvas, const QRect& rect, int column) const
{
    // The cell is filled even when no text follows, which clears what an earlier paint left there.
    canvas.fillRect(rect, canvas.brush());
    if (const QString text = ShownText(column); !text.isEmpty())
        textOut(canvas, rect.left() + 4, rect.top() + 4, text);
}

// ---- TDividerRow -----------------------------------------------------------

TDividerRow::TDividerRow(const TRowCanvas& canvas, const QDomElement& element)
    : TConvRowBase(canvas, element)
{
}

void TDividerRow::DrawCell(QPainter& canvas, const QRect& rect, int)
{
    // The band covers the vertical grid lines on both sides.
    canvas.fillRect(rect.adjusted(-1, 0, 1, 0), canvas.brush());
}

// ---- TConveyerRow ----------------------------------------------------------

TConveyerRow::TConveyerRow(const TRowCanvas& canvas, const QDomElement& element)
    : TConvRowBase(canvas, element)
{
    const QDomElement d = FirstChildNamed(element, QStringLiteral("data"));
    if (d.isNull()) {
        // -4 plus the 8 that RowHeight adds gives 4. The row keeps kind 0, so its cells stay empty
        // and its bar has no height.
        textHeight = -4;  // a 4-pixel spacer row
        return;
    }
    max = maxAttr(d, max);
    channel = AttrInt(d, QStringLiteral("usd"), 0);
    terminal = AttrInt(d, QStringLiteral("dev"), 0);
    const QString par = AttrText(d, QStringLiteral("par"));
    // Any other par leaves kind 0, which makes every cell text empty and every bar zero.
    kind = par == QLatin1String("stopped") ? 's' : par == QLatin1String("fiscsumm") ? 'f' : 0;
    format = formatAttr(d);
    // koeff is stored as a float, so the factor is rounded to single precision before use.
    koeff = float(AttrFloat(d, QStringLiteral("koeff"), 1.0));
}

bool TConveyerRow::hasDevice() const
{
    return validIndex(channel, kMaxChannels) && validIndex(terminal, kMaxTerminals);
}

void TConveyerRow::DrawCell(QPainter& canvas, const QRect& rect, int column)
{
    drawValueCell(canvas, rect, column);
}

const TConvDataSnap* TConveyerRow::GetDeviceData() const
{
    return hasDevice() ? &Globals().ConvDataSnap[channel][terminal] : nullptr;
}

QString TConveyerRow::GetCellText(double* valueOut, int hour) const
{
    if (valueOut)
        *valueOut = 0;
    const int hourCount = SmenShedule.hourCount;
    // Hour equal to hourCount asks for the total. Beyond it, or negative, the text is empty and
    // the value 0.
    if (!hasDevice() || hour > hourCount || hour < 0)
        return QString();
    const bool isTotal = hour == hourCount;
    // Hour cells past the stats arrays stay empty even when hourCount is larger than kShiftHours.
    if (!isTotal && hour >= kShiftHours)
        return QString();
    const int last = ShiftSummedLastHour();
    const double k = koeff;

    double value = 0;
    QString text;
    // Stopped time is split as whole seconds. The total is written as h:mm:ss, so 3725 gives
    // 1:02:05; an hour cell gets minutes and seconds through the row's format. A zero value leaves
    // the cell empty.
    if (kind == 's') {
        if (isTotal) {
            for (int i = 0; i <= last; ++i)
                value += k * shiftStat(i, channel, terminal).stopped;
            if (value > 0) {
                const int64_t s = wholeSeconds(value);
                text = FormatIntsChecked(QStringLiteral("%d:%.2d:%.2d"), {s / 3600, (s / 60) % 60, s % 60});
            }
        } else {
            value = k * shiftStat(hour, channel, terminal).stopped;
            if (value > 0) {
                const int64_t s = wholeSeconds(value);
                text = FormatIntsChecked(format, {s / 60, s % 60});
            }
        }
    } else if (kind == 'f') {
        if (isTotal) {
            for (int i = 0; i <= last; ++i)
                value += k * shiftStat(i, channel, terminal).fiscsumm;
        } else {
            value = k * shiftStat(hour, channel, terminal).fiscsumm;
        }
        // Unlike stopped time, fiscsumm text is written even when the value is 0.
        text = formatFloat(format, value);
    }
    if (valueOut)
        *valueOut = value;
    return text;
}

int TConveyerRow::GetBarHeight(int hour, int maxHeight) const
{
    // A max of 0 means there is no scale, so there is no bar; hour must index the stats arrays.
    if (!hasDevice() || max == 0 || hour < 0 || hour >= kShiftHours)
        return 0;
    const TConvHourStat& s = shiftStat(hour, channel, terminal);
    const double k = koeff;
    // The bar is value / max of maxHeight. For example, fiscsumm 50, koeff 1, max 200 and
    // maxHeight 120 give 30. Values above max give bars taller than maxHeight.
    if (kind == 'f')
        return roundHalfEven(k * s.fiscsumm / max * maxHeight);
    if (kind == 's')
        return roundHalfEven(maxHeight * (s.stopped * k / max));
    return 0;
}

QString TConveyerRow::GetMaxText() const
{
    // Stopped rows show a fixed scale caption whatever max is.
    if (kind == 's')
        return QStringLiteral("60 мин");
    return formatFloat(format, max);
}

// ---- TSummatorRow ----------------------------------------------------------

namespace {
// The items of the "data" children of parent; a channel or terminal outside
// 0..3 (or no integer) makes no item.
std::vector<TSumItem> readItems(const QDomElement& parent)
{
    std::vector<TSumItem> items;
    ForEachChildNamed(parent, QStringLiteral("data"), [&](const QDomElement& d) {
        TSumItem item;
        item.channel = AttrInt(d, QStringLiteral("usd"), -1);
        item.terminal = AttrInt(d, QStringLiteral("dev"), -1);
        item.koeff = AttrFloat(d, QStringLiteral("koeff"), 1.0);
        if (validIndex(item.channel, kMaxChannels) && validIndex(item.terminal, kMaxTerminals))
            items.push_back(item);
    });
    return items;
}

double weightedFiscSumm(const std::vector<TSumItem>& items, int hour)
{
    double sum = 0;
    for (const TSumItem& item : items)
        sum += item.koeff * shiftStat(hour, item.channel, item.terminal).fiscsumm;
    return sum;
}
}  // namespace

TSummatorRow::TSummatorRow(const TRowCanvas& canvas, const QDomElement& element)
    : TConvRowBase(canvas, element)
{
    format = formatAttr(element);
    max = maxAttr(element, max);
    koeff = AttrFloat(element, QStringLiteral("koeff"), 1.0);
    // The data children of the summator element itself form the numerator; those of its first
    // denominator child form the denominator.
    numerator = readItems(element);
    const QDomElement den = FirstChildNamed(element, QStringLiteral("denominator"));
    if (!den.isNull())
        denominator = readItems(den);
}

void TSummatorRow::DrawCell(QPainter& canvas, const QRect& rect, int column)
{
    drawValueCell(canvas, rect, column);
}

void TSummatorRow::sumHour(int hour)
{
    hourNum[hour] = weightedFiscSumm(numerator, hour);
    // Without a denominator, 1.0 is only a placeholder; valueOf ignores den in that case.
    hourDen[hour] = denominator.empty() ? 1.0 : weightedFiscSumm(denominator, hour);
}

double TSummatorRow::valueOf(double num, double den) const
{
    if (denominator.empty())
        return koeff * num;
    // A zero denominator sum yields 0 instead of a division.
    return den != 0 ? koeff * num / den : 0.0;
}

void TSummatorRow::Recalc(int mode)
{
    const int last = ShiftSummedLastHour();
    // Incremental mode resums only the last summed hour. Earlier hours keep their cached sums, so
    // a full recalc must run after the statistics are reloaded.
    if (mode == kRecalcIncremental) {
        // Before the shift begins, an incremental call changes nothing, the total included.
        if (SmenShedule.currentHour < 0)
            return;
        if (last >= 0)
            sumHour(last);
    } else if (mode == kRecalcFull) {
        total = 0;
        // hourNum and hourDen are not cleared, because only hours up to last are resummed and
        // read.
        hourValue.fill(0);
        for (int i = 0; i <= last; ++i)
            sumHour(i);
    }

    // The total divides the summed numerator by the summed denominator, not the mean of the hour
    // ratios. Hours 10/2 and 30/8 give 40/10 = 4, not 4.375. Any mode other than the two
    // recalculates only this total from the cached sums.
    double n = 0, d = 0;
    for (int i = 0; i <= last; ++i) {
        n += hourNum[i];
        d += hourDen[i];
    }
    total = valueOf(n, d);

    if (mode == kRecalcIncremental) {
        if (last >= 0)
            hourValue[last] = valueOf(hourNum[last], hourDen[last]);
    } else if (mode == kRecalcFull) {
        for (int i = 0; i <= last; ++i)
            hourValue[i] = valueOf(hourNum[i], hourDen[i]);
    }
}

QString TSummatorRow::GetCellText(double* valueOut, int hour) const
{
    const int hourCount = SmenShedule.hourCount;
    // Hour hourCount is the total, which is returned even when hourCount is kShiftHours or more.
    if (hour > hourCount || hour < 0 || (hour != hourCount && hour >= kShiftHours)) {
        if (valueOut)
            *valueOut = 0;
        return QString();
    }
    const double x = hour == hourCount ? total : hourValue[hour];
    if (valueOut)
        *valueOut = x;
    return formatFloat(format, x);
}

int TSummatorRow::GetBarHeight(int hour, int maxHeight) const
{
    if (max == 0 || hour < 0 || hour >= kShiftHours)
        return 0;
    // The bar reads the cached hourValue, so it shows the state of the last Recalc.
    return roundHalfEven(hourValue[hour] / max * maxHeight);
}

QString TSummatorRow::GetMaxText() const { return formatFloat(format, max); }

// ----------------------------------------------------------------------------

std::unique_ptr<TConvRowBase> CreateShiftRow(const TRowCanvas& canvas, const QDomElement& element)
{
    const QString name = element.tagName();
    // Tag names must match exactly.
    if (name == QLatin1String("divider"))
        return std::make_unique<TDividerRow>(canvas, element);
    if (name == QLatin1String("conveyer"))
        return std::make_unique<TConveyerRow>(canvas, element);
    if (name == QLatin1String("summator"))
        return std::make_unique<TSummatorRow>(canvas, element);
    return nullptr;
}
