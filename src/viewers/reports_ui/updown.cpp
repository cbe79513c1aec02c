/*
 * Puts two arrow buttons beside a number field and steps the field's integer. The constructor
 * stacks an Up button and a Down button, each auto-repeating and tied to StepBy with +1 or -1. It
 * also installs the widget as an event filter on the field, so the Up and Down keys there reach
 * StepBy as well. StepBy reads the text, clamps the new value to the range and writes it back.
 */
#include "viewers/reports_ui/updown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "config/values.h"

TUpDown::TUpDown(QLineEdit* field, int minimum, int maximum, const QString& what, QWidget* parent)
    : QWidget(parent), field_(field), minimum_(minimum), maximum_(maximum)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const struct {
        Qt::ArrowType arrow;
        const char* name;
        QString tip;
        int step;
    } arrows[] = {
        {Qt::UpArrow, "Up", QStringLiteral("Увеличить: ") + what, 1},
        {Qt::DownArrow, "Down", QStringLiteral("Уменьшить: ") + what, -1},
    };
    for (const auto& a : arrows) {
        auto* b = new QToolButton(this);
        b->setObjectName(field->objectName() + QLatin1String(a.name));
        b->setArrowType(a.arrow);
        b->setToolTip(a.tip);
        b->setAccessibleName(a.tip);
        b->setAutoRepeat(true);
        // Clicking an arrow leaves keyboard focus in the field, so typing there can go on.
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(18, 12);
        // The step is copied out of the loop element so the lambda does not refer to a, which
        // lives only for one pass of the loop.
        const int step = a.step;
        connect(b, &QToolButton::clicked, this, [this, step] { StepBy(step); });
        layout->addWidget(b);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    field_->installEventFilter(this);
}

void TUpDown::StepBy(int steps)
{
    // Text that is not an integer counts as minimum_. With range 0..23, "abc" stepped by -1 gives
    // value 0 and next 0.
    const int value = ParseInt(field_->text()).value_or(minimum_);
    const int next = std::clamp(value + steps, minimum_, maximum_);
    // The text is still rewritten when it differs from the number, so "abc" becomes "0". With
    // range 0..23, "23" stepped up stays 23 and the field is left alone.
    if (next != value || field_->text() != QString::number(next))
        field_->setText(QString::number(next));
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            StepBy(key == Qt::Key_Up ? 1 : -1);
            // Returning true consumes the key, so the edit itself never handles Up or Down.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
