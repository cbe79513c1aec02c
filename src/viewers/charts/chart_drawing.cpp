/*
 * Renders a TChartModel on any QPainter. DrawChart fills the background, derives the drawing area
 * from the font's line height and draws the bars through BarRectOf. It then builds the grid lines
 * with ChartGridLines, thins their labels with ThinGridLabels, draws the lines and labels, and
 * adds the top line and the scale text. The painter's state is saved at the start and restored at
 * the end.
 */
#include "viewers/charts/chart_drawing.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "config/conv_utils.h"
#include "reports/report_format.h"

int ChartLineHeight(const QFont& font)
{
    return QFontMetrics(font).height() + 2;  // the line height the digits are set in
}

TChartRect ChartRectFor(TChartKind kind, QSize client, int lineHeight)
{
    // The hourly chart reserves two text lines above the area, for the date and the hour; the
    // per-minute chart reserves one.
    return ChartRectOf(client.width(), client.height(), lineHeight, kind == TChartKind::Hourly ? 2 : 1);
}

// Hourly lines fall at d = 0, step, 2·step and so on, up to hourCount. Their label is d mod 24,
// counted from beginTime. Lines where d is a multiple of 24 are bold and carry the date of
// beginTime plus d hours. Per-minute lines fall at every hour and show the clock hour: a chart
// beginning at 22:00 shows 22:00, 23:00, 0:00 and onward.
std::vector<TGridLine> ChartGridLines(const TChartModel& m, const TChartRect& rect)
{
    std::vector<TGridLine> lines;
    if (m.hourCount <= 0)
        return lines;
    if (m.kind == TChartKind::Hourly) {
        const int step = GridStepHours(rect.Width(), m.hourCount);
        for (int64_t d = 0; d <= m.hourCount; d += step) {
            TGridLine g;
            g.x = GridX(rect, d, m.hourCount);
            g.hourText = QString::number(d % 24) + QStringLiteral("ч");
            if (d % 24 == 0) {
                g.bold = true;
                g.dateText = FormatReportDateTime(QStringLiteral("dd.mm"), IncHourDT(m.beginTime, static_cast<int>(d)));
            }
            lines.push_back(std::move(g));
        }
    } else {
        const int firstHour = HourOfDay(m.beginTime);
        for (int64_t i = 0; i <= m.hourCount; ++i)
            lines.push_back({GridX(rect, i, m.hourCount), QString::number((firstHour + i) % 24) + QStringLiteral(":00"),
                             QString(), false});
    }
    return lines;
}

void ThinGridLabels(std::vector<TGridLine>& lines, const QFont& font)
{
    // With fewer than two lines there is no spacing to measure, since the spacing divides by
    // lines.size() - 1.
    if (lines.size() < 2)
        return;
    QFont boldFont = font;
    boldFont.setBold(true);
    const QFontMetrics plain(font), bold(boldFont);
    int hourWidth = 0, dateWidth = 0;
    std::vector<size_t> dated;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Bold lines are measured in the bold font because they are drawn in it, so the widest
        // label sets the step.
        hourWidth = std::max(hourWidth, (lines[i].bold ? bold : plain).horizontalAdvance(lines[i].hourText));
        if (!lines[i].dateText.isEmpty()) {
            dateWidth = std::max(dateWidth, bold.horizontalAdvance(lines[i].dateText));
            dated.push_back(i);
        }
    }
    // Spacing is the average pixel distance between neighbouring lines. Labels are kept at indices
    // 0, hourStep, 2·hourStep and so on.
    const double spacing = double(lines.back().x - lines.front().x) / double(lines.size() - 1);
    const size_t hourStep = size_t(LabelStep(spacing, hourWidth));
    for (size_t i = 0; i < lines.size(); ++i)
        if (i % hourStep != 0)
            lines[i].hourText.clear();
    // Dates are thinned separately, over the dated lines only, with the spacing between those
    // lines and the widest date.
    if (dated.size() < 2)
        return;
    const double dateSpacing = double(lines[dated.back()].x - lines[dated.front()].x) / double(dated.size() - 1);
    const size_t dateStep = size_t(LabelStep(dateSpacing, dateWidth));
    for (size_t k = 0; k < dated.size(); ++k)
        if (k % dateStep != 0)
            lines[dated[k]].dateText.clear();
}

namespace {
// Text with its top-left corner at (x, y) on the painter's background.
void TextOut(QPainter& p, int64_t x, int64_t y, const QString& text)
{
    const QFontMetrics fm(p.font());
    // drawText places text on its baseline, so the ascent is added to put the text's top at y.
    p.drawText(QPoint(static_cast<int>(x), static_cast<int>(y) + fm.ascent()), text);
}

// Each bar's right edge comes from the seconds between beginTime and the bar's end, truncated
// toward zero. Bars that BarRectOf drops as off the surface are skipped.
void DrawBars(QPainter& p, QSize client, const TChartRect& rect, const TChartModel& m)
{
    const int64_t begin = DateTimeToMSecs(m.beginTime);
    const int64_t total = m.TotalSeconds();
    const QPen pen(ChartBarPenColor(), 1, Qt::SolidLine);
    const QColor fill = ChartBarFillColor();
    p.setPen(pen);
    for (const TChartBar& bar : m.bars) {
        const int64_t seconds = (DateTimeToMSecs(bar.dt) - begin) / 1000;
        const auto r = BarRectOf(rect, client.width(), total, seconds, bar.span, bar.value, m.scaleMax);
        if (!r)
            continue;
        // A QRect built from two points includes both corners, hence right - 1 and bottom - 1. An
        // empty rectangle is not filled.
        if (r->right > r->left && r->bottom > r->top)
            p.fillRect(QRect(QPoint(static_cast<int>(r->left), static_cast<int>(r->top)),
                             QPoint(static_cast<int>(r->right - 1), static_cast<int>(r->bottom - 1))),
                       fill);
        // The top line is two pixels thick. BarRectOf turns it off for bars above the scale.
        if (r->topLine && r->right > r->left) {
            const int l = static_cast<int>(r->left), rt = static_cast<int>(r->right - 1);
            const int t = static_cast<int>(r->top);
            p.drawLine(l, t, rt, t);
            p.drawLine(l, t + 1, rt, t + 1);
        }
    }
}

}  // namespace

void DrawChart(QPainter& painter, QSize client, const QFont& font, const QColor& background,
               const TChartModel& model)
{
    // Saving here and restoring at the end returns the caller's pen, font, background and
    // background mode unchanged.
    painter.save();
    painter.fillRect(QRect(QPoint(0, 0), client), background);
    painter.setFont(font);
    const int lineHeight = ChartLineHeight(font);
    const TChartRect rect = ChartRectFor(model.kind, client, lineHeight);
    // Bars come first, so the grid lines and their opaque label grounds lie on top of them.
    if (!model.bars.empty())
        DrawBars(painter, client, rect, model);

    QFont bold = font;
    bold.setBold(true);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    // In opaque mode, the gaps of the dotted lines and the ground behind the text are painted in
    // the background colour.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(background);
    const bool hourly = model.kind == TChartKind::Hourly;
    std::vector<TGridLine> lines = ChartGridLines(model, rect);
    ThinGridLabels(lines, font);
    for (const TGridLine& g : lines) {
        const int x = static_cast<int>(g.x);
        painter.drawLine(x, static_cast<int>(rect.bottom), x, static_cast<int>(rect.top));
        painter.setFont(g.bold ? bold : font);
        // Dates sit at y 2, one line height left of their line. Hourly labels go on the second
        // text line, and per-minute labels go on the only one.
        if (!g.dateText.isEmpty())
            TextOut(painter, g.x - lineHeight, 2, g.dateText);
        if (hourly)
            TextOut(painter, g.x - lineHeight / 2, lineHeight, g.hourText);
        else
            TextOut(painter, g.x - lineHeight, 1, g.hourText);
    }
    // The line across the full width marks the top of the drawing area.
    painter.drawLine(0, static_cast<int>(rect.top), client.width() - 1, static_cast<int>(rect.top));
    painter.setFont(bold);
    // The scale text is drawn in bold, just inside the top-left of the area.
    TextOut(painter, 1, rect.top + 1, model.scaleLabel);
    painter.restore();
}
