/*
 * Runs a periodic loop on its own thread, with the events that wake it and a log line output.
 * Threads opening the same event name share one TSharedEvent, kept through weak pointers in a
 * registry; each pass of the loop calls Tick, then waits for the period, the event or the
 * terminated flag, whichever comes first.
 */
#include "acquisition/timerthread.h"

#include <QString>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "config/eventsink.h"

// ---- TSharedEvent ----

namespace {
std::mutex registryMutex;
std::map<std::string, std::weak_ptr<TSharedEvent>>& Registry()
{
    static std::map<std::string, std::weak_ptr<TSharedEvent>> registry;
    return registry;
}
}  // namespace

std::shared_ptr<TSharedEvent> TSharedEvent::Open(const std::string& name)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto& slot = Registry()[name];
    // An expired entry is replaced, so a name is shared only while someone still holds its event.
    if (auto existing = slot.lock())
        return existing;
    auto created = std::make_shared<TSharedEvent>();
    slot = created;
    return created;
}

void TSharedEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
    }
    cv_.notify_all();
}

bool TSharedEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

bool TSharedEvent::Wait(int ms, const std::atomic<bool>* abort)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    // Returns true when set or aborted and false on timeout; a negative ms does not wait at all.
    return cv_.wait_until(lock, deadline, [&] { return set_ || (abort && abort->load()); });
}

void TSharedEvent::Wake()
{
    // Taking the mutex orders the waker's flag store before a waiter's check.
    { std::lock_guard<std::mutex> lock(mutex_); }
    cv_.notify_all();
}

// ---- TTimerThread ----

TTimerThread::TTimerThread() : waitEvent(TSharedEvent::Open(kWaitEventName)) {}

TTimerThread::~TTimerThread() { Halt(); }

void TTimerThread::Halt()
{
    if (!thread_.joinable())
        return;
    terminated_.store(true);
    waitEvent->Wake();
    thread_.join();
}

void TTimerThread::Start()
{
    // A thread once terminated cannot be started again.
    if (thread_.joinable() || terminated_.load())
        return;
    returnValue_.store(1);
    thread_ = std::thread([this] { Execute(); });
}

void TTimerThread::Stop()
{
    terminated_.store(true);
    waitEvent->Set();
}

void StopTogether(const std::vector<TTimerThread*>& threads)
{
    TTimerThread* any = nullptr;
    for (TTimerThread* t : threads) {
        if (t) {
            // All these threads share the event of kWaitEventName, so the one Set below wakes each
            // of them.
            t->Terminate();
            any = t;
        }
    }
    if (any)
        any->Stop();  // the one Set of the shared event, after every flag
}

void TTimerThread::WaitFor()
{
    if (thread_.joinable())
        thread_.join();
}

int TTimerThread::Step()
{
    try {
        // An exception from Tick is counted and logged and the loop goes on; the period is read
        // after Tick, so a change applies to this very wait.
        Tick();
    } catch (...) {
        const int count = errorCount.fetch_add(1) + 1;
        SendLogF("REQ%d: Error count = %d", channel, count);
    }
    return period.load();
}

void TTimerThread::Execute()
{
    while (!terminated_.load()) {
        const int ms = Step();
        // Passing the flag lets Halt's Wake end the wait without setting the event.
        waitEvent->Wait(ms, &terminated_);
    }
    returnValue_.store(0);
}

void TTimerThread::SendLog(const char* text) const
{
    if (!text || !*text)
        return;
    PostEventLine(QString::fromUtf8(text));
}

void TTimerThread::SendLogF(const char* format, ...) const
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    // Output longer than 255 characters is cut off.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    SendLog(buffer);
}
