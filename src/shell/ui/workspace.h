#pragma once
// The operator workspace: the tabs of the main window built from
// project/operator.xml, with scheme panels and shift frames side by side or
// one statistics window filling a tab.
//
// The builder knows the layout rules; what fills a panel or a tab comes in
// through the hooks, so it builds with whatever windows the program has (an
// element without a hook is passed over like an unknown one). Main thread.
#include <QDomDocument>
#include <QList>
#include <QString>
#include <functional>

class QLabel;
class QTabWidget;
class QWidget;

struct TWorkspaceHooks {
    // The statistics windows hosted by a tab: each returns its window,
    // creating it on first use; the builder embeds it without border.
    std::function<QWidget*()> reportsForm;
    std::function<QWidget*()> pgraphForm;
    std::function<QWidget*()> graphForm;
    // Fills a scheme panel from its element.
    std::function<void(QWidget* panel, const QDomElement& scheme)> buildScheme;
    // Creates the shift frame named name in its panel, loads it from the
    // element and gives it the tab caption and mode.
    std::function<void(QWidget* panel, const QDomElement& smena, const QString& name,
                       const QString& sheetTitle, int mode)>
        buildSmena;
};

struct TWorkspaceTarget {
    QWidget* window = nullptr;   // its caption gets " - " + the plant title; owns the boxes
    QLabel* topInfo = nullptr;   // the information strip: its text is the workspace title
    QTabWidget* pages = nullptr; // the tabs
    const QDomDocument* project = nullptr;  // the plant description, or null when not loaded
};

// The tabs that host the statistics windows (the last of each kind), null
// when the workspace has none.
struct TWorkspaceSheets {
    QWidget* reports = nullptr;
    QWidget* pgraph = nullptr;
    QWidget* graph = nullptr;
};

// Loads path into doc and builds the workspace. False (after a message box
// with caption "Ошибка чтения проекта АРМ" where the reason is known) when
// the file cannot be read or has no tabs.
bool BuildWorkspace(const QString& path, QDomDocument& doc, const TWorkspaceTarget& target,
                    const TWorkspaceHooks& hooks, TWorkspaceSheets& sheets);

// The number of terminals of each channel from the daqsystem of the plant
// description (all 0 without one), filled into ConvTermCount.
void FillTerminalCounts(const QDomDocument* project);

// "project/operator.xml" under the working directory.
QString DefaultWorkspaceFile();
