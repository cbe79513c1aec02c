/*
 * Implements a fixed-size grid of equal cells. Painting is handed to the owner's callback cell by
 * cell, each under a clip, along with the cell's selected, focused and header state. Mouse clicks
 * and arrow keys go through trySelect, which checks the bounds and the owner's veto and then emits
 * CellSelected. SetCurrentCell is the owner's path, with no veto and no signal. Focus changes
 * repaint the current cell because its focused flag changes.
 */
#include "displays/login_ui/ownerdrawgrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TOwnerDrawGrid::TOwnerDrawGrid(int columns, int rows, int colWidth, int rowHeight, int fixedRows,
                               QWidget* parent)
    : QWidget(parent), columns_(columns), rows_(rows), colWidth_(colWidth), rowHeight_(rowHeight),
      fixedRows_(fixedRows), row_(fixedRows)
{
    // For example, 7 columns of 32 and 7 rows of 20 give a 224x140 widget.
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize TOwnerDrawGrid::sizeHint() const { return {columns_ * colWidth_, rows_ * rowHeight_}; }

QRect TOwnerDrawGrid::CellRect(int column, int row) const
{
    return {column * colWidth_, row * rowHeight_, colWidth_, rowHeight_};
}

void TOwnerDrawGrid::SetCurrentCell(int column, int row)
{
    if (column < 0 || column >= columns_ || row < fixedRows_ || row >= rows_)
        return;
    if (column == column_ && row == row_)
        return;
    // Only the old and the new cells are repainted.
    update(CellRect(column_, row_));
    column_ = column;
    row_ = row;
    update(CellRect(column_, row_));
}

bool TOwnerDrawGrid::trySelect(int column, int row)
{
    if (column < 0 || column >= columns_ || row < fixedRows_ || row >= rows_)
        return false;
    if (canSelect_ && !canSelect_(column, row))
        return false;
    SetCurrentCell(column, row);
    emit CellSelected(column, row);
    return true;
}

void TOwnerDrawGrid::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    // The exposed area is filled first; without a draw callback the grid stays blank.
    p.fillRect(e->rect(), palette().base());
    if (!draw_)
        return;
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c) {
            const QRect rc = CellRect(c, r);
            if (!rc.intersects(e->rect()))
                continue;
            // save, clip and restore keep each callback inside its own cell and stop painter
            // changes from carrying over.
            p.save();
            p.setClipRect(rc);
            draw_(p, c, r, rc, {c == column_ && r == row_, hasFocus(), r < fixedRows_});
            p.restore();
        }
}

void TOwnerDrawGrid::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    setFocus(Qt::MouseFocusReason);
    const QPoint pt = e->position().toPoint();
    // Checked before dividing because integer division truncates toward zero: x = -5 with 32-pixel
    // columns would give column 0.
    if (pt.x() < 0 || pt.y() < 0)
        return;
    // A point past the last column or row gives an index that trySelect rejects.
    trySelect(pt.x() / colWidth_, pt.y() / rowHeight_);
}

void TOwnerDrawGrid::keyPressEvent(QKeyEvent* e)
{
    int dc = 0, dr = 0;
    switch (e->key()) {
    case Qt::Key_Left: dc = -1; break;
    case Qt::Key_Right: dc = 1; break;
    case Qt::Key_Up: dr = -1; break;
    case Qt::Key_Down: dr = 1; break;
    default: return QWidget::keyPressEvent(e);
    }
    // Steps over cells the owner refuses (the empty days), as far as the edge.
    int c = column_ + dc, r = row_ + dr;
    // If no acceptable cell lies before the edge, the selection stays where it was.
    while (c >= 0 && c < columns_ && r >= fixedRows_ && r < rows_) {
        if (trySelect(c, r))
            break;
        c += dc;
        r += dr;
    }
    // Arrow keys are accepted even when nothing moved, so they do not reach the parent.
    e->accept();
}

void TOwnerDrawGrid::focusInEvent(QFocusEvent* e)
{
    // Repaints the current cell because the focused flag passed to the callback changes.
    update(CellRect(column_, row_));
    QWidget::focusInEvent(e);
}

void TOwnerDrawGrid::focusOutEvent(QFocusEvent* e)
{
    update(CellRect(column_, row_));
    QWidget::focusOutEvent(e);
}
