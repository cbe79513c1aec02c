/*
 * Builds a three-page settings dialog whose line edits are each bound to one section and key of
 * the settings file at path_. The constructor creates the pages with addPage and then the fields
 * with addField, which records each edit in fields_ together with its page, section, key and a
 * changed mark. Each showing goes through showEvent to FormActivate, which refills every edit from
 * the file and clears the marks. Typing sets a field's mark, and a page's save button calls
 * savePage, which writes only the marked fields of that page. Pages must be added in TPage order,
 * because pages_ is indexed by the enum value.
 */
#include "storage/ui/formservice.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "config/paths.h"
#include "config/ui/ui_common.h"
#include "storage/crypto_pc1.h"

using namespace settings;

// path_ is kept as given, and every reload and save opens the file anew through TSettingsFile.
TConvServiceForm::TConvServiceForm(const QString& settingsPath, QWidget* parent)
    : QDialog(parent), path_(settingsPath)
{
    setObjectName(QStringLiteral("ConvServiceForm"));
    setWindowTitle(QStringLiteral("Настройки ПК \"Конвейерные весы\""));
    // CustomizeWindowHint limits the frame to the listed hints: a title, a system menu and a close
    // button, with no minimize or maximize.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    PageControl_ = new QTabWidget(this);
    PageControl_->setObjectName(QStringLiteral("PageControl1"));
    PageControl_->setAccessibleName(QStringLiteral("Разделы настроек"));
    PageControl_->tabBar()->setAccessibleName(QStringLiteral("Разделы настроек"));
    // The push order makes pages_[kPageDB], pages_[kPageMB] and pages_[kPageARM] hold the right
    // widgets; addField and HideModbusPage index by these values.
    addPage(kPageDB, QStringLiteral("tsDB"), QStringLiteral("База данных"), QStringLiteral("btnSaveDB"));
    addPage(kPageMB, QStringLiteral("tsMB"), QStringLiteral("MODBUS-TCP"), QStringLiteral("Button1"));
    addPage(kPageARM, QStringLiteral("tsARM"), QStringLiteral("АРМ оператора"), QStringLiteral("btnSaveARM"));

    // Fields appear in the order they are added, because addField places each one in the row after
    // the fields already on its page.
    addField(kPageDB, QStringLiteral("edtFilename"), QStringLiteral("Размещение :"),
             QStringLiteral("Размещение файла базы данных"), kFirebird, kDatabase);
    addField(kPageDB, QStringLiteral("edtUser"), QStringLiteral("Пользователь :"),
             QStringLiteral("Имя пользователя сервера БД"), kFirebird, kUserName);
    // The password field is never filled from the file; it is written only after the user types
    // into it.
    addField(kPageDB, QStringLiteral("edtPwd"), QStringLiteral("Новый пароль :"),
             QStringLiteral("Установка нового пароля пользователя сервера БД (если требуется)"), kFirebird,
             kPassword, QString(), true);
    addField(kPageDB, QStringLiteral("edtDLL"), QStringLiteral("Библиотека :"),
             QStringLiteral("Клиентская библиотека Firebird"), kFirebird, kLibrary);
    addField(kPageMB, QStringLiteral("edtIP"), QStringLiteral("IP-адрес :"),
             QStringLiteral("Сетевой адрес сервера службы данных"), kModbusTcp, kIpAddress);
    addField(kPageMB, QStringLiteral("edtPort"), QStringLiteral("IP-порт :"),
             QStringLiteral("Порт сервера службы данных"), kModbusTcp, kIpPort);
    addField(kPageMB, QStringLiteral("edtTimeout"), QStringLiteral("Таймаут, мСек :"),
             QStringLiteral("Время ожидания ответа сервера"), kModbusTcp, kTimeout);
    addField(kPageARM, QStringLiteral("edtInterval1"), QStringLiteral("Интервал опроса :"),
             QStringLiteral("Интервал опроса клиентом АРМ службы данных"), kArm, kInterval1,
             QStringLiteral("мСек"));
    addField(kPageARM, QStringLiteral("edtInterval2"), QStringLiteral("Интервал анимации :"),
             QStringLiteral("Интервал анимации мнемосхемы"), kArm, kInterval2, QStringLiteral("мСек"));
    // A field's section need not match its page: this one sits on the operator page but uses the
    // kPGraph section.
    addField(kPageARM, QStringLiteral("EditPgraphAge"), QStringLiteral("Удалять поминутные данные старше"),
             QStringLiteral("Возраст поминутных данных"), kPGraph, kAge, QStringLiteral("суток"));

    auto* btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setMinimumWidth(100);
    // Closing only rejects the dialog, so unsaved edits are dropped and nothing is written.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl_);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnClose);
    layout->addLayout(bottom);

    // The layout is complete here, so the size hint covers all pages; the dialog is fixed at no
    // less than 392 by 276.
    const QSize hint = sizeHint();
    setFixedSize(std::max(392, hint.width()), std::max(276, hint.height()));
    NameControlsForAccessibility(this);
}

QWidget* TConvServiceForm::addPage(TPage page, const QString& name, const QString& caption,
                                   const QString& saveName)
{
    auto* w = new QWidget(PageControl_);
    w->setObjectName(name);
    auto* grid = new QGridLayout(w);
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(8);
    auto* save = new QPushButton(QStringLiteral("Сохранить"), w);
    save->setObjectName(saveName);
    save->setToolTip(QStringLiteral("Сохранить изменения"));
    save->setMinimumWidth(100);
    // page is captured by value, so each save button writes only the fields of its own page.
    connect(save, &QPushButton::clicked, this, [this, page] { savePage(page); });
    // The button goes below the fields when the page is complete; parked here
    // and moved by addField.
    grid->addWidget(save, 0, 0, 1, 3, Qt::AlignRight | Qt::AlignBottom);
    PageControl_->addTab(w, caption);
    pages_.push_back(w);
    return w;
}

QLineEdit* TConvServiceForm::addField(TPage page, const QString& name, const QString& label, const QString& hint,
                                      const QString& section, const QString& key, const QString& unit,
                                      bool password)
{
    // Precondition: addPage has already run for this page.
    QWidget* w = pages_[page];
    auto* grid = static_cast<QGridLayout*>(w->layout());
    // The save button is the only QPushButton that this code creates on a page; it is taken out
    // and put back below the new field.
    auto* save = w->findChild<QPushButton*>();
    grid->removeWidget(save);
    // row counts the fields already on this page, before the new one is pushed. For example,
    // edtPwd is the third DB field, so it gets row 2, the stretch goes on row 3 and the button on
    // row 4.
    int row = 0;
    for (const TField& f : fields_)
        row += f.page == page;

    auto* lbl = new QLabel(label, w);
    lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* edit = new QLineEdit(w);
    edit->setObjectName(name);
    edit->setToolTip(hint);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    // With a unit, the edit is narrowed and the unit text takes column 2; without one, the edit
    // spans columns 1 and 2.
    if (!unit.isEmpty()) {
        edit->setMaximumWidth(90);
        grid->addWidget(new QLabel(unit, w), row, 2);
    }
    lbl->setBuddy(edit);
    // A trailing colon is dropped, so "Пользователь :" becomes "Пользователь"; a label without a
    // colon is used as it is.
    edit->setAccessibleName(label.endsWith(QLatin1Char(':')) ? label.chopped(1).trimmed() : label);
    grid->addWidget(lbl, row, 0);
    grid->addWidget(edit, row, 1, 1, unit.isEmpty() ? 2 : 1);
    // The stretch row between the last field and the button pushes the button to the bottom of the
    // page.
    grid->setRowStretch(row + 1, 1);
    grid->addWidget(save, row + 2, 0, 1, 3, Qt::AlignRight | Qt::AlignBottom);

    // The lambda captures an index rather than a pointer, because push_back may reallocate
    // fields_. Fields are never removed, so the index stays valid.
    const size_t index = fields_.size();
    fields_.push_back({edit, page, section, key, password, false});
    // edtTitleChange: any change of the text marks the field.
    connect(edit, &QLineEdit::textChanged, this, [this, index] { fields_[index].changed = true; });
    return edit;
}

// The tab is found by its widget, so the call works whatever tabs come before it.
void TConvServiceForm::HideModbusPage() { PageControl_->setTabVisible(PageControl_->indexOf(pages_[kPageMB]), false); }

void TConvServiceForm::showEvent(QShowEvent* e)
{
    // The fields are reloaded before the base class shows the dialog, so any unsaved edits from an
    // earlier showing are discarded.
    FormActivate();
    QDialog::showEvent(e);
    // With no primary screen, the dialog keeps the position the window system gives it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TConvServiceForm::FormActivate()
{
    const TSettingsFile file(path_);
    // setText emits textChanged, and the lambda from addField then marks the field; this is why a
    // separate pass clears the marks after filling.
    for (TField& f : fields_)
        f.edit->setText(f.password ? QString() : file.ReadString(f.section, f.key, QString()));
    // Filling is no change of the user's.
    for (TField& f : fields_)
        f.changed = false;
}

// Opens the file once and writes each marked field of the page on its own. For example, if the IP
// write succeeds and the port write fails, only the port stays marked and a single error message
// is shown.
void TConvServiceForm::savePage(TPage page)
{
    TSettingsFile file(path_);
    bool failed = false;
    for (TField& f : fields_) {
        if (f.page != page || !f.changed)
            continue;
        // The text as typed, except that a pasted line break would end the
        // value's line and let the rest write further keys or sections.
        QString value = f.edit->text();
        // Each CR or LF becomes one space, so "a\r\nb" is stored as "a  b".
        value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        // The key is read from the Firebird section of the same file; when it is absent, the value
        // from DefaultCipherKey is used. Both are converted through code page 1251 to bytes.
        if (f.password) {
            // Encoded with the key the database module decodes with.
            const QByteArray key = ToCp1251(file.ReadString(kFirebird, kCipherKey, FromCp1251(DefaultCipherKey())));
            value = EncodePassword(value, key);
        }
        // A field that could not be written keeps its mark for another try.
        if (file.WriteString(f.section, f.key, value))
            f.changed = false;
        else
            failed = true;
    }
    // A single message follows all the writes and names the file's path.
    if (failed)
        ConvMessageBox(this, QStringLiteral("Не удалось записать файл настроек %1").arg(path_),
                       QStringLiteral("Ошибка"), QMessageBox::Critical);
}
