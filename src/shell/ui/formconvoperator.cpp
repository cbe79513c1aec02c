/*
 * Operator main window: it builds the information strip, the tabs and the status bar in code,
 * wires the menu, and on the first showing builds the workspace, then starts the update and
 * animation timers, whose ticks go through cycle_ and back into the window by the lambdas set in
 * the constructor. When a store is present, each commit triggers reloadShift, whose answer comes
 * back later through shiftHoursRead and is dropped if the shift has changed meanwhile.
 * showStoreState turns the store's status into a status-bar text and one non-modal message per
 * fault episode. Closing asks for confirmation, stops the timers, and formClose ends the polls
 * before the store's last write and drops the acquisition client.
 */
#include "shell/ui/formconvoperator.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "acquisition/data_client.h"
#include "acquisition/global_data.h"
#include "config/clock.h"
#include "config/eventsink.h"
#include "config/paths.h"
#include "config/ui/fit_label.h"
#include "config/ui/ui_common.h"
#include "config/xml_doc.h"
#include "displays/convgraphics2d.h"
#include "displays/login_ui/formconvlogin.h"
#include "displays/scheme_ui/scheme_panel.h"
#include "displays/smen_ui/usmenframe.h"
#include "shell/dialogs/about.h"
#include "shell/dialogs/formshowlog.h"
#include "storage/modbus_settings.h"
#include "storage/ui/formservice.h"
#include "viewers/charts_ui/formconvgraphunit.h"
#include "viewers/charts_ui/formpgraphunit.h"
#include "viewers/reports_ui/formconvreports.h"
#include "displays/smen_shedule.h"
#include "reports/datamodule_arm.h"
#include "shell/eventlog.h"
#include "shell/version_info.h"
#include "storage/datamoduledb.h"
#include "storage/datamodulefb.h"
#include "storage/settings_file.h"
#include "storage/shift_reload.h"
#include "storage/store_worker.h"

namespace {
// The label is owned by its parent. Only the pixel size and weight differ from the parent's font.
QLabel* stripLabel(QWidget* parent, const QString& name, const QString& text, bool bold)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setPixelSize(13);
    f.setBold(bold);
    l->setFont(f);
    return l;
}
}  // namespace

// Order matters here. Globals are reset before anything reads them. buildUi runs before
// readSettings because readSettings sets the intervals of the timers buildUi creates. The store
// starts only after the client has made its channels. The cycle_ callbacks are set last, and the
// timers that use them start only in startupContinuation.
TConvOperatorForm::TConvOperatorForm(TAppModules modules, QWidget* parent) : QMainWindow(parent), m_(modules)
{
    setObjectName(QStringLiteral("TConvOperatorForm"));
    // What the window starts from: no live values, no terminals to copy.
    Globals().Reset();
    SchemeList = std::make_unique<TConv2DList>();
    buildUi();
    buildMenu();

    setWindowTitle(VersionCaption());
    m_.log.SetDisplay([this](const QString& t) { displayLine(t); });
    readSettings();
    // Event lines of the polling threads arrive here, queued.
    SetEventLineReceiver(this, [](const QString& t) { LogAdd(t); });
    // Captures this; the destructor and formClose both clear it before the window goes.
    if (m_.store)
        m_.store->OnAfterCommit = [this] { reloadShift(); };
    showStoreState();
    LogAdd(QStringLiteral("ZOVU: Старт приложения"));
    TAcquisitionOptions acquisition;
    acquisition.modbus = ReadModbusLineDefaults(TSettingsFile());
    client_ = std::make_unique<TConvDataClient>(m_.tdm, std::move(acquisition));
    if (m_.store)
        m_.store->Start();  // the channels exist now
    m_.arm.OpenProject(NormalizePath(QStringLiteral("project/project.xml")));
    mnPGraph->setVisible(true);

    // Reports false once formClose has reset client_.
    cycle_.acquisitionRunning = [this] { return client_ != nullptr; };
    cycle_.animate = [this] {
        if (SchemeList)
            SchemeList->Process(2);
    };
    cycle_.reload = [this] { reloadShift(); };
    cycle_.showClock = [this](const QString& t) { lblClock->setText(t); };
    cycle_.showStoreState = [this] { showStoreState(); };
}

// formClose does nothing if closing already ran it, because client_ is then null. Resetting cycle_
// drops its callbacks that capture this. The log display is detached before the stop line, so that
// line goes only to the file.
TConvOperatorForm::~TConvOperatorForm()
{
    formClose();
    cycle_ = TUpdateCycle{};
    SchemeList.reset();
    FrameList.clear();
    XMLOperator.clear();
    writeSettings();
    // The stop line goes to the file only: nothing is left to display it.
    m_.log.SetDisplay(nullptr);
    LogAdd(QStringLiteral("ZOVU: Стоп приложения"));
    SetEventLineReceiver(nullptr, nullptr);
    if (m_.store)
        m_.store->OnAfterCommit = nullptr;
}

// Does nothing while closing or without a store. The label is restyled only when its text changes;
// an empty text means no fault and clears the red style. Every call passes each condition to
// noteEpisode, which decides whether a message is due.
void TConvOperatorForm::showStoreState()
{
    if (closing_ || !m_.store)
        return;
    const TStoreStatus status = m_.store->Status();
    const QString text = StoreStatusText(status);
    if (text != storeText_) {
        storeText_ = text;
        sbPanel0->setText(text);
        sbPanel0->setToolTip(text);
        sbPanel0->setStyleSheet(text.isEmpty() ? QString() : QStringLiteral("color: #a00000; font-weight: bold;"));
    }
    const TDbConnectionParams& p = m_.db.Params();
    noteEpisode(QStringLiteral("db"), status.databaseOut, QStringLiteral("Ошибка БД"),
                QStringLiteral("Ошибка подключения к базе данных ") + p.database + QStringLiteral("\nИмя пользователя : ") +
                    p.user);
    noteEpisode(QStringLiteral("memory"), status.journalInMemory, QStringLiteral("Запись статистики"),
                QStringLiteral("Журнал записей недоступен: записи, ожидающие базу данных, хранятся только в памяти "
                               "и пропадут при сбое. Проверьте диск и папку журнала."));
    noteEpisode(QStringLiteral("quarantine"), status.quarantined > 0, QStringLiteral("Запись статистики"),
                QStringLiteral("База данных не принимает записи (%1); они отложены, причина в протоколе работы.")
                    .arg(status.quarantined));
    noteEpisode(QStringLiteral("foreign"), !status.foreignWriter.isEmpty(), QStringLiteral("Запись статистики"),
                QStringLiteral("Эти терминалы уже записывает другая установка: %1. Записи сохраняются в журнале.")
                    .arg(status.foreignWriter));
    noteEpisode(QStringLiteral("clock"), status.heldForClock > 0, QStringLiteral("Запись статистики"),
                QStringLiteral("Часы компьютера показывают неверное время; записи (%1) задержаны. Установите часы.")
                    .arg(status.heldForClock));
}

// Shows one message per key per episode. The key is recorded when the condition is first seen
// active and removed when it clears. For example, the database down for three checks gives one
// box; it comes back, the key is dropped; it goes down again and a second box appears. Each box
// deletes itself when closed, and only the database key uses the critical icon.
void TConvOperatorForm::noteEpisode(const QString& key, bool active, const QString& caption, const QString& text)
{
    if (!active) {
        episodes_.removeAll(key);
        return;
    }
    if (episodes_.contains(key))
        return;
    episodes_ << key;
    // Not modal and not waited for: the update ticks go on behind it.
    auto* box = new QMessageBox(key == QStringLiteral("db") ? QMessageBox::Critical : QMessageBox::Warning, caption,
                                text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("storeMessage_") + key);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// Builds the widgets only. The tabs stay hidden and the timers stay stopped until showEvent and
// startupContinuation.
void TConvOperatorForm::buildUi()
{
    setMinimumSize(800, 540);
    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // The information strip: the shift and operator at the left, the
    // workspace title in the middle, the clock at the right.
    pnlTopInfo = new QFrame(central);
    pnlTopInfo->setObjectName(QStringLiteral("pnlTopInfo"));
    pnlTopInfo->setFixedHeight(57);
    QFont big(QStringLiteral("Tahoma"));
    big.setPixelSize(32);
    // A long title is set smaller, then cut, never pushed over the shift or
    // the clock.
    lblTopInfo = new TFitLabel(pnlTopInfo);
    lblTopInfo->setObjectName(QStringLiteral("lblTopInfo"));
    lblTopInfo->setAlignment(Qt::AlignCenter);
    lblTopInfo->setFont(big);
    lblTopInfo->setAccessibleDescription(QStringLiteral("Рабочее место"));
    auto* g = new QGridLayout(pnlTopInfo);
    g->setContentsMargins(6, 4, 6, 4);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(2);
    auto* label1 = stripLabel(pnlTopInfo, QStringLiteral("Label1"), QStringLiteral("Смена :"), false);
    auto* label2 = stripLabel(pnlTopInfo, QStringLiteral("Label2"), QStringLiteral("Оператор :"), false);
    for (QLabel* l : {label1, label2}) {
        l->setMinimumWidth(71);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    lblSmenInfo = stripLabel(pnlTopInfo, QStringLiteral("lblSmenInfo"), QStringLiteral("-"), true);
    lblOpInfo = stripLabel(pnlTopInfo, QStringLiteral("lblOpInfo"), QStringLiteral("-"), true);
    label1->setBuddy(lblSmenInfo);
    label2->setBuddy(lblOpInfo);
    lblClock = new QLabel(pnlTopInfo);
    lblClock->setObjectName(QStringLiteral("lblClock"));
    lblClock->setAccessibleDescription(QStringLiteral("Часы"));
    lblClock->setFont(big);
    lblClock->setFixedWidth(156);
    lblClock->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblClock->setStyleSheet(QStringLiteral("color: rgb(51, 51, 51);"));
    g->addWidget(label1, 0, 0);
    g->addWidget(lblSmenInfo, 0, 1);
    g->addWidget(label2, 1, 0);
    g->addWidget(lblOpInfo, 1, 1);
    // The title spans both rows of column 2, and the stretch gives it all the spare width between
    // the shift labels and the fixed-width clock.
    g->addWidget(lblTopInfo, 0, 2, 2, 1);
    g->setColumnStretch(2, 1);
    g->addWidget(lblClock, 0, 3, 2, 1);
    v->addWidget(pnlTopInfo);

    OpPages = new QTabWidget(central);
    OpPages->setObjectName(QStringLiteral("OpPages"));
    OpPages->setAccessibleName(QStringLiteral("Вкладки рабочего места"));
    OpPages->setDocumentMode(true);
    // Its visibility also marks, for showEvent, that the workspace has been built.
    OpPages->setVisible(false);
    v->addWidget(OpPages, 1);
    setCentralWidget(central);

    statusBar()->setObjectName(QStringLiteral("sbMain"));
    statusBar()->setSizeGripEnabled(true);
    sbPanel0 = new QLabel(statusBar());
    sbPanel0->setObjectName(QStringLiteral("sbPanel0"));
    sbPanel0->setMinimumWidth(300);
    sbPanel0->setAccessibleDescription(QStringLiteral("Состояние"));
    sbPanel1 = new QLabel(statusBar());
    sbPanel1->setObjectName(QStringLiteral("sbPanel1"));
    sbPanel1->setMinimumWidth(400);
    sbPanel1->setAccessibleDescription(QStringLiteral("Последнее событие"));
    statusBar()->addWidget(sbPanel0);
    statusBar()->addWidget(sbPanel1, 1);

    UpdateTimer = new QTimer(this);
    UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
    connect(UpdateTimer, &QTimer::timeout, this, [this] { cycle_.UpdateTimerTimer(); });
    AniTimer = new QTimer(this);
    AniTimer->setObjectName(QStringLiteral("AniTimer"));
    // Only an initial value; readSettings then sets both intervals from the settings file.
    AniTimer->setInterval(settings::kDefaultInterval2);
    connect(AniTimer, &QTimer::timeout, this, [this] { cycle_.AniTimerTimer(); });
}

void TConvOperatorForm::buildMenu()
{
    // A null slot leaves the action unconnected, so the caller can connect it to something else.
    auto add = [this](QMenu* menu, const QString& name, const QString& caption, const QKeySequence& key,
                      void (TConvOperatorForm::*slot)()) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        if (!key.isEmpty())
            a->setShortcut(key);
        if (slot)
            connect(a, &QAction::triggered, this, slot);
        return a;
    };
    auto separator = [](QMenu* menu, const QString& name) { menu->addSeparator()->setObjectName(name); };

    QMenu* duty = menuBar()->addMenu(QStringLiteral("Меню оператора"));
    duty->setObjectName(QStringLiteral("mnDuty"));
    add(duty, QStringLiteral("mnLogin"), QStringLiteral("Регистрация"), QKeySequence(Qt::CTRL | Qt::Key_R),
        &TConvOperatorForm::mnLoginClick);
    add(duty, QStringLiteral("mnReports"), QStringLiteral("Отчеты"), QKeySequence(Qt::CTRL | Qt::Key_P),
        &TConvOperatorForm::mnReportsClick);
    add(duty, QStringLiteral("mnFileSync"), QStringLiteral("Синхронизировать данные"),
        QKeySequence(Qt::CTRL | Qt::Key_L), &TConvOperatorForm::mnFileSyncClick);
    separator(duty, QStringLiteral("N2"));
    mnPGraph = add(duty, QStringLiteral("mnPGraph"), QStringLiteral("Поминутная статистика"), {},
                   &TConvOperatorForm::mnPGraphClick);
    // Shown again by the constructor after the project is opened.
    mnPGraph->setVisible(false);
    add(duty, QStringLiteral("mnGraph"), QStringLiteral("Почасовая статистика"), {},
        &TConvOperatorForm::mnGraphClick);
    separator(duty, QStringLiteral("mnDiv1"));
    add(duty, QStringLiteral("mnSettings"), QStringLiteral("Настройки программы..."), {},
        &TConvOperatorForm::mnSettingsClick);
    separator(duty, QStringLiteral("mnDiv2"));
    QAction* exit = add(duty, QStringLiteral("mnExit"), QStringLiteral("Выход из программы"),
                        QKeySequence(Qt::CTRL | Qt::Key_Q), nullptr);
    // Goes through close(), so the menu exit gets the same confirmation as the window's close
    // button.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* help = menuBar()->addMenu(QStringLiteral("Справка"));
    help->setObjectName(QStringLiteral("mnHelp"));
    add(help, QStringLiteral("mnAbout"), QStringLiteral("О программе"), QKeySequence(Qt::Key_F1),
        &TConvOperatorForm::mnAboutClick);
    separator(help, QStringLiteral("N1"));
    add(help, QStringLiteral("mnShowLog"), QStringLiteral("Просмотр протокола работы"), QKeySequence(Qt::Key_F2),
        &TConvOperatorForm::mnShowLogClick);
}

void TConvOperatorForm::readSettings()
{
    const TSettingsFile ini;
    using namespace settings;
    // A maximized window ignores the saved position and size.
    if (ini.ReadInteger(kArm, kMaximized, 0) != 0) {
        setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        move(ini.ReadInteger(kArm, kLeft, kDefaultLeft), ini.ReadInteger(kArm, kTop, kDefaultTop));
        resize(ini.ReadInteger(kArm, kWidth, kDefaultWidth), ini.ReadInteger(kArm, kHeight, kDefaultHeight));
        // A position saved on a screen that is gone puts the window back on
        // the primary one.
        const QRect frame(pos(), size());
        // For example, a window saved at left 2000 on a screen that has since been unplugged has
        // neither its centre nor its top-left on any screen, so it moves to the primary screen's
        // available top-left plus 40,40.
        if (!QGuiApplication::screenAt(frame.center()) && !QGuiApplication::screenAt(frame.topLeft())) {
            if (QScreen* primary = QGuiApplication::primaryScreen())
                move(primary->availableGeometry().topLeft() + QPoint(40, 40));
        }
    }
    if (ini.ReadInteger(kArm, kAlwaysTop, 0) != 0)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Clamped to 1 ms at least, since a zero-interval QTimer fires whenever the event loop is
    // idle.
    UpdateTimer->setInterval(qMax(1, ini.ReadInteger(kArm, kInterval1, kDefaultInterval1)));
    AniTimer->setInterval(qMax(1, ini.ReadInteger(kArm, kInterval2, kDefaultInterval2)));
}

void TConvOperatorForm::writeSettings()
{
    TSettingsFile ini;
    using namespace settings;
    // normalGeometry keeps the size from before maximizing, so the next start without the
    // maximized flag gets back the old frame. Always-on-top and the intervals are read but never
    // written here.
    const QRect normal = isMaximized() ? normalGeometry() : QRect(pos(), size());
    ini.WriteInteger(kArm, kTop, normal.top());
    ini.WriteInteger(kArm, kLeft, normal.left());
    ini.WriteInteger(kArm, kHeight, normal.height());
    ini.WriteInteger(kArm, kWidth, normal.width());
    ini.WriteInteger(kArm, kMaximized, isMaximized() ? 1 : 0);
}

void TConvOperatorForm::ShowAsSaved()
{
    if (windowState() & Qt::WindowMaximized)
        showMaximized();
    else
        show();
}

// The status bar always shows the line. The viewer is created on the first line; if its freshly
// loaded text already ends with this line, it is not added a second time.
void TConvOperatorForm::displayLine(const QString& text)
{
    sbPanel1->setText(text);
    // The viewer is made by the first displayed line; it starts with the
    // lines of the current file, which already end with this one unless
    // the log has no file.
    if (!logViewer_) {
        createLogViewer();
        if (logViewer_->Text().endsWith(text))
            return;
    }
    logViewer_->AddLine(text);
}

// Runs on every showing, but does its work only the first time. failureCode_ keeps a failed build
// from being tried again. The exit is queued so it happens after the message box has closed and
// this event has returned.
void TConvOperatorForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (OpPages->isVisibleTo(this) || failureCode_ != 0)  // built at the first showing only
        return;
    if (!buildWorkspace()) {
        failureCode_ = 1;
        ConvMessageBox(this, QStringLiteral("Ошибка чтения проекта\nПрограмма не может продолжить работу"),
                       QStringLiteral("АРМ оператора"), QMessageBox::Critical);
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
        return;
    }
    OpPages->setVisible(true);
    NameControlsForAccessibility(this);
    // The rest of the start-up runs once the window is on screen.
    QMetaObject::invokeMethod(this, [this] { startupContinuation(); }, Qt::QueuedConnection);
}

// Starts the cycle at the current time. It runs one update right away so the displays fill without
// waiting a full interval, then opens the login dialog modally. If the login is not accepted, the
// default shift schedule is loaded instead.
void TConvOperatorForm::startupContinuation()
{
    cycle_.Start(Clock().Now());
    if (!UpdateTimer->isActive()) {
        UpdateTimer->start();
        cycle_.UpdateTimerTimer();
    }
    if (!AniTimer->isActive())
        AniTimer->start();
    mnLoginClick();
    if (!registered_) {
        SmenShedule.SetDefault();
        reloadShift();
    }
}

// The graph window is made through graphWindow, so later calls reuse this instance.
void TConvOperatorForm::CreateWindows()
{
    loginForm_ = new TConvLoginForm(m_.arm.XMLProject(), this);
    reportsForm_ = new TConvReportsForm(m_.arm, this);
    reportsForm_->setWindowFlag(Qt::Window);
    graphWindow();
}

// The secondary windows are windows of their own over the main window,
// until the workspace puts them into a tab.
QWidget* TConvOperatorForm::graphWindow()
{
    if (!graphForm_) {
        graphForm_ = new TFormConvGraph(m_.db, this);
        graphForm_->setWindowFlag(Qt::Window);
    }
    return graphForm_;
}

QWidget* TConvOperatorForm::pgraphWindow()
{
    if (!pgraphForm_) {
        pgraphForm_ = new TFormPGraph(m_.db, this);
        pgraphForm_->setWindowFlag(Qt::Window);
    }
    return pgraphForm_;
}

// Nothing happens before CreateWindows has made the reports form.
void TConvOperatorForm::showSmenReport(const QString& templatePath, const QStringList& lines)
{
    if (!reportsForm_)
        return;
    reportsForm_->ShowSmenReport(templatePath, lines);
    mnReportsClick();
}

TShowLogForm* TConvOperatorForm::LogViewer() const { return logViewer_; }

void TConvOperatorForm::createLogViewer()
{
    logViewer_ = new TShowLogForm(m_.log, this);
}

// The hooks let BuildWorkspace fetch the secondary windows and fill panels; each shift frame built
// is kept in FrameList. Only after a successful build is the update list rebuilt: the scheme
// first, then the frames in build order.
bool TConvOperatorForm::buildWorkspace()
{
    TWorkspaceHooks hooks;
    hooks.reportsForm = [this]() -> QWidget* { return reportsForm_; };
    hooks.graphForm = [this] { return graphWindow(); };
    hooks.pgraphForm = [this] { return pgraphWindow(); };
    hooks.buildScheme = [this](QWidget* panel, const QDomElement& e) { BuildSchemePanel(panel, e, *SchemeList); };
    hooks.buildSmena = [this](QWidget* panel, const QDomElement& e, const QString& name, const QString& title,
                              int mode) {
        auto* frame = new TSmenFrame(panel);
        frame->setObjectName(name);
        panel->layout()->addWidget(frame);
        frame->LoadFromXml(e);
        frame->sheetTitle = title;
        frame->SetMode(mode);
        frame->ShowSmenReport = [this](const QString& path, const QStringList& lines) {
            showSmenReport(path, lines);
        };
        FrameList.append(frame);
    };
    TWorkspaceTarget target;
    target.window = this;
    target.topInfo = lblTopInfo;
    target.pages = OpPages;
    // Null when no project was loaded.
    target.project = m_.arm.ProjectLoaded() ? &m_.arm.XMLProject() : nullptr;
    if (!BuildWorkspace(DefaultWorkspaceFile(), XMLOperator, target, hooks, sheets_))
        return false;
    // What the update tick refreshes: the scheme's values, then each frame.
    cycle_.updateDisplays.clear();
    cycle_.updateDisplays.push_back([this] {
        if (SchemeList)
            SchemeList->Process(1);
    });
    for (const QPointer<TSmenFrame>& frame : FrameList)
        cycle_.updateDisplays.push_back([frame] {
            if (frame)
                frame->Update();
        });
    return true;
}

void TConvOperatorForm::mnLoginClick()
{
    // Cleared first, so a cancelled or missing login leaves it false. startupContinuation relies
    // on this to fall back to the default shift.
    registered_ = false;
    if (!loginForm_)
        return;
    if (loginForm_->exec() != QDialog::Accepted)
        return;
    registered_ = true;
    lblSmenInfo->setText(RegistrationCaption(ElementText(loginForm_->SelectedDuty()), loginForm_->RegDate));
    lblOpInfo->setText(ElementText(loginForm_->SelectedOperator()));
    reloadShift();
}

void TConvOperatorForm::mnReportsClick() { activateOrShow(sheets_.reports, reportsForm_); }

// With a workspace sheet it only switches tabs, and the separate window is never created.
void TConvOperatorForm::mnPGraphClick() { activateOrShow(sheets_.pgraph, sheets_.pgraph ? nullptr : pgraphWindow()); }

void TConvOperatorForm::mnGraphClick() { activateOrShow(sheets_.graph, sheets_.graph ? nullptr : graphWindow()); }

void TConvOperatorForm::mnSettingsClick()
{
    if (!serviceForm_)
        serviceForm_ = new TConvServiceForm(TSettingsFile::DefaultPath(), this);
    // The MODBUS-TCP page stays in view: its keys are the defaults of the
    // modbus-tcp channels.
    serviceForm_->exec();
}

void TConvOperatorForm::mnAboutClick()
{
    if (!aboutForm_)
        aboutForm_ = new TFormAbout(this);
    aboutForm_->show();
    aboutForm_->raise();
    aboutForm_->activateWindow();
}

void TConvOperatorForm::mnShowLogClick()
{
    if (!logViewer_)
        return;
    logViewer_->show();
    logViewer_->raise();
    logViewer_->activateWindow();
}

// Without a store the statistics reload at once on the database. With a store, new shift bounds
// first clear the old hours and refresh, and then an asynchronous reload is asked for whose answer
// arrives in shiftHoursRead.
void TConvOperatorForm::reloadShift()
{
    if (!m_.store) {
        ReloadShiftStats(&m_.db);
        return;
    }
    // A new shift shows its columns at once, without the hours of the old one.
    if (SmenShedule.beginTime != loadedBegin_ || SmenShedule.endTime != loadedEnd_) {
        FileShiftHours(TShiftHours{});
        OverlayCurrentHourAndRefresh();
    }
    m_.store->ReloadShift(SmenShedule.beginTime, SmenShedule.endTime,
                          [this](const TShiftHours& hours) { shiftHoursRead(hours); });
}

namespace {
// What Ctrl+L tells the operator, with the time of the answer.
QString syncText(bool connected)
{
    const QString at = ToQDateTime(Clock().Now()).toString(QStringLiteral("HH:mm:ss"));
    return connected ? QStringLiteral("Таблица смены перечитана из базы в %1").arg(at)
                     : QStringLiteral("Таблица смены не перечитана: нет подключения к базе (%1)").arg(at);
}
}  // namespace

// Only a connected answer replaces the filed hours and records the loaded bounds. A failed one
// keeps the old hours but still refreshes the current-hour overlay. The sync message is shown only
// when Ctrl+L asked for it.
void TConvOperatorForm::shiftHoursRead(const TShiftHours& hours)
{
    if (closing_)
        return;
    // An answer for a shift registered over since is of no use.
    if (hours.begin != SmenShedule.beginTime || hours.end != SmenShedule.endTime)
        return;
    if (hours.connected) {
        FileShiftHours(hours);
        loadedBegin_ = hours.begin;
        loadedEnd_ = hours.end;
    }
    OverlayCurrentHourAndRefresh();
    if (syncAsked_) {
        syncAsked_ = false;
        sbPanel1->setText(syncText(hours.connected));
    }
}

// Without a store the reload has already finished, so the message reflects the connection at once.
void TConvOperatorForm::mnFileSyncClick()
{
    // With the store's thread the answer comes later (shiftHoursRead).
    syncAsked_ = m_.store != nullptr;
    reloadShift();
    if (!m_.store)
        sbPanel1->setText(syncText(m_.db.IsConnected()));
}

// A workspace tab takes precedence over a separate window. With neither, nothing happens.
void TConvOperatorForm::activateOrShow(QWidget* sheet, QWidget* window)
{
    if (sheet) {
        OpPages->setCurrentWidget(sheet);
        return;
    }
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

void TConvOperatorForm::closeEvent(QCloseEvent* event)
{
    // A second close while already closing skips the question. The timers stop before
    // processEvents so no tick runs during the stop. processEvents repaints the new title and
    // status text first.
    if (!closing_) {
        const auto answer = ConvMessageBox(this, QStringLiteral("Закрыть АРМ оператора ?"),
                                           QStringLiteral("Запрос на закрытие АРМ"), QMessageBox::Question,
                                           QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
        closing_ = true;
        AniTimer->stop();
        UpdateTimer->stop();
        setWindowTitle(QStringLiteral("Завершение программы..."));
        sbPanel0->setText(QStringLiteral("Остановка системы сбора данных..."));
        QCoreApplication::processEvents();
    }
    formClose();
    event->accept();
    // Secondary windows left open must not keep the program running.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

// Returns at once once client_ is gone, so it can run from both closeEvent and the destructor. The
// store's commit hook is removed first so no reload starts during the stop. If the store has
// already stopped, only the acquisition is stopped.
void TConvOperatorForm::formClose()
{
    if (!client_)
        return;
    // What completed since the last store tick is written before the
    // devices that hold it go away.
    // The polls end first; then the completed records and the hour and
    // production period in progress are stored (or kept in the journal), so
    // a restart loses only the time the program was not running.
    if (m_.store && !m_.store->Stopped()) {
        m_.store->OnAfterCommit = nullptr;
        client_->StopThreads();
        m_.store->Stop(true);  // waits for the database a bounded time at most
    }
    client_->StopAcquisition();
    client_.reset();
    // The threads' last lines, queued while they stopped.
    QCoreApplication::sendPostedEvents(this);
}
