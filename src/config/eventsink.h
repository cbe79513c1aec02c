#pragma once
// How every layer reaches the event log without depending on the shell.
//
// LogAdd hands a line to the installed sink (the log object of the shell),
// which writes and displays it. On the thread that installed the sink the
// line is written at once; from any other thread (the store's database and
// journal threads) it is queued to the application's thread and written in
// order there. The polling threads hand their lines over with PostEventLine,
// which queues them to the main window. Lines posted while no receiver is installed are dropped. Posting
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

// Main thread. A null sink disables logging (lines are dropped).
void SetLogSink(ILogSink* sink);
ILogSink* LogSink();
void LogAdd(const QString& text);
void LogAdd(const QString& source, const QString& text);

// Any thread. Delivered to the receiver on the thread of context, in order.
void PostEventLine(const QString& text);
// Main thread. Installs (or, with a null context, removes) the receiver.
// Remove it before its context is destroyed; queued lines die with the context.
void SetEventLineReceiver(QObject* context, std::function<void(const QString&)> receiver);

// Any thread. Logs text the first time key is given in this process (a
// notice about a file, once per file); later calls with the key do nothing.
void LogOnce(const QString& key, const QString& text);
