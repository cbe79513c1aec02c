#pragma once
// Helpers shared by the storage tests: a log sink that keeps the entries,
// files in cp1251, and a fresh embedded database.
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "config/eventsink.h"
#include "config/paths.h"

class TCaptureSink : public ILogSink {
public:
    TCaptureSink() : previous_(LogSink()) { SetLogSink(this); }
    ~TCaptureSink() override { SetLogSink(previous_); }
    void Add(const QString& text) override { lines << text; }
    bool Contains(const QString& part) const
    {
        for (const QString& l : lines)
            if (l.contains(part))
                return true;
        return false;
    }
    int Count(const QString& part) const
    {
        int n = 0;
        for (const QString& l : lines)
            n += l.contains(part) ? 1 : 0;
        return n;
    }
    QStringList lines;

private:
    ILogSink* previous_;
};

inline void WriteCp1251(const QString& path, const QString& text)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(ToCp1251(text));
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
