/*
 * Checks the integer geometry behind the charts, namely the area left for text, grid step, bar
 * rectangles, label thinning, cursor readings, the track bar scale, the day count and the default
 * interval, then renders DrawChart into images and probes pixel colours and grid labels. Area()
 * puts rects at the origin so x values equal offsets into the area.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include "viewers/charts/chart_drawing.h"
#include "viewers/charts/chart_geometry.h"
#include "config/conv_utils.h"
#include "config/datetime.h"

namespace {
// A chart area of width w starting at x = 0 (no margins), h high.
TChartRect Area(int64_t w, int64_t h = 100) { return TChartRect{0, 0, w, h}; }
}  // namespace

// With a line height of 15, two lines at each side give 30 and 600 − 30 = 570; the top holds 2 ×
// 15 = 30, or 15 with one line, and the bottom is the full height.
TEST(ChartGeometry, AreaLeavesTwoLinesAtTheSidesAndOneOrTwoAtTheTop)
{
    const TChartRect hourly = ChartRectOf(600, 300, 15, 2);
    EXPECT_EQ(hourly.left, 30);
    EXPECT_EQ(hourly.right, 570);
    EXPECT_EQ(hourly.top, 30);
    EXPECT_EQ(hourly.bottom, 300);
    EXPECT_EQ(ChartRectOf(600, 300, 15, 1).top, 15);
}

// Pixels per hour is width / hours and the step grows as it shrinks; under one pixel an hour the
// step is the whole interval, leaving only the two end lines.
TEST(ChartGeometry, GridStepFollowsPixelsPerHour)
{
    struct Case {
        int64_t width;
        int hours;
        int step;
    } cases[] = {
        {480, 24, 1},    // 20 px an hour
        {456, 24, 2},    // 19
        {408, 24, 3},    // 17
        {360, 24, 4},    // 15
        {480, 48, 6},    // 10
        {168, 24, 8},    // 7
        {72, 24, 12},    // 3
        {48, 24, 24},    // 2
        {480, 744, 744}, // below 1: only the two ends
        {744, 744, 744}, // exactly 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(GridStepHours(c.width, c.hours), c.step) << c.width << " px over " << c.hours << " h";
}

// right is 3600 × 480 / 86400 = 20 plus the pixel of the rule, left goes back one span to 0, and
// top is 100 − 50 / 100 × 100 = 50.
TEST(ChartGeometry, BarEndsAtItsTimeAndIsOneIntervalWide)
{
    // 24 hours over 480 px: the hour ending at 01:00 covers 0..20.
    const auto bar = BarRectOf(Area(480), 480, 24 * 3600, 3600, 3600, 50, 100);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->right, 21);
    EXPECT_EQ(bar->left, 0);
    EXPECT_EQ(bar->top, 50);
    EXPECT_EQ(bar->bottom, 100);
    EXPECT_TRUE(bar->topLine);
}

// A value equal to the scale reaches top 0 and keeps its top line; one just above is clipped at
// the top and drawn without the line.
TEST(ChartGeometry, ScaleMaxValueKeepsItsTopLineAndALargerOneFillsWithout)
{
    const auto equal = BarRectOf(Area(480, 200), 480, 86400, 7200, 3600, 150, 150);
    ASSERT_TRUE(equal);
    EXPECT_EQ(equal->top, 0);
    EXPECT_TRUE(equal->topLine);
    const auto over = BarRectOf(Area(480, 200), 480, 86400, 7200, 3600, 150.001, 150);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->top, 0);
    EXPECT_FALSE(over->topLine);
}

// A negative value and a zero scale both put the top at the bottom, 200, giving a bar of no height
// inside the area.
TEST(ChartGeometry, NegativeValueAndZeroScaleStayInsideTheArea)
{
    const auto negative = BarRectOf(Area(480, 200), 480, 86400, 7200, 3600, -50, 100);
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->top, 200);
    const auto zeroScale = BarRectOf(Area(480, 200), 480, 86400, 7200, 3600, 0, 0);
    ASSERT_TRUE(zeroScale);
    EXPECT_EQ(zeroScale->top, 200);
}

TEST(ChartGeometry, IntervalWidthsFollowTheirSpans)
{
    // One hour over 3600 px: one pixel a second (plus the one of the rule).
    const auto shortBar = BarRectOf(Area(3600), 3600, 3600, 1000, 30, 1, 10);
    const auto longBar = BarRectOf(Area(3600), 3600, 3600, 3000, 2000, 1, 10);
    ASSERT_TRUE(shortBar && longBar);
    EXPECT_EQ(shortBar->right - shortBar->left, 31);
    EXPECT_EQ(longBar->right - longBar->left, 2001);
}

// In each case BarRectOf gives no rectangle at all.
TEST(ChartGeometry, BarsOutsideTheSurfaceAreSkipped)
{
    EXPECT_FALSE(BarRectOf(TChartRect{-30, 0, 450, 100}, 480, 86400, 0, 3600, 1, 10));  // right <= 0
    EXPECT_FALSE(BarRectOf(Area(480), 480, 86400, 2 * 86400, 3600, 1, 10));         // beyond the width
    EXPECT_FALSE(BarRectOf(Area(0), 0, 86400, 3600, 3600, 1, 10));                   // no area
}

// A label needs its width plus 4 px, and the step is the fewest spacings that hold it: 34 / 10 =
// 3.4 rounds up to 4; spacing of zero or less gives 1, and 1e-9 gives 1,000,000 rather than
// 3.4e10.
TEST(ChartGeometry, LabelStepKeepsLabelsApart)
{
    struct Case {
        double spacing;
        int width;
        int step;
    };
    const Case cases[] = {
        {40, 30, 1},   // 30 + 4 fit into 40
        {34, 30, 1},   // exactly
        {33, 30, 2},
        {10, 30, 4},   // 34 / 10
        {0, 30, 1},    // one label or none: nothing to thin
        {-5, 30, 1},
        {1e-9, 30, 1000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LabelStep(c.spacing, c.width), c.step) << c.spacing << " " << c.width;
}

// On any width no written label runs into the next one, hour texts and
// dates alike, and on a wide chart every label stays.
TEST(ChartGeometry, CollidingLabelsAreThinned)
{
    struct Case {
        TChartKind kind;
        int hours;
        int width;
        int pixels;  // font size
        bool allHours;
        bool allDates;
    };
    const Case cases[] = {
        {TChartKind::PerMinute, 8, 300, 12, false, true},  // "0:00" every 31 pixels
        {TChartKind::PerMinute, 8, 1200, 12, true, true},
        {TChartKind::PerMinute, 24, 800, 12, false, true},
        {TChartKind::Hourly, 24, 1200, 12, true, true},
        {TChartKind::Hourly, 31 * 24, 1600, 12, true, true},  // a line a day, 50 pixels apart
        {TChartKind::Hourly, 7 * 24, 600, 24, true, false},   // big dates a day apart
    };
    for (const Case& c : cases) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(c.pixels);
        QFont boldFont = font;
        boldFont.setBold(true);
        TChartModel m;
        m.kind = c.kind;
        m.hourCount = c.hours;
        m.beginTime = EncodeDateTime(2010, 3, 1, 5);
        // The rect comes from the font's line height, as on screen; thinning only blanks texts, so
        // the line count stays.
        const TChartRect rect = ChartRectFor(c.kind, QSize(c.width, 300), ChartLineHeight(font));
        std::vector<TGridLine> lines = ChartGridLines(m, rect);
        const std::vector<TGridLine> before = lines;
        ThinGridLabels(lines, font);
        ASSERT_EQ(lines.size(), before.size());
        int kept = 0, dates = 0, datesBefore = 0;
        for (const TGridLine& g : before)
            datesBefore += g.dateText.isEmpty() ? 0 : 1;
        // INT64_MIN lets the first label pass; each end is measured in the font the text is drawn
        // in, bold for bold lines and for every date.
        int64_t hourEnd = INT64_MIN, dateEnd = INT64_MIN;
        for (const TGridLine& g : lines) {
            const QFontMetrics fm(g.bold ? boldFont : font);
            if (!g.hourText.isEmpty()) {
                ++kept;
                EXPECT_GE(g.x, hourEnd) << c.width << " " << g.hourText.toStdString();
                hourEnd = g.x + fm.horizontalAdvance(g.hourText);
            }
            if (!g.dateText.isEmpty()) {
                ++dates;
                EXPECT_GE(g.x, dateEnd) << c.width << " " << g.dateText.toStdString();
                dateEnd = g.x + QFontMetrics(boldFont).horizontalAdvance(g.dateText);
            }
        }
        // All hours kept means every line still has its text, so a case marked false must lose
        // some.
        EXPECT_EQ(kept == int(before.size()), c.allHours) << c.width;
        EXPECT_EQ(dates == datesBefore, c.allDates) << c.width;
        EXPECT_FALSE(lines.front().hourText.isEmpty());  // the first line is always labelled
    }
}

// total is 2,678,400 s over a 3920 px area; last × 3920 / total = 3919 in 64 bits, so right = 40 +
// 3919 + 1 = 3960, and x = 3959 is 3919 px in, about 2,677,717 s.
TEST(ChartGeometry, ThirtyOneDaysOnAWideChartDoNotOverflow)
{
    const int64_t total = 31LL * 24 * 3600;
    const TChartRect area{40, 40, 3960, 600};
    const int64_t last = total - 1;
    const auto bar = BarRectOf(area, 4000, total, last, 3600, 1, 10);
    ASSERT_TRUE(bar);
    // last * 3920 is beyond 32 bits: the bar still ends one pixel before the right edge.
    EXPECT_EQ(bar->right, 40 + last * 3920 / total + 1);
    EXPECT_EQ(bar->right, 3960);
    EXPECT_EQ(GridX(area, 744, 744), 3960);
    EXPECT_EQ(CursorSeconds(area, total, 3959), 3919 * total / 3920);
    EXPECT_GT(CursorSeconds(area, total, 3959), 2'600'000);
}

// x = 260 is 240 of 480 px in, half a day; y = 130 is 100 px above 230, half the 200 px height, so
// half the scale 100.
TEST(ChartGeometry, CursorMomentAndValue)
{
    const TChartRect area{20, 30, 500, 230};  // 480 wide, 200 high
    EXPECT_EQ(CursorSeconds(area, 86400, 20), 0);
    EXPECT_EQ(CursorSeconds(area, 86400, 260), 43200);
    EXPECT_DOUBLE_EQ(CursorValue(area, 230, 130, 100), 50);
    EXPECT_DOUBLE_EQ(CursorValue(area, 230, 230, 100), 0);
    EXPECT_EQ(CursorSeconds(TChartRect{}, 86400, 10), 0);  // no area, no division
}

// The three points lie on 2 × 500 × (20 − position) / 20: position 0 doubles the base and each
// step takes 50 off.
TEST(ChartGeometry, TrackBarScale)
{
    EXPECT_DOUBLE_EQ(ScaleMaxOfPosition(0, 500), 1000);
    EXPECT_DOUBLE_EQ(ScaleMaxOfPosition(10, 500), 500);
    EXPECT_NEAR(ScaleMaxOfPosition(19, 500), 50, 1e-9);
}

// The count is clamped to 1..31, and text that is not a number, or is empty, gives 1.
TEST(ChartGeometry, DayCountFromTheField)
{
    EXPECT_EQ(DayCountOf(QStringLiteral("7")), 7);
    EXPECT_EQ(DayCountOf(QStringLiteral("40")), 31);
    EXPECT_EQ(DayCountOf(QStringLiteral("0")), 1);
    EXPECT_EQ(DayCountOf(QStringLiteral("-3")), 1);
    EXPECT_EQ(DayCountOf(QStringLiteral("abc")), 1);
    EXPECT_EQ(DayCountOf(QString()), 1);
}

// The begin is the start of the current hour less hours − 1: 14:35 gives 14:00 − 7 h = 7:00, so
// the 8 hours include the current one; 2:10 gives 19:00 the day before.
TEST(ChartGeometry, DefaultIntervalEndsWithTheCurrentHour)
{
    const TDateTime begin = DefaultIntervalBegin(EncodeDateTime(2024, 3, 5, 14, 35, 12), 8);
    EXPECT_EQ(DateTimeToMSecs(begin), DateTimeToMSecs(EncodeDateTime(2024, 3, 5, 7)));
    // Across midnight.
    const TDateTime early = DefaultIntervalBegin(EncodeDateTime(2024, 3, 5, 2, 10), 8);
    EXPECT_EQ(DateTimeToMSecs(early), DateTimeToMSecs(EncodeDateTime(2024, 3, 4, 19)));
}

namespace {
// x positions of the dotted vertical grid lines: black pixels in the row
// just above the bottom that are not part of a bar.
std::vector<int> GridColumns(const QImage& img, int y)
{
    std::vector<int> xs;
    // Four rows up to y are checked so a dotted line is found even where y falls into a gap.
    for (int x = 0; x < img.width(); ++x) {
        bool black = false;
        for (int dy = 0; dy < 4 && !black; ++dy)
            black = img.pixelColor(x, y - dy) == QColor(Qt::black);
        if (black)
            xs.push_back(x);
    }
    return xs;
}

QImage Draw(const TChartModel& m, QSize size, const QFont& font)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    DrawChart(p, size, font, Qt::white, m);
    return img;
}
}  // namespace

// The width adds two line heights at each side, leaving a 480 px area: 24 h at 20 px give 25
// lines, 48 h at 10 px step 6 h for 9, and 744 h only the 2 ends.
TEST(ChartDrawing, GridLinesOfTheHourlyChart)
{
    QFont font;
    font.setPixelSize(11);
    const int lh = ChartLineHeight(font);
    const QSize size(480 + 4 * lh, 200);  // a chart area 480 px wide
    struct Case {
        int hours;
        int lines;
    } cases[] = {{24, 25}, {48, 9}, {744, 2}};
    for (const Case& c : cases) {
        TChartModel m;
        m.beginTime = EncodeDateTime(2024, 3, 5);
        m.hourCount = c.hours;
        m.scaleLabel = QStringLiteral("100т");
        const std::vector<int> xs = GridColumns(Draw(m, size, font), size.height() - 2);
        ASSERT_EQ(static_cast<int>(xs.size()), c.lines) << c.hours << " hours";
        EXPECT_EQ(xs.front(), 2 * lh);
        EXPECT_EQ(xs.back(), 2 * lh + 480);
    }
}

// The bar at the scale shows the pen colour one pixel below the top and fill under it; the bar
// above the scale is fill from the top down to the last row. Probes sit 3 px left of each bar's
// end, inside the bar.
TEST(ChartDrawing, TopLineAtTheTopForAValueAtTheScaleNoneAbove)
{
    QFont font;
    font.setPixelSize(11);
    const QSize size(600, 240);
    const TChartRect area = ChartRectFor(TChartKind::Hourly, size, ChartLineHeight(font));
    TChartModel m;
    m.beginTime = EncodeDateTime(2024, 3, 5);
    m.scaleMax = 100;
    m.bars = {{EncodeDateTime(2024, 3, 5, 6), 100, 3600}, {EncodeDateTime(2024, 3, 5, 12), 250, 3600}};
    const QImage img = Draw(m, size, font);
    const int w = static_cast<int>(area.Width());
    const int xEqual = static_cast<int>(area.left + 6 * 3600 * w / 86400) - 3;
    const int xOver = static_cast<int>(area.left + 12 * 3600 * w / 86400) - 3;
    const int top = static_cast<int>(area.top);
    EXPECT_EQ(img.pixelColor(xEqual, top + 1), ChartBarPenColor());
    EXPECT_EQ(img.pixelColor(xEqual, top + 3), ChartBarFillColor());
    EXPECT_EQ(img.pixelColor(xOver, top + 1), ChartBarFillColor());
    EXPECT_EQ(img.pixelColor(xOver, size.height() - 1), ChartBarFillColor());
}

TEST(ChartDrawing, TwelveHourLabelsFromEightPm)
{
    TChartModel m;
    m.kind = TChartKind::PerMinute;
    m.beginTime = EncodeDateTime(2024, 3, 5, 20);
    m.hourCount = 12;
    const auto lines = ChartGridLines(m, TChartRect{20, 15, 500, 300});
    QStringList texts;
    for (const TGridLine& g : lines) {
        texts << g.hourText;
        EXPECT_FALSE(g.bold);
        EXPECT_TRUE(g.dateText.isEmpty());
    }
    EXPECT_EQ(texts.join(QLatin1Char(' ')),
              QStringLiteral("20:00 21:00 22:00 23:00 0:00 1:00 2:00 3:00 4:00 5:00 6:00 7:00 8:00"));
    EXPECT_EQ(lines.front().x, 20);
    EXPECT_EQ(lines[6].x, 260);
    EXPECT_EQ(lines.back().x, 500);
}

TEST(ChartDrawing, MidnightLinesOfTheHourlyChartCarryTheDateInBold)
{
    TChartModel m;
    m.beginTime = EncodeDateTime(2024, 2, 28);
    m.hourCount = 48;  // 10 px an hour: a line every 6 hours
    const auto lines = ChartGridLines(m, TChartRect{0, 30, 480, 300});
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0].dateText, QStringLiteral("28.02"));
    EXPECT_TRUE(lines[0].bold);
    EXPECT_EQ(lines[1].hourText, QStringLiteral("6ч"));
    EXPECT_FALSE(lines[1].bold);
    EXPECT_EQ(lines[4].dateText, QStringLiteral("29.02"));
    EXPECT_EQ(lines[4].hourText, QStringLiteral("0ч"));
    EXPECT_EQ(lines[8].dateText, QStringLiteral("01.03"));
    EXPECT_EQ(lines[8].x, 480);
}
