#pragma once
// The settings dialog: edits conv_settings.ini page by page. Only fields the
// user changed are written, exactly as typed, when the page's "Сохранить" is
// pressed; nothing takes effect before the next start. The stored password
// is never read back: a typed one is written encoded.
#include <QDialog>
#include <vector>

#include "storage/settings_file.h"

class QLineEdit;
class QTabWidget;
class QWidget;

class TConvServiceForm : public QDialog {
    Q_OBJECT
public:
    explicit TConvServiceForm(const QString& settingsPath = TSettingsFile::DefaultPath(),
                              QWidget* parent = nullptr);

    // Takes the MODBUS-TCP page out of sight; its keys keep their meaning.
    void HideModbusPage();

protected:
    // Every showing reloads the fields and clears the changed marks.
    void showEvent(QShowEvent* e) override;

private:
    enum TPage { kPageDB, kPageMB, kPageARM };
    struct TField {
        QLineEdit* edit;
        TPage page;
        QString section;
        QString key;
        bool password;
        bool changed;  // the changed mark
    };

    QWidget* addPage(TPage page, const QString& name, const QString& caption, const QString& saveName);
    QLineEdit* addField(TPage page, const QString& name, const QString& label, const QString& hint,
                        const QString& section, const QString& key, const QString& unit = QString(),
                        bool password = false);
    void FormActivate();
    void savePage(TPage page);

    QString path_;
    QTabWidget* PageControl_ = nullptr;
    std::vector<QWidget*> pages_;
    std::vector<TField> fields_;
};
