#pragma once
// The main window of the workstation: the information strip, the workspace
// tabs, the status bar and the menu; it owns the acquisition client, the
// two timers of the update cycle and the secondary windows, and stops
// everything in order when it closes.
#include <QDomDocument>
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <vector>

#include "config/datetime.h"
#include "shell/ui/workspace.h"
#include "shell/update_cycle.h"

class QAction;
class QFrame;
class QLabel;
class QTabWidget;
class QTimer;
class TConv2DList;
class TConvDataClient;
class TConvReportsForm;
class TSmenFrame;
class TConvLogSystem;
class TConvLoginForm;
class TConvServiceForm;
class TFormAbout;
class TShowLogForm;
class Tdm;
class TdmArm;
class TdmDB;
class TStoreWorker;
struct TShiftHours;
struct TStoreStatus;

// The data modules the application creates before the main window, in
// this order, and destroys after it.
struct TAppModules {
    TdmDB& db;
    TStoreWorker* store = nullptr;  // null when the store could not be created
    Tdm& tdm;
    TdmArm& arm;
    TConvLogSystem& log;
};

class TConvOperatorForm : public QMainWindow {
public:
    explicit TConvOperatorForm(TAppModules modules, QWidget* parent = nullptr);
    ~TConvOperatorForm() override;

    // Creates the windows that exist from the start (registration, reports,
    // hourly chart) after the main window, as the application does.
    void CreateWindows();
    // Shows the window as the settings say (maximised, or where it was).
    void ShowAsSaved();

    // Menu commands.
    void mnLoginClick();
    void mnReportsClick();
    void mnFileSyncClick();
    void mnPGraphClick();
    void mnGraphClick();
    void mnSettingsClick();
    void mnAboutClick();
    void mnShowLogClick();

    TConvDataClient* Client() const { return client_.get(); }
    TUpdateCycle& Cycle() { return cycle_; }
    const TWorkspaceSheets& Sheets() const { return sheets_; }
    TShowLogForm* LogViewer() const;
    // The exit code when the workspace could not be built (0 otherwise).
    int FailureCode() const { return failureCode_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildUi();
    void buildMenu();
    void readSettings();
    void writeSettings();
    void startupContinuation();
    void displayLine(const QString& text);
    void reloadShift();
    void formClose();
    void showStoreState();
    void shiftHoursRead(const TShiftHours& hours);
    // One non-modal box per episode: the live values go on while it is open.
    void noteEpisode(const QString& key, bool active, const QString& caption, const QString& text);
    bool buildWorkspace();
    void activateOrShow(QWidget* sheet, QWidget* window);
    void createLogViewer();
    QWidget* graphWindow();
    QWidget* pgraphWindow();
    void showSmenReport(const QString& templatePath, const QStringList& lines);

    TAppModules m_;
    std::unique_ptr<TConvDataClient> client_;
    // Every primitive of every scheme tab, and the shift frames in the order
    // the update tick refreshes them.
    std::unique_ptr<TConv2DList> SchemeList;
    QList<QPointer<TSmenFrame>> FrameList;
    TUpdateCycle cycle_;
    QDomDocument XMLOperator;
    TWorkspaceSheets sheets_;
    int failureCode_ = 0;
    bool closing_ = false;
    bool syncAsked_ = false;  // Ctrl+L waits for its answer to tell the operator
    bool registered_ = false;  // the last registration dialog ended with OK
    // The shift period whose stored hours the table holds.
    TDateTime loadedBegin_ = -1;
    TDateTime loadedEnd_ = -1;
    QString storeText_;               // the status line's store part shown
    QStringList episodes_;            // the episodes a box was shown for, still going on

    QFrame* pnlTopInfo = nullptr;
    QLabel* lblTopInfo = nullptr;  // the strip's caption: the workspace title
    QLabel* lblSmenInfo = nullptr;
    QLabel* lblOpInfo = nullptr;
    QLabel* lblClock = nullptr;
    QTabWidget* OpPages = nullptr;
    QLabel* sbPanel0 = nullptr;
    QLabel* sbPanel1 = nullptr;
    QTimer* UpdateTimer = nullptr;
    QTimer* AniTimer = nullptr;
    QAction* mnPGraph = nullptr;

    QPointer<TConvLoginForm> loginForm_;
    QPointer<TConvReportsForm> reportsForm_;
    QPointer<QWidget> graphForm_;
    QPointer<QWidget> pgraphForm_;
    QPointer<TConvServiceForm> serviceForm_;
    QPointer<TFormAbout> aboutForm_;
    QPointer<TShowLogForm> logViewer_;
};
