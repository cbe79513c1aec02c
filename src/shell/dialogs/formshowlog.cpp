/*
 * Builds the log viewer: a read-only, unwrapped text above a centred button that hides the window.
 * The text starts from log.LoadLines at construction; AddLine then trims the oldest lines and
 * appends. The window is centred on the primary screen at its first showing only.
 */
#include "shell/dialogs/formshowlog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "config/ui/ui_common.h"
#include "shell/eventlog.h"

TShowLogForm::TShowLogForm(TConvLogSystem& log, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ShowLogForm"));
    setWindowTitle(QStringLiteral("Протокол работы программы"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowStaysOnTopHint);
    setMinimumSize(360, 200);
    resize(640, 420);

    Memo_ = new QPlainTextEdit(this);
    Memo_->setObjectName(QStringLiteral("Memo"));
    Memo_->setReadOnly(true);
    Memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_->setAccessibleName(QStringLiteral("Протокол работы программы"));
    auto* btnOk = new QPushButton(QStringLiteral("Закрыть"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setMinimumWidth(100);
    btnOk->setAutoDefault(false);
    // Hiding rather than closing keeps the dialog and its collected text alive for the next
    // showing.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::hide);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnOk);
    bottom->addStretch();
    layout->addLayout(bottom);

    QStringList lines;
    log.LoadLines(lines);
    if (!lines.isEmpty())
        Memo_->setPlainText(lines.join(QLatin1Char('\n')));
    // Needed because an empty QTextDocument still reports one block; LineCount relies on this
    // flag.
    hasText_ = !lines.isEmpty();
    NameControlsForAccessibility(this);
}


void TShowLogForm::AddLine(const QString& text)
{
    if (text.isNull())
        return;
    // Beyond 300 by more than one only after a long file or a multi-line
    // event: the whole excess goes at once, so the bound of 301 holds.
    if (const int excess = LineCount() - kMaxLines; excess > 0) {
        QTextCursor c(Memo_->document());
        c.movePosition(QTextCursor::Start);
        c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
        c.removeSelectedText();
    }
    // The first line replaces the text instead of being appended, so the document does not begin
    // with an empty line.
    if (!hasText_)
        Memo_->setPlainText(text);
    else
        Memo_->appendPlainText(text);
    hasText_ = true;
}

void TShowLogForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Later showings keep whatever position the window was moved to.
    if (centred_)
        return;
    centred_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

int TShowLogForm::LineCount() const { return hasText_ ? Memo_->document()->blockCount() : 0; }

QString TShowLogForm::Text() const { return Memo_->toPlainText(); }
