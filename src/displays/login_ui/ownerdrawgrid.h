#pragma once
// A small grid of equal cells whose every cell its owner paints: one selected
// cell, chosen by mouse or arrow keys, and an owner's veto on selection. No
// scroll bars, border or grid lines; fixed header rows are never selected.
#include <QWidget>
#include <functional>

class TOwnerDrawGrid : public QWidget {
    Q_OBJECT
public:
    struct TCellState {
        bool selected = false;
        bool focused = false;  // the grid has the keyboard focus
        bool fixed = false;    // a header row
    };
    using TDrawCell = std::function<void(QPainter&, int column, int row, const QRect&, TCellState)>;
    using TCanSelect = std::function<bool(int column, int row)>;

    TOwnerDrawGrid(int columns, int rows, int colWidth, int rowHeight, int fixedRows, QWidget* parent);

    void SetDrawCell(TDrawCell draw) { draw_ = std::move(draw); }
    void SetCanSelect(TCanSelect canSelect) { canSelect_ = std::move(canSelect); }

    int Column() const { return column_; }
    int Row() const { return row_; }
    // Selects a cell by the owner's rule, without asking the veto or
    // signalling.
    void SetCurrentCell(int column, int row);
    QRect CellRect(int column, int row) const;
    int ColumnCount() const { return columns_; }
    int RowCount() const { return rows_; }

    QSize sizeHint() const override;

signals:
    // A user chose a cell the owner accepted.
    void CellSelected(int column, int row);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool trySelect(int column, int row);

    int columns_, rows_, colWidth_, rowHeight_, fixedRows_;
    int column_ = 0;
    int row_ = 0;
    TDrawCell draw_;
    TCanSelect canSelect_;
};
