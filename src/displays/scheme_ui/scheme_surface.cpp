#include "displays/scheme_ui/scheme_surface.h"

#include <QPaintEvent>
#include <QPainter>

#include "config/ui/painted_accessible.h"

TConvSchemeSurface::TConvSchemeSurface(std::shared_ptr<TConvImageCanvas> canvasIn, QWidget* parent)
    : QWidget(parent), canvas(std::move(canvasIn))
{
    setObjectName(QStringLiteral("pbScheme"));
    setAccessibleName(QStringLiteral("Мнемосхема"));
    // Every pixel comes from the image: no background erase before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    canvas->SetRepaintRequest([this](const QRegion& region) { update(region); });
}

TConvSchemeSurface::~TConvSchemeSurface()
{
    // The primitives may keep the canvas alive after the surface is gone.
    canvas->SetRepaintRequest(nullptr);
    ForgetPaintedTexts(this);
}

void TConvSchemeSurface::ResizeDrawing(int width, int height)
{
    const QSize made = canvas->Resize(width, height);
    setFixedSize(made);
}

QSize TConvSchemeSurface::sizeHint() const { return canvas->Image().size(); }

void TConvSchemeSurface::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    for (const QRect& r : event->region())
        p.drawImage(r, canvas->Image(), r);
}
