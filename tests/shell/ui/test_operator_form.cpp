// The main window on a copy of the demo installation with its own embedded
// database: start-up, the registration at start, the menu, the event lines,
// the close query and the settings written at the end.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <memory>

#include "acquisition/data_client.h"
#include "config/clock.h"
#include "displays/smen_shedule.h"
#include "reports/datamodule_arm.h"
#include "shell/dialogs/formshowlog.h"
#include "shell/eventlog.h"
#include "shell/ui/formconvoperator.h"
#include "storage/store_worker.h"
#include "storage/settings_file.h"
#include "storage/spool_journal.h"
#include "storage_test_util.h"
#include "ui/ui_test_util.h"

namespace {
// The modules the application creates before the main window.
struct TApp {
    // Builds the modules in the order the form expects. The log becomes the global sink, and the
    // database module takes the shared parameters and becomes the global one. The store worker is
    // created last, with a databaseDown hook that reads the static flag so a test can cut the
    // database and bring it back.
    explicit TApp(const QString& logDir) : log(logDir)
    {
        SetLogSink(&log);
        db.SetParams(params);
        SetDmDB(&db);
        TStoreWorker::TOptions o;
        o.params = params;
        o.store.databaseDown = [] { return down.load(); };
        store = std::make_unique<TStoreWorker>(std::move(o));
    }
    // Tears down in reverse: the store worker stops before the database disconnects and before the
    // global database and log pointers are cleared, so the next test starts without them.
    ~TApp()
    {
        store.reset();
        db.Disconnect();
        SetDmDB(nullptr);
        SetLogSink(nullptr);
    }
    // Filled once from the embedded database in initTestCase and shared by every TApp.
    static inline TDbConnectionParams params;
    // Atomic because the store worker calls the hook from its own threads while the test thread
    // changes the flag.
    static inline std::atomic<bool> down{false};  // the store cannot reach the database
    TConvLogSystem log;
    TdmDB db;
    std::unique_ptr<TStoreWorker> store;
    Tdm tdm;
    // Members are constructed in declaration order, so db already exists when arm is given its
    // address.
    TdmArm arm{&db};
    // The modules hold references into this TApp, so it must outlive the form built from them.
    TAppModules modules() { return TAppModules{db, store.get(), tdm, arm, log}; }
};

// Answers the registration dialog when it comes up: accept registers the
// first operator and duty, otherwise the dialog is cancelled.
void answerRegistration(bool accept)
{
    // At start-up only the registration dialog is expected. A message box is logged and rejected
    // instead, so that it cannot block the test.
    ui_test::WhenModalAppears([accept](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            qWarning() << "unexpected message box:" << box->text();
            box->reject();
            return;
        }
        QVERIFY(dialog);
        if (accept)
            QTest::keyClick(dialog, Qt::Key_Return);  // the registration button has the focus
        else
            dialog->reject();
    });
}
}  // namespace

// Runs the real main window in a temporary copy of the demo installation. That copy becomes the
// current folder, so the relative paths in the settings file resolve inside it.
class TestOperatorForm : public QObject {
    Q_OBJECT
    QTemporaryDir root_;
    QString work_;

    QString ini() const { return work_ + QStringLiteral("/conv_settings.ini"); }

    // The settings file is CP1251 with CRLF line ends. Its [FIREBIRD] section points at the
    // embedded database relative to the work folder, and the given text becomes the [ARM] section.
    void writeIni(const QString& arm)
    {
        WriteCp1251(ini(), QStringLiteral("[FIREBIRD]\r\nDATABASE=db\\conv.fdb\r\n[ARM]\r\n") + arm);
    }

private slots:
    void initTestCase()
    {
        work_ = root_.path() + QStringLiteral("/work");
        // If the demo project cannot be copied, every test case is pointless, so the whole run
        // fails here.
        QVERIFY(CopyTree(QStringLiteral(CONV_DEMO_DIR "/project"), work_ + QStringLiteral("/project")));
        QDir().mkpath(work_ + QStringLiteral("/db"));
        QDir().mkpath(work_ + QStringLiteral("/log"));
        QVERIFY(QDir::setCurrent(work_));
        // The demo's workspace without the statistics windows' tabs.
        WriteCp1251(QStringLiteral("project/operator.xml"),
                    QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                                   "<w><title>Участок</title><tabs><sheet><title>Смена</title></sheet></tabs></w>"));
        // The database is made once, and later cases use only its connection parameters through
        // TApp::params.
        TdmDB db;
        QString error;
        QVERIFY2(MakeEmbeddedDb(work_ + QStringLiteral("/db/conv.fdb"), db, &error), qPrintable(error));
        TApp::params = db.Params();
    }

    void startsRegistersAndClosesInOrder()
    {
        // INTERVAL1 is left out so that the update timer falls back to 1000 ms; MAXIMIZED=1 asks
        // for a maximized window.
        writeIni(QStringLiteral("MAXIMIZED=1\r\nTop=5\r\n"));
        TApp app(work_ + QStringLiteral("/log"));
        // SmenShedule is global, so clearing it lets a nonzero hourCount prove that this start-up
        // loaded the schedule.
        SmenShedule.Clear();
        {
            // The form lives in an inner block, so it is destroyed before the settings file and
            // the log are read and whatever it writes on closing is on disk.
            TConvOperatorForm w(app.modules());
            w.CreateWindows();
            auto* timer = w.findChild<QTimer*>(QStringLiteral("UpdateTimer"));
            QCOMPARE(timer->interval(), 1000);  // INTERVAL1 missing
            QVERIFY(w.Client());
            QVERIFY(w.windowTitle().contains(QStringLiteral("АРМ оператора вер.1.4.2.0")));

            // The handler must be armed before ShowAsSaved, because the registration dialog opens
            // modally during it.
            answerRegistration(true);
            w.ShowAsSaved();
            QVERIFY(w.isMaximized());
            QTRY_VERIFY(timer->isActive());
            QTRY_VERIFY(SmenShedule.hourCount > 0);
            QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblOpInfo"))->text(), QStringLiteral("Иванов И.И."));
            const QString smen = w.findChild<QLabel*>(QStringLiteral("lblSmenInfo"))->text();
            QVERIFY2(smen.startsWith(QStringLiteral("Дневная смена (08:00–20:00) ")), qPrintable(smen));
            QVERIFY(w.windowTitle().endsWith(QStringLiteral(" - Обогатительная фабрика №2 — конвейерные весы")));
            QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblTopInfo"))->text(), QStringLiteral("Участок"));
            QTRY_VERIFY(!w.findChild<QLabel*>(QStringLiteral("lblClock"))->text().isEmpty());

            // Ctrl+L: the status line says that the table was read again, and when.
            auto* said = w.findChild<QLabel*>(QStringLiteral("sbPanel1"));
            // The panel is cleared first, so a match proves that the menu action wrote a new
            // message.
            said->clear();
            w.findChild<QAction*>(QStringLiteral("mnFileSync"))->trigger();
            const QRegularExpression reloaded(QStringLiteral("^Таблица смены перечитана из базы в \\d\\d:\\d\\d:\\d\\d$"));
            QTRY_VERIFY2(reloaded.match(said->text()).hasMatch(), qPrintable(said->text()));

            // No to the close query: everything runs on.
            QString question;
            ui_test::AnswerNextMessageBox(QMessageBox::No, &question);
            // close returns false when the query is answered No; the client and both timers must
            // keep running.
            QVERIFY(!w.close());
            QCOMPARE(question, QStringLiteral("Закрыть АРМ оператора ?"));
            QVERIFY(w.Client());
            QVERIFY(timer->isActive());
            QVERIFY(w.findChild<QTimer*>(QStringLiteral("AniTimer"))->isActive());

            // Yes ends the work: the client is released, the update timer stops and the title
            // switches to the closing text.
            ui_test::AnswerNextMessageBox(QMessageBox::Yes);
            QVERIFY(w.close());
            QVERIFY(!w.Client());
            QVERIFY(!timer->isActive());
            QCOMPARE(w.windowTitle(), QStringLiteral("Завершение программы..."));
        }
        // Only Top was given in the file, yet all four geometry keys must exist after closing, so
        // the form writes its full geometry.
        const TSettingsFile settings(ini());
        QCOMPARE(settings.ReadInteger("ARM", "MAXIMIZED", -1), 1);
        for (const char* key : {"Top", "Left", "Height", "Width"})
            QVERIFY2(settings.ValueExists("ARM", key), key);
        QStringList lines;
        app.log.LoadLines(lines);
        QVERIFY(lines.contains(QStringLiteral("ZOVU: Старт приложения")));
        // The stop line is expected to be the very last one written to the log.
        QCOMPARE(lines.last(), QStringLiteral("ZOVU: Стоп приложения"));
    }

    void cancelledRegistrationSetsTheDefaultShift()
    {
        // INTERVAL1 sets the update timer to 250 ms; a position of -30000 lies on no screen.
        writeIni(QStringLiteral("INTERVAL1=250\r\nLeft=-30000\r\nTop=-30000\r\nWidth=900\r\nHeight=600\r\n"));
        TApp app(work_ + QStringLiteral("/log"));
        SmenShedule.Clear();
        TConvOperatorForm w(app.modules());
        w.CreateWindows();
        QCOMPARE(w.findChild<QTimer*>(QStringLiteral("UpdateTimer"))->interval(), 250);
        answerRegistration(false);
        w.ShowAsSaved();
        QTRY_COMPARE(SmenShedule.hourCount, 9);  // the hour in progress and the eight before
        // A cancelled registration leaves no operator, shown as "-".
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblOpInfo"))->text(), QStringLiteral("-"));
        // A position on no screen is brought back onto the primary one.
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(w.pos()));
        // The stored size is kept even though the position is moved.
        QCOMPARE(w.size(), QSize(900, 600));

        // The menu: every item with its caption and shortcut.
        const struct {
            const char* name;
            const char* caption;
            QKeySequence key;
        } items[] = {
            {"mnLogin", "Регистрация", QKeySequence(Qt::CTRL | Qt::Key_R)},
            {"mnReports", "Отчеты", QKeySequence(Qt::CTRL | Qt::Key_P)},
            {"mnFileSync", "Синхронизировать данные", QKeySequence(Qt::CTRL | Qt::Key_L)},
            {"mnPGraph", "Поминутная статистика", {}},
            {"mnGraph", "Почасовая статистика", {}},
            {"mnSettings", "Настройки программы...", {}},
            {"mnExit", "Выход из программы", QKeySequence(Qt::CTRL | Qt::Key_Q)},
            {"mnAbout", "О программе", QKeySequence(Qt::Key_F1)},
            {"mnShowLog", "Просмотр протокола работы", QKeySequence(Qt::Key_F2)},
        };
        // Each menu action is found by object name and checked for caption, shortcut and
        // visibility; an empty QKeySequence means no shortcut.
        for (const auto& item : items) {
            auto* a = w.findChild<QAction*>(QString::fromLatin1(item.name));
            QVERIFY2(a, item.name);
            QCOMPARE(a->text(), QString::fromUtf8(item.caption));
            QCOMPARE(a->shortcut(), item.key);
            QVERIFY(a->isVisible());
        }
        ui_test::AnswerNextMessageBox(QMessageBox::Yes);
        w.close();
    }

    void eventLinesReachTheViewerAndTheStatusBar()
    {
        // An empty [ARM] section, so every setting takes its default.
        writeIni(QString());
        TApp app(work_ + QStringLiteral("/log-viewer"));  // no such folder: a log without a file
        TConvOperatorForm w(app.modules());
        // The viewer may not exist yet at this point; the check only requires that it answers if
        // it does.
        QVERIFY(!w.LogViewer() || w.LogViewer()->LineCount() >= 0);
        for (int i = 1; i <= 400; ++i)
            app.log.Add(QStringLiteral("строка %1").arg(i));
        TShowLogForm* viewer = w.LogViewer();
        QVERIFY(viewer);
        QVERIFY(!viewer->isVisible());
        // After 400 lines the hidden viewer holds 301, and the status panel shows the last line
        // added.
        QCOMPARE(viewer->LineCount(), 301);
        QVERIFY(viewer->Text().endsWith(QStringLiteral("строка 400")));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("sbPanel1"))->text(), QStringLiteral("строка 400"));
        // A polling thread's line arrives queued.
        PostEventLine(QStringLiteral("REQ0: проверка"));
        // The posted line is queued, and QTRY spins the event loop until it is delivered.
        QTRY_COMPARE(w.findChild<QLabel*>(QStringLiteral("sbPanel1"))->text(), QStringLiteral("REQ0: проверка"));
        w.findChild<QAction*>(QStringLiteral("mnShowLog"))->trigger();
        QVERIFY(viewer->isVisible());
        // The update ticks are stopped before the form and the modules go out of scope.
        w.findChild<QTimer*>(QStringLiteral("UpdateTimer"))->stop();
    }

    void recordsWaitingForTheDatabaseShowInTheStatusLine()
    {
        writeIni(QString());
        // An earlier run lost its database and left two records in the journal.
        {
            // The journal is opened with the same database name and folder that the store worker
            // derives from TApp::params, so the worker finds these records.
            TSpoolJournal::TOptions o;
            o.database = DbLocationOf(TApp::params.database).name;
            o.folder = TSpoolJournal::FolderFor(TApp::params.database);
            TSpoolJournal journal(o);
            TSpoolRecord hour;
            // An hour ago: the records of an outage, not of a wrong clock.
            const TDateTime end = IncMinuteDT(Clock().Now(), -60);
            hour.hour.dt = end;
            hour.hour.fiscsumm = 5;
            // The production record copies the hour record, then takes a five-minute production
            // entry that ends at the same time.
            TSpoolRecord prod = hour;
            prod.kind = TSpoolRecord::Kind::Prod;
            prod.prod = TProdEntry{IncMinuteDT(end, -5), end, 1, 61};
            journal.Append({hour, prod});
        }
        // The flag is raised before TApp is built, so the store never reaches the database from
        // its first tick.
        TApp::down = true;
        TApp app(work_ + QStringLiteral("/log-spool"));
        TConvOperatorForm w(app.modules());
        auto* state = w.findChild<QLabel*>(QStringLiteral("sbPanel0"));
        // The waiting count is already shown at construction, before any tick.
        QCOMPARE(state->text(), QStringLiteral("Ожидают записи в БД: 2"));
        // A store tick on the store's threads, then an update tick shows it.
        const auto tick = [&] {
            // Waits until the store's threads have completed one more database tick. Only then
            // does a manual update tick copy the store status into the status line.
            const uint64_t before = app.store->DatabaseTicks();
            app.store->TickNow();
            QTRY_VERIFY(app.store->DatabaseTicks() > before);
            w.Cycle().UpdateTimerTimer();
        };
        // Counts the store's message boxes about the database by object name.
        const auto boxes = [&] { return w.findChildren<QMessageBox*>(QStringLiteral("storeMessage_db")).size(); };
        tick();  // still away: told once, without a box that holds up the ticks
        QCOMPARE(state->text(), QStringLiteral("Нет связи с БД; Ожидают записи в БД: 2"));
        QCOMPARE(boxes(), 1);
        // The box is not modal, so the following ticks are not held up.
        QVERIFY(!w.findChild<QMessageBox*>(QStringLiteral("storeMessage_db"))->isModal());
        tick();
        // A second tick during the same outage does not open another box.
        QCOMPARE(boxes(), 1);
        TApp::down = false;
        // Once the database is back, one tick writes both records, which empties the state text
        // and the waiting count.
        tick();
        QCOMPARE(state->text(), QString());
        QCOMPARE(app.store->Status().waiting, size_t(0));
        w.findChild<QTimer*>(QStringLiteral("UpdateTimer"))->stop();
    }
};

QTEST_MAIN(TestOperatorForm)
#include "test_operator_form.moc"
