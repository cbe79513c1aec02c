#pragma once
// The drawing surface of a chart window: paints the model it is given with
// the shared chart drawing and reports the mouse in its own coordinates.
#include <QWidget>

#include "viewers/charts/chart_drawing.h"

class TChartBox : public QWidget {
    Q_OBJECT
public:
    // model must outlive the box (it is a member of the window that owns both).
    TChartBox(const TChartModel& model, QWidget* parent = nullptr);

    TChartRect ChartRect() const;
    int LineHeight() const;

signals:
    void MouseMoved(QPoint pos);
    void LeftPressed(QPoint pos);
    void Resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const TChartModel& model_;
};
