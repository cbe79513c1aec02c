#pragma once
// The one drawing of both chart windows, on a painter it is given (a widget,
// an image for the clipboard, a benchmark's image). QtGui only.
#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <vector>

#include "viewers/charts/chart_geometry.h"
#include "viewers/charts/chart_project.h"

class QPainter;

struct TChartBar {
    TDateTime dt = 0;     // the end of the bar's interval
    double value = 0;     // already multiplied by the conveyor's coefficient
    int64_t span = 3600;  // the interval's length, seconds
};

struct TChartModel {
    TChartKind kind = TChartKind::Hourly;
    TDateTime beginTime = 0;
    int hourCount = 24;
    double scaleMax = 200;
    QString scaleLabel;
    std::vector<TChartBar> bars;

    int64_t TotalSeconds() const { return static_cast<int64_t>(hourCount) * 3600; }
};

// One vertical grid line and its labels: the hour text at (x - hourShift, hourY)
// and, at midnight of the hourly chart, the date in bold above it.
struct TGridLine {
    int64_t x = 0;
    QString hourText;  // "6ч" hourly, "20:00" per minute
    QString dateText;  // "dd.mm", midnight of the hourly chart only
    bool bold = false;
};

// The grid of a chart area: hourly with the adaptive step, per minute at
// every hour.
std::vector<TGridLine> ChartGridLines(const TChartModel& model, const TChartRect& rect);

// Clears the labels that would run into their neighbours: of evenly spaced
// lines only every n-th keeps its hour text, and of the midnight lines only
// every m-th its date, n and m as small as the widest text in font allows.
void ThinGridLabels(std::vector<TGridLine>& lines, const QFont& font);

// Text height of "9" plus 2 pixels.
int ChartLineHeight(const QFont& font);

// The drawing area of a surface of this size.
TChartRect ChartRectFor(TChartKind kind, QSize client, int lineHeight);

// Bars, grid, labels, the top line and the scale text; background fills the
// surface first and is the ground of the labels.
void DrawChart(QPainter& painter, QSize client, const QFont& font, const QColor& background,
               const TChartModel& model);

// Colours of the bars: the top line and the fill.
inline QColor ChartBarPenColor() { return QColor(0, 128, 0); }
inline QColor ChartBarFillColor() { return QColor(0, 255, 0); }
