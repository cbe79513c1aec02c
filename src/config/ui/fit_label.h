#pragma once
// A caption that fits its rectangle: written in its font while it fits, in a
// smaller size down to a floor when it does not (on more lines, broken
// between words, where the height allows), and cut with "…" on one line only
// below that. text() and what assistive technology reads stay the whole
// caption. Main thread only.
#include <QLabel>

class TFitLabel : public QLabel {
public:
    explicit TFitLabel(QWidget* parent = nullptr, int minimumPixelSize = 14);

    // The font and the text as they are painted at the current width.
    QFont FittedFont() const;
    QString FittedText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int minimumPixelSize_;
};
