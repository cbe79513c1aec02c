/*
 * Hands each repaint to the paint callback, with the painter clipped to the region being
 * repainted; with no callback set it draws nothing.
 */
#include "displays/smen_ui/shiftchart.h"

#include <QPaintEvent>
#include <QPainter>

TShiftChart::TShiftChart(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TShiftChart::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setClipRegion(event->region());
    if (paint)
        paint(p);
}
