#include "viewers/charts_ui/mytrackbar.h"

#include "viewers/charts/chart_geometry.h"

TMyTrackBar::TMyTrackBar(QWidget* parent) : QSlider(Qt::Vertical, parent)
{
    setRange(kTrackMin, kTrackMax);
    setSingleStep(1);
    setPageStep(1);
    setTickInterval(1);
    setTickPosition(QSlider::TicksRight);
    setInvertedAppearance(true);  // position 0 at the top, as the scale it gives is the largest
    setInvertedControls(true);    // the up key moves the thumb up
    setValue(kTrackDefault);
}
