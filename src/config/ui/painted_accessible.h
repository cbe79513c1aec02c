#pragma once
// Assistive technology for widgets that paint their texts themselves (the
// shift table, the scheme's labels): each shown text becomes an accessible
// child of the widget with that text as its name and the place where it is
// drawn. The texts are asked for when a reader asks, so they are always
// the ones on screen. Main thread only.
#include <QAccessible>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

struct TPaintedText {
    QRect rect;    // in the widget's coordinates; empty when scrolled out of view
    QString text;
};

// The provider lives as long as the widget; a later call replaces it. Call
// before anything asks for the widget's accessible interface.
void ExposePaintedTexts(QWidget* widget, QAccessible::Role childRole,
                        std::function<std::vector<TPaintedText>()> texts);
// Drops the provider: a widget whose provider reads its own members calls it
// from its destructor.
void ForgetPaintedTexts(QWidget* widget);
