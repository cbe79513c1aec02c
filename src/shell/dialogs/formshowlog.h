#pragma once
// The event log viewer: the lines of the current log file and every line
// displayed since, the oldest dropped beyond 300. Hidden, not destroyed, by
// "Закрыть" and Esc, so it keeps collecting lines while out of sight.
#include <QDialog>

class QPlainTextEdit;
class TConvLogSystem;

class TShowLogForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 300;

    // Starts with the lines of the log's current file, time prefixes removed.
    explicit TShowLogForm(TConvLogSystem& log, QWidget* parent = nullptr);

    // Appends a line after dropping the oldest ones beyond 300, so the text
    // holds at most 301 lines afterwards. A null text is ignored.
    void AddLine(const QString& text);
    // Lines of the text (a multi-line event counts each of its lines).
    int LineCount() const;
    QString Text() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QPlainTextEdit* Memo_ = nullptr;
    bool hasText_ = false;  // an empty text has no line, not one empty line
    bool centred_ = false;
};
