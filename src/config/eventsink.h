#pragma once
// How every layer reaches the event log without depending on the shell.
//
// Main-thread writers call LogAdd; the installed sink (the log object of the
// shell) writes and displays the line. Worker threads never call LogAdd: they
// hand their lines over with PostEventLine, which queues them to the main
// thread. Lines posted while no receiver is installed are dropped. Posting
// never blocks on the main thread, so an orderly stop that waits for the
// workers cannot deadlock on lines in flight.
#include <QObject>
#include <QString>
#include <functional>

class ILogSink {
public:
    virtual ~ILogSink() = default;
    virtual void Add(const QString& text) = 0;
};

// Main thread only. A null sink disables logging (lines are dropped).
void SetLogSink(ILogSink* sink);
ILogSink* LogSink();
void LogAdd(const QString& text);
void LogAdd(const QString& source, const QString& text);

// Any thread. Delivered to the receiver on the thread of context, in order.
void PostEventLine(const QString& text);
// Main thread. Installs (or, with a null context, removes) the receiver.
// Remove it before its context is destroyed; queued lines die with the context.
void SetEventLineReceiver(QObject* context, std::function<void(const QString&)> receiver);
