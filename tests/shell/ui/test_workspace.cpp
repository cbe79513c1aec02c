// The workspace builder and the single-instance guard, without the rest of
// the workstation: the hooks put plain widgets where the windows would go.
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <QLocalServer>
#include <QSignalSpy>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "acquisition/global_data.h"
#include "config/xml_doc.h"
#include "shell/ui/single_instance.h"
#include "shell/ui/workspace.h"
#include "ui/ui_test_util.h"

namespace {
struct TBuilt {
    QWidget window;
    QLabel* top = new QLabel(&window);
    QTabWidget* pages = new QTabWidget(&window);
    QDomDocument doc;
    TWorkspaceSheets sheets;
    QStringList schemes;    // widths of the scheme elements built
    QWidget* reports = new QWidget(&window);
    // Counts calls to the reportsForm hook.
    int reportsAsked = 0;
    bool ok = false;

    QWidget* tab(int i) const { return pages->widget(i); }
};

// Writes the given XML as operator.xml and installs hooks that record their calls. The window
// title is set to "АРМ" beforehand, because the builder appends the project title to it.
void build(TBuilt& b, const QString& dir, const QByteArray& xml, const QDomDocument* project = nullptr)
{
    const QString path = dir + QStringLiteral("/operator.xml");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(xml);
    f.close();
    TWorkspaceHooks hooks;
    // Returns the same widget on every call, so several reportform sheets share a single window.
    hooks.reportsForm = [&b] {
        ++b.reportsAsked;
        return b.reports;
    };
    // Records only the width attribute and builds no widget.
    hooks.buildScheme = [&b](QWidget* panel, const QDomElement& e) {
        b.schemes << AttrText(e, QStringLiteral("width"));
        Q_UNUSED(panel);
    };
    // Puts a label reading "title/mode" into the panel, named as the builder asks. This relies on
    // the panel already having a layout.
    hooks.buildSmena = [](QWidget* panel, const QDomElement&, const QString& name, const QString& title, int mode) {
        auto* frame = new QLabel(title + QLatin1Char('/') + QString::number(mode), panel);
        frame->setObjectName(name);
        panel->layout()->addWidget(frame);
    };
    // A null project means no plant description for the terminal counts.
    TWorkspaceTarget target{&b.window, b.top, b.pages, project};
    b.window.setWindowTitle(QStringLiteral("АРМ"));
    b.ok = BuildWorkspace(path, b.doc, target, hooks, b.sheets);
}
}  // namespace

class TestWorkspace : public QObject {
    Q_OBJECT
private slots:
    void captionsPanelsAndHostedWindows()
    {
        QTemporaryDir dir;
        QDomDocument project;
        // Three usd channels with 2, 0 and 5 devices; the fourth channel is absent.
        project.setContent(QByteArray("<p><title>Фабрика</title><daqsystem><usd><device/><device/></usd>"
                                      "<usd/><usd><device/><device/><device/><device/><device/></usd>"
                                      "</daqsystem></p>"));
        TBuilt b;
        build(b, dir.path(),
              "<w><title>Участок</title><tabs>"
              "<sheet><scheme width='300'/><smena width='500' mode='1'/><x/></sheet>"
              "<sheet><title>Отчеты</title><reportform/></sheet>"
              "<sheet><smena/></sheet>"
              "<sheet><title>Ещё</title><reportform/><conveyer/></sheet>"
              "</tabs></w>",
              &project);
        QVERIFY(b.ok);
        QCOMPARE(b.window.windowTitle(), QStringLiteral("АРМ - Фабрика"));
        QCOMPARE(b.top->text(), QStringLiteral("Участок"));
        QCOMPARE(b.pages->count(), 4);
        // The untitled first and third sheets are numbered Страница1 and Страница2 in order.
        QCOMPARE(b.pages->tabText(0), QStringLiteral("Страница1"));
        QCOMPARE(b.pages->tabText(2), QStringLiteral("Страница2"));
        // Terminal counts from the plant: at most four a channel.
        QCOMPARE(Globals().ConvTermCount[0], 2);
        QCOMPARE(Globals().ConvTermCount[1], 0);
        // Five devices on the third channel are capped at 4.
        QCOMPARE(Globals().ConvTermCount[2], 4);
        QCOMPARE(Globals().ConvTermCount[3], 0);

        // The scheme keeps its width at the left; the shift panel, the last,
        // takes the rest.
        QCOMPARE(b.schemes, QStringList{"300"});
        // The window in TBuilt has no layout, so the tab widget is sized by hand.
        b.window.resize(1200, 700);
        b.pages->resize(1200, 700);
        b.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b.window));
        auto* p0 = b.tab(0)->findChild<QFrame*>(QStringLiteral("Panel0"));
        QVERIFY(p0);
        auto* scheme = b.tab(0)->findChild<QFrame*>(QStringLiteral("SchemePanel"));
        QVERIFY(scheme);
        QCOMPARE(scheme->width(), 300);
        QCOMPARE(scheme->x(), 0);
        QCOMPARE(p0->x(), 300);
        QCOMPARE(p0->width(), b.tab(0)->width() - 300);
        auto* frame0 = p0->findChild<QLabel*>(QStringLiteral("SmenFrame0"));
        QVERIFY(frame0);
        // The hook receives the tab's caption as its title and mode 1 from the attribute.
        QCOMPARE(frame0->text(), QStringLiteral("Страница1/1"));
        QVERIFY(b.tab(2)->findChild<QLabel*>(QStringLiteral("SmenFrame1")));
        QVERIFY(b.tab(2)->findChild<QFrame*>(QStringLiteral("Panel1")));

        // Two tabs host the reports window: it ends up in the last.
        QCOMPARE(b.reportsAsked, 2);
        // Both the second and the fourth sheet ask for the reports window, and each request
        // reparents the single widget, so it ends up embedded in the last one.
        QCOMPARE(b.sheets.reports, b.tab(3));
        QCOMPARE(b.reports->parentWidget(), b.tab(3));
        QVERIFY(!b.reports->isWindow());
    }

    // A scheme wider than the window beside a shift table: at the smallest
    // size the window allows, the panels lie side by side, neither below
    // its content's minimum; with room, the scheme keeps its width.
    void panelsNeverOverlap()
    {
        QTemporaryDir dir;
        TBuilt b;
        // Unlike build(), this window gets a layout, so its minimum size takes the workspace's
        // minimums into account.
        auto* layout = new QVBoxLayout(&b.window);
        layout->addWidget(b.top);
        layout->addWidget(b.pages);
        b.window.setMinimumSize(800, 540);
        TWorkspaceHooks hooks;
        hooks.buildScheme = [](QWidget* panel, const QDomElement&) {
            auto* inner = new QVBoxLayout(panel);
            inner->setContentsMargins(0, 0, 0, 0);
            // A scroll area has a small minimum, which lets the scheme shrink below its 960 width.
            inner->addWidget(new QScrollArea(panel));  // a scheme scrolls
        };
        hooks.buildSmena = [](QWidget* panel, const QDomElement&, const QString& name, const QString&, int) {
            auto* frame = new QWidget(panel);
            frame->setObjectName(name);
            frame->setMinimumSize(400, 300);  // as the shift frame's own minimum
            panel->layout()->addWidget(frame);
        };
        const QString path = dir.filePath(QStringLiteral("operator.xml"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The first sheet has the scheme before the shift table and the second has them the other
        // way round, so both orders are covered.
        f.write("<w><tabs><sheet><scheme width='960'/><smena width='80'/></sheet>"
                "<sheet><smena width='90'/><scheme width='700'/></sheet></tabs></w>");
        f.close();
        TWorkspaceTarget target{&b.window, b.top, b.pages, nullptr};
        QVERIFY(BuildWorkspace(path, b.doc, target, hooks, b.sheets));
        QVERIFY(b.window.minimumWidth() >= 800);
        // Checked at the window's own minimum size, a middle size and full HD.
        for (const QSize size : {b.window.minimumSize(), QSize(1240, 820), QSize(1920, 1080)}) {
            b.window.resize(size);
            b.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&b.window));
            for (int t = 0; t < b.pages->count(); ++t) {
                b.pages->setCurrentIndex(t);
                QApplication::processEvents();
                QList<QFrame*> panels;
                // The panels are the tab page's direct QFrame children; each sheet must have
                // exactly two.
                for (QObject* o : b.tab(t)->children())
                    if (auto* p = qobject_cast<QFrame*>(o))
                        panels << p;
                QCOMPARE(panels.size(), 2);
                const QString where = QStringLiteral("tab %1 at %2x%3").arg(t).arg(size.width()).arg(size.height());
                // The first panel must end strictly before the second begins, and the second must
                // not run past the tab's right edge.
                QVERIFY2(panels[0]->geometry().right() < panels[1]->geometry().left(), qPrintable(where));
                QVERIFY2(panels[1]->geometry().right() <= b.tab(t)->width(), qPrintable(where));
                for (QFrame* p : panels)
                    QVERIFY2(p->width() >= p->minimumSizeHint().width(), qPrintable(where));
                auto* frame = b.tab(t)->findChild<QWidget*>(QStringLiteral("SmenFrame%1").arg(t));
                QVERIFY(frame);
                QVERIFY2(frame->parentWidget()->rect().contains(frame->geometry()), qPrintable(where));
                // Only at full-HD width is there room for 960 plus the shift frame's 400 minimum,
                // so the scheme keeps its width there.
                if (size.width() >= 1900 && t == 0) {
                    auto* scheme = b.tab(t)->findChild<QFrame*>(QStringLiteral("SchemePanel"));
                    QCOMPARE(scheme->width(), 960);
                }
            }
        }
    }

    void failuresShowTheirBoxes()
    {
        QTemporaryDir dir;
        const struct {
            QByteArray xml;
            QString text;
        } cases[] = {
            {"<w><title>t</title></w>", QStringLiteral("Отсутствует описание вкладок")},
            {"<w><tabs>", QString()},  // not well formed: the parser's own words
        };
        for (const auto& c : cases) {
            QString text, caption;
            // The answer is armed before each build, since the error box opens modally inside
            // BuildWorkspace.
            ui_test::AnswerNextMessageBox(QMessageBox::Ok, &text, &caption);
            TBuilt b;
            build(b, dir.path(), c.xml);
            QVERIFY(!b.ok);
            QCOMPARE(caption, QStringLiteral("Ошибка чтения проекта АРМ"));
            if (!c.text.isEmpty())
                QCOMPARE(text, c.text);
            else
                QVERIFY(!text.isEmpty());
        }
        // A missing file, and no plant description: the counts are all 0.
        QString caption;
        ui_test::AnswerNextMessageBox(QMessageBox::Ok, nullptr, &caption);
        TWorkspaceSheets sheets;
        QDomDocument doc;
        QWidget w;
        QTabWidget pages(&w);
        // Preset to ones so that the zeros checked afterwards show the counts were reset.
        Globals().ConvTermCount = {1, 1, 1, 1};
        // Empty hooks and a null top label are enough, because reading the missing file fails
        // first.
        QVERIFY(!BuildWorkspace(dir.path() + "/none.xml", doc, TWorkspaceTarget{&w, nullptr, &pages, nullptr}, {},
                                sheets));
        QCOMPARE(caption, QStringLiteral("Ошибка чтения проекта АРМ"));
        // With no plant description every channel count becomes 0.
        FillTerminalCounts(nullptr);
        QCOMPARE(Globals().ConvTermCount, (std::array<int, 4>{0, 0, 0, 0}));

        // Tabs without sheets: a workspace without tabs.
        TBuilt empty;
        // An empty tabs element is valid and builds no pages.
        build(empty, dir.path(), "<w><tabs/></w>");
        QVERIFY(empty.ok);
        QCOMPARE(empty.pages->count(), 0);
    }

    void secondCopyAsksTheFirst()
    {
        // The process id in the name keeps concurrent test runs from sharing a socket.
        const QString name = QStringLiteral("conv-test-%1").arg(QCoreApplication::applicationPid());
        TSingleInstance second(name);
        // No copy is listening, so asking fails within the short wait of 200.
        QVERIFY(!second.AskRunningCopyToShow(200));  // nobody yet

        TSingleInstance first(name);
        QVERIFY(first.Listen());
        QSignalSpy shown(&first, &TSingleInstance::showRequested);
        // Uses the default wait; the first copy answers by emitting showRequested, which the spy
        // waits for.
        QVERIFY(second.AskRunningCopyToShow());
        QVERIFY(shown.wait(2000));
    }

    void staleNameDoesNotBlock()
    {
        // A copy that crashed leaves its socket file behind with nobody on it.
        // (A local socket's name lives in the temporary folder.)
        const QString name = QStringLiteral("conv-stale-%1").arg(QCoreApplication::applicationPid());
        // A plain file at the socket's path imitates a leftover socket of a crashed copy.
        QFile leftover(QDir::tempPath() + QLatin1Char('/') + name);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        TSingleInstance again(name);
        QVERIFY(!again.AskRunningCopyToShow(200));
        // Listening must succeed despite the leftover; the name is removed afterwards so later
        // runs start clean.
        QVERIFY(again.Listen());
        QLocalServer::removeServer(name);
    }
};

QTEST_MAIN(TestWorkspace)
#include "test_workspace.moc"
