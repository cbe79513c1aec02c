/*
 * Fills a workspace panel with a frameless scroll area that holds a TConvSchemeSurface showing a
 * TConvImageCanvas. The canvas takes the panel's Window colour and a font that starts from the
 * panel's font and is then adjusted by the scheme's font element. LoadScheme fills list from the
 * scheme element and returns the drawing size, to which the surface is then sized. The list then
 * draws everything once onto this panel's canvas.
 */
#include "displays/scheme_ui/scheme_panel.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "config/ui/painted_accessible.h"
#include "config/xml_doc.h"
#include "displays/convgraphics2d.h"
#include "displays/scheme_ui/scheme_surface.h"

void BuildSchemePanel(QWidget* panel, const QDomElement& scheme, TConv2DList& list)
{
    // With no panel nothing is built, and list is left untouched.
    if (!panel)
        return;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("sbScheme"));
    scroll->setAccessibleName(QStringLiteral("Мнемосхема"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The surface keeps its own size, set by ResizeDrawing, and is not stretched to the viewport.
    scroll->setWidgetResizable(false);
    // The panel's colour shows around a drawing smaller than the panel.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    layout->addWidget(scroll);

    TConvFont font;
    font.font = panel->font();
    ApplyFontXml(&font, FirstChildNamed(scheme, QStringLiteral("font")));
    auto canvas = std::make_shared<TConvImageCanvas>(panel->palette().color(QPalette::Window), font);
    auto* surface = new TConvSchemeSurface(canvas, scroll);
    surface->setFont(font.font);

    // The labels' texts (names and live values alike) as the scheme's
    // accessible children, read from the primitives when asked.
    ExposePaintedTexts(surface, QAccessible::StaticText, [&list, drawing = canvas.get()] {
        std::vector<TPaintedText> texts;
        for (int i = 0; i < list.Count(); ++i) {
            const auto* label = dynamic_cast<const TConv2DRectLabel*>(list.At(i));
            // The list may hold primitives of other canvases; only labels drawn on this panel's
            // canvas that have visible text are reported.
            if (label && label->Canvas() == drawing && !label->text.trimmed().isEmpty())
                texts.push_back({label->rect.ToQRect(), label->text.trimmed()});
        }
        return texts;
    });
    const QSize size = LoadScheme(list, canvas, scheme);
    // The surface is sized before it is put into the scroll area, so the scroll ranges start from
    // the drawing's real size.
    surface->ResizeDrawing(size.width(), size.height());
    scroll->setWidget(surface);
    list.Redraw(canvas.get());
}
