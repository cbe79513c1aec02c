/*
 * Implements the image-backed canvas: an RGB32 image sized by Resize, a painter opened lazily by
 * Painter() and ended by Flush() or Resize(), and a pending region that Invalidate() grows and
 * Flush() hands to the repaint callback. Resize and Clear mark the whole image pending. An open
 * painter is ended before the image it paints on is replaced.
 */
#include "displays/convcanvas.h"

#include <QGuiApplication>
#include <QScreen>

#include "config/eventsink.h"

// The image starts at 1 x 1, so Painter() already works before the first Resize.
TConvImageCanvas::TConvImageCanvas(const QColor& background, const TConvFont& font)
    : background(background), font(font), image(1, 1, QImage::Format_RGB32)
{
    image.fill(background);
    MatchScreen();
}

// Font sizes are points: the drawing takes the screen's resolution so its
// text is as large as the rest of the window's.
void TConvImageCanvas::MatchScreen()
{
    qreal dpi = 96;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInch();
    // 96 dpi / 0.0254 m per inch gives 3780 dots per metre.
    const int dpm = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
}

TConvImageCanvas::~TConvImageCanvas()
{
    if (painter)
        painter->end();
}

QSize TConvImageCanvas::Resize(int width, int height)
{
    if (painter) {
        painter->end();
        painter.reset();
    }
    const int w = std::clamp(width, 1, kMaxSide);
    int h = std::clamp(height, 1, kMaxSide);
    // 16384 x 16384 asks for 268 million pixels, more than the limit of 33554432, so h becomes
    // 33554432 / 16384 = 2048.
    if (qint64(w) * h > kMaxPixels)
        h = int(kMaxPixels / w);
    if (w != width || h != height)
        LogAdd(QStringLiteral("Мнемосхема"),
               QStringLiteral("размер схемы %1x%2 ограничен до %3x%4").arg(width).arg(height).arg(w).arg(h));
    // RGB32 without alpha: the raster operations (XOR marks) work on it.
    image = QImage(w, h, QImage::Format_RGB32);
    image.fill(background);
    MatchScreen();
    pending = QRegion(image.rect());
    return image.size();
}

void TConvImageCanvas::SetRepaintRequest(std::function<void(const QRegion&)> request)
{
    repaintRequest = std::move(request);
}

QPainter* TConvImageCanvas::Painter()
{
    if (image.isNull())
        return nullptr;
    if (!painter) {
        painter = std::make_unique<QPainter>(&image);
        painter->setRenderHint(QPainter::Antialiasing, false);
    }
    return painter.get();
}

void TConvImageCanvas::Flush()
{
    if (painter) {
        painter->end();
        painter.reset();
    }
    // Only the part of the pending region inside the image is handed over; it is kept for
    // LastFlushed.
    lastFlushed = pending.intersected(image.rect());
    pending = QRegion();
    if (repaintRequest && !lastFlushed.isEmpty())
        repaintRequest(lastFlushed);
}

void TConvImageCanvas::Invalidate(const QRect& rect)
{
    if (!rect.isEmpty())
        pending += rect;
}

void TConvImageCanvas::Clear()
{
    if (image.isNull())
        return;
    if (QPainter* p = Painter()) {
        // Source composition makes the fill replace pixels outright. The mode stays on the batch's
        // painter, so later primitives set their own.
        p->setCompositionMode(QPainter::CompositionMode_Source);
        p->fillRect(image.rect(), background);
    }
    pending = QRegion(image.rect());
}
