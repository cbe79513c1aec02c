#include "config/eventsink.h"

#include <QMetaObject>
#include <mutex>

namespace {
ILogSink* sink = nullptr;

std::mutex receiverMutex;
QObject* receiverContext = nullptr;
std::function<void(const QString&)> receiverFn;
}  // namespace

void SetLogSink(ILogSink* s) { sink = s; }
ILogSink* LogSink() { return sink; }

void LogAdd(const QString& text)
{
    if (sink && !text.isNull())
        sink->Add(text);
}

void LogAdd(const QString& source, const QString& text) { LogAdd(source + QStringLiteral(": ") + text); }

void PostEventLine(const QString& text)
{
    std::lock_guard<std::mutex> lock(receiverMutex);
    if (!receiverContext || !receiverFn)
        return;
    // Queued: the worker never waits for the main thread.
    QMetaObject::invokeMethod(receiverContext, [fn = receiverFn, text] { fn(text); },
                              Qt::QueuedConnection);
}

void SetEventLineReceiver(QObject* context, std::function<void(const QString&)> receiver)
{
    std::lock_guard<std::mutex> lock(receiverMutex);
    receiverContext = context;
    receiverFn = context ? std::move(receiver) : nullptr;
}
