#pragma once
// Helpers shared by the fuzz targets: a per-process scratch file for the
// readers that take a path, and the applications some readers need.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QString>
#include <cstdlib>
#include <unistd.h>

// A file under the temporary folder named after the target and the process
// (parallel fuzzing jobs do not share it), removed at exit.
class TScratchFile {
public:
    explicit TScratchFile(const char* name)
        : path_(QDir::temp().filePath(QStringLiteral("conv_fuzz_%1_%2").arg(QLatin1String(name)).arg(getpid())))
    {
    }
    ~TScratchFile() { QFile::remove(path_); }
    const QString& Path() const { return path_; }
    // Replaces the content; false when the file cannot be written.
    bool Write(const uint8_t* data, size_t size) const
    {
        QFile f(path_);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        return f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
    }

private:
    QString path_;
};

// The Russian regional settings the description files are written for
// (decimal comma). Call before the first use of the system locale.
inline void UseRussianLocale()
{
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

// A GUI application on the offscreen platform (fonts and painting), created
// once per process.
inline void EnsureGuiApp()
{
    if (QCoreApplication::instance())
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}
