#pragma once
// A scheme panel of the operator workspace, filled from its `scheme` element.
#include <QDomElement>

class QWidget;
class TConv2DList;

// Fills a scheme panel of the workspace from its `scheme` element: a frameless
// scroll area filling the panel (a layout with zero margins), holding the drawing
// surface; the surface's font from the `font` child; scale/left/top applied;
// every `conveyer` (with a `graphics` child) and `graphics` child loaded into
// list in document order; the surface sized (width + 8) x (height + 8).
// The surface's background is the panel's palette Window colour.
// The drawing is rendered once here; later changes are drawn by the list's
// Process(1) and Process(2) and repainted region by region.
void BuildSchemePanel(QWidget* panel, const QDomElement& scheme, TConv2DList& list);
