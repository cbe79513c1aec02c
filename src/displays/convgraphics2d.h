#pragma once
// The mnemonic scheme: labels, live values, status pictures and animated
// belts, one object per primitive element of a `graphics` group, drawn onto
// a canvas they share but do not own. All primitives of all schemes live in
// one TConv2DList; the update tick calls Process(1) after the snapshot copy,
// the animation tick Process(2), and Process(0) redraws every drawing whole.
//
// Live values are read from Globals().ConvDataSnap / ConvStatSnap, so every
// operation runs on the main thread.
#include <QBrush>
#include <QDomElement>
#include <QImage>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "config/xml_func.h"
#include "displays/convcanvas.h"

// A rectangle by its edges, right and bottom exclusive as the description
// gives them (right = left + width).
struct TConvRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
};

// Coordinates from description files are clamped to this many pixels either
// side of the origin, so no sum overflows and no loop runs away.
constexpr int kConvCoordLimit = 1 << 16;

// Where a primitive takes its live value from.
struct TConvSource {
    enum Kind { None, Float, Int, HourSumm, Status };
    Kind kind = None;
    int channel = -1, terminal = -1;
    int index = 0;  // Float: value index 0..5; Int: field (see convgraphics2d.cpp)
    bool IsFloat() const { return kind == Float || kind == HourSumm; }
    bool IsInt() const { return kind == Int; }
    double Read() const;
};

class TConv2DPrimitive {
public:
    TConv2DPrimitive(std::shared_ptr<TConvCanvas> canvas, const QDomElement& element, int defTerminal,
                     int defChannel, int topOffset, int leftOffset);
    virtual ~TConv2DPrimitive();
    TConv2DPrimitive(const TConv2DPrimitive&) = delete;
    TConv2DPrimitive& operator=(const TConv2DPrimitive&) = delete;

    virtual void Draw() {}
    virtual void Update() {}
    virtual void Animate() {}

    TConvCanvas* Canvas() const { return canvas.get(); }
    const std::shared_ptr<TConvCanvas>& SharedCanvas() const { return canvas; }
    // The area the primitive may paint, beyond rect for pens, text and marks.
    virtual QRect PaintBounds() const;

    std::shared_ptr<TConvCanvas> canvas;
    QColor bgColor;
    TConvRect rect;
    int rx = 0, ry = 0;
    TConvPen pen;
    QBrush brush;
    TConvFont font;

protected:
    int PenWidth() const { return pen.pen.width(); }
    // The canvas's painter with this primitive's pen and brush set, or null
    // when there is nothing to paint on.
    QPainter* PenPainter() const;
    // Default channel/terminal rule of the `data` child.
    static TConvSource Connect(const QDomElement& data, int defTerminal, int defChannel);
    // Sets the source's kind from `par`; stays None for an unknown name.
    static void SelectPar(TConvSource& s, const QString& par, bool withStats);
};

class TConv2DRectLabel : public TConv2DPrimitive {
public:
    TConv2DRectLabel(std::shared_ptr<TConvCanvas> canvas, const QDomElement& element, int defTerminal,
                     int defChannel, int topOffset, int leftOffset);
    void Draw() override;
    QRect PaintBounds() const override;

    int textX = 0, textY = 0;
    int shape = 0;
    QString text;
    int align = 0;

    // Places the text by `align` (textX, textY).
    void LayoutText();
    // Where the text lies on the drawing after the last layout.
    QRect TextRect() const;

protected:
    void DrawShape(QPainter& p) const;
    void DrawText(QPainter& p) const;
    int textW = 0, textH = 0;
};

class TConv2DFloatLabel : public TConv2DRectLabel {
public:
    TConv2DFloatLabel(std::shared_ptr<TConvCanvas> canvas, const QDomElement& element, int defTerminal,
                      int defChannel, int topOffset, int leftOffset);
    void Update() override;

    TConvSource source;
    float koeff = 1.0f;
    QString format;
    float minValue = 0, maxValue = 0;
    std::optional<QBrush> minBrush, maxBrush;
    QBrush normalBrush;

private:
    QRect drawnText;  // where the previous text was written
};

class TConv2DPNGImage : public TConv2DPrimitive {
public:
    TConv2DPNGImage(std::shared_ptr<TConvCanvas> canvas, const QDomElement& element, int defTerminal,
                    int defChannel, int topOffset, int leftOffset);
    void Draw() override;
    void Update() override;

    std::optional<QImage> picture;
    uint16_t mask = 0, inv = 0;
    bool visible = true, lastVisible = true;
    TConvSource status;  // kind Status when connected

    // Pictures are read only from this folder, by a plain relative name.
    static QString PictureFolder();
    static constexpr int kMaxPictureSide = 4096;
};

class TConv2DTape : public TConv2DPrimitive {
public:
    TConv2DTape(std::shared_ptr<TConvCanvas> canvas, const QDomElement& element, int defTerminal,
                int defChannel, int topOffset, int leftOffset);
    void Draw() override;
    void Update() override;
    void Animate() override;
    QRect PaintBounds() const override;

    int angle = 0;
    int step = 4;
    bool vertical = false;
    float offset = 0, stepLength = 0, spacing = 0;
    TConvSource source;
    bool stopped = true;

private:
    void DrawMarks(QPainter& p) const;
};

class TConv2DRollerTape : public TConv2DPrimitive {
public:
    TConv2DRollerTape(std::shared_ptr<TConvCanvas> canvas, const QDomElement& element, int defTerminal,
                      int defChannel, int topOffset, int leftOffset);
    void Draw() override;
    void Update() override;
    void Animate() override;
    QRect PaintBounds() const override;

    int beltStart = 0, beltEnd = 0;
    int angle = 0;
    int step = 4;
    double sinA = 0, cosA = 1;
    int parts = -1;
    bool vertical = false;
    int rimIn[2]{}, rimOut[2]{};  // [0] sine part, [1] cosine part
    int radius = 0;
    float offset = 0, stepLength = 0, spacing = 0;
    TConvRect roller1, roller2, axle1, axle2;
    std::optional<TConvPen> rollerPen;
    std::optional<QBrush> rollerBrush;
    TConvSource source;
    bool stopped = true;
    int spokeIn[2]{}, spokeOut[2]{};
    int y1 = 0, y2 = 0, x1 = 0, x2 = 0;

    bool Shows(int bit) const { return (parts >> bit) & 1; }

private:
    void ComputeTrig();
    void DrawSpokes(QPainter& p) const;
    void DrawOutline(QPainter& p, bool withRollers) const;
    void DrawTicksAndMarks(QPainter& p, const QColor& color) const;
};

// Owns its primitives, in insertion order.
class TConv2DList {
public:
    TConv2DList();
    ~TConv2DList();
    TConv2DList(const TConv2DList&) = delete;
    TConv2DList& operator=(const TConv2DList&) = delete;

    // Null is ignored.
    void Add(std::unique_ptr<TConv2DPrimitive> primitive);
    // 0 = Draw (every drawing cleared and drawn whole), 1 = Update,
    // 2 = Animate, on every primitive in list order; then every canvas
    // reports what changed.
    void Process(int operation);
    // Clears one canvas and draws the primitives on it.
    void Redraw(TConvCanvas* canvas);

    int Count() const { return int(items.size()); }
    TConv2DPrimitive* At(int i) const { return items[size_t(i)].get(); }

private:
    std::vector<std::unique_ptr<TConv2DPrimitive>> items;
    std::vector<std::shared_ptr<TConvCanvas>> canvases;
};

// Creates the primitive of an element name (label, floatlabel, image,
// rollertape, tape); null for any other name.
std::unique_ptr<TConv2DPrimitive> CreatePrimitive(const std::shared_ptr<TConvCanvas>& canvas,
                                                  const QDomElement& element, int defTerminal, int defChannel,
                                                  int topOffset, int leftOffset);

// Builds the primitives of a `graphics` group into list, raising maxBottom
// and maxRight to their rectangles.
void LoadGraphics(TConv2DList& list, const std::shared_ptr<TConvCanvas>& canvas, const QDomElement& graphics,
                  int& maxBottom, int& maxRight, int defTerminal, int defChannel, int topOffset, int leftOffset);

// The scheme's own offset: trunc(left x scale), trunc(top x scale), clamped.
int ScaledOffset(const QString& value, double scale);
double ReadScale(const QDomElement& element);

// Loads every `conveyer` (its first `graphics`) and `graphics` child of a
// `scheme` element in document order; returns the size of the drawing
// (largest right + 8, largest bottom + 8).
QSize LoadScheme(TConv2DList& list, const std::shared_ptr<TConvCanvas>& canvas, const QDomElement& scheme);
