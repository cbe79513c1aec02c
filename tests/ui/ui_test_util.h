#pragma once
// Helpers of the window tests: answering the modal boxes a window opens, the
// way a user would, from inside the modal loop.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "config/desktop_opener.h"

namespace ui_test {

// Watches for the next modal dialog (a message box or any other) and hands
// it to act, from inside its own event loop. Gives up after timeoutMs.
inline void WhenModalAppears(std::function<void(QWidget*)> act, int timeoutMs = 5000)
{
    auto timer = new QTimer(qApp);
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, waited, act, timeoutMs] {
        *waited += 20;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal && *waited < timeoutMs)
            return;
        timer->stop();
        timer->deleteLater();
        if (modal)
            act(modal);
    });
    timer->start(20);
}

// Presses the button of the next message box and remembers its text.
inline void AnswerNextMessageBox(QMessageBox::StandardButton button, QString* text = nullptr,
                                 QString* caption = nullptr)
{
    WhenModalAppears([=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return;
        if (text)
            *text = box->text();
        if (caption)
            *caption = box->windowTitle();
        if (QAbstractButton* b = box->button(button))
            b->click();
        else
            box->reject();
    });
}

// Stands in for the desktop while it lives: keeps the files handed over and
// answers at once with the outcome set.
class TFakeDesktop : public TDesktopOpener {
public:
    explicit TFakeDesktop(TOpenOutcome answer = TOpenOutcome::Taken) : answer(answer) { SetDesktopOpener(this); }
    ~TFakeDesktop() override { SetDesktopOpener(nullptr); }
    void Open(const QString& path, QObject*, Done done) override
    {
        paths << path;
        done(answer);
    }
    TOpenOutcome answer;
    QStringList paths;
};

}  // namespace ui_test
