// The two belt primitives: a plain tape whose marks run between its edges
// (drawn in XOR, so drawing them twice erases them) and a belt around two
// rollers whose marks run outside its edges and whose spokes turn.
#include <QDomElement>
#include <cmath>
#include <numbers>

#include "config/conv_utils.h"
#include "config/values.h"
#include "config/xml_doc.h"
#include "displays/convgraphics2d.h"

namespace {
constexpr double kPi = std::numbers::pi;

// Only a connected terminal and channel together with a par of 0..5 make the source a Float
// reading of that index. Without a data child, an empty source is returned.
TConvSource BeltSource(const QDomElement& element, int defTerminal, int defChannel,
                       TConvSource (*connect)(const QDomElement&, int, int))
{
    const QDomElement data = FirstChildNamed(element, QStringLiteral("data"));
    if (data.isNull())
        return {};
    TConvSource s = connect(data, defTerminal, defChannel);
    const auto k = ParseInt(AttrText(data, QStringLiteral("par")));
    const bool connected = s.channel >= 0 && s.channel < kMaxChannels && s.terminal >= 0 && s.terminal < kMaxTerminals;
    if (connected && k && *k >= 0 && *k <= 5) {
        s.kind = TConvSource::Float;
        s.index = *k;
    }
    return s;
}

bool Stopped(const TConvSource& s)
{
    // The belt runs only on a Float reading of 0.001 or more; the negated comparison also counts a
    // NaN reading as stopped.
    return s.kind != TConvSource::Float || !(float(s.Read()) >= 0.001f);
}

// A step of a whole turn or more would never bring the angle back into its
// range; one less than the period keeps the wrap to a single correction.
int ClampStep(int step, int period) { return std::clamp(step, -(period - 1), period - 1); }

// Advances angle by step within [0, period) and the travel with it: the
// travel starts again from 0 when the angle comes back to 0. A turn that
// never meets 0 again (a backward step that does not divide the period)
// keeps its travel within one spacing, where the marks look the same.
void Step(int& angle, int step, int period, float& offset, float stepLength, float spacing)
{
    // Period 90, step 4: angle 88 becomes 92, and that is reset to 0 rather than to 2. Backward,
    // angle 2 with step -4 becomes -2, then 88.
    angle += step;
    if (angle < 0)
        angle += period;
    else if (angle >= period)
        angle = 0;
    if (angle != 0)
        offset += stepLength;
    else
        offset = 0;
    // fmod keeps the sign of the offset, so a belt running backward keeps a negative travel whose
    // size stays under one spacing.
    if (spacing >= 1 && std::fabs(offset) >= spacing)
        offset = std::fmod(offset, spacing);
}

// Rounds toward zero, also for negative positions.
int Trunc(double v) { return int(std::trunc(v)); }

QPen WithWidth(QPen pen, int width)
{
    pen.setWidth(width);
    return pen;
}
}  // namespace

// ---------------------------------------------------------------- tape

TConv2DTape::TConv2DTape(std::shared_ptr<TConvCanvas> canvas, const QDomElement& element, int defTerminal,
                         int defChannel, int topOffset, int leftOffset)
    : TConv2DPrimitive(std::move(canvas), element, defTerminal, defChannel, topOffset, leftOffset)
{
    // dir is the angle step per animation tick in a 90-unit period; it defaults to 4 and is
    // clamped to -89..89.
    step = ClampStep(AttrInt(element, QStringLiteral("dir"), 4), 90);
    vertical = rect.Height() > rect.Width();
    const double f = vertical ? rect.Width() : rect.Height();
    // f is the thickness across the run. A whole period of 90 units moves the marks 90*f*pi/360 =
    // f*pi/4, exactly one spacing, so the reset at the wrap shows the same picture. With f = 20
    // and step 4, that is about 0.70 px per tick and 15.7 px between marks.
    stepLength = float(step * f * kPi / 360);
    spacing = float(f * kPi / 4);
    source = BeltSource(element, defTerminal, defChannel, &TConv2DPrimitive::Connect);
    // XOR: a line over the brush colour shows the pen colour; drawn a
    // second time it is gone.
    pen.mode = 14;
    // The mask to 24 bits drops the alpha byte that the xor of two rgb() values would carry.
    pen.pen.setColor(QColor::fromRgb((pen.pen.color().rgb() ^ brush.color().rgb()) & 0xFFFFFF));
}

QRect TConv2DTape::PaintBounds() const
{
    const int m = PenWidth() + 2;
    return rect.ToQRect().normalized().adjusted(-m, -m, m, m);
}

void TConv2DTape::DrawMarks(QPainter& p) const
{
    // Marks closer than a pixel would never advance the loop.
    if (!(spacing >= 1))
        return;
    const int pw = PenWidth();
    // Marks use half the edge pen width and stop pw/2 inside each edge line.
    p.setPen(WithWidth(pen.pen, pw / 2));
    if (vertical) {
        // Marks start at the edge plus the current travel and advance by spacing, truncated each
        // time. Positions before the edge are skipped, so a negative travel only drops the first
        // mark.
        for (int c = Trunc(rect.top + offset); c <= rect.bottom; c = Trunc(c + double(spacing)))
            if (c >= rect.top)
                p.drawLine(rect.left + pw / 2, c, rect.right - pw / 2 - 1, c);
    } else {
        for (int a = Trunc(rect.left + offset); a <= rect.right; a = Trunc(a + double(spacing)))
            if (a >= rect.left)
                p.drawLine(a, rect.top + pw / 2, a, rect.bottom - pw / 2 - 1);
    }
}

void TConv2DTape::Draw()
{
    // PenPainter sets the XOR pen and the brush; without a painter nothing is drawn.
    QPainter* p = PenPainter();
    if (!p)
        return;
    if (vertical) {
        p->drawLine(rect.right, rect.top, rect.right, rect.bottom);
        p->drawLine(rect.left, rect.top, rect.left, rect.bottom);
    } else {
        p->drawLine(rect.left, rect.top, rect.right, rect.top);
        p->drawLine(rect.left, rect.bottom, rect.right, rect.bottom);
    }
    // Draw leaves the marks shown; Animate depends on that, because its first XOR pass removes
    // them.
    DrawMarks(*p);
    canvas->Invalidate(PaintBounds());
}

// Only samples whether the source runs; the motion happens in Animate.
void TConv2DTape::Update() { stopped = Stopped(source); }

void TConv2DTape::Animate()
{
    if (stopped)
        return;
    QPainter* p = PenPainter();
    if (!p)
        return;
    // The first XOR pass erases the marks at the old travel, Step moves the travel, and the second
    // pass draws them at the new place. With the order changed, marks would pile up instead of
    // moving.
    DrawMarks(*p);
    Step(angle, step, 90, offset, stepLength, spacing);
    DrawMarks(*p);
    canvas->Invalidate(PaintBounds());
}

// ---------------------------------------------------------------- roller belt

TConv2DRollerTape::TConv2DRollerTape(std::shared_ptr<TConvCanvas> canvas, const QDomElement& element,
                                     int defTerminal, int defChannel, int topOffset, int leftOffset)
    : TConv2DPrimitive(std::move(canvas), element, defTerminal, defChannel, topOffset, leftOffset)
{
    vertical = rect.Height() > rect.Width();
    // f is the thickness across the run. Each end cap is an f x f box, so the straight run lies
    // between beltStart and beltEnd, one thickness in from each end.
    const int f = vertical ? rect.Width() : rect.Height();
    const int r = f / 2;
    beltStart = vertical ? rect.top + f : rect.left + f;
    beltEnd = vertical ? rect.bottom - f : rect.right - f;
    // The same clamp with a 180-unit period: -179..179.
    step = ClampStep(AttrInt(element, QStringLiteral("dir"), 4), 180);
    // parts holds the bitwise complement of mode, so the default mode 0 gives all bits set.
    parts = ~AttrInt(element, QStringLiteral("mode"), 0);
    radius = r;
    stepLength = float(step * double(f) * kPi / 360);
    // As with the tape, a whole period of 180 units moves the marks 180*f*pi/360 = f*pi/2, exactly
    // one spacing; f = 20 gives about 31.4 px between marks.
    spacing = float(f * kPi / 2);
    // Roller centres sit r inside each end of the rect; a horizontal belt uses y2 for both
    // rollers.
    y1 = rect.top + r;
    y2 = rect.bottom - r;
    x1 = rect.left + r;
    x2 = rect.right - r;
    const QDomElement roller = FirstChildNamed(element, QStringLiteral("roller"));
    if (!roller.isNull()) {
        // The roller pen and brush start as copies of the belt's own; the roller child's pen and
        // brush elements then override them.
        rollerPen = pen;
        ApplyPenXml(&*rollerPen, FirstChildNamed(roller, QStringLiteral("pen")));
        if (rollerPen->pen.width() > kConvCoordLimit)
            rollerPen->pen.setWidth(kConvCoordLimit);
        rollerBrush = brush;
        ApplyBrushXml(&*rollerBrush, FirstChildNamed(roller, QStringLiteral("brush")), bgColor);
        // w insets each roller ellipse by half of both pen widths, so the roller outline stays
        // inside the belt outline.
        const int w = PenWidth() / 2 + rollerPen->pen.width() / 2;
        // The axle is a square of half side f/8; f = 40 gives a 10 x 10 axle around each centre.
        const int u = f / 8;
        const TConvRect& R = rect;
        if (vertical) {
            roller1 = {R.left + w, R.top + w, R.left + f - w, R.top + f - w};
            roller2 = {R.left + w, R.bottom - f + w, R.left + f - w, R.bottom - w};
            axle1 = {x1 - u, y1 - u, x1 + u, y1 + u};
        } else {
            roller1 = {R.left + w, R.top + w, R.left + f - w, R.bottom - w};
            roller2 = {R.right - f + w, R.top + w, R.right - w, R.bottom - w};
            axle1 = {x1 - u, y2 - u, x1 + u, y2 + u};
        }
        axle2 = {x2 - u, y2 - u, x2 + u, y2 + u};
    }
    source = BeltSource(element, defTerminal, defChannel, &TConv2DPrimitive::Connect);
    ComputeTrig();
}

void TConv2DRollerTape::ComputeTrig()
{
    // The angle is in degrees. Each length is stored as (sin, cos) components truncated toward
    // zero. Angle 90 with pw 1 and r 10 gives rimIn (11, 0), rimOut (14, 0), spokeIn (5, 0) and
    // spokeOut (6, 0).
    const double a = angle * kPi / 180;
    sinA = std::sin(a);
    cosA = std::cos(a);
    const int pw = PenWidth(), r = radius;
    const auto set = [&](int* v, double len) {
        v[0] = Trunc(len * sinA);
        v[1] = Trunc(len * cosA);
    };
    set(rimIn, pw + r);
    set(rimOut, pw + r + 3);
    set(spokeIn, pw + r / 4 + 2);
    set(spokeOut, r - 2 * pw - 2);
}

QRect TConv2DRollerTape::PaintBounds() const
{
    // Marks stand 4 pixels outside the edges, rim ticks 3 outside the rims.
    const int m = 2 * PenWidth() + 8;
    return rect.ToQRect().normalized().adjusted(-m, -m, m, m);
}

void TConv2DRollerTape::DrawSpokes(QPainter& p) const
{
    // Spokes fit a roller only from r = 2 pw + 2 on.
    if (radius - 2 * PenWidth() - 2 < 0)
        return;
    // Bits 8 and 10 draw opposite halves of one diameter across roller 2, and bits 9 and 11 do the
    // same across roller 1. Each half starts spokeIn from the centre, which leaves the hub open.
    const int As = spokeIn[0], Ac = spokeIn[1], Bs = spokeOut[0], Bc = spokeOut[1];
    if (vertical) {
        if (Shows(8)) p.drawLine(x2 + Ac, y2 + As, x2 + Bc, y2 + Bs);
        if (Shows(9)) p.drawLine(x1 + Ac, y1 + As, x1 + Bc, y1 + Bs);
        if (Shows(10)) p.drawLine(x2 - Ac, y2 - As, x2 - Bc, y2 - Bs);
        if (Shows(11)) p.drawLine(x1 - Ac, y1 - As, x1 - Bc, y1 - Bs);
    } else {
        if (Shows(8)) p.drawLine(x2 + As, y2 - Ac, x2 + Bs, y2 - Bc);
        if (Shows(9)) p.drawLine(x1 + As, y2 - Ac, x1 + Bs, y2 - Bc);
        if (Shows(10)) p.drawLine(x2 - As, y2 + Ac, x2 - Bs, y2 + Bc);
        if (Shows(11)) p.drawLine(x1 - As, y2 + Ac, x1 - Bs, y2 + Bc);
    }
}

void TConv2DRollerTape::DrawTicksAndMarks(QPainter& p, const QColor& color) const
{
    // The same routine draws the ticks and marks in the pen colour and erases them with the
    // background colour, so both passes must cover identical pixels.
    const int pw = PenWidth();
    QPen tickPen = pen.pen;
    tickPen.setColor(color);
    p.setPen(tickPen);
    const int Ps = rimIn[0], Pc = rimIn[1], Qs = rimOut[0], Qc = rimOut[1];
    if (vertical) {
        if (Shows(12)) p.drawLine(x2 + Pc, y2 + Ps, x2 + Qc, y2 + Qs);
        if (Shows(13)) p.drawLine(x2 - Pc, y1 - Ps, x2 - Qc, y1 - Qs);
    } else {
        if (Shows(12)) p.drawLine(x2 + Ps, y2 - Pc, x2 + Qs, y2 - Qc);
        if (Shows(13)) p.drawLine(x1 - Ps, y2 + Pc, x1 - Qs, y2 + Qc);
    }
    const bool edge1 = Shows(14), edge2 = Shows(15);
    // No marks are drawn when both edges are hidden or when the spacing is under a pixel, NaN
    // included.
    if ((!edge1 && !edge2) || !(spacing >= 1))
        return;
    // Each mark is three one-pixel lines four pixels long: a 3 x 4 block.
    if (vertical) {
        const int xR = rect.right + pw / 2, xL = rect.left - pw / 2 - 1;
        // a runs from y1 by +offset and b from y2 by -offset, and both step together. The marks on
        // the two edges therefore move in opposite directions, as on a loop around the rollers; b
        // is drawn under a's bounds test.
        int a = Trunc(y1 + offset), b = Trunc(y2 - offset);
        while (a <= y2) {
            if (a >= y1) {
                if (edge1) p.fillRect(QRect(xR, a, 4, 3), color);
                if (edge2) p.fillRect(QRect(xL - 3, b, 4, 3), color);
            }
            a = Trunc(a + double(spacing));
            b = Trunc(b - double(spacing));
        }
    } else {
        const int yT = rect.top - pw / 2 - 1, yB = rect.bottom + pw / 2;
        // The same pairing on a horizontal belt: a runs from x1 forward and b from x2 backward.
        int a = Trunc(x1 + offset), b = Trunc(x2 - offset);
        while (a <= x2) {
            if (a >= x1) {
                if (edge1) p.fillRect(QRect(a, yT - 3, 3, 4), color);
                if (edge2) p.fillRect(QRect(b, yB, 3, 4), color);
            }
            a = Trunc(a + double(spacing));
            b = Trunc(b - double(spacing));
        }
    }
}

void TConv2DRollerTape::DrawOutline(QPainter& p, bool withRollers) const
{
    if (withRollers && rollerPen) {
        // Outlines only: the fill would cover the spokes.
        rollerPen->ApplyTo(p);
        p.setBrush(Qt::NoBrush);
        // Bits 4..7 select roller 1, roller 2 and the two axles, as in Draw.
        if (Shows(4)) p.drawEllipse(roller1.ToQRect());
        if (Shows(5)) p.drawEllipse(roller2.ToQRect());
        if (Shows(6)) p.drawEllipse(axle1.ToQRect());
        if (Shows(7)) p.drawEllipse(axle2.ToQRect());
    }
    pen.ApplyTo(p);
    p.setBrush(brush);
    const TConvRect& R = rect;
    if (vertical) {
        if (Shows(0)) p.drawLine(R.right, y1, R.right, y2);
        if (Shows(1)) p.drawLine(R.left, y1, R.left, y2);
        // Arc angles are in Qt's 1/16 degree. A vertical belt's top cap spans 0..180 degrees and
        // its bottom cap 180..360.
        if (Shows(2)) p.drawArc(TConvRect{R.left, R.top, R.right, beltStart}.ToQRect(), 0, 180 * 16);
        if (Shows(3)) p.drawArc(TConvRect{R.left, beltEnd, R.right, R.bottom}.ToQRect(), 180 * 16, 180 * 16);
    } else {
        if (Shows(0)) p.drawLine(x1, R.top, x2, R.top);
        if (Shows(1)) p.drawLine(x1, R.bottom, x2, R.bottom);
        // A horizontal belt's left cap spans 90..270 degrees and its right cap -90..90.
        if (Shows(2)) p.drawArc(TConvRect{R.left, R.top, beltStart, R.bottom}.ToQRect(), 90 * 16, 180 * 16);
        if (Shows(3)) p.drawArc(TConvRect{beltEnd, R.top, R.right, R.bottom}.ToQRect(), -90 * 16, 180 * 16);
    }
}

void TConv2DRollerTape::Draw()
{
    if (!canvas)
        return;
    // Uses the plain canvas painter rather than PenPainter and sets its pens itself: first the
    // filled rollers, then the spokes over them, then the belt outline, the ticks and the marks in
    // the pen colour.
    QPainter* p = canvas->Painter();
    if (!p)
        return;
    const auto box = [](const TConvRect& r) { return r.ToQRect(); };
    if (rollerPen) {
        rollerPen->ApplyTo(*p);
        p->setBrush(*rollerBrush);
        if (Shows(4)) p->drawEllipse(box(roller1));
        if (Shows(5)) p->drawEllipse(box(roller2));
        if (Shows(6)) p->drawEllipse(box(axle1));
        if (Shows(7)) p->drawEllipse(box(axle2));
        DrawSpokes(*p);
    }
    DrawOutline(*p, false);
    DrawTicksAndMarks(*p, pen.pen.color());
    canvas->Invalidate(PaintBounds());
}

void TConv2DRollerTape::Update() { stopped = Stopped(source); }

void TConv2DRollerTape::Animate()
{
    if (stopped)
        return;
    QPainter* p = PenPainter();
    if (!p)
        return;
    // Erases the old ticks and marks with the background and the old spokes with the roller fill
    // colour.
    DrawTicksAndMarks(*p, bgColor);
    if (rollerPen) {
        TConvPen erase = *rollerPen;
        erase.pen.setColor(rollerBrush->color());
        erase.ApplyTo(*p);
        DrawSpokes(*p);
    }
    Step(angle, step, 180, offset, stepLength, spacing);
    // ComputeTrig must follow Step, or the redraw would repeat the old tick and spoke positions.
    ComputeTrig();
    pen.ApplyTo(*p);
    DrawTicksAndMarks(*p, pen.pen.color());
    if (rollerPen) {
        rollerPen->ApplyTo(*p);
        DrawSpokes(*p);
    }
    // A rim tick at a slant comes closer to the roller than its nominal
    // radius (the products are truncated) and its erasing bites the end cap
    // and the roller; those outlines are drawn again so the belt stays whole.
    DrawOutline(*p, true);
    canvas->Invalidate(PaintBounds());
}
