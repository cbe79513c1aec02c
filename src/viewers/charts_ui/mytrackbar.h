#pragma once
// The scale track bar at the left edge of a chart: vertical, positions
// 0..19 with a tick at every step, 0 at the top (the largest scale), no
// selection range.
#include <QSlider>

class TMyTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TMyTrackBar(QWidget* parent = nullptr);
};
