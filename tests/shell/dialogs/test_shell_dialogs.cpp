/*
 * Qt Test cases for the log viewer TShowLogForm, which is fed by a TConvLogSystem, for the about
 * dialog TFormAbout, and for LinkTarget. In initTestCase a TVirtualClock at a fixed instant is
 * installed through TScopedClock, and cleanupTestCase removes it, so every case runs on that
 * clock. Each case works in its own QTemporaryDir. The about cases make that directory current,
 * and cleanup restores the start directory after every case, because the temporary directory is
 * deleted when the case returns. Widgets are found by object name, so the checks depend on the
 * names set in the forms.
 */
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "config/clock.h"
#include "config/paths.h"
#include "shell/dialogs/about.h"
#include "shell/dialogs/formshowlog.h"
#include "shell/eventlog.h"
#include "shell/version_info.h"

namespace {
// Returns the text of the named QPlainTextEdit. If it is missing, the result is "<no name>", so a
// QCOMPARE fails with a readable value instead of dereferencing null.
QString MemoText(QWidget& w, const char* name)
{
    auto* m = w.findChild<QPlainTextEdit*>(QString::fromLatin1(name));
    return m ? m->toPlainText() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

// An absent label gives an empty string.
QString LabelText(QWidget& w, const char* name)
{
    auto* l = w.findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QString();
}

// Truncates any earlier content. A failed QVERIFY here only returns from this helper; the calling
// test goes on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Both bounds are inclusive: Numbers(1, 3) gives "строка 1", "строка 2" and "строка 3".
QStringList Numbers(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QStringLiteral("строка %1").arg(i);
    return out;
}
}  // namespace

class TestShellDialogs : public QObject {
    Q_OBJECT
    TVirtualClock clock_{EncodeDateTime(2026, 12, 13, 6, 30)};
    // Holds the installed clock for the whole case; the reset in cleanupTestCase uninstalls it.
    std::unique_ptr<TScopedClock> scope_;
    QString startDir_;

private slots:
    void initTestCase()
    {
        scope_ = std::make_unique<TScopedClock>(&clock_);
        startDir_ = QDir::currentPath();
    }
    void cleanupTestCase() { scope_.reset(); }
    // Runs after every test, because the about tests switch into a temporary directory that
    // disappears when they return.
    void cleanup() { QDir::setCurrent(startDir_); }

    // The first displayed line creates the viewer (hidden); it loads the
    // file, which already holds that line, so the line shows once. Later
    // lines are appended.
    void firstLineCreatesViewerWithFileLines()
    {
        QTemporaryDir dir;
        TConvLogSystem log(dir.path());
        log.Add(QStringLiteral("ZOVU: Старт приложения"));
        log.Add(QStringLiteral("dmDB"), QStringLiteral("нет связи"));
        std::unique_ptr<TShowLogForm> viewer;
        log.SetDisplay([&](const QString& t) {
            if (!viewer)
                viewer = std::make_unique<TShowLogForm>(log);
            else
                viewer->AddLine(t);
        });
        log.Add(QStringLiteral("REQ0: опрос"));
        QVERIFY(viewer);
        QVERIFY(!viewer->isVisible());
        QCOMPARE(viewer->Text(), QStringLiteral("ZOVU: Старт приложения\ndmDB: нет связи\nREQ0: опрос"));
        QCOMPARE(viewer->LineCount(), 3);
        log.Add(QStringLiteral("REQ1: опрос"));
        QCOMPARE(viewer->Text(),
                 QStringLiteral("ZOVU: Старт приложения\ndmDB: нет связи\nREQ0: опрос\nREQ1: опрос"));
        // The display is cleared before viewer, which is declared after log, is destroyed first.
        // Otherwise the lambda stored in log would still refer to it.
        log.SetDisplay({});
    }

    void keepsLast301Lines()
    {
        QTemporaryDir dir;
        TConvLogSystem log(dir.path() + QStringLiteral("/absent"));  // no file: starts empty
        TShowLogForm viewer(log);
        QCOMPARE(viewer.LineCount(), 0);
        QCOMPARE(MemoText(viewer, "Memo"), QString());
        for (const QString& line : Numbers(1, 400))
            viewer.AddLine(line);
        QCOMPARE(viewer.LineCount(), 301);
        QCOMPARE(MemoText(viewer, "Memo"), Numbers(100, 400).join(QLatin1Char('\n')));
        viewer.AddLine(QString());  // an absent text changes nothing
        QCOMPARE(viewer.LineCount(), 301);
    }

    void longFileIsCutAtTheFirstLiveLine()
    {
        QTemporaryDir dir;
        TConvLogSystem log(dir.path());
        for (const QString& line : Numbers(1, 500))
            log.Add(line);
        TShowLogForm viewer(log);
        QCOMPARE(viewer.LineCount(), 500);
        viewer.AddLine(QStringLiteral("новая"));
        QCOMPARE(viewer.LineCount(), 301);
        QVERIFY(MemoText(viewer, "Memo").startsWith(QStringLiteral("строка 201\n")));
        QVERIFY(MemoText(viewer, "Memo").endsWith(QStringLiteral("строка 500\nновая")));
    }

    void escapeAndCloseHideAndLinesKeepComing()
    {
        QTemporaryDir dir;
        TConvLogSystem log(dir.path());
        TShowLogForm viewer(log);
        QCOMPARE(viewer.windowTitle(), QStringLiteral("Протокол работы программы"));
        // The viewer stays above other windows.
        QVERIFY(viewer.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        auto* ok = viewer.findChild<QPushButton*>(QStringLiteral("btnOk"));
        QCOMPARE(ok->text(), QStringLiteral("Закрыть"));
        QVERIFY(viewer.findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->isReadOnly());

        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        // Escape is sent to the memo, the focus widget, and it hides the form instead of being
        // consumed by the read-only editor.
        QTest::keyClick(viewer.findChild<QPlainTextEdit*>(QStringLiteral("Memo")), Qt::Key_Escape);
        QVERIFY(!viewer.isVisible());
        viewer.AddLine(QStringLiteral("пока скрыто"));
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        // Only the line added while hidden shows, because this log had no lines of its own.
        QCOMPARE(MemoText(viewer, "Memo"), QStringLiteral("пока скрыто"));
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(!viewer.isVisible());
    }

    void aboutShowsVersionAndConfiguration()
    {
        QTemporaryDir dir;
        QDir::setCurrent(dir.path());  // no license.txt here
        TFormAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.windowTitle(), QStringLiteral("Иформация о программе"));
        const TVersionInfo& v = VersionInfo();
        QCOMPARE(LabelText(about, "LabelPN"), v.ProductName + QStringLiteral(" вер.") + v.ProductVersion);
        QCOMPARE(LabelText(about, "LabelFD"), QStringLiteral("АРМ оператора"));
        // The version label is compared with a fixed string, not with v.ProductVersion.
        QCOMPARE(LabelText(about, "LabelVer"), QStringLiteral("Версия 1.4.2.0"));
        QCOMPARE(LabelText(about, "LabelCR"), v.LegalCopyright);
        // The configuration memo lists the enabled features, then the port count and the terminal
        // count of each port.
        QCOMPARE(MemoText(about, "memoConf"),
                 QStringLiteral("Эмулятор\nЭкспорт в Microsoft Office Excel\nВедение поминутной статистики\n"
                                "Количество портов в системе : 4\nКоличество терминалов на порте : 4"));
        QCOMPARE(MemoText(about, "Memo3"), QString());  // no licence, and no message box
        // A missing licence file must not open a modal message box.
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(about.width() >= 441 && about.height() >= 561);
        // Each of the three link labels must be underlined, show a pointing-hand cursor and carry
        // link text.
        for (const char* name : {"Label1", "Label2", "Label3"}) {
            auto* link = about.findChild<QLabel*>(QString::fromLatin1(name));
            QVERIFY(link && link->font().underline());
            QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY(link->text().contains(QStringLiteral("example.org")));
        }
        // A link is hot while the mouse is over it.
        auto* web = about.findChild<QLabel*>(QStringLiteral("Label1"));
        const QColor normal = web->palette().color(QPalette::WindowText);
        // QEnterEvent takes the local, scene and global positions; only the label's reaction to
        // entering matters here.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), web->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(web, &enter);
        QCOMPARE(web->palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::Link));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(web, &leave);
        QCOMPARE(web->palette().color(QPalette::WindowText), normal);

        // At least a twentieth of the logo's pixels must be non-transparent, so a blank pixmap
        // fails. For example, a 100×100 logo needs more than 500 painted pixels.
        const QImage logo = about.findChild<QLabel*>(QStringLiteral("ImageLogotype"))->pixmap().toImage();
        QVERIFY(!logo.isNull());
        int painted = 0;
        for (int y = 0; y < logo.height(); ++y)
            for (int x = 0; x < logo.width(); ++x)
                painted += qAlpha(logo.pixel(x, y)) > 0;
        QVERIFY(painted > logo.width() * logo.height() / 20);

        // Escape closes the dialog by hiding it.
        QTest::keyClick(&about, Qt::Key_Escape);
        QVERIFY(!about.isVisible());
    }

    void licenceIsReadAtEveryShowing()
    {
        QTemporaryDir dir;
        QDir::setCurrent(dir.path());
        TFormAbout about;
        // The file is written after the dialog is built and before it is shown, so the text can
        // only come from a read at show time. The UTF-8 byte-order mark marks this file as UTF-8.
        WriteFile(QStringLiteral("license.txt"), QByteArray("\xEF\xBB\xBF") + QStringLiteral("Лицензия\nпервая").toUtf8());
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(MemoText(about, "Memo3"), QStringLiteral("Лицензия\nпервая"));
        about.findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
        QVERIFY(!about.isVisible());

        // Bytes without a byte-order mark are decoded as Windows-1251.
        WriteFile(QStringLiteral("license.txt"), ToCp1251(QStringLiteral("Лицензия в кодировке Windows")));
        about.show();
        QCOMPARE(MemoText(about, "Memo3"), QStringLiteral("Лицензия в кодировке Windows"));
        about.hide();

        QVERIFY(QFile::remove(QStringLiteral("license.txt")));
        about.show();  // a file gone keeps the text shown before
        QCOMPARE(MemoText(about, "Memo3"), QStringLiteral("Лицензия в кодировке Windows"));
    }

    // A bare host gets https, a bare address gets mailto, and a caption that already has a scheme
    // is used unchanged.
    void linkTargets_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("url");
        QTest::newRow("host") << "www.example.org" << "https://www.example.org";
        QTest::newRow("mail") << "support@example.org" << "mailto:support@example.org";
        QTest::newRow("mailto") << "mailto:sales@example.org" << "mailto:sales@example.org";
        QTest::newRow("web") << "https://example.org/help" << "https://example.org/help";
    }
    void linkTargets()
    {
        QFETCH(QString, caption);
        QFETCH(QString, url);
        QCOMPARE(LinkTarget(caption).toString(), url);
    }
};

// QTEST_MAIN builds the application object and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestShellDialogs)
#include "test_shell_dialogs.moc"
