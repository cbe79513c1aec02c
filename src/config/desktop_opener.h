#pragma once
// Handing a saved file to the desktop's program for its kind, and learning
// whether one took it. The answer comes later (a launcher may take a while),
// so an export tells the user where the file is at once and what became of
// it when the answer is in. Main thread; no widgets.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

enum class TOpenOutcome {
    Taken,      // a program opened the file
    NoProgram,  // nothing took it: no launcher, or none knows a program for it
};

class TDesktopOpener {
public:
    using Done = std::function<void(TOpenOutcome)>;
    virtual ~TDesktopOpener() = default;
    // Hands path over; done is called once, on the main thread, unless
    // context (not null: the window that asks) is destroyed first.
    virtual void Open(const QString& path, QObject* context, Done done) = 0;
};

// The opener of the process: the desktop's launcher unless a test set
// another.
TDesktopOpener& DesktopOpener();
// Replaces the opener (tests); null restores the desktop's.
void SetDesktopOpener(TDesktopOpener* opener);

// The freedesktop launchers: the first of the commands that is installed
// runs with the path appended; its exit status 0 means a program took the
// file, any other that none did. A launcher still running after graceMs has
// started a program that keeps it waiting: taken.
class TLauncherOpener : public TDesktopOpener {
public:
    static std::vector<QStringList> DefaultLaunchers();  // xdg-open, then gio open

    explicit TLauncherOpener(std::vector<QStringList> launchers = DefaultLaunchers(), int graceMs = 3000);
    void Open(const QString& path, QObject* context, Done done) override;

private:
    std::vector<QStringList> launchers_;
    int graceMs_;
};
