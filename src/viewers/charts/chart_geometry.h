#pragma once
// The arithmetic of both chart windows: where the drawing area lies, where a
// bar and a grid line go, which moment and value the cursor points at, and
// the scale of the track bar. Positions are computed in 64-bit integers: 31
// days on a wide chart give products beyond 32 bits.
#include <cstdint>
#include <optional>
#include <QString>

#include "config/datetime.h"

// The drawing area inside the chart surface. Right and bottom are exclusive,
// so Width() and Height() are the chart's W and H.
struct TChartRect {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
    int64_t Width() const { return right - left; }
    int64_t Height() const { return bottom - top; }
};

// The surface of the given size less two line heights at the left and the
// right and topLines line heights at the top (2 hourly, 1 per minute).
TChartRect ChartRectOf(int64_t clientWidth, int64_t clientHeight, int64_t lineHeight, int topLines);

// One bar's rectangle (right and bottom exclusive) and whether it gets the
// two-pixel top line (a value above the scale fills the height without it).
struct TBarRect {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
    bool topLine = true;
};

// The bar of a value whose interval of spanSeconds ends at endSeconds after
// the chart's begin. Nothing when the bar lies wholly left of the surface or
// begins beyond its clientWidth.
std::optional<TBarRect> BarRectOf(const TChartRect& chart, int64_t clientWidth, int64_t totalSeconds,
                                  int64_t endSeconds, int64_t spanSeconds, double value, double scaleMax);

// Hours between two grid lines of the hourly chart, from the pixels per hour.
int GridStepHours(int64_t chartWidth, int hourCount);

// x of the grid line d units from the chart's left, of count units in all.
int64_t GridX(const TChartRect& chart, int64_t d, int64_t count);

// The moment under x: whole seconds after the chart's begin.
int64_t CursorSeconds(const TChartRect& chart, int64_t totalSeconds, int64_t x);
// The value under y, the bottom of the surface being 0.
double CursorValue(const TChartRect& chart, int64_t clientHeight, int64_t y, double scaleMax);

// Track bar: position 0 is twice the base, 10 the base, 19 a tenth of it.
constexpr int kTrackMin = 0;
constexpr int kTrackMax = 19;
constexpr int kTrackDefault = 10;
double ScaleMaxOfPosition(int position, double scaleBase);

// Day count of the hourly chart from the text of its field: not an integer
// or below 1 counts as 1, above 31 as 31.
int DayCountOf(const QString& text);

// Begin of the per-minute chart's default interval: the current hour less
// hours - 1, so that the interval ends with the current hour.
TDateTime DefaultIntervalBegin(TDateTime now, int hours);
