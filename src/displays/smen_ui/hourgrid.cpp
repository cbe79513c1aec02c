/*
 * A scrollable grid whose first row and first column stay fixed, while the others scroll. When
 * fitting is on, the middle columns share the viewport width, and the last column can be pinned to
 * the right edge. widths_ and heights_ hold the sizes; relayout turns them into the prefix sums
 * lefts_ and tops_ and updates the scroll bars, so every size change must end with relayout.
 * Painting, cell texts for accessibility and selection reports go through the drawCell, cellText
 * and selectCell callbacks. Mouse and key handlers select body rows, that is rows 1 and up, and
 * dragging a header border resizes a column.
 */
#include "displays/smen_ui/hourgrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "config/ui/painted_accessible.h"
#include "displays/usmenframe_rows.h"

namespace {
// Each column and row is followed by one line pixel, which lefts_ and tops_ include.
constexpr int kLine = 1;         // grid line width
constexpr int kGrip = 3;         // distance from a border that starts a column resize
constexpr int kMinColumn = 8;
// Each size is clamped to this, and the sums are capped at kMaxExtent so they fit in int.
constexpr int kMaxSize = 32767;      // one column or row
constexpr int64_t kMaxExtent = 1 << 30;  // the whole table
const QColor kFixedLine(0x80, 0x80, 0x80);
const QColor kNormalLine(0xc0, 0xc0, 0xc0);
}  // namespace

THourGrid::THourGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Rows are at least 24 pixels, or the font height plus 8 if that is more.
    defaultHeight_ = std::max(24, fontMetrics().height() + 8);
    // The smallest grid has two columns (the first and the last) and one row (the header).
    widths_ = {defaultWidth_, defaultWidth_};
    heights_ = {defaultHeight_};
    // lefts_ and tops_ must exist before any geometry is asked for.
    relayout();
    color_ = palette().color(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    // paintEvent fills every dirty rectangle itself, so no erase is needed.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    ExposePaintedTexts(this, QAccessible::Cell, [this] {
        std::vector<TPaintedText> cells;
        cells.reserve(size_t(RowCount()) * size_t(ColumnCount()));
        // CellRect is in viewport coordinates; the accessible cells need widget coordinates.
        const QPoint origin = viewport()->pos();
        for (int r = 0; r < RowCount(); ++r)
            for (int c = 0; c < ColumnCount(); ++c)
                cells.push_back({CellRect(c, r).translated(origin), cellText ? cellText(c, r) : QString()});
        return cells;
    });
}

THourGrid::~THourGrid()
{
    ForgetPaintedTexts(this);
}

void THourGrid::SetColumnCount(int count)
{
    // Asking for fewer than two columns gives two, and an unchanged count skips the relayout.
    count = std::max(count, 2);
    if (count == ColumnCount())
        return;
    widths_.resize(count, defaultWidth_);
    fitMiddle();
    relayout();
}

void THourGrid::SetRowCount(int count)
{
    count = std::max(count, 1);
    const int old = RowCount();
    // Added rows get the default height, and a selection beyond the new end is dropped.
    heights_.resize(count);
    for (int r = old; r < count; ++r)
        heights_[r] = defaultHeight_;
    if (selected_ >= count)
        selected_ = -1;
    relayout();
}

void THourGrid::SetDefaultColumnWidth(int width)
{
    defaultWidth_ = std::clamp(width, 0, kMaxSize);
    // Widths set one by one are overwritten as well.
    std::fill(widths_.begin(), widths_.end(), defaultWidth_);
    relayout();
}

void THourGrid::SetColumnWidth(int column, int width)
{
    if (column < 0 || column >= ColumnCount())
        return;
    widths_[column] = std::clamp(width, 0, kMaxSize);
    // The first and last widths decide how much room the middle columns share.
    if (column == 0 || column == ColumnCount() - 1)
        fitMiddle();
    relayout();
}

void THourGrid::SetFittedMiddle(int minimum)
{
    // A minimum of 0 turns fitting off; the middle widths then stay as they are.
    fittedMinimum_ = std::clamp(minimum, 0, kMaxSize);
    fitMiddle();
    relayout();
}

void THourGrid::fitMiddle()
{
    const int middle = ColumnCount() - 2;
    if (fittedMinimum_ <= 0 || middle <= 0)
        return;
    // Worked example: viewport 800, first column 150, last 80 and 11 columns give room 800 - 150 -
    // 80 - 11 = 559. With 9 middle columns, share is 62 and extra is 1, so column 1 gets 63 and
    // columns 2..9 get 62.
    const int64_t room = int64_t(viewport()->width()) - widths_[0] - widths_.back() - int64_t(ColumnCount()) * kLine;
    const int64_t share = room / middle;
    // With too little room, every middle column takes the minimum, and the grid scrolls instead.
    if (share <= fittedMinimum_) {
        std::fill(widths_.begin() + 1, widths_.end() - 1, fittedMinimum_);
        return;
    }
    // Whole pixels: the first columns take one more until the room is used.
    const int64_t extra = room - share * middle;
    for (int c = 1; c <= middle; ++c)
        widths_[c] = int(std::min<int64_t>(share + (c <= extra ? 1 : 0), kMaxSize));
}

bool THourGrid::LastColumnPinned() const
{
    // Pinning needs fitting and at least one middle column.
    if (fittedMinimum_ <= 0 || ColumnCount() < 3)
        return false;
    const int view = viewport()->width();
    // Pinned only while the first and the last column leave room between them.
    return columnLeft(ColumnCount()) > view && widths_[0] + widths_.back() + 2 * kLine < view;
}

int THourGrid::scrolledRight() const
{
    const int view = viewport()->width();
    // scrolledRight is the right edge of the scrolling area; with a pinned column it is that
    // column's left line.
    return LastColumnPinned() ? view - widths_.back() - kLine : view;
}

QRect THourGrid::columnArea(int column) const
{
    // Column 0 may show anywhere. A pinned last column shows right of scrolledRight, and every
    // other column shows between the fixed column and scrolledRight.
    QRect area = viewport()->rect();
    if (column == 0)
        return area;
    const bool pinnedLast = column == ColumnCount() - 1 && LastColumnPinned();
    area.setLeft(pinnedLast ? scrolledRight() : std::max(area.left(), widths_[0] + kLine));
    if (!pinnedLast)
        area.setRight(scrolledRight() - 1);
    return area;
}

int THourGrid::ColumnWidth(int column) const
{
    return column >= 0 && column < ColumnCount() ? widths_[column] : 0;
}

void THourGrid::SetRowHeight(int row, int height)
{
    if (row < 0 || row >= RowCount())
        return;
    heights_[row] = std::clamp(height, 0, kMaxSize);
    relayout();
}

int THourGrid::RowHeight(int row) const
{
    return row >= 0 && row < RowCount() ? heights_[row] : 0;
}

void THourGrid::SetColor(const QColor& color)
{
    color_ = color;
    viewport()->update();
}

void THourGrid::SelectRow(int row)
{
    if (row < 1 || row >= RowCount())
        row = -1;
    if (row == selected_)
        return;
    const int old = selected_;
    selected_ = row;
    // Both the old and the new row band are repainted; values below 1 (no selection, header) are
    // skipped.
    for (int r : {old, row})
        if (r > 0)
            viewport()->update(QRect(0, unclippedRect(0, r).top(), viewport()->width(), RowHeight(r)));
    if (row > 0)
        ensureRowVisible(row);
}

int THourGrid::columnLeft(int column) const
{
    // The index ColumnCount() gives the total width.
    return lefts_[std::clamp(column, 0, ColumnCount())];
}

int THourGrid::rowTop(int row) const
{
    return tops_[std::clamp(row, 0, RowCount())];
}

void THourGrid::relayout()
{
    // Prefix sums in 64 bits, saturated: sizes come from description files.
    auto sums = [](const QVector<int>& sizes, QVector<int>* starts) {
        starts->resize(sizes.size() + 1);
        int64_t at = 0;
        for (qsizetype i = 0; i <= sizes.size(); ++i) {
            (*starts)[i] = int(std::min<int64_t>(at, kMaxExtent));
            if (i < sizes.size())
                at += sizes[i] + kLine;
        }
    };
    sums(widths_, &lefts_);
    sums(heights_, &tops_);
    // The scroll ranges depend on the new sums, so they are updated before the repaint.
    updateScrollBars();
    viewport()->update();
}

QRect THourGrid::unclippedRect(int column, int row) const
{
    // The fixed row and column ignore the scroll bars; a pinned last column stands at
    // scrolledRight.
    int x = columnLeft(column), y = rowTop(row);
    if (column > 0 && column == ColumnCount() - 1 && LastColumnPinned())
        x = scrolledRight();
    else if (column > 0)
        x -= horizontalScrollBar()->value();
    if (row > 0)
        y -= verticalScrollBar()->value();
    return QRect(x, y, ColumnWidth(column), RowHeight(row));
}

QRect THourGrid::CellRect(int column, int row) const
{
    if (column < 0 || column >= ColumnCount() || row < 0 || row >= RowCount())
        return {};
    // Scrolled cells never show under the fixed row and column, nor under
    // a pinned last column.
    QRect area = columnArea(column);
    // Body rows are cut off below the header row's line.
    if (row > 0)
        area.setTop(std::max(area.top(), heights_[0] + kLine));
    return unclippedRect(column, row).intersected(area);
}

void THourGrid::UpdateCell(int column, int row)
{
    const QRect r = CellRect(column, row);
    if (!r.isEmpty())
        viewport()->update(r);
}

void THourGrid::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    // The region, not its bounding rectangle: the update tick asks for two
    // cells per row, and the cells between them must not be painted. The
    // painter is already clipped to the region.
    const QRegion dirty = event->region();
    // bounds gives a quick reject of rows and columns; dirty itself decides what gets painted.
    const QRect bounds = dirty.boundingRect();
    for (const QRect& r : dirty)
        p.fillRect(r, color_);
    const int fixedBottom = heights_[0] + kLine;
    const int dy = verticalScrollBar()->value();
    for (int row = 0; row < RowCount(); ++row) {
        const int y = row > 0 ? tops_[row] - dy : 0;
        // Rows are in order, so once a row starts below the dirty area, all later rows do too.
        if (row > 0 && y > bounds.bottom())
            break;
        // Rows wholly above the dirty area, or hidden under the header row, are skipped.
        if (y + heights_[row] + kLine <= bounds.top() || (row > 0 && y + heights_[row] < fixedBottom))
            continue;
        for (int column = 0; column < ColumnCount(); ++column) {
            const QRect cell = unclippedRect(column, row);
            if (cell.left() > bounds.right() || cell.right() + kLine < bounds.left())
                continue;
            QRect area = columnArea(column);
            if (row > 0)
                area.setTop(fixedBottom);
            const QRect visible = cell.intersected(area);
            // The widened rectangle includes the line pixels to the right of the cell and below
            // it.
            if (visible.isEmpty() || !dirty.intersects(visible.adjusted(0, 0, kLine, kLine)))
                continue;
            p.save();
            p.setClipRect(area);
            // Lines first: a cell may paint over them (a divider's band does).
            p.setPen(row == 0 || column == 0 ? kFixedLine : kNormalLine);
            // Each cell draws the line after it on the right and the line below it.
            p.drawLine(cell.right() + 1, cell.top(), cell.right() + 1, cell.bottom() + 1);
            p.drawLine(cell.left(), cell.bottom() + 1, cell.right() + 1, cell.bottom() + 1);
            // The callback runs only when the cell itself is dirty, not just its lines.
            if (drawCell && dirty.intersects(visible)) {
                // The cell may paint over the line columns on either side of it, but never outside
                // its column's area.
                p.setClipRect(area.intersected(cell.adjusted(-kLine, 0, kLine, 0)));
                // Only a selected body row gets kRowDrawSelected.
                drawCell(p, column, row, cell, row > 0 && row == selected_ ? kRowDrawSelected : 0u);
            }
            p.restore();
        }
    }
    // The pinned last column's own left border, over whatever scrolls under it.
    if (LastColumnPinned()) {
        const int x = scrolledRight() - 1;
        p.setPen(kFixedLine);
        p.drawLine(x, 0, x, std::min(viewport()->height(), rowTop(RowCount()) - verticalScrollBar()->value()));
    }
}

void THourGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // With fitting on, a resize shares the new width among the middle columns again.
    if (fittedMinimum_ > 0) {
        fitMiddle();
        relayout();
    } else {
        updateScrollBars();
    }
}

// Scrolled content cannot simply be shifted while fixed parts stay put, so the whole viewport is
// repainted.
void THourGrid::scrollContentsBy(int, int)
{
    viewport()->update();
}

void THourGrid::updateScrollBars()
{
    // A pinned last column takes its width off the scrolling area.
    const bool pinned = LastColumnPinned();
    // A pinned last column is neither scrolled nor counted in the content. The page step leaves
    // out the fixed column and the fixed row.
    const int contentWidth = columnLeft(ColumnCount() - (pinned ? 1 : 0));
    const int contentHeight = rowTop(RowCount());
    const QSize view = viewport()->size();
    const int scrollWidth = pinned ? scrolledRight() : view.width();
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth - scrollWidth));
    horizontalScrollBar()->setPageStep(std::max(1, scrollWidth - widths_[0]));
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - view.height()));
    verticalScrollBar()->setPageStep(std::max(1, view.height() - heights_[0]));
}

int THourGrid::columnAt(int x) const
{
    for (int c = 0; c < ColumnCount(); ++c) {
        const QRect r = CellRect(c, 0);
        // Hits use the header row's visible cells, so hidden columns are never hit; the line after
        // a cell counts as part of it.
        if (!r.isEmpty() && x >= r.left() && x <= r.right() + kLine)
            return c;
    }
    return -1;
}

int THourGrid::rowAt(int y) const
{
    for (int r = 0; r < RowCount(); ++r) {
        // Rows are tested in the same way through column 0.
        const QRect rect = CellRect(0, r);
        if (!rect.isEmpty() && y >= rect.top() && y <= rect.bottom() + kLine)
            return r;
    }
    return -1;
}

int THourGrid::borderColumnAt(int x, int y) const
{
    // Borders can only be grabbed in the header row.
    if (y < 0 || y > heights_[0])
        return -1;
    for (int c = 0; c < ColumnCount(); ++c) {
        const QRect r = unclippedRect(c, 0);
        if (CellRect(c, 0).isEmpty())
            continue;  // scrolled out under the fixed or the pinned column
        // A grab is within 3 pixels of the line after column c.
        if (std::abs(x - (r.right() + 1)) <= kGrip)
            return c;
    }
    return -1;
}

void THourGrid::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton)
        return;
    const int border = borderColumnAt(pos.x(), pos.y());
    if (border >= 0) {
        resizing_ = border;
        // During the drag the width becomes mouse x minus this left edge, and never less than
        // kMinColumn.
        resizeOrigin_ = unclippedRect(border, 0).left();
        return;
    }
    const int row = rowAt(pos.y());
    // A click in the header row selects nothing. A row click outside any column reports column 1.
    if (row >= 1) {
        const int column = columnAt(pos.x());
        SelectRow(row);
        if (selectCell)
            selectCell(column < 0 ? 1 : column, row);
    }
}

void THourGrid::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (resizing_ >= 0) {
        // Each move relayouts; moving the first or last border also refits the middle columns.
        SetColumnWidth(resizing_, std::max(kMinColumn, pos.x() - resizeOrigin_));
        return;
    }
    viewport()->setCursor(borderColumnAt(pos.x(), pos.y()) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void THourGrid::mouseReleaseEvent(QMouseEvent*)
{
    resizing_ = -1;
}

void THourGrid::moveSelection(int row)
{
    // Only body rows can be selected; with no body rows nothing happens.
    row = std::clamp(row, 1, RowCount() - 1);
    if (RowCount() < 2 || row == selected_)
        return;
    SelectRow(row);
    if (selectCell)
        selectCell(1, row);
}

void THourGrid::ensureRowVisible(int row)
{
    // Before the grid is shown its viewport has no real height to scroll for.
    if (!viewport()->isVisible())
        return;
    // Offsets are measured from row 1, because the header row does not scroll and the scroll value
    // starts at the first body row.
    const int top = rowTop(row) - rowTop(1);
    const int bodyHeight = viewport()->height() - heights_[0] - kLine;
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top);
    else if (top + RowHeight(row) > bar->value() + bodyHeight)
        bar->setValue(top + RowHeight(row) - bodyHeight);
}

void THourGrid::keyPressEvent(QKeyEvent* event)
{
    // With no selection, Down selects row 1, and Up and Home also land on row 1.
    const int current = selected_ < 1 ? 0 : selected_;
    switch (event->key()) {
    case Qt::Key_Down: moveSelection(current + 1); break;
    case Qt::Key_Up: moveSelection(current - 1); break;
    case Qt::Key_Home: moveSelection(1); break;
    case Qt::Key_End: moveSelection(RowCount() - 1); break;
    // A page holds as many default-height rows as fit in the viewport, and always at least one.
    case Qt::Key_PageDown: moveSelection(current + std::max(1, viewport()->height() / defaultHeight_)); break;
    case Qt::Key_PageUp: moveSelection(current - std::max(1, viewport()->height() / defaultHeight_)); break;
    case Qt::Key_Left: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Right: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    default: QAbstractScrollArea::keyPressEvent(event);
    }
}
