// Description-file loading, the DOM walk and the drawing styles taken from it.
#include <QBrush>
#include <QDomElement>
#include <cstdint>

#include "config/xml_doc.h"
#include "config/xml_func.h"

namespace {
void walk(const QDomElement& e, int depth)
{
    // The cap of 64 levels bounds the recursion, so deeply nested input cannot exhaust the stack;
    // deeper elements are not visited.
    if (depth > 64)
        return;
    TConvPen pen;
    QBrush brush;
    TConvFont font;
    ApplyPenXml(&pen, FirstChildNamed(e, QStringLiteral("pen")));
    ApplyBrushXml(&brush, FirstChildNamed(e, QStringLiteral("brush")), Qt::gray);
    ApplyFontXml(&font, FirstChildNamed(e, QStringLiteral("font")));
    (void)ElementText(FirstChildNamed(e, QStringLiteral("title")));
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        walk(c, depth + 1);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TXmlLoadResult r = LoadXmlText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    // Only a document that loaded is walked, from its root element at depth 0; each element's pen,
    // brush, font and title children are read, then its child elements in document order.
    if (r.ok())
        walk(r.doc.documentElement(), 0);
    return 0;
}
