#pragma once
// The up-down arrows beside a number field: each press steps the integer in
// the field by one within [minimum, maximum] (a text that is not an integer
// counts as the minimum). The Up and Down keys in the field step it too. The
// field stays a plain edit, so that a number typed by hand reaches the
// window as it is.
#include <QWidget>

class QLineEdit;
class QToolButton;

class TUpDown : public QWidget {
public:
    // The field must outlive the arrows (both belong to the same window).
    TUpDown(QLineEdit* field, int minimum, int maximum, const QString& what, QWidget* parent);

    void StepBy(int steps);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* field_;
    int minimum_, maximum_;
};
