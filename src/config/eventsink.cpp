#include "config/eventsink.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSet>
#include <QThread>
#include <atomic>
#include <mutex>
#include <thread>

namespace {
std::atomic<ILogSink*> sink{nullptr};
std::atomic<std::thread::id> sinkThread;
std::mutex sinkMutex;  // a sink used from other threads without an application to queue to

std::mutex receiverMutex;
QObject* receiverContext = nullptr;
std::function<void(const QString&)> receiverFn;
}  // namespace

void SetLogSink(ILogSink* s)
{
    std::lock_guard<std::mutex> lock(sinkMutex);
    sinkThread.store(std::this_thread::get_id());
    sink.store(s);
}
ILogSink* LogSink() { return sink.load(); }

void LogAdd(const QString& text)
{
    ILogSink* s = sink.load();
    if (!s || text.isNull())
        return;
    if (std::this_thread::get_id() == sinkThread.load()) {
        s->Add(text);
        return;
    }
    // Another thread (the store's): the line is queued to the thread of the
    // application, which writes it in order; the caller never waits for it.
    if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() != QThread::currentThread()) {
        QMetaObject::invokeMethod(
            app,
            [text] {
                if (ILogSink* now = sink.load())
                    now->Add(text);
            },
            Qt::QueuedConnection);
        return;
    }
    std::lock_guard<std::mutex> lock(sinkMutex);
    s->Add(text);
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

void LogOnce(const QString& key, const QString& text)
{
    static std::mutex mutex;
    static QSet<QString> seen;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (seen.contains(key))
            return;
        seen.insert(key);
    }
    LogAdd(text);
}
