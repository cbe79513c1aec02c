#pragma once
// The drawing a scheme's primitives paint on, apart from any window: a
// backing image with its background colour and default font. The primitives
// draw through Painter() and report what they changed with Invalidate(); the
// owner of the canvas (the scheme surface) is told the changed region when a
// batch of drawing ends with Flush(), and repaints only that.
//
// Main thread only. A canvas outlives neither its primitives nor its surface
// by contract: both hold it shared, so either may go first.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <functional>
#include <memory>

#include "config/xml_func.h"

class TConvCanvas {
public:
    virtual ~TConvCanvas() = default;
    // The painter of the current batch, begun on first use; null while the
    // drawing has no size. Callers set pen, brush, font and composition
    // themselves: nothing carries over between primitives.
    virtual QPainter* Painter() = 0;
    // Ends the batch and hands the changed region to the owner.
    virtual void Flush() = 0;
    virtual void Invalidate(const QRect& rect) = 0;
    virtual QColor Background() const = 0;
    virtual const TConvFont& Font() const = 0;
    // Fills the whole drawing with the background colour.
    virtual void Clear() = 0;
    // Where text is measured: the drawing itself, at the screen's resolution.
    virtual const QPaintDevice* Device() const = 0;
};

class TConvImageCanvas : public TConvCanvas {
public:
    // Largest drawing a hostile description can ask for.
    static constexpr int kMaxSide = 16384;
    static constexpr qint64 kMaxPixels = qint64(32) * 1024 * 1024;

    TConvImageCanvas(const QColor& background, const TConvFont& font);
    ~TConvImageCanvas() override;

    // Makes the drawing width x height pixels, cleared, both clamped to the
    // limits above (a clamp is logged). Returns the size made.
    QSize Resize(int width, int height);
    const QImage& Image() const { return image; }

    // Called by Flush with the region changed since the previous flush.
    void SetRepaintRequest(std::function<void(const QRegion&)> request);
    // The region handed over by the last Flush (for owners without a request).
    const QRegion& LastFlushed() const { return lastFlushed; }

    QPainter* Painter() override;
    void Flush() override;
    void Invalidate(const QRect& rect) override;
    QColor Background() const override { return background; }
    const TConvFont& Font() const override { return font; }
    void Clear() override;
    const QPaintDevice* Device() const override { return &image; }

private:
    void MatchScreen();

    QColor background;
    TConvFont font;
    QImage image;
    std::unique_ptr<QPainter> painter;
    QRegion pending;
    QRegion lastFlushed;
    std::function<void(const QRegion&)> repaintRequest;
};
