/*
 * Pure integer geometry for the charts: the drawing area of a surface, the rectangle of one bar,
 * the hourly grid step, and the conversions between pixels, seconds and values. It also holds
 * small helpers for the scale slider, the day count and the default interval. The drawing code
 * calls these with the same TChartRect, so GridX and CursorSeconds stay inverse mappings of one
 * another.
 */
#include "viewers/charts/chart_geometry.h"

#include <cmath>

#include "config/values.h"

TChartRect ChartRectOf(int64_t clientWidth, int64_t clientHeight, int64_t lineHeight, int topLines)
{
    TChartRect r;
    // The area keeps two line heights of margin on the left and right, leaves topLines text lines
    // above it, and reaches the bottom edge of the surface.
    r.left = 2 * lineHeight;
    r.right = clientWidth - 2 * lineHeight;
    r.top = topLines * lineHeight;
    r.bottom = clientHeight;
    return r;
}

// For example, with a width of 600, a total of 86400 s, an end of 3600 s and a span of 3600 s,
// right = left + 25 + 1 and the bar is 26 pixels wide. A value of 100 on a scale of 200 with a
// height of 300 gives y = 150.
std::optional<TBarRect> BarRectOf(const TChartRect& chart, int64_t clientWidth, int64_t totalSeconds,
                                  int64_t endSeconds, int64_t spanSeconds, double value, double scaleMax)
{
    const int64_t w = chart.Width();
    const int64_t h = chart.Height();
    if (totalSeconds <= 0 || w <= 0)
        return std::nullopt;
    TBarRect b;
    b.bottom = chart.bottom;
    const bool over = value > scaleMax;
    if (over) {
        b.top = chart.top;
        b.topLine = false;
    } else if (scaleMax > 0) {
        // Truncation toward zero, as the stored pictures were drawn; a
        // negative value is held at the bottom instead of reaching below it.
        const double y = std::trunc((1.0 - value / scaleMax) * static_cast<double>(h));
        b.top = chart.top + (y > static_cast<double>(h) ? h : static_cast<int64_t>(y));
    } else {
        b.top = chart.bottom;  // a zero scale shows nothing but the line at the bottom
    }
    // Integer division truncates here, so neighbouring bars can share their edge pixel through the
    // + 1.
    b.right = chart.left + endSeconds * w / totalSeconds + 1;
    // A bar ending left of the surface, or starting beyond its right edge, is dropped.
    if (b.right <= 0)
        return std::nullopt;
    b.left = b.right - (spanSeconds * w / totalSeconds + 1);
    if (b.left > clientWidth)
        return std::nullopt;
    return b;
}

int GridStepHours(int64_t chartWidth, int hourCount)
{
    if (hourCount <= 0)
        return 1;
    // p is the number of pixels per hour. For example, 480 pixels over 24 hours gives p 20 and
    // step 1; 240 pixels gives p 10 and step 6; below 2 pixels, only the first and last hours get
    // lines.
    const int64_t p = chartWidth / hourCount;
    int step = 1;
    if (p < 20)
        step = 2;
    if (p < 18)
        step = 3;
    if (p < 16)
        step = 4;
    if (p < 12)
        step = 6;
    if (p < 8)
        step = 8;
    if (p < 4)
        step = 12;
    if (p < 3)
        step = 24;
    if (p < 2)
        step = hourCount;
    return step;
}

int64_t GridX(const TChartRect& chart, int64_t d, int64_t count)
{
    return count > 0 ? chart.left + d * chart.Width() / count : chart.left;
}

int64_t CursorSeconds(const TChartRect& chart, int64_t totalSeconds, int64_t x)
{
    const int64_t w = chart.Width();
    // The inverse of GridX, taking a pixel x to seconds from the chart's beginning.
    return w > 0 ? (x - chart.left) * totalSeconds / w : 0;
}

double CursorValue(const TChartRect& chart, int64_t clientHeight, int64_t y, double scaleMax)
{
    const int64_t h = chart.Height();
    // The value is measured up from the bottom of the surface, which is also the bottom of the
    // area.
    return h > 0 ? static_cast<double>(clientHeight - y) * scaleMax / static_cast<double>(h) : 0.0;
}

double ScaleMaxOfPosition(int position, double scaleBase)
{
    // Position 0 gives twice scaleBase, 10 gives scaleBase, and 20 gives 0: with a base of 100,
    // position 5 gives 150.
    return (20 - position) * scaleBase * 0.1;
}

int DayCountOf(const QString& text)
{
    // Text that is not a number gives 1, and the result is held between 1 and 31, so "45" gives
    // 31.
    const int days = ParseInt(text).value_or(1);
    return days < 1 ? 1 : (days > 31 ? 31 : days);
}

TDateTime DefaultIntervalBegin(TDateTime now, int hours)
{
    // The current hour is the last of the interval: with 24 hours at 13:25, the interval begins at
    // 14:00 of the previous day.
    return IncHourDT(StartOfHour(now), -(hours - 1));
}
