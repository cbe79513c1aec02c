#pragma once
// An owner-drawn grid with one fixed row and one fixed column that stay in
// place while the rest scrolls. It draws only the grid lines; every cell is
// painted by drawCell, and only the cells that meet the region being
// repainted are asked for, so UpdateCell repaints exactly one cell. Whole
// rows are selected; the user widens a column by dragging its right border
// in the fixed row.
//
// With a fitted middle (SetFittedMiddle) the columns between the first and
// the last share the width the two leave, down to their minimum; below that
// they keep the minimum and scroll while the last column stays pinned at the
// right edge, so the first and the last column are always in view. The
// widths are fitted again when the grid is resized, its column count changes
// or the first or the last column changes its width. Main thread.
#include <QAbstractScrollArea>
#include <QColor>
#include <QVector>
#include <functional>

class THourGrid : public QAbstractScrollArea {
public:
    explicit THourGrid(QWidget* parent = nullptr);
    ~THourGrid() override;

    // Cell painter: column, row, rectangle in viewport coordinates (grid
    // lines excluded), draw state (kRowDrawSelected for the selected row).
    std::function<void(QPainter&, int column, int row, const QRect&, unsigned state)> drawCell;
    // Called when the user selects a row (column 1 unless clicked elsewhere).
    std::function<void(int column, int row)> selectCell;
    // The text drawCell writes in a cell: what assistive technology reads as
    // the cell's name (the grid exposes every cell as an accessible child).
    std::function<QString(int column, int row)> cellText;

    void SetColumnCount(int count);  // at least 2 (fixed column + one more)
    int ColumnCount() const { return int(widths_.size()); }
    void SetRowCount(int count);     // at least 1 (the fixed row)
    int RowCount() const { return int(heights_.size()); }
    // Sets every column to this width, as new columns get it too.
    void SetDefaultColumnWidth(int width);
    int DefaultColumnWidth() const { return defaultWidth_; }
    void SetColumnWidth(int column, int width);
    int ColumnWidth(int column) const;
    void SetRowHeight(int row, int height);
    int RowHeight(int row) const;
    // Fits the middle columns to the width, none narrower than minimum; 0
    // leaves every width as set.
    void SetFittedMiddle(int minimum);
    int FittedMiddle() const { return fittedMinimum_; }
    // Whether the last column is pinned at the right edge now.
    bool LastColumnPinned() const;
    void SetColor(const QColor& color);
    QColor Color() const { return color_; }

    int SelectedRow() const { return selected_; }
    // Selects a row without calling selectCell; -1 for none.
    void SelectRow(int row);

    // Rectangle of a cell in viewport coordinates, clipped to the part of the
    // viewport where it can show; empty when it is not visible at all.
    QRect CellRect(int column, int row) const;
    // Repaints one cell when it is visible.
    void UpdateCell(int column, int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int columnLeft(int column) const;  // content coordinates, before scrolling
    int rowTop(int row) const;
    QRect unclippedRect(int column, int row) const;
    int columnAt(int x) const;
    int rowAt(int y) const;
    int borderColumnAt(int x, int y) const;  // column whose right border is at x in the fixed row, or -1
    void updateScrollBars();
    void relayout();  // after any change of the sizes
    void fitMiddle();
    int scrolledRight() const;  // the right end of the scrolling columns' area, viewport coordinates
    QRect columnArea(int column) const;  // where a column may show, viewport coordinates
    void moveSelection(int row);
    void ensureRowVisible(int row);

    QVector<int> widths_;
    QVector<int> heights_;
    QVector<int> lefts_;  // column c starts at lefts_[c]; lefts_[count] is the table's width
    QVector<int> tops_;
    int defaultWidth_ = 80;
    int defaultHeight_ = 24;
    int fittedMinimum_ = 0;
    QColor color_;
    int selected_ = -1;
    int resizing_ = -1;  // column being widened by the user
    int resizeOrigin_ = 0;
};
