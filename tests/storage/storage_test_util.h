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

// Copies a folder with everything in it (a demo installation into a test's
// working directory). False when a file could not be copied.
inline bool CopyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo& e : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + u'/' + e.fileName();
        if (e.isDir() ? !CopyTree(e.filePath(), target) : !QFile::copy(e.filePath(), target))
            return false;
    }
    return true;
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

#include <QDomDocument>
#include <memory>

#include "acquisition/global_data.h"
#include "acquisition/requester.h"
#include "storage/datamoduledb.h"
#include "storage/db_schema.h"

// Creates an embedded database with the schema at path and connects db to it.
inline bool MakeEmbeddedDb(const QString& path, TdmDB& db, QString* error)
{
    TDbConnectionParams p;
    p.database = path;
    p.charset = QStringLiteral("UTF8");
    p.password = QStringLiteral("S3cr3tPw");
    bool exists = false;
    if (!CreateDatabase(p, &exists, error))
        return false;
    db.SetParams(p);
    return db.Connect(false) && ApplySchema(db, nullptr, error);
}

// A request channel with n devices whose rings the test fills directly,
// installed in ConvChannels[slot] for the life of the object.
class TTestChannel {
public:
    TTestChannel(int slot, int devices) : slot_(slot)
    {
        QDomDocument doc;
        QDomElement usd = doc.createElement(QStringLiteral("usd"));
        for (int i = 0; i < devices; ++i)
            usd.appendChild(doc.createElement(QStringLiteral("device")));
        channel.SetChannel(slot);
        channel.Configure(usd);
        Globals().ConvChannels[static_cast<size_t>(slot)] = &channel;
    }
    ~TTestChannel() { Globals().ConvChannels[static_cast<size_t>(slot_)] = nullptr; }

    TConvDevice& Device(int i) { return *channel.Device(i); }

    // Closes an hour with the given record, as the change of hour does.
    void CloseHour(int i, const TConvHourStat& h)
    {
        TStatContainer& s = Device(i).stats;
        s.lastIndex = s.index;
        s.records[s.index] = h;
        s.hourDone = 1;
        ++s.closedCount;
        s.index = (s.index + 1) % TStatContainer::kSize;
        s.records[s.index] = TConvHourStat{};
    }

    // Closes a production period with the given entry.
    void CloseProd(int i, const TProdEntry& e)
    {
        TConvDevice& d = Device(i);
        if (!d.prod)
            d.SetProd(std::make_unique<TProdContainer>(5));
        TProdContainer& p = *d.prod;
        p.lastIndex = p.index;
        p.entries[p.index] = e;
        p.prodDone = (e.dtBegin != 0 && e.dtEnd != 0) ? 1 : 0;
        ++p.closedCount;
        p.index = (p.index + 1) % TProdContainer::kSize;
        p.entries[p.index] = TProdEntry{};
    }

    TRequestChannel channel;

private:
    int slot_;
};
