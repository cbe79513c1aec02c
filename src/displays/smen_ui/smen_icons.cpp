/*
 * Draws the two export button icons with QPainter on 28-pixel pixmaps at run time, so no image
 * files are loaded. canvas gives each icon a fresh transparent square, so only the shapes drawn on
 * it show.
 */
#include "displays/smen_ui/smen_icons.h"

#include <QPainter>
#include <QPixmap>

namespace {
constexpr int kSize = 28;

QPixmap canvas()
{
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    return pm;
}
}  // namespace

QIcon SpreadsheetIcon()
{
    QPixmap pm = canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The sheet covers pixels 3 to 25; drawRect at the end outlines it one pixel larger, as a
    // non-antialiased one-pixel pen does.
    const QRect sheet(3, 3, 22, 22);
    p.fillRect(sheet, Qt::white);
    p.fillRect(QRect(3, 3, 22, 5), QColor(0x21, 0x73, 0x46));  // header band
    p.setPen(QColor(0x21, 0x73, 0x46));
    // Row lines at y 8, 13, 18 and 23, the first at the bottom of the header band.
    for (int y = 8; y < 25; y += 5)
        p.drawLine(3, y, 25, y);
    // Column lines at x 10, 17 and 24.
    for (int x = 10; x < 25; x += 7)
        p.drawLine(x, 3, x, 25);
    p.drawRect(sheet);
    return QIcon(pm);
}

QIcon PrinterIcon()
{
    QPixmap pm = canvas();
    QPainter p(&pm);
    // Half-pixel coordinates below centre the one-pixel strokes on pixel rows, so they stay sharp
    // with antialiasing on.
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor body(0x50, 0x55, 0x60);
    p.setPen(QPen(body, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8.5, 2.5, 11, 9));      // paper fed in
    p.setBrush(body);
    p.drawRoundedRect(QRectF(2.5, 10.5, 23, 10), 2, 2);  // body
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7.5, 16.5, 13, 9));     // printed sheet
    p.setPen(QPen(body, 1));
    for (int y = 19; y <= 23; y += 2)
        p.drawLine(QPointF(9.5, y + 0.5), QPointF(18.5, y + 0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4c, 0xd9, 0x64));
    p.drawEllipse(QPointF(21.5, 13.5), 1.3, 1.3);  // power light
    return QIcon(pm);
}
