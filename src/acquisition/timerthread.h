#pragma once
// The periodic polling thread: step, wait on the shared wake-up event with
// the period as time-out, step again, until asked to stop.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A manual-reset event shared by name within the process: every Open of the
// same name while one is open returns the same object; the last close
// discards it, so a later Open starts non-signalled again.
class TSharedEvent {
public:
    static std::shared_ptr<TSharedEvent> Open(const std::string& name);

    // Signals the event; every wait, present and future, returns at once.
    void Set();
    bool IsSet() const;
    // Waits until the event is set, *abort turns true or ms elapse. True
    // when the event (or abort) ended the wait.
    bool Wait(int ms, const std::atomic<bool>* abort = nullptr);
    // Makes the waiters re-check their abort flag without signalling.
    void Wake();

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

class TTimerThread;

// The orderly stop of several polling threads: every thread is asked to end
// before the shared event wakes any of them, so none runs an extra burst of
// polls between the wake-up and its own request to end. Does not wait.
void StopTogether(const std::vector<TTimerThread*>& threads);

class TTimerThread {
public:
    static constexpr const char* kWaitEventName = "WAITREQ";

    // The thread is created suspended: Start runs it.
    TTimerThread();
    // Asks the thread to end (without signalling the shared event) and waits for it.
    virtual ~TTimerThread();
    TTimerThread(const TTimerThread&) = delete;
    TTimerThread& operator=(const TTimerThread&) = delete;

    // Runs the loop on a new thread (once; later calls do nothing).
    void Start();
    // Asks the thread to end and sets the shared event, which releases the
    // waits of every polling thread at once: a thread not yet asked to end
    // then polls without pause. Stopping several threads goes through
    // StopTogether.
    void Stop();
    // Asks the thread to end without touching the shared event: the thread
    // ends at its next wake-up.
    void Terminate() { terminated_.store(true); }
    // Waits until the thread has ended; returns at once if it never ran.
    void WaitFor();
    // Asks this thread alone to end (the shared event stays as it is) and
    // waits for it. Every derived destructor calls it first, so the loop
    // never runs into a half-destroyed object.
    void Halt();
    bool Terminated() const { return terminated_.load(); }
    bool Running() const { return thread_.joinable(); }
    // 1 while the loop runs, 0 after it ended on request.
    int ReturnValue() const { return returnValue_.load(); }

    // One turn of the loop without its wait: Tick, and on a failure count it
    // and send "REQ%d: Error count = %d". Returns the period to wait, in ms.
    // Drivers without a thread (tests, the simulator) call it directly.
    int Step();

    void SetPeriod(int ms) { period.store(ms); }
    int Period() const { return period.load(); }
    int ErrorCount() const { return errorCount.load(); }
    int Channel() const { return channel; }
    void SetChannel(int c) { channel = c; }

    // Hands an event line over to the main thread's log (never blocks;
    // dropped while no receiver is installed). Empty lines are not sent.
    void SendLog(const char* text) const;
    // Formats into a fixed buffer and sends.
    void SendLogF(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // One step of the derived class's work; may throw.
    virtual void Tick() {}

protected:
    void Execute();

    std::atomic<int> period{1000};
    std::shared_ptr<TSharedEvent> waitEvent;
    int channel = 0;  // set before the thread starts
    std::atomic<int> errorCount{0};

private:
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<int> returnValue_{0};
};
