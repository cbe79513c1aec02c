/*
 * Turns scheme XML elements into drawable primitives bound to a shared canvas and to readings from
 * the global data snapshots. The base constructor reads the rect, pen, brush and font and clamps
 * coordinates to kConvCoordLimit; subclasses add text, value formatting, status pictures or belt
 * motion. TConv2DList owns the primitives and drives passes: operation 0 clears each canvas and
 * draws, 1 updates from data, 2 animates, and every pass ends by flushing each canvas once.
 * LoadScheme walks conveyer and graphics elements, offsets and scales their origins, and returns
 * the drawing size.
 */
#include "displays/convgraphics2d.h"

#include <QFile>
#include <QFontMetrics>
#include <QImageReader>
#include <cmath>

#include "acquisition/global_data.h"
#include "config/eventsink.h"
#include "config/formatter.h"
#include "config/paths.h"
#include "config/values.h"
#include "config/xml_doc.h"

namespace {
const QString kLogSource = QStringLiteral("Мнемосхема");

// Clamping in 64 bits keeps sums of offsets and attributes from overflowing int.
int ClampCoord(qint64 v) { return int(std::clamp<qint64>(v, -kConvCoordLimit, kConvCoordLimit)); }

int IntAttr(const QDomElement& e, const QString& name, int def) { return AttrInt(e, name, def); }

// Integer fields of an hour statistics record a floating label may show.
enum IntField { kStopped, kLinkErr, kSpeedErr, kFiscSumm };
}  // namespace

double TConvSource::Read() const
{
    // Returns 0 for an empty kind or an index outside the snapshot arrays.
    if (kind == None || channel < 0 || channel >= kMaxChannels || terminal < 0 || terminal >= kMaxTerminals)
        return 0;
    const TGlobalData& g = Globals();
    const TConvHourStat& st = g.ConvStatSnap[channel][terminal];
    // Reads the snapshots, not live values. For Int, indices 0..2 pick the first three counters
    // and any other index falls to fiscsumm.
    switch (kind) {
    case Float: return ConvValue(g.ConvDataSnap[channel][terminal], index);
    case HourSumm: return st.hoursumm;
    case Status: return g.ConvDataSnap[channel][terminal].status;
    case Int:
        switch (index) {
        case kStopped: return st.stopped;
        case kLinkErr: return st.linkerr;
        case kSpeedErr: return st.speederr;
        default: return st.fiscsumm;
        }
    default: return 0;
    }
}

// ---------------------------------------------------------------- primitive

TConv2DPrimitive::TConv2DPrimitive(std::shared_ptr<TConvCanvas> canvasIn, const QDomElement& element, int, int,
                                   int topOffset, int leftOffset)
    : canvas(std::move(canvasIn))
{
    bgColor = canvas ? canvas->Background() : QColor(Qt::white);
    const QDomElement r = FirstChildNamed(element, QStringLiteral("rect"));
    if (!r.isNull()) {
        // Right and bottom are the origin plus width and height, each clamped. Example: leftOffset
        // 100, left 20 and width 50 give left 120 and right 170.
        rect.left = ClampCoord(qint64(leftOffset) + IntAttr(r, QStringLiteral("left"), 0));
        rect.top = ClampCoord(qint64(topOffset) + IntAttr(r, QStringLiteral("top"), 0));
        rect.right = ClampCoord(qint64(rect.left) + IntAttr(r, QStringLiteral("width"), 0));
        rect.bottom = ClampCoord(qint64(rect.top) + IntAttr(r, QStringLiteral("height"), 0));
        rx = std::clamp(IntAttr(r, QStringLiteral("rx"), 0), -kConvCoordLimit, kConvCoordLimit);
        ry = std::clamp(IntAttr(r, QStringLiteral("ry"), 0), -kConvCoordLimit, kConvCoordLimit);
    }
    // The canvas's defaults: a black 1-pixel pen, a solid brush.
    pen.pen.setCapStyle(Qt::FlatCap);
    // The flat cap is set before the pen element is applied, so that element can still change it.
    ApplyPenXml(&pen, FirstChildNamed(element, QStringLiteral("pen")));
    if (pen.pen.width() > kConvCoordLimit)
        pen.pen.setWidth(kConvCoordLimit);
    // The brush defaults to the background colour, solid; the brush element then overrides it.
    brush = QBrush(bgColor, Qt::SolidPattern);
    ApplyBrushXml(&brush, FirstChildNamed(element, QStringLiteral("brush")), bgColor);
    if (canvas)
        font = canvas->Font();
    ApplyFontXml(&font, FirstChildNamed(element, QStringLiteral("font")));
}

TConv2DPrimitive::~TConv2DPrimitive() = default;

QPainter* TConv2DPrimitive::PenPainter() const
{
    QPainter* p = canvas ? canvas->Painter() : nullptr;
    if (p) {
        pen.ApplyTo(*p);
        p->setBrush(brush);
    }
    return p;
}

QRect TConv2DPrimitive::PaintBounds() const
{
    const int m = PenWidth() + 1;
    return rect.ToQRect().normalized().adjusted(-m, -m, m, m);
}

TConvSource TConv2DPrimitive::Connect(const QDomElement& data, int defTerminal, int defChannel)
{
    TConvSource s;
    const auto usd = ParseInt(AttrText(data, QStringLiteral("usd")));
    const auto dev = ParseInt(AttrText(data, QStringLiteral("dev")));
    // A missing, unparsable or negative usd or dev falls back to the caller's default. The kind is
    // not set here; SelectPar or the caller sets it.
    s.channel = (usd && *usd >= 0) ? *usd : defChannel;
    s.terminal = (dev && *dev >= 0) ? *dev : defTerminal;
    return s;
}

void TConv2DPrimitive::SelectPar(TConvSource& s, const QString& par, bool withStats)
{
    // Stays None unless a rule matches. 0..5 gives a Float reading; with stats, the four names map
    // to Int indices 0..3 in IntField order, and hoursumm maps to HourSumm.
    s.kind = TConvSource::None;
    if (s.channel < 0 || s.channel >= kMaxChannels || s.terminal < 0 || s.terminal >= kMaxTerminals)
        return;
    if (const auto k = ParseInt(par); k && *k >= 0 && *k <= 5) {
        s.kind = TConvSource::Float;
        s.index = *k;
        return;
    }
    if (!withStats)
        return;
    static const QString names[] = {QStringLiteral("stopped"), QStringLiteral("linkerr"),
                                    QStringLiteral("speederr"), QStringLiteral("fiscsumm")};
    for (int i = 0; i < 4; ++i)
        if (par == names[i]) {
            s.kind = TConvSource::Int;
            s.index = i;
            return;
        }
    if (par == QStringLiteral("hoursumm"))
        s.kind = TConvSource::HourSumm;
}

// ---------------------------------------------------------------- label

TConv2DRectLabel::TConv2DRectLabel(std::shared_ptr<TConvCanvas> canvas, const QDomElement& element,
                                   int defTerminal, int defChannel, int topOffset, int leftOffset)
    : TConv2DPrimitive(std::move(canvas), element, defTerminal, defChannel, topOffset, leftOffset)
{
    shape = IntAttr(element, QStringLiteral("shape"), 0);
    const QDomElement t = FirstChildNamed(element, QStringLiteral("text"));
    text = ElementText(t);
    align = IntAttr(t, QStringLiteral("align"), 0);
    LayoutText();
}

void TConv2DRectLabel::LayoutText()
{
    // Text is measured on the canvas device so sizes match its screen resolution.
    const QFontMetrics fm = canvas ? QFontMetrics(font.font, canvas->Device()) : QFontMetrics(font.font);
    textW = text.isEmpty() ? 0 : fm.horizontalAdvance(text);
    textH = text.isEmpty() ? 0 : fm.height();
    const int pw = PenWidth(), w = rect.Width(), h = rect.Height();
    const int tw = textW, th = textH;
    int a = pw, b = pw;
    // a and b are offsets from the rect's top-left corner, the pen width by default. Codes 1, 4
    // and 7 centre horizontally, 2, 5 and 8 align right, 3..5 centre vertically and 6..8 align to
    // the bottom. Width 100, pw 2, text 40 and align 1 give a = 29.
    switch (align) {
    case 1: a = (w - pw - tw) / 2; break;
    case 2: a = w - pw - tw; break;
    case 3: b = (h - pw) / 2 - th / 2; break;
    case 4: a = (w - pw - tw) / 2; b = (h - pw - th) / 2; break;
    case 5: a = w - pw - tw; b = (h - pw - th) / 2; break;
    case 6: b = h - pw - th; break;
    case 7: a = (w - pw - tw) / 2; b = h - pw - th; break;
    case 8: a = w - pw - tw; b = h - pw - th; break;
    default: break;
    }
    // Negative offsets are taken as 0, so text never starts left of or above the rect.
    textX = rect.left + (a > 0 ? a : 0);
    textY = rect.top + (b > 0 ? b : 0);
}

QRect TConv2DRectLabel::TextRect() const { return QRect(textX, textY, textW, textH); }

QRect TConv2DRectLabel::PaintBounds() const
{
    return TConv2DPrimitive::PaintBounds().united(TextRect());
}

void TConv2DRectLabel::DrawShape(QPainter& p) const
{
    // Outlines cover left..right-1 like the fill does.
    const QRect outline(rect.left, rect.top, rect.Width() - 1, rect.Height() - 1);
    pen.ApplyTo(p);
    p.setBrush(brush);
    // 1 outlines, 2 fills, 3 outlines 1 px in the brush colour, 4 is rounded with half rx and ry
    // as radii, 5 is an ellipse, 6 is the diagonal; other codes draw no shape.
    switch (shape) {
    case 1: p.drawRect(outline); break;
    case 2: p.fillRect(rect.ToQRect(), brush); break;
    case 3:
        p.setPen(QPen(brush.color(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(outline);
        break;
    case 4: p.drawRoundedRect(outline, rx / 2.0, ry / 2.0); break;
    case 5: p.drawEllipse(outline); break;
    case 6: p.drawLine(rect.left, rect.top, rect.right, rect.bottom); break;
    default: break;
    }
}

void TConv2DRectLabel::DrawText(QPainter& p) const
{
    if (text.isEmpty())
        return;
    // A previous primitive may have left another composition mode on the shared painter.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // A solid brush makes the text opaque, as the shape behind it.
    if (brush.style() == Qt::SolidPattern)
        p.fillRect(TextRect(), brush.color());
    p.setFont(font.font);
    p.setPen(font.color);
    // drawText takes a baseline, so the ascent is added to the text's top.
    p.drawText(textX, textY + p.fontMetrics().ascent(), text);
}

void TConv2DRectLabel::Draw()
{
    if (!canvas)
        return;
    QPainter* p = canvas->Painter();
    if (!p)
        return;
    DrawShape(*p);
    DrawText(*p);
    canvas->Invalidate(PaintBounds());
}

// ---------------------------------------------------------------- float label

TConv2DFloatLabel::TConv2DFloatLabel(std::shared_ptr<TConvCanvas> canvas, const QDomElement& element,
                                     int defTerminal, int defChannel, int topOffset, int leftOffset)
    : TConv2DRectLabel(std::move(canvas), element, defTerminal, defChannel, topOffset, leftOffset)
{
    const QDomElement data = FirstChildNamed(element, QStringLiteral("data"));
    if (!data.isNull()) {
        source = Connect(data, defTerminal, defChannel);
        SelectPar(source, AttrText(data, QStringLiteral("par")), true);
    }
    koeff = float(AttrFloat(data, QStringLiteral("koeff"), 1.0));
    format = AttrText(data, QStringLiteral("format"));
    // Each limit reads its val (0 when absent). Only a limit with a brush child gets a brush, a
    // copy of the label's own overridden by that child; a limit without one never changes the
    // colour.
    const auto limit = [&](const QString& name, float& value, std::optional<QBrush>& limitBrush) {
        const QDomElement e = FirstChildNamed(element, name);
        value = float(AttrFloat(e, QStringLiteral("val"), 0.0));
        const QDomElement b = FirstChildNamed(e, QStringLiteral("brush"));
        if (!b.isNull()) {
            limitBrush = brush;
            ApplyBrushXml(&*limitBrush, b, bgColor);
        }
    };
    limit(QStringLiteral("min"), minValue, minBrush);
    limit(QStringLiteral("max"), maxValue, maxBrush);
    // Saved after construction so that each Update starts from the configured brush.
    normalBrush = brush;
    drawnText = TextRect();
}

void TConv2DFloatLabel::Update()
{
    // before is the text rect of the last drawing, compared with the new layout below.
    const QRect before = drawnText;
    text.clear();
    const bool isFloat = source.IsFloat(), isInt = source.IsInt();
    const double value = source.Read();
    if (!format.isEmpty() && (isFloat || isInt)) {
        // The checked formatter: a format from the file that does not fit one
        // floating argument shows its marker, never undefined behaviour.
        const double shown = isFloat ? double(koeff) * float(value) : value * double(koeff);
        text = FormatFloatChecked(format, shown, RegionalDecimalSeparator());
    }
    LayoutText();
    brush = normalBrush;
    if (isFloat) {
        const float v = float(value);
        // A value below min, or NaN, picks the min brush. The max test runs last, so when both
        // limits apply the max brush wins.
        if (minBrush && !(v >= minValue))
            brush = *minBrush;
        if (maxBrush && v > maxValue)
            brush = *maxBrush;
    }
    if (!canvas)
        return;
    QPainter* p = canvas->Painter();
    if (!p)
        return;
    // A longer previous text not covered by the shape's fill would stay
    // behind the new one; erase it first.
    const bool filled = (shape == 1 || shape == 2 || shape == 4 || shape == 5) &&
                        brush.style() == Qt::SolidPattern && rect.ToQRect().contains(before);
    if (!before.isEmpty() && !filled) {
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        p->fillRect(before, bgColor);
        canvas->Invalidate(before);
    }
    Draw();
    // Recorded for the next Update's erase.
    drawnText = TextRect();
}

// ---------------------------------------------------------------- picture

QString TConv2DPNGImage::PictureFolder() { return QStringLiteral("project/img/"); }

namespace {
// A plain relative name inside the picture folder: no drive, no root, no "..".
bool SafePictureName(const QString& name)
{
    const QString n = NormalizePath(name);
    if (n.isEmpty() || n.startsWith(u'/') || n.contains(u':'))
        return false;
    const auto parts = n.split(u'/');
    for (const QString& part : parts)
        if (part == QStringLiteral(".."))
            return false;
    return true;
}

std::optional<QImage> LoadPicture(const QString& name)
{
    if (!SafePictureName(name)) {
        LogAdd(kLogSource, QStringLiteral("недопустимое имя рисунка \"%1\"").arg(name));
        return std::nullopt;
    }
    const QString path = TConv2DPNGImage::PictureFolder() + NormalizePath(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LogAdd(kLogSource, QStringLiteral("нет файла рисунка %1").arg(path));
        return std::nullopt;
    }
    // The PNG file signature is checked before the reader runs, and format detection is off, so
    // only PNG data is decoded.
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (file.peek(8) != signature) {
        LogAdd(kLogSource, QStringLiteral("файл %1 не является рисунком PNG").arg(path));
        return std::nullopt;
    }
    QImageReader reader(&file, "png");
    reader.setAutoDetectImageFormat(false);
    // The header size is checked before read(), so an oversized picture is refused before it is
    // decoded.
    const QSize size = reader.size();
    if (size.width() > TConv2DPNGImage::kMaxPictureSide || size.height() > TConv2DPNGImage::kMaxPictureSide) {
        LogAdd(kLogSource, QStringLiteral("рисунок %1 слишком велик (%2x%3)")
                               .arg(path).arg(size.width()).arg(size.height()));
        return std::nullopt;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        LogAdd(kLogSource, QStringLiteral("рисунок %1 не прочитан: %2").arg(path, reader.errorString()));
        return std::nullopt;
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
}  // namespace

TConv2DPNGImage::TConv2DPNGImage(std::shared_ptr<TConvCanvas> canvas, const QDomElement& element,
                                 int defTerminal, int defChannel, int topOffset, int leftOffset)
    : TConv2DPrimitive(std::move(canvas), element, defTerminal, defChannel, topOffset, leftOffset)
{
    picture = LoadPicture(ElementText(FirstChildNamed(element, QStringLiteral("filename"))));
    if (picture) {
        // A loaded picture's own size replaces the rect's width and height.
        rect.right = ClampCoord(qint64(rect.left) + picture->width());
        rect.bottom = ClampCoord(qint64(rect.top) + picture->height());
    }
    const QDomElement data = FirstChildNamed(element, QStringLiteral("data"));
    if (!data.isNull()) {
        mask = uint16_t(IntAttr(data, QStringLiteral("mask"), 0));
        inv = uint16_t(IntAttr(data, QStringLiteral("inv"), 0));
        status = Connect(data, defTerminal, defChannel);
        const bool connected = status.channel >= 0 && status.channel < kMaxChannels && status.terminal >= 0 &&
                               status.terminal < kMaxTerminals;
        status.kind = connected ? TConvSource::Status : TConvSource::None;
    }
}

void TConv2DPNGImage::Draw()
{
    if (!picture || !canvas)
        return;
    QPainter* p = canvas->Painter();
    if (!p)
        return;
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (visible)
        p->drawImage(QPoint(rect.left, rect.top), *picture);
    else
        p->fillRect(rect.ToQRect(), brush);
    canvas->Invalidate(rect.ToQRect());
}

void TConv2DPNGImage::Update()
{
    if (status.kind != TConvSource::Status)
        return;
    const uint16_t word = uint16_t(status.Read());
    // Example: word 0x0005 with mask 0x0004 and inv 0 gives 4, visible; with inv 0x0004 it gives
    // 0, hidden.
    visible = uint16_t((word & mask) ^ inv) != 0;
    // Redraws only on a change. A hidden picture is covered by filling its rect with the brush.
    if (visible != lastVisible)
        Draw();
    lastVisible = visible;
}

// ---------------------------------------------------------------- list

TConv2DList::TConv2DList() = default;
// Only the primitives go; a canvas stays alive while its surface holds it,
// so the order in which the list and the surfaces die does not matter.
TConv2DList::~TConv2DList() = default;

void TConv2DList::Add(std::unique_ptr<TConv2DPrimitive> primitive)
{
    if (!primitive)
        return;
    // Each canvas is recorded once, in the order first seen, so each pass flushes it once.
    const auto& c = primitive->SharedCanvas();
    if (c && std::find(canvases.begin(), canvases.end(), c) == canvases.end())
        canvases.push_back(c);
    items.push_back(std::move(primitive));
}

void TConv2DList::Process(int operation)
{
    // Operation 0 clears each canvas once before any primitive draws on it.
    if (operation == 0)
        for (const auto& c : canvases)
            c->Clear();
    for (const auto& item : items) {
        switch (operation) {
        case 0: item->Draw(); break;
        case 1: item->Update(); break;
        case 2: item->Animate(); break;
        default: break;
        }
    }
    // Flushes after every operation, including unknown ones.
    for (const auto& c : canvases)
        c->Flush();
}

void TConv2DList::Redraw(TConvCanvas* canvas)
{
    if (!canvas)
        return;
    canvas->Clear();
    // Only the primitives on this canvas are redrawn.
    for (const auto& item : items)
        if (item->Canvas() == canvas)
            item->Draw();
    canvas->Flush();
}

// ---------------------------------------------------------------- loading

std::unique_ptr<TConv2DPrimitive> CreatePrimitive(const std::shared_ptr<TConvCanvas>& canvas,
                                                  const QDomElement& e, int defTerminal, int defChannel,
                                                  int topOffset, int leftOffset)
{
    const QString name = e.tagName();
    if (name == QStringLiteral("label"))
        return std::make_unique<TConv2DRectLabel>(canvas, e, defTerminal, defChannel, topOffset, leftOffset);
    if (name == QStringLiteral("floatlabel"))
        return std::make_unique<TConv2DFloatLabel>(canvas, e, defTerminal, defChannel, topOffset, leftOffset);
    if (name == QStringLiteral("image"))
        return std::make_unique<TConv2DPNGImage>(canvas, e, defTerminal, defChannel, topOffset, leftOffset);
    if (name == QStringLiteral("rollertape"))
        return std::make_unique<TConv2DRollerTape>(canvas, e, defTerminal, defChannel, topOffset, leftOffset);
    if (name == QStringLiteral("tape"))
        return std::make_unique<TConv2DTape>(canvas, e, defTerminal, defChannel, topOffset, leftOffset);
    // Unknown tags give null, which LoadGraphics skips.
    return nullptr;
}

double ReadScale(const QDomElement& element)
{
    const double s = AttrFloat(element, QStringLiteral("scale"), 1.0);
    // A non-finite scale falls back to 1.
    return std::isfinite(s) ? s : 1.0;
}

int ScaledOffset(const QString& value, double scale)
{
    // Value "15" with scale 1.5 gives 22 after truncation.
    const double v = std::trunc(double(StrToIntDef(value, 0)) * scale);
    return int(std::clamp(v, double(-kConvCoordLimit), double(kConvCoordLimit)));
}

void LoadGraphics(TConv2DList& list, const std::shared_ptr<TConvCanvas>& canvas, const QDomElement& graphics,
                  int& maxBottom, int& maxRight, int defTerminal, int defChannel, int topOffset, int leftOffset)
{
    const double scale = ReadScale(graphics);
    const auto offset = [&](const QString& name, int base) {
        // Only the element's own offset is scaled, not the base: left 10, scale 2 and base 5 give
        // 25.
        const double v = std::trunc(double(AttrInt(graphics, name, 0)) * scale + base);
        return int(std::clamp(v, double(-kConvCoordLimit), double(kConvCoordLimit)));
    };
    const int x0 = offset(QStringLiteral("left"), leftOffset);
    const int y0 = offset(QStringLiteral("top"), topOffset);
    for (QDomElement e = graphics.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        // CreatePrimitive takes top before left, hence y0 before x0.
        auto p = CreatePrimitive(canvas, e, defTerminal, defChannel, y0, x0);
        if (!p)
            continue;
        maxRight = std::max(maxRight, p->rect.right);
        maxBottom = std::max(maxBottom, p->rect.bottom);
        list.Add(std::move(p));
    }
}

QSize LoadScheme(TConv2DList& list, const std::shared_ptr<TConvCanvas>& canvas, const QDomElement& scheme)
{
    const double s = ReadScale(scheme);
    const int left = ScaledOffset(AttrText(scheme, QStringLiteral("left")), s);
    const int top = ScaledOffset(AttrText(scheme, QStringLiteral("top")), s);
    int maxBottom = 0, maxRight = 0;
    for (QDomElement g = scheme.firstChildElement(); !g.isNull(); g = g.nextSiblingElement()) {
        if (g.tagName() == QStringLiteral("conveyer")) {
            // Both default to -1, and LoadGraphics takes defTerminal before defChannel, so dev is
            // passed first.
            const int usd = IntAttr(g, QStringLiteral("usd"), -1);
            const int dev = IntAttr(g, QStringLiteral("dev"), -1);
            const QDomElement graphics = FirstChildNamed(g, QStringLiteral("graphics"));
            if (!graphics.isNull())
                LoadGraphics(list, canvas, graphics, maxBottom, maxRight, dev, usd, top, left);
        } else if (g.tagName() == QStringLiteral("graphics")) {
            LoadGraphics(list, canvas, g, maxBottom, maxRight, -1, -1, top, left);
        }
    }
    // Adds an 8 px margin past the furthest right and bottom edges.
    return QSize(maxRight + 8, maxBottom + 8);
}
