/*
 * Builds the shift frame: a vertical splitter with the hour table (a hand-placed title band over a
 * THourGrid) above a bar chart and a detail panel. LoadFromXml turns the shift description into
 * rows, sizes the grid and shows the export buttons the description names. The registered refresh
 * callback calls RefreshShift for a full recalculation and repaint, then Update for an incremental
 * one that repaints only the current hour's cells and bar. The grid's drawCell, selectCell and
 * cellText callbacks and the chart's paint callback all route back into this frame; the selected
 * grid row decides what the chart, its captions and the detail panel show. The two buttons write
 * the rows to a workbook or pass report lines to ShowSmenReport.
 */
#include "displays/smen_ui/usmenframe.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QPainter>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

#include "acquisition/records.h"
#include "config/clock.h"
#include "config/conv_utils.h"
#include "config/eventsink.h"
#include "config/spreadsheet.h"
#include "config/ui/ui_common.h"
#include "config/values.h"
#include "config/xml_doc.h"
#include "displays/shift_hours.h"
#include "displays/smen_report_lines.h"
#include "displays/smen_shedule.h"
#include "displays/smen_ui/hourgrid.h"
#include "displays/smen_ui/shiftchart.h"
#include "displays/smen_ui/smen_export.h"
#include "displays/smen_ui/smen_icons.h"

namespace {
// Least height of the title band; see the constructor for how it can grow.
constexpr int kTitleBandHeight = 37;
// Vertical position of the begin date label and the greatest height of the title caption above it.
constexpr int kBeginTop = 24;
constexpr int kButtonWidth = 40;
constexpr int kButtonHeight = 36;
// Relative path, so exports land under the working directory.
const QString kExportFolder = QStringLiteral("reports");
const QString kLogSource = QStringLiteral("SmenFrame");

// Takes the font by value; a pointSize of 0 keeps the size the font has.
QFont boldFont(QFont f, int pointSize = 0)
{
    f.setBold(true);
    if (pointSize > 0)
        f.setPointSize(pointSize);
    return f;
}

// An empty name leaves the object name unset, as for the detail titles.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, const QFont& font)
{
    auto* l = new QLabel(text, parent);
    if (!name.isEmpty())
        l->setObjectName(name);
    l->setFont(font);
    return l;
}

// Buttons start hidden; LoadFromXml shows those the description's report element asks for, and
// placeTitleBand gives space only to the shown ones.
QToolButton* makeButton(QWidget* parent, const QString& name, const QIcon& icon, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);  // flat
    b->setIcon(icon);
    b->setIconSize(QSize(28, 28));
    b->setFixedSize(kButtonWidth, kButtonHeight);
    b->setToolTip(hint);
    b->setVisible(false);
    return b;
}

// Writes text with its top-left corner at (x, y).
void textOut(QPainter& canvas, int x, int y, const QString& text)
{
    // drawText places text on its baseline, so the ascent is added to make y the top.
    canvas.drawText(x, y + canvas.fontMetrics().ascent(), text);
}

// Empty when the color attribute is missing or not an integer; otherwise ColorFromNumber turns the
// integer into a colour.
std::optional<QColor> colorAttr(const QDomElement& e)
{
    const std::optional<int> v = ParseInt(AttrText(e, QStringLiteral("color")));
    if (!v)
        return std::nullopt;
    return ColorFromNumber(*v);
}
}  // namespace

TSmenFrame::TSmenFrame(QWidget* parent) : QFrame(parent)
{
    setMinimumWidth(400);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("Splitter"));
    splitter->setHandleWidth(6);
    splitter->setOpaqueResize(true);
    splitter->setChildrenCollapsible(false);
    outer->addWidget(splitter);

    // Table: title band over the grid.
    pnlMain = new QFrame(splitter);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    pnlMain->setMinimumHeight(100);
    auto* mainLayout = new QVBoxLayout(pnlMain);
    mainLayout->setContentsMargins(4, 4, 4, 4);
    mainLayout->setSpacing(0);
    titleBand = new QWidget(pnlMain);
    titleBand->setObjectName(QStringLiteral("pnlTitle"));
    // The band is at least 37 pixels, or enough for the begin label at y 24 with one bold line and
    // 2 spare pixels; for example a 16-pixel line gives 24 + 16 + 2 = 42.
    titleBand->setFixedHeight(std::max(kTitleBandHeight, kBeginTop + QFontMetrics(boldFont(font())).height() + 2));
    // The band has no layout; its children are placed by placeTitleBand each time it is resized.
    titleBand->installEventFilter(this);
    lblHourData = makeLabel(titleBand, QStringLiteral("lblHourData"), QStringLiteral("Почасовая информация"),
                            boldFont(font()));
    lblHourData->setAlignment(Qt::AlignCenter);
    lblBeginSmen = makeLabel(titleBand, QStringLiteral("lblBeginSmen"), QString(), boldFont(font()));
    btnToExcel = makeButton(titleBand, QStringLiteral("btnToExcel"), SpreadsheetIcon(),
                            QStringLiteral("Передача таблицы смены в MS Excel"));
    btnToReport = makeButton(titleBand, QStringLiteral("btnToReport"), PrinterIcon(),
                             QStringLiteral("Печать текущей смены"));
    mainLayout->addWidget(titleBand);
    HourGrid = new THourGrid(pnlMain);
    HourGrid->setObjectName(QStringLiteral("HourGrid"));
    HourGrid->setAccessibleName(QStringLiteral("Таблица смены"));
    mainLayout->addWidget(HourGrid, 1);

    // Chart and detail panel.
    pnlBottom = new QFrame(splitter);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    pnlBottom->setMinimumHeight(100);
    auto* bottomLayout = new QHBoxLayout(pnlBottom);
    bottomLayout->setContentsMargins(4, 4, 4, 4);
    bottomLayout->setSpacing(8);
    auto* chartColumn = new QVBoxLayout;
    chartColumn->setSpacing(2);
    lblBarsTitle = makeLabel(pnlBottom, QStringLiteral("lblBarsTitle"), QString(), boldFont(font()));
    lblBarsTitle->setAlignment(Qt::AlignCenter);
    lblBarsTitle->setMinimumHeight(17);
    lblChartMax = makeLabel(pnlBottom, QStringLiteral("lblChartMax"), QString(), font());
    pbOsc = new TShiftChart(pnlBottom);
    pbOsc->setObjectName(QStringLiteral("pbOsc"));
    pbOsc->setAccessibleName(QStringLiteral("Диаграмма смены"));
    pbOsc->setFont(boldFont(font()));
    pbOsc->setMinimumSize(80, 60);
    // The chart's paint callback goes to pbOscPaint, which draws the background and then the bars.
    pbOsc->paint = [this](QPainter& p) { pbOscPaint(p); };
    // Long row titles are cut at the edge of their column instead of
    // widening the frame past its tab.
    for (QLabel* l : {lblBarsTitle, lblChartMax})
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    chartColumn->addWidget(lblBarsTitle);
    chartColumn->addWidget(lblChartMax);
    chartColumn->addWidget(pbOsc, 1);
    bottomLayout->addLayout(chartColumn, 1);

    auto* detColumn = new QVBoxLayout;
    detColumn->setSpacing(2);
    lblDet = makeLabel(pnlBottom, QStringLiteral("lblDet"), QString(), boldFont(font()));
    lblDet->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblDet->setMinimumHeight(17);
    pnlDet = new QFrame(pnlBottom);
    pnlDet->setObjectName(QStringLiteral("pnlDet"));
    pnlDet->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    pnlDet->setFixedWidth(297);
    pnlDet->setMinimumHeight(153);
    auto* det = new QGridLayout(pnlDet);
    det->setContentsMargins(8, 6, 8, 6);
    det->setHorizontalSpacing(10);
    QFont titleFont = font();
    titleFont.setPointSize(10);
    const QFont valueFont = boldFont(font(), 10);
    // Each detail line pairs a title label with a value label that starts as "-" and is the
    // title's buddy; only the value label gets an object name.
    auto addLine = [&](int line, const QString& title, const QString& name) {
        auto* t = makeLabel(pnlDet, QString(), title, titleFont);
        auto* v = makeLabel(pnlDet, name, QStringLiteral("-"), valueFont);
        t->setBuddy(v);
        det->addWidget(t, line, 0, Qt::AlignLeft | Qt::AlignTop);
        det->addWidget(v, line, 1, Qt::AlignLeft | Qt::AlignTop);
        return v;
    };
    lblDetSost = addLine(0, QStringLiteral("Состояние узла"), QStringLiteral("lblDetSost"));
    lblDetSost->setWordWrap(true);
    // The node state wraps, so its value label keeps room for two bold lines.
    lblDetSost->setMinimumHeight(2 * QFontMetrics(valueFont).height());
    lblDetLoad = addLine(1, QStringLiteral("Нагрузка, кг/м"), QStringLiteral("lblDetLoad"));
    lblDetSpeed = addLine(2, QStringLiteral("Скорость, м/с"), QStringLiteral("lblDetSpeed"));
    lblDetProd = addLine(3, QStringLiteral("Производительн."), QStringLiteral("lblDetProd"));
    lblDetSumm = addLine(4, QStringLiteral("Суммарная масса"), QStringLiteral("lblDetSumm"));
    det->setColumnStretch(1, 1);
    det->setRowStretch(5, 1);
    lblDet->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblDet->setWordWrap(true);  // a long row title takes a second line
    detColumn->addWidget(lblDet);
    detColumn->addWidget(pnlDet, 1);
    bottomLayout->addLayout(detColumn);

    splitter->addWidget(pnlMain);
    splitter->addWidget(pnlBottom);
    // The table takes any extra height when the frame grows; the chart panel keeps its size until
    // the user drags the handle.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({300, 213});

    // The chart's window colour is the default background until a chart element in the description
    // sets its own.
    chartColor = pbOsc->palette().color(QPalette::Window);
    HourGrid->drawCell = [this](QPainter& p, int column, int row, const QRect& rect, unsigned state) {
        HourGridDrawCell(p, column, row, rect, state);
    };
    HourGrid->selectCell = [this](int column, int row) { HourGridSelectCell(column, row); };
    // What assistive technology reads: the header row uses the same text the header cells draw,
    // and a row past the end of rows reads as empty.
    HourGrid->cellText = [this](int column, int row) {
        if (row == 0)
            return ShiftHeaderText(hourFormat, SmenShedule.beginHour, column, HourGrid->ColumnCount());
        return row - 1 < int(rows.size()) ? rows[size_t(row - 1)]->ShownText(column) : QString();
    };
    connect(btnToExcel, &QToolButton::clicked, this, [this] { ExportToExcel(); });
    connect(btnToReport, &QToolButton::clicked, this, [this] { PrintShiftReport(); });
    NameControlsForAccessibility(this);

    // RefreshShift runs before Update on each refresh, so the incremental pass follows the full
    // one; the returned id is kept for the destructor.
    refreshId = AddShiftFrameRefresh([this] {
        RefreshShift();
        Update();
    });
}

TSmenFrame::~TSmenFrame()
{
    // Removes the refresh callback, which captures this, before the frame is gone.
    RemoveShiftFrameRefresh(refreshId);
}

bool TSmenFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Only the title band's resizes are handled; the base class still sees every event.
    if (watched == titleBand && event->type() == QEvent::Resize)
        placeTitleBand();
    return QFrame::eventFilter(watched, event);
}

void TSmenFrame::placeTitleBand()
{
    const int w = titleBand->width(), h = titleBand->height();
    int right = w;
    // Buttons are placed right to left, report first: with a 300-pixel band the report button sits
    // at 260 and the Excel button at 220, or at 260 when the report button is hidden.
    for (QToolButton* b : {btnToReport, btnToExcel}) {
        if (!b->isHidden()) {
            right -= kButtonWidth;
            b->move(right, 0);
        }
    }
    // The title is centred above the begin date, which sits at the band's
    // lower edge over the first hour column.
    lblHourData->setGeometry(0, 0, w, std::min(h, kBeginTop));
    // adjustSize lets the label take the width its current text needs before it is moved.
    lblBeginSmen->adjustSize();
    // The title column's width plus 8 pixels puts the date near the left of the first hour column.
    lblBeginSmen->move(HourGrid->ColumnWidth(0) + 8, kBeginTop);
    // The title caption spans the whole band, so the date and the buttons are raised above it to
    // stay visible and clickable.
    lblBeginSmen->raise();
    btnToExcel->raise();
    btnToReport->raise();
}

void TSmenFrame::LoadFromXml(const QDomElement& smena)
{
    // A null element leaves the frame exactly as it was.
    if (smena.isNull())
        return;
    const QDomElement report = FirstChildNamed(smena, QStringLiteral("report"));
    // Each button is shown only when the report element has the matching xls or htm child.
    btnToExcel->setVisible(!FirstChildNamed(report, QStringLiteral("xls")).isNull());
    btnToReport->setVisible(!FirstChildNamed(report, QStringLiteral("htm")).isNull());

    const QDomElement chart = FirstChildNamed(smena, QStringLiteral("chart"));
    if (!chart.isNull()) {
        ApplyPenXml(&pen, FirstChildNamed(chart, QStringLiteral("pen")));
        // The brush gets chartColor as it was before this element's own color attribute is read
        // below.
        ApplyBrushXml(&brush, FirstChildNamed(chart, QStringLiteral("brush")), chartColor);
        if (const auto c = colorAttr(chart))
            chartColor = *c;
    }

    // Old rows are dropped before the rebuild; the grid keeps its old row count until SetRowCount
    // below.
    rows.clear();
    if (const auto c = colorAttr(smena))
        HourGrid->SetColor(*c);
    node = smena;

    // Rows are created with the grid's font, text colour, grid colour brush and viewport, so the
    // colour set above already reaches them.
    TRowCanvas canvas;
    canvas.font.font = HourGrid->font();
    canvas.font.color = HourGrid->palette().color(QPalette::Text);
    canvas.brush = QBrush(HourGrid->Color());
    canvas.device = HourGrid->viewport();
    const QFontMetrics tableMetrics(HourGrid->font(), HourGrid->viewport());
    // widest measures titles in the grid font for TitleColumnWidth; widestDrawn starts at the bold
    // header caption's width and grows with each title in its row's own font.
    int widest = 0;
    // What the titles take as drawn, each in its row's own font (a divider's
    // or a summator's may be bold or larger), and the header's caption.
    int widestDrawn = QFontMetrics(boldFont(HourGrid->font()), HourGrid->viewport())
                          .horizontalAdvance(ShiftHeaderText(hourFormat, 0, 0, 2));
    for (QDomElement e = smena.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        // Child elements that CreateShiftRow does not turn into a row are skipped.
        std::unique_ptr<TConvRowBase> row = CreateShiftRow(canvas, e);
        if (!row)
            continue;
        // Only rows with an explicit title child count toward the title column's width.
        if (!FirstChildNamed(e, QStringLiteral("title")).isNull()) {
            widest = std::max(widest, tableMetrics.horizontalAdvance(row->title));
            widestDrawn = std::max(widestDrawn, QFontMetrics(row->font.font, HourGrid->viewport()).horizontalAdvance(row->title));
        }
        rows.push_back(std::move(row));
    }
    // One grid row per table row plus the fixed header row.
    HourGrid->SetRowCount(1 + int(rows.size()));
    const QString format = AttrText(smena, QStringLiteral("format"));
    if (!format.isEmpty())
        hourFormat = format;
    // The narrowest an hour column gets when the hours share the width: the
    // description's width, else its caption or a value of four digits and
    // three decimals in bold, whichever is wider.
    int hourMinimum = 0;
    // The width is read back after it is set, so hourMinimum is whatever width the grid keeps.
    if (const auto w = ParseInt(AttrText(smena, QStringLiteral("width")))) {
        HourGrid->SetDefaultColumnWidth(*w);
        hourMinimum = HourGrid->DefaultColumnWidth();
    } else {
        // Without a width of its own the table keeps its default, widened
        // where the hour captions would not fit the system font.
        const QFontMetrics bold(boldFont(HourGrid->font()), HourGrid->viewport());
        int caption = 0;
        // Measures the widest of the 24 hour captions in bold.
        for (int hour = 0; hour < 24; ++hour)
            caption = std::max(caption, bold.horizontalAdvance(ShiftHourCaption(hourFormat, hour, 0)));
        HourGrid->SetDefaultColumnWidth(std::max(HourGrid->DefaultColumnWidth(), caption + 10));
        // For example, with a 30-pixel widest caption and a 50-pixel "0000.000", the default stays
        // at 80 when it was 80 and the minimum becomes max(40, 60) = 60.
        hourMinimum = std::max(caption + 10, bold.horizontalAdvance(QStringLiteral("0000.000")) + 10);
    }
    // The title column by the rule of the description's metric, widened
    // where a title drawn in its own font would be cut (4 pixels of margin
    // on either side).
    if (const int w0 = TitleColumnWidth(widest); w0 > 0)
        HourGrid->SetColumnWidth(0, std::max(w0, widestDrawn + 8 + 4));
    // Fitting runs after the title column is sized, so the hour columns share what the final first
    // column leaves.
    HourGrid->SetFittedMiddle(hourMinimum);
    // Grid row r + 1 takes the height of rows[r], since row 0 is the header.
    for (size_t r = 0; r < rows.size(); ++r)
        HourGrid->SetRowHeight(int(r) + 1, rows[r]->RowHeight());
    if (!rows.empty()) {
        // SelectRow does not call selectCell, so the handler is called directly to fill the chart
        // captions and detail panel for the first row.
        HourGrid->SelectRow(1);
        HourGridSelectCell(1, 1);
    } else {
        HourGrid->SelectRow(-1);
    }
    // Button visibility and the title column's width may both have changed, so the band is laid
    // out again.
    placeTitleBand();
    updateDetail();
}

void TSmenFrame::SetMode(int newMode)
{
    // Mode 1 hides the detail panel and its caption here, and updateDetail keeps them hidden in
    // that mode.
    mode = newMode;
    if (mode == 1) {
        // The chart and its title take the width the detail panel leaves.
        pnlDet->hide();
        lblDet->hide();
    }
}

void TSmenFrame::RefreshShift()
{
    const TSmenShedule& s = SmenShedule;
    // One column per hour plus the title and total columns: 12 hours give 14 columns; an unchanged
    // count is not set again.
    if (HourGrid->ColumnCount() != s.hourCount + 2)
        HourGrid->SetColumnCount(s.hourCount + 2);
    // Unlike ShiftBeginText, only the date is shown here.
    lblBeginSmen->setText(QLocale().toString(ToQDateTime(s.beginTime).date(), QLocale::ShortFormat));
    placeTitleBand();
    // Every row is fully recalculated before the grid and chart are repainted below.
    for (const auto& row : rows)
        row->Recalc(kRecalcFull);
    QPalette pal = lblHourData->palette();
    // Once the shift's end has passed, the caption turns red and reads as archived data; otherwise
    // it takes the frame's normal text colour.
    if (s.endTime > Clock().Now()) {
        pal.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
        lblHourData->setText(QStringLiteral("Почасовая информация"));
    } else {
        pal.setColor(QPalette::WindowText, Qt::red);
        lblHourData->setText(QStringLiteral("Архивная почасовая информация !!!"));
    }
    lblHourData->setPalette(pal);
    // A full refresh repaints the whole grid viewport and the whole chart.
    HourGrid->viewport()->update();
    DrawBars(true);
}

TConvRowBase* TSmenFrame::selectedRow() const
{
    // Grid row 0 is the header, so grid row r maps to rows[r - 1]; a selection of -1 or 0, or past
    // the end, gives nullptr.
    const int r = HourGrid->SelectedRow() - 1;
    return r >= 0 && r < int(rows.size()) ? rows[size_t(r)].get() : nullptr;
}

void TSmenFrame::updateDetail()
{
    const TConvRowBase* row = selectedRow();
    const TConvDataSnap* d = row ? row->GetDeviceData() : nullptr;
    // The panel is shown only when the selected row has device data and the frame is not in mode
    // 1.
    const bool show = d != nullptr && mode != 1;
    pnlDet->setVisible(show);
    lblDet->setVisible(show);
    // Without device data the labels keep their last values while hidden.
    if (!d)
        return;
    lblDetSost->setText(DetailStateText(d->status));
    lblDetLoad->setText(DetailNumberText(d->load, 2));
    lblDetSpeed->setText(DetailNumberText(d->speed, 2));
    lblDetProd->setText(DetailNumberText(d->productivity, 2));
    lblDetSumm->setText(DetailNumberText(d->summ, 3));
}

void TSmenFrame::Update()
{
    updateDetail();
    const TSmenShedule& s = SmenShedule;
    // Outside a running shift only the detail panel is refreshed.
    if (!s.IsRunning())
        return;
    // Column 0 holds the titles, so hour h is column h + 1: currentHour 3 repaints column 4; the
    // last column holds the totals.
    const int hourColumn = s.currentHour + 1;
    const int totalColumn = HourGrid->ColumnCount() - 1;
    for (size_t r = 0; r < rows.size(); ++r) {
        rows[r]->Recalc(kRecalcIncremental);
        // Only the current hour's cell and the total cell change on an incremental pass, so only
        // those two are repainted in each row.
        HourGrid->UpdateCell(hourColumn, int(r) + 1);
        HourGrid->UpdateCell(totalColumn, int(r) + 1);
    }
    DrawBars(false);
}

void TSmenFrame::HourGridDrawCell(QPainter& canvas, int column, int row, const QRect& rect, unsigned state)
{
    canvas.setFont(HourGrid->font());
    canvas.setBrush(HourGrid->Color());
    canvas.setPen(HourGrid->palette().color(QPalette::Text));
    // Text starts 4 pixels inside the cell on each side.
    const QRect inner = rect.adjusted(4, 4, -4, -4);
    if (row == 0) {
        canvas.setFont(boldFont(HourGrid->font()));
        canvas.fillRect(rect, QColor(0xc0, 0xc0, 0xc0));  // silver
        const QString text = ShiftHeaderText(hourFormat, SmenShedule.beginHour, column, HourGrid->ColumnCount());
        canvas.save();
        // The clip keeps a long header caption inside its own cell; save and restore drop the clip
        // before the next cell.
        canvas.setClipRect(rect, Qt::IntersectClip);
        textOut(canvas, inner.left(), inner.top(), text);
        canvas.restore();
        return;
    }
    // A grid row with no matching table row is left unpainted.
    if (row - 1 < int(rows.size()))
        rows[size_t(row - 1)]->Draw(canvas, rect, state, column);
}

// The column is ignored; only the row decides what the chart and detail panel show.
void TSmenFrame::HourGridSelectCell(int, int row)
{
    if (row < 1 || row > int(rows.size()))
        return;
    const TConvRowBase& r = *rows[size_t(row - 1)];
    lblBarsTitle->setText(r.title + QStringLiteral(" - диаграмма"));
    lblDet->setText(r.title + QStringLiteral(" - текущее состояние"));
    lblChartMax->setText(r.GetMaxText());
    // The chart is repainted in full because its bars now come from the newly selected row.
    pbOsc->update();
    // The detail panel follows the selection at once, not at the next tick.
    updateDetail();
}

TBarLayout TSmenFrame::barLayout() const
{
    const int h = QFontMetrics(pbOsc->font()).height();
    // The layout comes from the chart's size, its font's line height and the hour count, so it is
    // rebuilt for each repaint.
    return ShiftBarLayout(pbOsc->width(), pbOsc->height(), h, SmenShedule.hourCount);
}

void TSmenFrame::pbOscPaint(QPainter& canvas)
{
    canvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    canvas.setBrush(chartColor);
    // Width and height minus one keep the one-pixel outline inside the widget.
    canvas.drawRect(QRect(0, 0, pbOsc->width() - 1, pbOsc->height() - 1));
    paintBars(canvas);
}

void TSmenFrame::DrawBars(bool full)
{
    // A full redraw repaints the whole chart; otherwise only the current hour's slot is repainted,
    // widened for the pen's outline.
    if (full) {
        pbOsc->update();
        return;
    }
    // With an empty layout or an hour outside the shift, nothing is repainted.
    const TBarLayout l = barLayout();
    if (l.Empty() || !SmenShedule.IsValidHour(SmenShedule.currentHour))
        return;
    pbOsc->update(l.BarSlot(SmenShedule.currentHour, pen.pen.width()));
}

void TSmenFrame::paintBars(QPainter& canvas)
{
    const TBarLayout l = barLayout();
    if (l.Empty())
        return;
    const int h = l.textHeight;
    canvas.setFont(pbOsc->font());
    // In opaque mode the gaps of the dotted hour lines are filled with the background colour set
    // in the loop.
    canvas.setBackgroundMode(Qt::OpaqueMode);
    // On a narrow chart only every step-th label is written, so none runs
    // into the next.
    int labelWidth = 0;
    // Measures the widest label of all hourCount + 1 lines.
    for (int k = 0; k <= l.hourCount; ++k)
        labelWidth = std::max(labelWidth, canvas.fontMetrics().horizontalAdvance(ChartHourLabel(SmenShedule.beginHour, k)));
    // The spacing given to LabelStep is the average distance between hour lines, for example 240
    // pixels over 12 hours gives 20.
    const int labelStep = l.hourCount > 0 ? LabelStep(double(l.LineX(l.hourCount) - l.LineX(0)) / l.hourCount, labelWidth) : 1;
    for (int k = 0; k <= l.hourCount; ++k) {
        const int x = l.LineX(k);
        // The last line's gaps take the window colour, the others the chart's.
        canvas.setBackground(k < l.hourCount ? chartColor : palette().color(QPalette::Window));
        canvas.setPen(QPen(Qt::black, 1, Qt::DotLine));
        // Lines run from the chart's bottom up to the text height, leaving the top strip for the
        // labels.
        canvas.drawLine(x, l.height, x, h);
        // Labels are written transparent, and opaque mode comes back for the next line's dots.
        canvas.setBackgroundMode(Qt::TransparentMode);
        // Labels start one text height left of their line and one pixel from the top.
        if (k % labelStep == 0)
            textOut(canvas, x - h, 1, ChartHourLabel(SmenShedule.beginHour, k));
        canvas.setBackgroundMode(Qt::OpaqueMode);
    }
    canvas.setBackgroundMode(Qt::TransparentMode);
    const TConvRowBase* row = selectedRow();
    if (!row)
        return;
    const int p = pen.pen.width();
    pen.ApplyTo(canvas);
    canvas.setBrush(brush);
    for (int i = 0; i < l.hourCount; ++i) {
        // A bar never reaches above the layout's limit, whatever height the row reports.
        const int v = std::min(row->GetBarHeight(i, l.limit), l.limit);
        const QRect bar = l.BarRect(i, v, p);
        if (bar.isEmpty())
            continue;
        // The outline lies inside the bar, as the pen width is counted in it.
        const double half = std::max(p, 1) / 2.0;
        canvas.drawRect(QRectF(bar).adjusted(half, half, -half, -half));
    }
    // Leaves the painter in the default composition mode once the bars are drawn.
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TSmenFrame::ExportToExcel()
{
    // The report/xls element is looked up again in the stored description, so an export without
    // one does nothing.
    const QDomElement xls = FirstChildNamed(FirstChildNamed(node, QStringLiteral("report")), QStringLiteral("xls"));
    if (xls.isNull())
        return;
    const TShiftXlsLayout layout = ReadShiftXlsLayout(xls);
    // The template path is relative to project/xls.
    const QString templatePath = ShiftTemplatePath(xls, QStringLiteral("project/xls"));
    std::vector<TSheetCell> cells = ShiftSheetCells(layout, rows);
    // A cell the description puts outside the sheet ends the export there;
    // what came before it is kept, as a write failure would leave it.
    QString writeFailure;
    // Looks for the first cell SheetCellFits rejects; the message numbers its column and row from
    // 1, so a clamped -1 shows as 0.
    for (size_t i = 0; i < cells.size(); ++i) {
        if (!SheetCellFits(cells[i])) {
            writeFailure = QStringLiteral("Ошибка при записи: лист 1, столбец %1, строка %2")
                               .arg(qint64(cells[i].col) + 1)
                               .arg(qint64(cells[i].row) + 1);
            // Cells before the failing one are kept and written; the rest are dropped.
            cells.resize(i);
            break;
        }
    }

    QString error;
    QString outPath;
    // The export folder is created first; when that fails, nothing is written and the error names
    // its absolute path.
    bool written = QDir().mkpath(kExportFolder);
    if (!written) {
        error = QStringLiteral("не удалось создать папку %1").arg(QDir(kExportFolder).absolutePath());
    } else if (!templatePath.isEmpty() && QFileInfo(templatePath).isFile()) {
        // Named by the template, the shift's begin and its duty; an earlier
        // export is never replaced.
        const QFileInfo t(templatePath);
        outPath = UniqueFilePath(QDir(kExportFolder).filePath(
            ShiftWorkbookName(t.completeBaseName(), SmenShedule.beginTime, SmenShedule.dutyName, t.suffix())));
        // An existing template file is filled; a missing or non-file template path leads to a new
        // workbook named by sheetTitle.
        written = FillTemplateWorkbook(templatePath, outPath, cells, &error);
    } else {
        outPath = UniqueFilePath(QDir(kExportFolder).filePath(
            ShiftWorkbookName(sheetTitle, SmenShedule.beginTime, SmenShedule.dutyName)));
        written = WriteNewWorkbook(outPath, sheetTitle, cells, &error);
    }
    // Write errors go to the log in detail; the user sees only a generic error box.
    if (!written) {
        LogAdd(kLogSource, error);
        ConvMessageBox(this, QStringLiteral("Ошибка открытия файла Microsoft Excel"), QStringLiteral("Ошибка OLE"),
                       QMessageBox::Critical);
        return;
    }
    // After a partial write the file exists, but the message reports the first cell that did not
    // fit, with the file's path in the log.
    if (!writeFailure.isEmpty()) {
        LogAdd(kLogSource, writeFailure + QStringLiteral(" (") + QFileInfo(outPath).absoluteFilePath() +
                               QLatin1Char(')'));
        ConvMessageBox(this, writeFailure, QStringLiteral("Ошибка Microsoft Excel"), QMessageBox::Critical);
        return;
    }
    // Success is reported through tellExport with the platform's path separators, then the file is
    // opened.
    const QString absolute = QFileInfo(outPath).absoluteFilePath();
    tellExport(QStringLiteral("Таблица смены сохранена в книгу ") + QDir::toNativeSeparators(absolute));
    // Messages from opening the file are reported through tellExport as well.
    OpenSavedFile(this, absolute, [this](const QString& text) { tellExport(text); });
}

void TSmenFrame::tellExport(const QString& text)
{
    LogAdd(kLogSource, text);
    // The status bar message appears only when the top-level window is a QMainWindow; the log
    // entry is always written.
    if (auto* mw = qobject_cast<QMainWindow*>(window()))
        mw->statusBar()->showMessage(text);
}

void TSmenFrame::PrintShiftReport()
{
    const QDomElement htm = FirstChildNamed(FirstChildNamed(node, QStringLiteral("report")), QStringLiteral("htm"));
    if (htm.isNull())
        return;
    const QString templatePath = ShiftTemplatePath(htm, QStringLiteral("project/rpt"));
    // The report lines are built before the check below, so they are made even when no report
    // window is set.
    const QStringList lines = ShiftReportLines(hourFormat, rows);
    // With no report window set, the request is only logged.
    if (!ShowSmenReport) {
        LogAdd(kLogSource, QStringLiteral("отчёт смены не показан: окно отчётов не подключено"));
        return;
    }
    ShowSmenReport(templatePath, lines);
}
