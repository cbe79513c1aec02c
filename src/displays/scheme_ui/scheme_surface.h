#pragma once
// The drawing surface of a scheme panel: shows the canvas's backing image.
// The primitives draw into the image; the surface repaints only the region
// the canvas reports after each batch, copying it from the image.
#include <QWidget>
#include <memory>

#include "displays/convcanvas.h"

class TConvSchemeSurface : public QWidget {
public:
    TConvSchemeSurface(std::shared_ptr<TConvImageCanvas> canvas, QWidget* parent);
    ~TConvSchemeSurface() override;

    const std::shared_ptr<TConvImageCanvas>& Canvas() const { return canvas; }
    // Sizes the drawing and the widget alike (after the clamp of the canvas).
    void ResizeDrawing(int width, int height);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<TConvImageCanvas> canvas;
};
