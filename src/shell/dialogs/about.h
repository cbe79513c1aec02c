#pragma once
// The About window: the program's identity from its version block, the
// configuration of this build, contacts, and the licence from license.txt of
// the working directory, read again at every showing.
#include <QDialog>
#include <QUrl>

class QLabel;
class QPlainTextEdit;

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();

    QString productLine_;
    QLabel* LabelPN_ = nullptr;
    QLabel* LabelFD_ = nullptr;
    QLabel* LabelVer_ = nullptr;
    QLabel* LabelCR_ = nullptr;
    QPlainTextEdit* Memo3_ = nullptr;
    bool centred_ = false;
};

// The text of license.txt: UTF-8 when the bytes are valid UTF-8 (a byte order
// mark is dropped), otherwise the Windows code page.
QString DecodeLicenseText(const QByteArray& bytes);

// What a link caption opens: a mail address as mailto:, a bare host name as
// https://, a caption with a scheme as it is.
QUrl LinkTarget(const QString& caption);

// The logo of the About window, drawn for the given size.
QPixmap DrawLogo(const QSize& size);
