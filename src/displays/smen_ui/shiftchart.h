#pragma once
// The drawing surface of the shift frame's bar chart. It paints nothing of
// its own: paint draws the chart, clipped to the region being repainted, so
// repainting one bar's slot costs one bar.
#include <QWidget>
#include <functional>

class TShiftChart : public QWidget {
public:
    explicit TShiftChart(QWidget* parent = nullptr);
    std::function<void(QPainter&)> paint;

protected:
    void paintEvent(QPaintEvent* event) override;
};
