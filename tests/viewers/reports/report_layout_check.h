#pragma once
// What the report tests check on a laid-out report: where the text layout
// broke the lines of table cells.
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>

namespace report_test {
// Every line of a table cell that ends inside a word or a number, as the
// cell's text with "|" where the line broke. A line may end after a plain
// space (a no-break space holds its neighbours together), at a <br>, or
// after the slash or hyphen that joins two words ("Дата/Время").
inline QStringList BreaksInsideWords(const QTextDocument& doc)
{
    QStringList broken;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (!QTextCursor(b).currentTable() || !b.layout())
            continue;
        const QString text = b.text();
        const QTextLayout* layout = b.layout();
        for (int i = 0; i + 1 < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int end = line.textStart() + line.textLength();
            if (end <= 0 || end >= text.size())
                continue;
            const QChar before = text.at(end - 1), after = text.at(end);
            const bool joint = (before == u'/' || before == u'-') && end >= 2 && text.at(end - 2).isLetter()
                               && after.isLetter();
            const bool forced = before == QChar::LineSeparator;  // <br>
            if (before != u' ' && after != u' ' && !joint && !forced)
                broken << text.left(end) + u'|' + text.mid(end);
        }
    }
    return broken;
}
}  // namespace report_test
