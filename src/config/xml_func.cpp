/*
 * Turns attributes of description elements into drawing state. The Apply*Xml functions change only
 * attributes that are present with non-empty text. They read numbers through AttrInt or ParseInt
 * and colours through ColorFromNumber, and they map style and raster-mode numbers to Qt enums
 * through the *FromNumber switches. TConvPen keeps the raw style and mode beside its QPen, and
 * ApplyTo installs both the pen and the composition mode on a painter.
 */
#include "config/xml_func.h"

#include "config/values.h"
#include "config/xml_doc.h"

namespace {
// Present with a non-empty text.
bool present(const QDomElement& e, const QString& name, QString* text)
{
    // An empty attribute counts as absent, so it leaves the current value untouched.
    if (!e.hasAttribute(name))
        return false;
    *text = e.attribute(name);
    return !text->isEmpty();
}

// Out-of-range values are replaced by the fallback, not clamped: pen style 9 becomes 0.
int inRange(int v, int lo, int hi, int fallback) { return (v < lo || v > hi) ? fallback : v; }
}  // namespace

Qt::PenStyle PenStyleFromNumber(int style)
{
    switch (style) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    case 5: return Qt::NoPen;
    // 6 draws solid here; only pen->style keeps the 6 that sets it apart from 0.
    default: return Qt::SolidLine;  // 0 and 6
    }
}

Qt::BrushStyle BrushStyleFromNumber(int style)
{
    switch (style) {
    case 1: return Qt::NoBrush;
    case 2: return Qt::HorPattern;
    case 3: return Qt::VerPattern;
    case 4: return Qt::FDiagPattern;
    case 5: return Qt::BDiagPattern;
    case 6: return Qt::CrossPattern;
    case 7: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
    }
}

QPainter::CompositionMode CompositionFromPenMode(int mode)
{
    switch (mode) {
    case 0: return QPainter::RasterOp_ClearDestination;
    case 1: return QPainter::RasterOp_SetDestination;
    case 2: return QPainter::CompositionMode_Destination;
    case 3: return QPainter::RasterOp_NotDestination;
    case 5: return QPainter::RasterOp_NotSource;
    case 6: return QPainter::RasterOp_SourceOrNotDestination;
    case 7: return QPainter::RasterOp_SourceAndNotDestination;
    case 8: return QPainter::RasterOp_NotSourceOrDestination;
    case 9: return QPainter::RasterOp_NotSourceAndDestination;
    case 10: return QPainter::RasterOp_SourceOrDestination;
    case 11: return QPainter::RasterOp_NotSourceAndNotDestination;
    case 12: return QPainter::RasterOp_SourceAndDestination;
    case 13: return QPainter::RasterOp_NotSourceOrNotDestination;
    case 14: return QPainter::RasterOp_SourceXorDestination;
    case 15: return QPainter::RasterOp_NotSourceXorDestination;
    // The pen-colour mode 4, and any number not listed, draw normally over the destination.
    default: return QPainter::CompositionMode_SourceOver;  // 4: the pen colour
    }
}

QPainter::CompositionMode TConvPen::composition() const { return CompositionFromPenMode(mode); }

void TConvPen::ApplyTo(QPainter& painter) const
{
    painter.setPen(pen);
    painter.setCompositionMode(composition());
}

void ApplyPenXml(TConvPen* pen, const QDomElement& e)
{
    if (!pen || e.isNull())
        return;
    QString t;
    if (present(e, QStringLiteral("width"), &t))
        pen->pen.setWidth(qMax(0, AttrInt(e, QStringLiteral("width"), 1)));
    if (present(e, QStringLiteral("color"), &t))
        pen->pen.setColor(ColorFromNumber(AttrInt(e, QStringLiteral("color"), 0)));
    if (present(e, QStringLiteral("style"), &t)) {
        // The style is checked twice: an unparsable text gives AttrInt's 0, and an out-of-range
        // number gives inRange's 0.
        pen->style = inRange(AttrInt(e, QStringLiteral("style"), 0), 0, 6, 0);
        pen->pen.setStyle(PenStyleFromNumber(pen->style));
    }
    if (present(e, QStringLiteral("mode"), &t))
        pen->mode = inRange(AttrInt(e, QStringLiteral("mode"), 0), 0, 15, 0);
}

void ApplyBrushXml(QBrush* brush, const QDomElement& e, const QColor& defaultColor)
{
    if (!brush || e.isNull())
        return;
    QString t;
    if (present(e, QStringLiteral("color"), &t)) {
        // The brush colour goes through ParseInt directly, so a bad number takes defaultColor and
        // logs nothing, unlike the pen colour.
        const auto v = ParseInt(t);
        brush->setColor(v ? ColorFromNumber(*v) : defaultColor);
    }
    if (present(e, QStringLiteral("style"), &t))
        brush->setStyle(BrushStyleFromNumber(inRange(AttrInt(e, QStringLiteral("style"), 0), 0, 7, 0)));
}

void ApplyFontXml(TConvFont* font, const QDomElement& e)
{
    if (!font || e.isNull())
        return;
    QString t;
    if (present(e, QStringLiteral("name"), &t))
        font->font.setFamily(t);
    if (present(e, QStringLiteral("size"), &t)) {
        // A size that is zero, negative or no number falls back to 8 points.
        const int size = AttrInt(e, QStringLiteral("size"), 8);
        font->font.setPointSize(size > 0 ? size : 8);
    }
    if (present(e, QStringLiteral("color"), &t))
        font->color = ColorFromNumber(AttrInt(e, QStringLiteral("color"), 0));
    if (present(e, QStringLiteral("style"), &t)) {
        // Style bits only switch attributes on; a font that is already bold stays bold with style
        // 0.
        const int bits = AttrInt(e, QStringLiteral("style"), 0);
        if (bits & 1) font->font.setBold(true);
        if (bits & 2) font->font.setItalic(true);
        if (bits & 4) font->font.setUnderline(true);
        if (bits & 8) font->font.setStrikeOut(true);
    }
}
