#pragma once
// What every window of the system shares: message boxes with the system's
// Russian button captions (whatever translations are installed), and the
// accessible names screen readers and black-box tests find controls by.
// Main thread only: no worker ever opens a box.
#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

// A modal message box; returns the button pressed (Escape gives the
// no/cancel button when there is one).
QMessageBox::StandardButton ConvMessageBox(QWidget* parent, const QString& text, const QString& caption,
                                           QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Gives every control below root that has no accessible name yet the name a
// user sees for it: a button its caption (or, icon-only, its tool tip), a
// field the text of the label that is its buddy, a group box its title, a
// page of a tab widget its tab caption. A label that is the buddy of another
// keeps its own text as its name (what it shows is what a screen reader
// reads) and takes the other's caption as its description. Call after the
// window is laid out; custom-painted surfaces set their own names.
void NameControlsForAccessibility(QWidget* root);

// The caption of a label or button without its mnemonic ampersand.
QString PlainCaption(const QString& text);

// Hands a file just saved to the desktop's program (DesktopOpener) and tells
// what became of it through say (the window's status line and the log):
// "Книга открыта: <path>" when a program took it; otherwise a line that it
// was not opened, and a message box naming the file, which stays where it
// was saved. Nothing is said once window is gone.
void OpenSavedFile(QWidget* window, const QString& path, std::function<void(const QString&)> say);
