/*
 * Shared helpers for dialogs and accessibility. ConvMessageBox builds a modal box, gives its
 * buttons fixed Russian captions, picks the Escape and default buttons, and then names its
 * controls through NameControlsForAccessibility, which strips mnemonics with PlainCaption.
 * OpenSavedFile passes a saved path to DesktopOpener and reports the result through the caller's
 * say callback. When no program takes the file, it also shows a warning through ConvMessageBox.
 */
#include "config/ui/ui_common.h"

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "config/desktop_opener.h"

QMessageBox::StandardButton ConvMessageBox(QWidget* parent, const QString& text, const QString& caption,
                                           QMessageBox::Icon icon, QMessageBox::StandardButtons buttons)
{
    // The box lives on the stack; exec() runs a nested event loop until a button closes it, and
    // its int result is cast back to the pressed StandardButton.
    QMessageBox box(icon, caption, text, buttons, parent);
    static const struct {
        QMessageBox::StandardButton button;
        const char* caption;
    } kCaptions[] = {
        {QMessageBox::Ok, "OK"},         {QMessageBox::Cancel, "Отмена"}, {QMessageBox::Yes, "Да"},
        {QMessageBox::No, "Нет"},        {QMessageBox::Close, "Закрыть"}, {QMessageBox::Retry, "Повторить"},
        {QMessageBox::Ignore, "Пропустить"},
    };
    // Only buttons the box actually has are renamed; box.button gives null for the others, so they
    // are skipped.
    for (const auto& c : kCaptions)
        if (QAbstractButton* b = box.button(c.button))
            b->setText(QString::fromUtf8(c.caption));
    // No is preferred over Cancel, so with Yes|No|Cancel, Escape answers No and Enter answers Yes.
    if (buttons.testFlag(QMessageBox::No))
        box.setEscapeButton(QMessageBox::No);
    else if (buttons.testFlag(QMessageBox::Cancel))
        box.setEscapeButton(QMessageBox::Cancel);
    if (buttons.testFlag(QMessageBox::Yes))
        box.setDefaultButton(QMessageBox::Yes);
    // Naming runs after the captions were replaced, so the accessible names are the Russian
    // captions and not the library's.
    NameControlsForAccessibility(&box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// A doubled ampersand stands for a literal one: it is parked as \x01 so that removing the mnemonic
// ampersands spares it. For example, "Save && &Exit" becomes "Save & Exit".
QString PlainCaption(const QString& text)
{
    QString s = text;
    s.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    s.remove(QLatin1Char('&'));
    s.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return s.trimmed();
}

void NameControlsForAccessibility(QWidget* root)
{
    // A null root is ignored.
    if (!root)
        return;
    // Labels first: a field takes the caption of the label that names it. A
    // label that shows a value keeps its text as its name and gets the
    // caption as its description.
    for (QLabel* label : root->findChildren<QLabel*>()) {
        QWidget* buddy = label->buddy();
        if (!buddy)
            continue;
        // A buddy that is itself a label keeps its own text as its name and gets the caption as
        // its description.
        if (qobject_cast<QLabel*>(buddy)) {
            if (buddy->accessibleDescription().isEmpty())
                buddy->setAccessibleDescription(PlainCaption(label->text()));
        } else if (buddy->accessibleName().isEmpty()) {
            buddy->setAccessibleName(PlainCaption(label->text()));
        }
    }
    // Every pass leaves an existing accessible name alone, so a name set earlier, including one
    // from the label pass above, wins.
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (!b->accessibleName().isEmpty())
            continue;
        const QString caption = PlainCaption(b->text());
        // An icon-only button falls back to its tool tip, which may itself be empty.
        b->setAccessibleName(caption.isEmpty() ? b->toolTip() : caption);
    }
    for (QGroupBox* g : root->findChildren<QGroupBox*>())
        if (g->accessibleName().isEmpty())
            g->setAccessibleName(PlainCaption(g->title()));
    for (QTabWidget* tabs : root->findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            if (QWidget* page = tabs->widget(i); page && page->accessibleName().isEmpty())
                page->setAccessibleName(PlainCaption(tabs->tabText(i)));
}

// Messages show the path with native separators, while the opener gets the path as passed.
void OpenSavedFile(QWidget* window, const QString& path, std::function<void(const QString&)> say)
{
    const QString shown = QDir::toNativeSeparators(path);
    // The callback captures window as a raw pointer and takes say by move; any outcome other than
    // Taken is reported as not opened.
    DesktopOpener().Open(path, window, [window, shown, say = std::move(say)](TOpenOutcome outcome) {
        if (outcome == TOpenOutcome::Taken) {
            say(QStringLiteral("Книга открыта: ") + shown);
            return;
        }
        // The status line is told first, then the modal box appears; the path is HTML-escaped
        // because the box text is rich text.
        say(QStringLiteral("Книга не открыта (нет программы для таких файлов): ") + shown);
        // The path on a line of its own, never broken.
        ConvMessageBox(window,
                       QStringLiteral("<p>Книга сохранена в файл<br><nobr>%1</nobr><br>Программы, которая открывает "
                                      "такие файлы, на этом компьютере нет.</p>")
                           .arg(shown.toHtmlEscaped()),
                       QStringLiteral("Книга не открыта"), QMessageBox::Warning);
    });
}
