/*
 * Builds a fixed 229 x 284 white calendar frame: a year label between two arrow buttons, a 4 x 3
 * month grid and a day grid with a weekday header row, all laid out vertically. The date itself
 * lives in model_; every button click or grid selection calls one model method and then showModel,
 * which pushes the model's state back into the label, both grids' current cells and their
 * accessible descriptions, repaints both grids and emits DateChanged. The grids paint through
 * callbacks that call MonthGridDrawCell and DayGridDrawCell, which use the two local drawing
 * helpers below.
 */
#include "displays/login_ui/ufrcalendar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/clock.h"
#include "displays/login_ui/ownerdrawgrid.h"

namespace {
// Design values of the grids: month cells 54 wide, day cells 32 wide; the
// row heights are chosen so that both grids fit the 229 x 284 frame.
constexpr int kMonthColWidth = 54;
constexpr int kMonthRowHeight = 24;
constexpr int kDayColWidth = 32;
constexpr int kDayRowHeight = 24;

const QColor kLineColour(128, 128, 128);
const QColor kSilver(192, 192, 192);
const QColor kWeekendHeader(255, 129, 174);
const QColor kWeekendDay(255, 206, 223);

// The selection: a silver rectangle 2 pixels inside the cell with a grey
// outline, and the focus frame inside it while the grid has the focus.
void DrawSelection(QPainter& p, const QRect& cell, bool focused)
{
    // The selection sits 2 pixels inside the cell: for a 32 x 24 cell at (0, 0), r is 28 x 20 at
    // (2, 2).
    const QRect r = cell.adjusted(2, 2, -2, -2);
    p.setPen(kLineColour);
    p.setBrush(kSilver);
    // A 1-pixel pen outlines one pixel beyond a rectangle's right and bottom edges, so the
    // rectangle is shrunk by one to keep the outline inside r.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    if (focused) {
        // Drawn here rather than by the style, which may draw none at all.
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // The focus frame lies 2 pixels inside the silver outline on every side.
        p.drawRect(r.adjusted(2, 2, -3, -3));
    }
}

// The text's top-left corner at ((w - text width) / 2, (h - text height) / 2)
// of the cell, rounded down.
void DrawCentred(QPainter& p, const QRect& cell, const QString& text)
{
    const QFontMetrics fm = p.fontMetrics();
    // Worked example: a 54-wide month cell and a 30-pixel text give x = left + 12; an odd
    // remainder is dropped by the integer division.
    const int x = cell.left() + (cell.width() - fm.horizontalAdvance(text)) / 2;
    const int y = cell.top() + (cell.height() - fm.height()) / 2;
    p.setPen(Qt::black);
    // drawText takes the baseline, so the ascent is added to the text's top.
    p.drawText(QPoint(x, y + fm.ascent()), text);
}
}  // namespace

// model_ is declared before the widget pointers, so it already holds today's date when showModel
// runs at the end of the constructor.
TfrCalendar::TfrCalendar(QWidget* parent) : QFrame(parent), model_(Clock().Now())
{
    setObjectName(QStringLiteral("frCalendar"));
    setAccessibleName(QStringLiteral("Календарь"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    // The frame's size is fixed. Its layout below does not grow it.
    setFixedSize(229, 284);

    btnYearPrev_ = new QToolButton(this);
    btnYearPrev_->setObjectName(QStringLiteral("btnYearPrev"));
    btnYearNext_ = new QToolButton(this);
    btnYearNext_->setObjectName(QStringLiteral("btnYearNext"));
    // Both year buttons get the same look; each one differs only in its arrow and its UTF-8 tip,
    // which serves as both the tooltip and the accessible name.
    for (auto [b, arrow, tip] : {std::tuple{btnYearPrev_, Qt::LeftArrow, "Предыдущий год"},
                                 std::tuple{btnYearNext_, Qt::RightArrow, "Следующий год"}}) {
        b->setArrowType(arrow);
        b->setAutoRaise(true);
        b->setFixedSize(23, 22);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(QString::fromUtf8(tip));
        b->setAccessibleName(QString::fromUtf8(tip));
    }
    lblYear_ = new QLabel(this);
    lblYear_->setObjectName(QStringLiteral("lblYear"));
    lblYear_->setFixedSize(89, 21);
    lblYear_->setAlignment(Qt::AlignCenter);
    QFont bold = lblYear_->font();
    bold.setBold(true);
    lblYear_->setFont(bold);

    // Twelve month cells, four per row; MonthGridDrawCell and showModel map them to months as row
    // * 4 + column + 1.
    MonthGrid_ = new TOwnerDrawGrid(4, 3, kMonthColWidth, kMonthRowHeight, 0, this);
    MonthGrid_->setObjectName(QStringLiteral("MonthGrid"));
    MonthGrid_->setAccessibleName(QStringLiteral("Месяц"));
    // The grid is a child of this frame, so the captured this outlives every call of the callback.
    MonthGrid_->SetDrawCell([this](QPainter& p, int c, int r, const QRect& rc, TOwnerDrawGrid::TCellState s) {
        MonthGridDrawCell(p, c, r, rc, s.selected, s.focused);
    });
    // The extra row is row 0, which DayGridDrawCell paints as the weekday header.
    DayGrid_ = new TOwnerDrawGrid(kCalendarDays, kCalendarWeeks + 1, kDayColWidth, kDayRowHeight, 1, this);
    DayGrid_->setObjectName(QStringLiteral("DayGrid"));
    DayGrid_->setAccessibleName(QStringLiteral("День"));
    DayGrid_->SetDrawCell([this](QPainter& p, int c, int r, const QRect& rc, TOwnerDrawGrid::TCellState s) {
        DayGridDrawCell(p, c, r, rc, s.selected, s.focused);
    });
    // Only cells for which the model reports a positive day can be selected, so blank cells never
    // reach DayGridSelectCell.
    DayGrid_->SetCanSelect([this](int c, int r) { return model_.DayAt(r, c) > 0; });

    auto* years = new QHBoxLayout;
    years->setSpacing(4);
    years->addStretch();
    years->addWidget(btnYearPrev_);
    years->addWidget(lblYear_);
    years->addWidget(btnYearNext_);
    years->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 4, 2, 4);
    layout->setSpacing(6);
    layout->addLayout(years);
    layout->addWidget(MonthGrid_, 0, Qt::AlignHCenter);
    layout->addWidget(DayGrid_, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(btnYearPrev_, &QToolButton::clicked, this, &TfrCalendar::btnYearPrevClick);
    connect(btnYearNext_, &QToolButton::clicked, this, &TfrCalendar::btnYearNextClick);
    connect(MonthGrid_, &TOwnerDrawGrid::CellSelected, this, &TfrCalendar::MonthGridSelectCell);
    connect(DayGrid_, &TOwnerDrawGrid::CellSelected, this, &TfrCalendar::DayGridSelectCell);
    showModel();
}

void TfrCalendar::btnYearPrevClick()
{
    model_.YearPrev();
    showModel();
}

void TfrCalendar::btnYearNextClick()
{
    model_.YearNext();
    showModel();
}

void TfrCalendar::MonthGridSelectCell(int column, int row)
{
    // The grid reports (column, row), while the model takes (row, column).
    model_.SelectMonthCell(row, column);
    showModel();
}

void TfrCalendar::DayGridSelectCell(int column, int row)
{
    // The grid asked the model before selecting, so the cell holds a day.
    model_.SelectDayCell(row, column);
    showModel();
}

void TfrCalendar::showModel()
{
    lblYear_->setText(model_.YearCaption());
    // Month m maps to column (m - 1) % 4 and row (m - 1) / 4. For example, July (7) maps to column
    // 2, row 1, which MonthGridDrawCell labels 1 * 4 + 2 + 1 = 7.
    MonthGrid_->SetCurrentCell((model_.Month() - 1) % 4, (model_.Month() - 1) / 4);
    DayGrid_->SetCurrentCell(model_.SelectedColumn(), model_.SelectedRow());
    MonthGrid_->setAccessibleDescription(MonthCaption(model_.Month()));
    DayGrid_->setAccessibleDescription(QString::number(model_.Day()));
    MonthGrid_->update();
    DayGrid_->update();
    // Every change is announced, including the one from the constructor. No outside receiver can
    // be connected yet at that point.
    emit DateChanged();
}

void TfrCalendar::MonthGridDrawCell(QPainter& p, int column, int row, const QRect& rect, bool selected,
                                    bool focused)
{
    if (selected)
        DrawSelection(p, rect, focused);
    else
        p.fillRect(rect, Qt::white);
    DrawCentred(p, rect, MonthCaption(row * 4 + column + 1));
}

void TfrCalendar::DayGridDrawCell(QPainter& p, int column, int row, const QRect& rect, bool selected, bool focused)
{
    // The last two columns, 5 and 6, count as weekend columns in both the header and the body.
    const bool weekend = column >= 5;
    if (row == 0) {
        p.fillRect(rect, weekend ? kWeekendHeader : kSilver);
        DrawCentred(p, rect, WeekdayCaption(column));
        return;
    }
    // A weekend cell is tinted first, so the selection is drawn over the pink. An unselected
    // weekday cell is painted white instead.
    if (weekend)
        p.fillRect(rect, kWeekendDay);
    if (selected)
        DrawSelection(p, rect, focused);
    else if (!weekend)
        p.fillRect(rect, Qt::white);
    // Cells that hold no day keep only their background.
    if (const int day = model_.DayAt(row, column); day > 0) {
        // The day number takes the position of the weekday caption's text.
        const QFontMetrics fm = p.fontMetrics();
        const QString caption = WeekdayCaption(column);
        const int x = rect.left() + (rect.width() - fm.horizontalAdvance(caption)) / 2;
        const int y = rect.top() + (rect.height() - fm.height()) / 2;
        p.setPen(Qt::black);
        p.drawText(QPoint(x, y + fm.ascent()), QString::number(day));
    }
}
