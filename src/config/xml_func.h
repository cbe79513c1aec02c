#pragma once
// Pens, brushes and fonts from the attributes of a description element.
// Each operation changes only what the element names; without an element
// nothing changes.
#include <QBrush>
#include <QColor>
#include <QDomElement>
#include <QFont>
#include <QPainter>
#include <QPen>

// A pen with the raster mode the scheme draws with (14 = XOR).
struct TConvPen {
    QPen pen{QColor(Qt::black), 1, Qt::SolidLine};
    int style = 0;  // 0..6, 6 = solid inside the outline of a closed figure
    int mode = 4;   // 0..15, 4 = pen colour
    QPainter::CompositionMode composition() const;
    // Sets pen and composition mode on the painter.
    void ApplyTo(QPainter& painter) const;
};

struct TConvFont {
    QFont font;
    QColor color{Qt::black};
};

void ApplyPenXml(TConvPen* pen, const QDomElement& element);
void ApplyBrushXml(QBrush* brush, const QDomElement& element, const QColor& defaultColor);
void ApplyFontXml(TConvFont* font, const QDomElement& element);

Qt::PenStyle PenStyleFromNumber(int style);
Qt::BrushStyle BrushStyleFromNumber(int style);
QPainter::CompositionMode CompositionFromPenMode(int mode);
