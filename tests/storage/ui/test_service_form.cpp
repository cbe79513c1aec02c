/*
 * Drives TConvServiceForm through its widgets against a cp1251, CRLF settings file that init()
 * rewrites from kIni before each test function. Each test builds the form on a path, shows it with
 * the Modbus page hidden, finds edits and buttons by object name, types or clicks, then checks the
 * file as raw bytes or through TSettingsFile. Together the tests fix what the form does: it shows
 * file values but an empty password, writes only fields changed since it was last shown and only
 * through their own page's button, stores passwords encoded, and reports a failed write while
 * keeping the change.
 */
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "config/paths.h"
#include "ui/ui_test_util.h"
#include "storage/crypto_pc1.h"
#include "storage/settings_file.h"
#include "storage/ui/formservice.h"

namespace {
// A file as a plant engineer leaves it: comments, odd case, CRLF, cp1251,
// a PASSWORD already set and no DATABASE key.
const QByteArray kIni = ToCp1251(QStringLiteral("; рабочая станция\r\n"
                                                "[FIREBIRD]\r\n"
                                                "username = sysdba\r\n"
                                                "PASSWORD=KAPAKHAB\r\n"
                                                "LIBRARY=fbclient.so\r\n"
                                                "\r\n"
                                                "[ARM]\r\n"
                                                "INTERVAL1=500\r\n"
                                                "Top=10\r\n"
                                                "[PGRAPH]\r\n"
                                                "Age=30\r\n"));

// Gives an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one.
QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate drops any longer earlier content; a failing QVERIFY here returns only from this helper,
// so init() goes on after the failure is recorded.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
}  // namespace

// dir_ lives as long as the test object, so all test functions share one temporary folder, and
// files other tests create there stay.
class TestServiceForm : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString path_;

    // qFatal ends the whole run rather than one test, so a renamed widget stops the suite at once
    // instead of leading to a null dereference.
    QLineEdit* edit(QWidget& form, const char* name)
    {
        auto* e = form.findChild<QLineEdit*>(QString::fromLatin1(name));
        if (!e)
            qFatal("no field %s", name);
        return e;
    }
    // The checks after a click read the file straight away, so they rely on click() running the
    // button's save before it returns.
    void click(QWidget& form, const char* name)
    {
        auto* b = form.findChild<QPushButton*>(QString::fromLatin1(name));
        if (!b)
            qFatal("no button %s", name);
        b->click();
    }
    // The Modbus page is hidden before showing, as the first test expects its tab to be invisible;
    // waiting for exposure lets keyClicks reach a mapped window.
    void showForm(TConvServiceForm& form)
    {
        form.HideModbusPage();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }

private slots:
    // Qt Test calls init() before each test function, so what one test writes never reaches the
    // next.
    void init()
    {
        path_ = dir_.filePath(QStringLiteral("conv_settings.ini"));
        WriteBytes(path_, kIni);
    }

    // The lowercase username key still fills edtUser, so the key is found despite its case; the
    // absent DATABASE, IP and INTERVAL2 keys leave their fields empty.
    void showsFileValuesMissingKeysEmptyNoPassword()
    {
        TConvServiceForm form(path_);
        showForm(form);
        QCOMPARE(form.windowTitle(), QStringLiteral("Настройки ПК \"Конвейерные весы\""));
        QCOMPARE(edit(form, "edtFilename")->text(), QString());  // not the connection's default
        QCOMPARE(edit(form, "edtUser")->text(), QStringLiteral("sysdba"));
        QCOMPARE(edit(form, "edtPwd")->text(), QString());  // the stored one is never shown
        QCOMPARE(edit(form, "edtPwd")->echoMode(), QLineEdit::Password);
        QCOMPARE(edit(form, "edtDLL")->text(), QStringLiteral("fbclient.so"));
        QCOMPARE(edit(form, "edtIP")->text(), QString());
        QCOMPARE(edit(form, "edtInterval1")->text(), QStringLiteral("500"));
        QCOMPARE(edit(form, "edtInterval2")->text(), QString());
        QCOMPARE(edit(form, "EditPgraphAge")->text(), QStringLiteral("30"));
        QCOMPARE(edit(form, "edtUser")->toolTip(), QStringLiteral("Имя пользователя сервера БД"));
        QCOMPARE(edit(form, "edtUser")->accessibleName(), QStringLiteral("Пользователь"));

        auto* pages = form.findChild<QTabWidget*>();
        QVERIFY(pages);
        const int mb = pages->indexOf(form.findChild<QWidget*>(QStringLiteral("tsMB")));
        QVERIFY(mb >= 0);
        QVERIFY(!pages->isTabVisible(mb));
        QVERIFY(pages->isTabVisible(pages->indexOf(form.findChild<QWidget*>(QStringLiteral("tsDB")))));
        QVERIFY(form.width() >= 392 && form.height() >= 276);
    }

    // With nothing edited the three saves leave the file identical to kIni byte for byte, comment
    // line, CRLF and cp1251 included, and create no other file.
    void saveWithoutEditingLeavesFileUnchanged()
    {
        TConvServiceForm form(path_);
        showForm(form);
        click(form, "btnSaveDB");
        click(form, "Button1");
        click(form, "btnSaveARM");
        QCOMPARE(ReadBytes(path_), kIni);
        QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("other.ini"))));
    }

    // Only the user name is edited on the database page, so its save writes USERNAME alone:
    // DATABASE stays absent and the stored PASSWORD keeps its text.
    void onlyTheChangedFieldIsWritten()
    {
        TConvServiceForm form(path_);
        showForm(form);
        edit(form, "edtUser")->selectAll();
        edit(form, "edtUser")->insert(QStringLiteral("оператор"));  // typed over the old name
        edit(form, "edtInterval1")->setText(QStringLiteral("не число"));  // on another page
        click(form, "btnSaveDB");
        const TSettingsFile file(path_);
        QCOMPARE(file.ReadString("FIREBIRD", "USERNAME", "?"), QStringLiteral("оператор"));
        QVERIFY(!file.ValueExists("FIREBIRD", "DATABASE"));
        QCOMPARE(file.ReadString("FIREBIRD", "PASSWORD", "?"), QStringLiteral("KAPAKHAB"));
        QCOMPARE(file.ReadString("ARM", "INTERVAL1", "?"), QStringLiteral("500"));
        // The other page's change is written, unchecked, by its own button.
        click(form, "btnSaveARM");
        // The non-numeric text is stored as typed, and Top keeps its value.
        QCOMPARE(TSettingsFile(path_).ReadString("ARM", "INTERVAL1", "?"), QStringLiteral("не число"));
        QCOMPARE(TSettingsFile(path_).ReadString("ARM", "Top", "?"), QStringLiteral("10"));
        // Saved marks are cleared: a second save writes nothing new.
        const QByteArray after = ReadBytes(path_);
        click(form, "btnSaveDB");
        click(form, "btnSaveARM");
        QCOMPARE(ReadBytes(path_), after);
    }

    // One row leaves the file without a CIPHERKEY key; the other writes one before the form is
    // built, so the form reads it.
    void passwordIsWrittenEncoded_data()
    {
        QTest::addColumn<QString>("cipherKey");
        QTest::newRow("default key") << QString();
        QTest::newRow("key of the file") << QStringLiteral("0123456789abcdef");
    }
    void passwordIsWrittenEncoded()
    {
        QFETCH(QString, cipherKey);
        if (!cipherKey.isEmpty())
            QVERIFY(TSettingsFile(path_).WriteString("FIREBIRD", "CIPHERKEY", cipherKey));
        // The expected key follows the same choice: DefaultCipherKey() for the row without a key,
        // otherwise the cp1251 bytes of the file's key.
        const QByteArray key = cipherKey.isEmpty() ? DefaultCipherKey() : ToCp1251(cipherKey);
        TConvServiceForm form(path_);
        showForm(form);
        edit(form, "edtPwd")->insert(QStringLiteral("секрет1"));
        click(form, "btnSaveDB");
        const QString stored = TSettingsFile(path_).ReadString("FIREBIRD", "PASSWORD", "?");
        // The stored text must not hold the plain password, neither as read nor in the raw bytes,
        // yet decodes back to it with the chosen key.
        QVERIFY(!stored.contains(QStringLiteral("секрет")));
        QCOMPARE(DecodePassword(stored, key), QStringLiteral("секрет1"));
        QVERIFY(!ReadBytes(path_).contains(ToCp1251(QStringLiteral("секрет"))));
        // Shown again: the field is empty, not the stored password.
        form.hide();
        form.show();
        QCOMPARE(edit(form, "edtPwd")->text(), QString());
    }

    // The field starts and ends empty, yet typing and deleting marks it, so the save writes
    // PASSWORD with an empty value over the stored one while USERNAME stays.
    void typedThenDeletedPasswordWritesEmptyValue()
    {
        TConvServiceForm form(path_);
        showForm(form);
        QLineEdit* pwd = edit(form, "edtPwd");
        QTest::keyClicks(pwd, QStringLiteral("abc"));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(pwd, Qt::Key_Backspace);
        click(form, "btnSaveDB");
        const TSettingsFile file(path_);
        QVERIFY(file.ValueExists("FIREBIRD", "PASSWORD"));
        QCOMPARE(file.ReadString("FIREBIRD", "PASSWORD", "?"), QString());
        QCOMPARE(file.ReadString("FIREBIRD", "USERNAME", "?"), QStringLiteral("sysdba"));
    }

    // Closing and showing again rereads the file: the unsaved LIBRARY edit is lost, a value
    // written while hidden shows up, and later saves change nothing because the new showing also
    // cleared the marks.
    void showingAgainDropsUnsavedChanges()
    {
        TConvServiceForm form(path_);
        showForm(form);
        edit(form, "edtDLL")->setText(QStringLiteral("other.so"));
        click(form, "btnClose");
        QVERIFY(!form.isVisible());
        // Someone else changed the file meanwhile: the new showing reads it.
        QVERIFY(TSettingsFile(path_).WriteString("ARM", "INTERVAL2", "250"));
        const QByteArray before = ReadBytes(path_);
        showForm(form);
        QCOMPARE(edit(form, "edtDLL")->text(), QStringLiteral("fbclient.so"));
        QCOMPARE(edit(form, "edtInterval2")->text(), QStringLiteral("250"));
        click(form, "btnSaveDB");
        click(form, "btnSaveARM");
        QCOMPARE(ReadBytes(path_), before);
    }

    // Without a file the fields start empty and an unmarked database save creates nothing; the
    // first save with a marked field creates the file holding just that key.
    void missingFileIsCreatedOnlyBySaving()
    {
        const QString path = dir_.filePath(QStringLiteral("absent.ini"));
        TConvServiceForm form(path);
        showForm(form);
        QCOMPARE(edit(form, "edtUser")->text(), QString());
        click(form, "btnSaveDB");
        QVERIFY(!QFile::exists(path));
        edit(form, "EditPgraphAge")->setText(QStringLiteral("14"));
        click(form, "btnSaveARM");
        QCOMPARE(TSettingsFile(path).ReadString("PGRAPH", "Age", "?"), QStringLiteral("14"));
        QVERIFY(!TSettingsFile(path).ValueExists("ARM", "INTERVAL1"));
    }

    // Line breaks in a field must not reach the file as new lines, so the embedded [ARM] section
    // cannot override the real INTERVAL1 and the line count stays that of kIni.
    void pastedLineBreaksAddNoKeys()
    {
        TConvServiceForm form(path_);
        showForm(form);
        edit(form, "edtDLL")->setText(QStringLiteral("a.so\r\n[ARM]\nINTERVAL1=1"));
        click(form, "btnSaveDB");
        const TSettingsFile file(path_);
        QCOMPARE(file.ReadString("ARM", "INTERVAL1", "?"), QStringLiteral("500"));
        QVERIFY(file.ReadString("FIREBIRD", "LIBRARY", "?").startsWith(QStringLiteral("a.so")));
        QCOMPARE(ReadBytes(path_).count('\n'), kIni.count('\n'));
    }

    // The settings folder does not exist, so the first write fails and a message box names the
    // path.
    void failedWriteIsReportedAndKeptForAnotherTry()
    {
        const QString folder = dir_.filePath(QStringLiteral("missing"));
        const QString path = folder + QStringLiteral("/conv_settings.ini");
        TConvServiceForm form(path);
        showForm(form);
        edit(form, "edtFilename")->setText(QStringLiteral("D:\\db\\conv.fdb"));
        QString text;
        // The answer is armed before the click because the modal box blocks click() until a timer
        // inside its loop copies the text and presses Ok.
        ui_test::AnswerNextMessageBox(QMessageBox::Ok, &text);
        click(form, "btnSaveDB");
        QVERIFY(text.contains(path));
        QVERIFY(!QFile::exists(path));
        // The folder is back: the same button writes the field still marked.
        QVERIFY(QDir().mkpath(folder));
        click(form, "btnSaveDB");
        // The retry writes the still marked DATABASE into a new file, while USERNAME, never
        // edited, is not written.
        QCOMPARE(TSettingsFile(path).ReadString("FIREBIRD", "DATABASE", "?"), QStringLiteral("D:\\db\\conv.fdb"));
        QVERIFY(!TSettingsFile(path).ValueExists("FIREBIRD", "USERNAME"));
    }
};

QTEST_MAIN(TestServiceForm)
#include "test_service_form.moc"
