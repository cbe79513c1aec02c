#pragma once
// The rows of the shift table: one per plant object of the shift description.
// A row computes the text and value of each hour cell and of the total from
// ShiftHourStats and the shift schedule, the height of its bar, the scale
// text of the chart, and draws its own cells.
#include <QBrush>
#include <QDomElement>
#include <QPainter>
#include <QRect>
#include <QString>
#include <array>
#include <memory>
#include <vector>

#include "acquisition/records.h"
#include "config/conv_utils.h"
#include "config/xml_func.h"

// What a row copies from the table's canvas when it is built: the table
// font with its colour, the table brush, and the device the text is measured
// for (null: the default screen resolution).
struct TRowCanvas {
    TConvFont font;
    QBrush brush{QColor(Qt::white)};
    const QPaintDevice* device = nullptr;
};
// The canvas state of an active painter (font, pen colour as text colour, brush).
TRowCanvas RowCanvasOf(const QPainter& painter);

// Flags of the draw state of a grid cell.
enum : unsigned { kRowDrawSelected = 1u, kRowDrawFocused = 2u };

// Recalc modes.
enum : int { kRecalcIncremental = 0, kRecalcFull = 1 };

// The last hour index a total covers: currentHour, at most 11 and at most
// hourCount - 1; -1 (nothing summed) before the shift begins.
int ShiftSummedLastHour();

class TConvRowBase {
public:
    TConvRowBase(const TRowCanvas& canvas, const QDomElement& element);

    // The operations below keep this declaration order.
    virtual void DrawCell(QPainter& canvas, const QRect& rect, int column);
    virtual ~TConvRowBase() = default;
    virtual void Recalc(int mode);
    virtual const TConvDataSnap* GetDeviceData() const;
    virtual int GetBarHeight(int hour, int maxHeight) const;
    // Hour index hourCount is the total; value (may be null) receives the
    // number behind the text.
    virtual QString GetCellText(double* value, int hour) const;
    virtual QString GetMaxText() const;

    // Column 0 is the title, 1..hourCount the hours, hourCount + 1 the total.
    void Draw(QPainter& canvas, const QRect& rect, unsigned state, int column);
    // The text Draw writes in a column: the title, the hour up to the one in
    // progress, the total; empty where nothing is written.
    QString ShownText(int column) const;
    int RowHeight() const { return textHeight + 8; }

    TConvFont font;
    QBrush brush;
    int textHeight = 0;
    QString title;

    TConvRowBase(const TConvRowBase&) = delete;
    TConvRowBase& operator=(const TConvRowBase&) = delete;

protected:
    // Fills the cell and writes the hour or total text when it is due.
    void drawValueCell(QPainter& canvas, const QRect& rect, int column) const;
};

// A coloured band with a title.
class TDividerRow : public TConvRowBase {
public:
    TDividerRow(const TRowCanvas& canvas, const QDomElement& element);
    void DrawCell(QPainter& canvas, const QRect& rect, int column) override;
};

// The hour values of one terminal.
class TConveyerRow : public TConvRowBase {
public:
    TConveyerRow(const TRowCanvas& canvas, const QDomElement& element);
    void DrawCell(QPainter& canvas, const QRect& rect, int column) override;
    const TConvDataSnap* GetDeviceData() const override;
    int GetBarHeight(int hour, int maxHeight) const override;
    QString GetCellText(double* value, int hour) const override;
    QString GetMaxText() const override;

    double max = 0;
    int channel = 0;
    int terminal = 0;
    char kind = 0;  // 's' stopped, 'f' fiscsumm, 0 anything else
    QString format = QStringLiteral("%.3f");
    float koeff = 1.0f;

private:
    bool hasDevice() const;
};

// One terminal's share in a summator.
struct TSumItem {
    int channel = 0;
    int terminal = 0;
    double koeff = 1.0;
};

// A combination of the hour values of several terminals: the weighted sum of
// the numerator terminals, divided by that of the denominator terminals when
// there are any. The total is the ratio of the sums.
class TSummatorRow : public TConvRowBase {
public:
    TSummatorRow(const TRowCanvas& canvas, const QDomElement& element);
    void DrawCell(QPainter& canvas, const QRect& rect, int column) override;
    void Recalc(int mode) override;
    int GetBarHeight(int hour, int maxHeight) const override;
    QString GetCellText(double* value, int hour) const override;
    QString GetMaxText() const override;

    std::vector<TSumItem> numerator;
    std::vector<TSumItem> denominator;
    double max = 0;
    double koeff = 1.0;
    std::array<double, kShiftHours> hourNum{};
    std::array<double, kShiftHours> hourDen{};
    std::array<double, kShiftHours> hourValue{};
    double total = 0;
    QString format = QStringLiteral("%.3f");

private:
    void sumHour(int hour);
    double valueOf(double num, double den) const;
};

// The row for a shift description element: "divider", "conveyer" or
// "summator"; null for any other name.
std::unique_ptr<TConvRowBase> CreateShiftRow(const TRowCanvas& canvas, const QDomElement& element);
