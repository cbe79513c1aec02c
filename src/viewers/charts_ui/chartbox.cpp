/*
 * Wraps the shared chart drawing in a widget: each paint draws the referenced model with the
 * widget's size, font and base colour. Mouse and resize events become signals, and the owning
 * window does the arithmetic on them.
 */
#include "viewers/charts_ui/chartbox.h"

#include <QMouseEvent>
#include <QPainter>

TChartBox::TChartBox(const TChartModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    // Delivers moves with no button pressed, so the read-out follows the cursor.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    // Qt then skips erasing the background before each paint, so the drawing must cover every
    // pixel of the box.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(QStringLiteral("Диаграмма"));
}

TChartRect TChartBox::ChartRect() const
{
    return ChartRectFor(model_.kind, size(), LineHeight());
}

int TChartBox::LineHeight() const
{
    return ChartLineHeight(font());
}

void TChartBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawChart(p, size(), font(), palette().color(QPalette::Base), model_);
}

void TChartBox::mouseMoveEvent(QMouseEvent* event)
{
    emit MouseMoved(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void TChartBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit LeftPressed(event->position().toPoint());
    QWidget::mousePressEvent(event);
}

void TChartBox::resizeEvent(QResizeEvent* event)
{
    // Lets the owning window place its read-out and repaint for the new size.
    QWidget::resizeEvent(event);
    emit Resized();
}
