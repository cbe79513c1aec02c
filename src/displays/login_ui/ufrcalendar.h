#pragma once
// The calendar frame of the registration window: year buttons, a month grid
// and a day grid (Monday first, weekends in pink, the selection in silver).
// The rules live in TCalendarModel; this frame paints them and forwards the
// user's choices.
#include <QFrame>

#include "displays/calendar_days.h"

class QLabel;
class QToolButton;
class TOwnerDrawGrid;

class TfrCalendar : public QFrame {
    Q_OBJECT
public:
    // Starts on today's date of the process clock; that year is the latest.
    explicit TfrCalendar(QWidget* parent = nullptr);

    TDateTime GetDate() const { return model_.GetDate(); }
    const TCalendarModel& Model() const { return model_; }

signals:
    void DateChanged();

private:
    void btnYearPrevClick();
    void btnYearNextClick();
    void MonthGridSelectCell(int column, int row);
    void DayGridSelectCell(int column, int row);
    void MonthGridDrawCell(QPainter& p, int column, int row, const QRect& rect, bool selected, bool focused);
    void DayGridDrawCell(QPainter& p, int column, int row, const QRect& rect, bool selected, bool focused);
    void showModel();

    TCalendarModel model_;
    QToolButton* btnYearPrev_ = nullptr;
    QToolButton* btnYearNext_ = nullptr;
    QLabel* lblYear_ = nullptr;
    TOwnerDrawGrid* MonthGrid_ = nullptr;
    TOwnerDrawGrid* DayGrid_ = nullptr;
};
