// The desktop's launchers as the exports meet them: one that finds a
// program, one that finds none, none at all, and one that keeps waiting for
// the program it started. Stand-in launchers are small shell scripts.
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include "config/desktop_opener.h"

namespace {
QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "test_desktop_opener";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

class DesktopOpener : public ::testing::Test {
protected:
    void SetUp() override { App(); }

    // A launcher script writing its arguments to args.txt, then exiting with code after seconds.
    QString launcher(const QString& name, int code, int seconds = 0)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nsleep %2\nexit %3\n")
                    .arg(dir.filePath("args.txt"))
                    .arg(seconds)
                    .arg(code)
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // The answer of the opener, waiting for it in an event loop.
    std::optional<TOpenOutcome> open(TLauncherOpener& opener, const QString& path)
    {
        std::optional<TOpenOutcome> outcome;
        QObject context;
        QEventLoop loop;
        opener.Open(path, &context, [&](TOpenOutcome o) {
            outcome = o;
            loop.quit();
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);  // a bound, should the answer never come
        loop.exec();
        return outcome;
    }

    QString argsSeen() const
    {
        QFile f(dir.filePath("args.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir dir;
};
}  // namespace

TEST_F(DesktopOpener, TheLaunchersExitStatusTellsWhetherAProgramTookTheFile)
{
    struct Case {
        const char* name;
        int code;
        TOpenOutcome outcome;
    } const cases[] = {
        {"a program opened it", 0, TOpenOutcome::Taken},
        {"no program for the kind of file", 3, TOpenOutcome::NoProgram},
        {"the program failed", 4, TOpenOutcome::NoProgram},
        {"the file is not there", 2, TOpenOutcome::NoProgram},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLauncherOpener opener({{launcher("open", c.code)}});
        EXPECT_EQ(open(opener, dir.filePath("Книга 1.xlsx")), c.outcome);
        EXPECT_EQ(argsSeen(), dir.filePath("Книга 1.xlsx") + "\n");
    }
}

TEST_F(DesktopOpener, TheFirstInstalledLauncherRunsWithItsOwnArguments)
{
    // gio-style: a sub-command before the path.
    TLauncherOpener opener({{dir.filePath("not-installed")}, {launcher("gio", 0), "open"}});
    EXPECT_EQ(open(opener, dir.filePath("a.xlsx")), TOpenOutcome::Taken);
    EXPECT_EQ(argsSeen(), "open\n" + dir.filePath("a.xlsx") + "\n");
}

TEST_F(DesktopOpener, WithoutAnyLauncherNothingTakesTheFile)
{
    TLauncherOpener opener({{dir.filePath("no-such-launcher")}, {QStringLiteral("no-such-launcher-on-path")}});
    EXPECT_EQ(open(opener, dir.filePath("a.xlsx")), TOpenOutcome::NoProgram);
}

TEST_F(DesktopOpener, ALauncherWaitingForItsProgramHasHandedTheFileOver)
{
    TLauncherOpener opener({{launcher("open", 3, 30)}}, 200);
    EXPECT_EQ(open(opener, dir.filePath("a.xlsx")), TOpenOutcome::Taken);
}

TEST_F(DesktopOpener, NoAnswerReachesAWindowThatIsGone)
{
    TLauncherOpener opener({{launcher("open", 0)}});
    bool answered = false;
    auto context = std::make_unique<QObject>();
    opener.Open(dir.filePath("a.xlsx"), context.get(), [&](TOpenOutcome) { answered = true; });
    context.reset();
    QEventLoop loop;
    QTimer::singleShot(1500, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(answered);
}
