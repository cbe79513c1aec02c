#pragma once
// Helpers of the scheme tests: primitives built from description text onto
// a white image canvas, and pixel counts on that image.
#include <QDomDocument>
#include <QImage>
#include <memory>

#include "acquisition/global_data.h"
#include "displays/convgraphics2d.h"

namespace scheme_test {

inline const QColor kWhite{255, 255, 255};

inline QDomElement Parse(QDomDocument& doc, const QString& xml)
{
    doc.setContent(xml);
    return doc.documentElement();
}

// A white canvas of the given size with the default font.
inline std::shared_ptr<TConvImageCanvas> MakeCanvas(int w = 400, int h = 200)
{
    TConvFont font;
    font.font.setPixelSize(12);
    auto c = std::make_shared<TConvImageCanvas>(kWhite, font);
    c->Resize(w, h);
    return c;
}

// Builds the primitives of a `graphics` element into list.
inline void Load(TConv2DList& list, const std::shared_ptr<TConvCanvas>& canvas, const QString& graphicsXml,
                 int defTerminal = -1, int defChannel = -1)
{
    QDomDocument doc;
    const QDomElement g = Parse(doc, graphicsXml);
    int bottom = 0, right = 0;
    LoadGraphics(list, canvas, g, bottom, right, defTerminal, defChannel, 0, 0);
}

inline int CountColor(const QImage& image, const QRect& area, const QColor& color)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += image.pixelColor(x, y).rgb() == color.rgb();
    return n;
}

inline int CountNot(const QImage& image, const QRect& area, const QColor& color)
{
    const QRect r = area.intersected(image.rect());
    return r.width() * r.height() - CountColor(image, r, color);
}

// Bounding box of the pixels that are not of the given colour.
inline QRect InkBox(const QImage& image, const QRect& area, const QColor& background)
{
    QRect box;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y).rgb() != background.rgb())
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

// Bounding box of the pixels where two drawings of one size differ.
inline QRect DiffBox(const QImage& a, const QImage& b)
{
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

// Clears the live arrays around a test.
struct SnapGuard {
    SnapGuard() { Globals().Reset(); }
    ~SnapGuard() { Globals().Reset(); }
};

}  // namespace scheme_test
