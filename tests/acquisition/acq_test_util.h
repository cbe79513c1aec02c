#pragma once
// Helpers shared by the acquisition tests.
#include <QCoreApplication>
#include <QDomDocument>
#include <QObject>
#include <QStringList>
#include <ostream>

#include "acquisition/global_data.h"
#include "acquisition/records.h"
#include "config/clock.h"
#include "config/eventsink.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Collects the event lines posted by channels while it lives.
class TLineCatcher {
public:
    TLineCatcher()
    {
        SetEventLineReceiver(&context_, [this](const QString& line) { lines_ << line; });
    }
    ~TLineCatcher() { SetEventLineReceiver(nullptr, nullptr); }
    // Delivers what is queued, then returns every line so far.
    QStringList Lines()
    {
        QCoreApplication::sendPostedEvents();
        return lines_;
    }
    void Clear()
    {
        QCoreApplication::sendPostedEvents();
        lines_.clear();
    }

private:
    QObject context_;
    QStringList lines_;
};

// The document element of an XML text (kept alive by the document).
struct TXmlSnippet {
    explicit TXmlSnippet(const QString& text) { doc.setContent(text); }
    QDomElement Root() const { return doc.documentElement(); }
    QDomDocument doc;
};

// A valid record with the given values.
inline TConvData MakeSample(float speed, float summ, uint32_t counter, uint16_t extraStatus = 0)
{
    TConvData r{};
    r.status = kStatusValid | extraStatus;
    r.speed = speed;
    r.summ = summ;
    r.fcounter = counter;
    return r;
}

// Resets the process-wide state before and after a test.
struct TGlobalsGuard {
    TGlobalsGuard() { Globals().Reset(); }
    ~TGlobalsGuard() { Globals().Reset(); }
};
