/*
 * Builds the operator workspace from an XML file. It loads the file, carries the titles into the
 * window and the strip, and counts each channel's terminals from the project into the globals. It
 * then makes one tab per sheet, filled in the element order with embedded statistics windows and
 * sized panels whose content the caller's hooks build. Finally it raises the window's minimum size
 * so every tab's content fits.
 */
#include "shell/ui/workspace.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>

#include "acquisition/global_data.h"
#include "config/paths.h"
#include "config/ui/ui_common.h"
#include "config/values.h"
#include "config/xml_doc.h"

namespace {
// The caption of every error box shown while building.
const QString kCaption = QStringLiteral("Ошибка чтения проекта АРМ");

// A statistics window placed into its tab without border, filling it.
void embed(QWidget* tab, QWidget* form)
{
    // A hook that returns no window leaves the tab without it.
    if (!form)
        return;
    // Qt::Widget turns a top-level window into a plain child, dropping its frame.
    form->setParent(tab, Qt::Widget);
    tab->layout()->addWidget(form);
    form->show();
}

// A panel of a tab: as wide as its element says while the tab has the room;
// narrower when it has not, but never below what its content needs (a
// scheme scrolls, a shift frame has a minimum width of its own), so that
// panels side by side never overlap.
class TWorkspacePanel : public QFrame {
public:
    // A negative width counts as zero.
    TWorkspacePanel(QWidget* parent, int width) : QFrame(parent), width_(qMax(0, width))
    {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(1);
        // Its width at most, while the content's minimum allows.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    }
    // The element's width, widened when the content needs more: width 400 with content minimum 300
    // gives 400, with 500 gives 500.
    QSize sizeHint() const override { return {qMax(width_, minimumSizeHint().width()), QFrame::sizeHint().height()}; }
    QSize minimumSizeHint() const override
    {
        const QSize content = QFrame::minimumSizeHint();
        // The element's width capped at 240, never below the content: width 400 and content 100
        // give 240; width 150 gives 150; width 400 and content 300 give 300.
        return {qMax(qMin(width_, kSchemeMinimum), content.width()), content.height()};
    }

private:
    static constexpr int kSchemeMinimum = 240;  // a scheme panel scrolls below this
    int width_;
};

QFrame* addPanel(QWidget* tab, int width)
{
    auto* panel = new TWorkspacePanel(tab, width);
    tab->layout()->addWidget(panel);
    return panel;
}

int intAttr(const QDomElement& e, const QString& name, int def)
{
    return AttrInt(e, name, def);
}
}  // namespace

QString DefaultWorkspaceFile() { return NormalizePath(QStringLiteral("project/operator.xml")); }

void FillTerminalCounts(const QDomDocument* project)
{
    TGlobalData& g = Globals();
    // Cleared first, so a missing project or daqsystem element leaves every channel at zero.
    g.ConvTermCount.fill(0);
    if (!project || project->isNull())
        return;
    const QDomElement daq = FirstChildNamed(project->documentElement(), QStringLiteral("daqsystem"));
    int c = 0;
    // Each usd element is one channel in document order; those past kMaxChannels are ignored.
    for (QDomElement usd = FirstChildNamed(daq, QStringLiteral("usd")); !usd.isNull() && c < kMaxChannels;
         usd = NextSiblingNamed(usd), ++c) {
        int n = 0;
        ForEachChildNamed(usd, QStringLiteral("device"), [&](const QDomElement&) { ++n; });
        // The device count is capped at kMaxTerminals.
        g.ConvTermCount[size_t(c)] = qMin(n, kMaxTerminals);
    }
}

bool BuildWorkspace(const QString& path, QDomDocument& doc, const TWorkspaceTarget& target,
                    const TWorkspaceHooks& hooks, TWorkspaceSheets& sheets)
{
    TXmlLoadResult loaded = LoadXmlFile(path);
    if (!loaded.ok()) {
        ConvMessageBox(target.window, loaded.error, kCaption, QMessageBox::Critical);
        return false;
    }
    // The document is replaced even if a later step fails.
    doc = loaded.doc;
    const QDomElement root = doc.documentElement();
    // An empty document fails without a message box.
    if (root.isNull())
        return false;

    const bool haveProject = target.project && !target.project->isNull();
    if (haveProject && target.window) {
        const QDomElement title = FirstChildNamed(target.project->documentElement(), QStringLiteral("title"));
        if (!title.isNull())
            target.window->setWindowTitle(target.window->windowTitle() + QStringLiteral(" - ") + ElementText(title));
    }
    const QDomElement title = FirstChildNamed(root, QStringLiteral("title"));
    if (!title.isNull() && target.topInfo)
        target.topInfo->setText(ElementText(title));
    FillTerminalCounts(haveProject ? target.project : nullptr);

    const QDomElement tabs = FirstChildNamed(root, QStringLiteral("tabs"));
    if (tabs.isNull()) {
        ConvMessageBox(target.window, QStringLiteral("Отсутствует описание вкладок"), kCaption,
                       QMessageBox::Critical);
        return false;
    }

    int panels = 0;
    int untitled = 0;
    for (QDomElement sheet = FirstChildNamed(tabs, QStringLiteral("sheet")); !sheet.isNull();
         sheet = NextSiblingNamed(sheet)) {
        const QDomElement sheetTitle = FirstChildNamed(sheet, QStringLiteral("title"));
        QString caption;
        if (!sheetTitle.isNull())
            caption = ElementText(sheetTitle);
        else
            caption = QStringLiteral("Страница") + QString::number(++untitled);
        auto* tab = new QWidget;
        tab->setAccessibleName(caption);
        auto* layout = new QHBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        target.pages->addTab(tab, caption);

        QFrame* lastPanel = nullptr;
        for (QDomElement e = sheet.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const QString name = e.tagName();
            // An element whose hook is unset is skipped. When several sheets hold the same
            // element, sheets keeps the last tab.
            if (name == QLatin1String("reportform") && hooks.reportsForm) {
                embed(tab, hooks.reportsForm());
                sheets.reports = tab;
            } else if (name == QLatin1String("pgraphform") && hooks.pgraphForm) {
                embed(tab, hooks.pgraphForm());
                sheets.pgraph = tab;
            } else if (name == QLatin1String("graphform") && hooks.graphForm) {
                embed(tab, hooks.graphForm());
                sheets.graph = tab;
            } else if (name == QLatin1String("scheme") && hooks.buildScheme) {
                QFrame* panel = addPanel(tab, intAttr(e, QStringLiteral("width"), 400));
                // The colour is applied only when the attribute parses as an integer.
                if (const auto color = ParseInt(AttrText(e, QStringLiteral("color")))) {
                    QPalette pal = panel->palette();
                    pal.setColor(QPalette::Window, ColorFromNumber(*color));
                    panel->setPalette(pal);
                    panel->setAutoFillBackground(true);
                }
                panel->setObjectName(QStringLiteral("SchemePanel"));
                hooks.buildScheme(panel, e);
                lastPanel = panel;
            } else if (name == QLatin1String("smena") && hooks.buildSmena) {
                QFrame* panel = addPanel(tab, intAttr(e, QStringLiteral("width"), 400));
                // panels counts shift panels across all tabs, so the names Panel0, Panel1 and the
                // matching SmenFrame names are unique in the window.
                panel->setObjectName(QStringLiteral("Panel") + QString::number(panels));
                auto* inner = new QHBoxLayout(panel);
                inner->setContentsMargins(0, 0, 0, 0);
                hooks.buildSmena(panel, e, QStringLiteral("SmenFrame") + QString::number(panels), caption,
                                 intAttr(e, QStringLiteral("mode"), 0));
                ++panels;
                lastPanel = panel;
            }
        }
        // The last panel of the tab takes the width the others leave.
        if (lastPanel) {
            lastPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            layout->setStretchFactor(lastPanel, 1);
        } else if (layout->count() == 0) {
            layout->addStretch(1);
        }
    }
    // The smallest window shows every tab's content at no less than its
    // minimum, so nothing overlaps. The tabs may still be hidden: their
    // minimum is added below the rest of the window's.
    if (target.window && target.window->layout()) {
        const QSize rest = target.window->minimumSizeHint();
        const QSize tabs = target.pages->minimumSizeHint();
        const QSize needed(qMax(rest.width(), tabs.width()), rest.height() + (target.pages->isHidden() ? tabs.height() : 0));
        // The minimum only grows. For example, with the rest at 300x200 and hidden tabs at
        // 800x500, it becomes 800x700.
        target.window->setMinimumSize(target.window->minimumSize().expandedTo(needed));
    }
    return true;
}
