/*
 * Paints the label's text in the largest pixel size, from its own down to a floor, that fits the
 * contents rectangle with word wrapping; below the floor the text is cut on the right.
 */
#include "config/ui/fit_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

TFitLabel::TFitLabel(QWidget* parent, int minimumPixelSize) : QLabel(parent), minimumPixelSize_(minimumPixelSize)
{
    // An ignored width policy lets layouts shrink the label below its text's width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

namespace {
// Whether text set in font fits the rectangle, broken between words where
// it must.
bool fits(const QFont& font, const QString& text, const QRect& room)
{
    // The huge height leaves wrapping free, so the measured height shows how many lines the text
    // needs.
    const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, room.width(), 1 << 20),
                                                         Qt::TextWordWrap, text);
    return needed.width() <= room.width() && needed.height() <= room.height();
}
}  // namespace

QFont TFitLabel::FittedFont() const
{
    QFont f = font();
    // Sizes in pixels, so that the steps do not depend on the screen's resolution.
    int size = f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height();
    f.setPixelSize(size);
    // Steps down one pixel at a time: a 20 px font that first fits at 16 tries 19, 18, 17 and 16.
    while (size > minimumPixelSize_ && !fits(f, text(), contentsRect()))
        f.setPixelSize(--size);
    return f;
}

QString TFitLabel::FittedText() const
{
    const QFont f = FittedFont();
    if (fits(f, text(), contentsRect()))
        return text();
    return QFontMetrics(f).elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize TFitLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void TFitLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawFrame(&p);
    p.setFont(FittedFont());
    style()->drawItemText(&p, contentsRect(), int(alignment()) | Qt::TextWordWrap, palette(), isEnabled(), FittedText(),
                          foregroundRole());
}
