#pragma once
// The shift frame: the per-hour table of the current shift (one row per
// plant object, one column per hour and the total), a bar chart of the
// selected row's hours and a detail panel with the live state of its
// terminal; its two buttons export the table to a spreadsheet workbook and
// to the printed shift report. Main thread only.
//
// The workspace creates it, calls LoadFromXml with the `smena` element, sets
// sheetTitle and SetMode; the update tick calls Update; the shift statistics
// reload reaches RefreshShift and Update through the refresh the frame
// registers for its lifetime.
#include <QBrush>
#include <QDomElement>
#include <QFrame>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "config/xml_func.h"
#include "displays/smen_frame_rules.h"
#include "displays/usmenframe_rows.h"

class QLabel;
class QSplitter;
class QToolButton;
class THourGrid;
class TShiftChart;

class TSmenFrame : public QFrame {
public:
    explicit TSmenFrame(QWidget* parent = nullptr);
    ~TSmenFrame() override;

    void LoadFromXml(const QDomElement& smena);
    // 1: no detail panel, the chart takes the bottom panel's width.
    void SetMode(int mode);
    QString sheetTitle;  // the tab caption, set by the workspace
    // Every update tick: the detail panel; while the shift runs, the hour in
    // progress and the totals of every row and the bar of that hour.
    void Update();
    // After the shift statistics were reloaded: columns, begin date, full
    // recalculation of every row, title, whole table and chart.
    void RefreshShift();
    // The printed shift report: set by the main window to the reports
    // window's ShowSmenReport followed by bringing that window up. Null: the
    // button does nothing but log.
    std::function<void(const QString& templatePath, const QStringList& lines)> ShowSmenReport;

    // Exports, also run by the buttons.
    void ExportToExcel();
    void PrintShiftReport();

    // The description, the rows (row r is grid row r + 1), the display mode,
    // the chart's pen and brush and the format of the hour captions.
    QDomElement node;
    std::vector<std::unique_ptr<TConvRowBase>> rows;
    int mode = 0;
    TConvPen pen;
    QBrush brush{QColor(Qt::white)};
    QString hourFormat = QStringLiteral("%.2d:00-%.2d:00");

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void HourGridDrawCell(QPainter& canvas, int column, int row, const QRect& rect, unsigned state);
    void HourGridSelectCell(int column, int row);
    void pbOscPaint(QPainter& canvas);
    // full: the whole chart is repainted; otherwise only the bar of the hour
    // in progress.
    void DrawBars(bool full);
    void paintBars(QPainter& canvas);
    TBarLayout barLayout() const;
    TConvRowBase* selectedRow() const;
    void updateDetail();
    void placeTitleBand();
    // A line about the export in the status line of the main window and the log.
    void tellExport(const QString& text);

    QFrame* pnlMain = nullptr;
    QWidget* titleBand = nullptr;
    QLabel* lblHourData = nullptr;
    QLabel* lblBeginSmen = nullptr;
    QToolButton* btnToExcel = nullptr;
    QToolButton* btnToReport = nullptr;
    THourGrid* HourGrid = nullptr;
    QSplitter* splitter = nullptr;
    QFrame* pnlBottom = nullptr;
    QLabel* lblBarsTitle = nullptr;
    QLabel* lblChartMax = nullptr;
    TShiftChart* pbOsc = nullptr;
    QLabel* lblDet = nullptr;
    QFrame* pnlDet = nullptr;
    QLabel* lblDetSost = nullptr;
    QLabel* lblDetLoad = nullptr;
    QLabel* lblDetSpeed = nullptr;
    QLabel* lblDetProd = nullptr;
    QLabel* lblDetSumm = nullptr;
    QColor chartColor;
    int refreshId = -1;
};
