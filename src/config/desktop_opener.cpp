/*
 * Routes every open request to a replaceable opener whose default runs the first installed
 * launcher. Exit, failure to start and a grace timer race to answer through one shared record that
 * accepts only the first of them.
 */
#include "config/desktop_opener.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

namespace {
TDesktopOpener* replaced = nullptr;
}  // namespace

TDesktopOpener& DesktopOpener()
{
    // Built on the first call and kept for the process; a replaced opener is never owned here.
    static TLauncherOpener desktop;
    return replaced ? *replaced : desktop;
}

void SetDesktopOpener(TDesktopOpener* opener) { replaced = opener; }

std::vector<QStringList> TLauncherOpener::DefaultLaunchers()
{
    return {{QStringLiteral("xdg-open")}, {QStringLiteral("gio"), QStringLiteral("open")}};
}

TLauncherOpener::TLauncherOpener(std::vector<QStringList> launchers, int graceMs)
    : launchers_(std::move(launchers)), graceMs_(graceMs)
{
}

void TLauncherOpener::Open(const QString& path, QObject* context, Done done)
{
    // Called at most once, and only while the context lives.
    struct TAnswer {
        // Turns null when the window is destroyed, so done is then skipped.
        QPointer<QObject> context;
        Done done;
        bool given = false;
        void Give(TOpenOutcome outcome)
        {
            if (given)
                return;
            given = true;
            if (context)
                done(outcome);
        }
    };
    // Shared by every lambda below; the given flag lets only the first outcome through.
    auto answer = std::make_shared<TAnswer>(TAnswer{context, std::move(done)});

    QString program;
    QStringList args;
    for (const QStringList& launcher : launchers_) {
        if (launcher.isEmpty())
            continue;
        program = QStandardPaths::findExecutable(launcher.first());
        // The fallback accepts a launcher named by an absolute path to an executable that is not
        // on PATH.
        if (program.isEmpty() && QFileInfo(launcher.first()).isExecutable() && QFileInfo(launcher.first()).isAbsolute())
            program = launcher.first();
        if (!program.isEmpty()) {
            // Words after the first are leading arguments: {"gio", "open"} runs gio open with the
            // path.
            args = launcher.mid(1);
            break;
        }
    }
    if (program.isEmpty()) {
        // Asynchronous like every other answer.
        QTimer::singleShot(0, context, [answer] { answer->Give(TOpenOutcome::NoProgram); });
        return;
    }

    // The launcher belongs to the application, not to the window: a program
    // it waits for outlives the window that exported the file.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Only a normal exit with code 0 counts as taken; a crash or non-zero code means no program
    // took the file.
    QObject::connect(process, &QProcess::finished, process, [answer, process](int code, QProcess::ExitStatus status) {
        answer->Give(status == QProcess::NormalExit && code == 0 ? TOpenOutcome::Taken : TOpenOutcome::NoProgram);
        process->deleteLater();
    });
    // Only FailedToStart answers here; other errors give no answer in this handler.
    QObject::connect(process, &QProcess::errorOccurred, process, [answer, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            answer->Give(TOpenOutcome::NoProgram);
            process->deleteLater();
        }
    });
    // Parented to the process, so the timer dies with it once finished has deleted it.
    QTimer::singleShot(graceMs_, process, [answer] { answer->Give(TOpenOutcome::Taken); });
    // The path is made absolute so it does not depend on the launcher's working directory.
    process->start(program, args << QFileInfo(path).absoluteFilePath());
}
