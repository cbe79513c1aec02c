#include "storage/store_worker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>
#include <chrono>
#include <vector>

#include "config/eventsink.h"

namespace {
const QString kSource = QStringLiteral("dmFb");
// After the stop's wait, the connection is closed from this side; the
// thread gets this much longer to come out of its call.
constexpr int kAbortWaitMs = 5000;
}  // namespace

struct TStoreWorker::TShared {
    std::mutex mutex;
    std::condition_variable cv;        // work for the database thread
    std::condition_variable doneCv;    // the database thread ended
    bool writeRequested = false;
    bool quit = false;                 // the orderly stop: write all, then end
    bool abandoned = false;            // the owner is gone: end after the current call
    bool done = false;
    // The one shift reading waiting, if any.
    bool reloadWanted = false;
    TDateTime reloadBegin = 0;
    TDateTime reloadEnd = 0;
    std::function<void(const TShiftHours&)> reloadDone;

    TStoreStatus status;               // under mutex
    std::atomic<uint64_t> ticks{0};

    std::unique_ptr<TdmDB> db;
    std::unique_ptr<TdmFb> fb;
    std::weak_ptr<TCallbacks> callbacks;
};

struct TStoreWorker::TCallbacks {
    TStoreWorker* owner = nullptr;  // alive as long as this is
};

namespace {
// Runs fn on the application's thread, queued; never waits.
void PostToApp(std::function<void()> fn)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

// Records that exist only in memory are the spool side's finding.
void NoteSpool(TStoreStatus& status, const TdmFb& fb)
{
    status.waiting = fb.Waiting();
    const TSpoolJournal* journal = fb.Journal();
    status.journalInMemory = journal && !journal->OnDisk() && status.waiting > 0;
}
}  // namespace

TStoreWorker::TStoreWorker(TOptions options)
    : shared_(std::make_shared<TShared>()), callbacks_(std::make_shared<TCallbacks>()),
      intervalMs_(options.intervalMs), stopWaitMs_(options.stopWaitMs)
{
    // The parameters are given: no settings file is read for them again.
    shared_->db = std::make_unique<TdmDB>(QStringLiteral("/nonexistent/conv_settings.ini"));
    shared_->db->SetParams(options.params);
    TdmFb::TOptions store = std::move(options.store);
    store.startTimer = false;
    store.purgeAtStart = false;
    shared_->fb = std::make_unique<TdmFb>(*shared_->db, std::move(store));
    callbacks_->owner = this;
    shared_->callbacks = callbacks_;
    NoteSpool(shared_->status, *shared_->fb);
    dbThread_ = std::thread([shared = shared_] { DatabaseLoop(shared); });
}

TStoreWorker::~TStoreWorker()
{
    if (!stopped_)
        Stop(false);
    callbacks_.reset();
}

void TStoreWorker::Start()
{
    if (spoolThread_.joinable() || stopped_)
        return;
    spoolThread_ = std::thread([this] { SpoolLoop(); });
}

void TStoreWorker::TickNow()
{
    {
        std::lock_guard<std::mutex> lock(spoolMutex_);
        spoolNow_ = true;
    }
    spoolCv_.notify_all();
}

void TStoreWorker::SpoolLoop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(spoolMutex_);
            spoolCv_.wait_for(lock, std::chrono::milliseconds(intervalMs_), [this] { return spoolStop_ || spoolNow_; });
            if (spoolStop_)
                return;
            spoolNow_ = false;
        }
        shared_->fb->SpoolTick(false);
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            NoteSpool(shared_->status, *shared_->fb);
            shared_->writeRequested = true;
        }
        shared_->cv.notify_all();
    }
}

void TStoreWorker::DatabaseLoop(const std::shared_ptr<TShared>& s)
{
    s->fb->Purge();
    for (;;) {
        bool write = false;
        bool quit = false;
        bool reload = false;
        TDateTime begin = 0, end = 0;
        std::function<void(const TShiftHours&)> reloadDone;
        {
            std::unique_lock<std::mutex> lock(s->mutex);
            s->cv.wait(lock, [&] { return s->writeRequested || s->reloadWanted || s->quit || s->abandoned; });
            if (s->abandoned)
                break;
            write = s->writeRequested;
            quit = s->quit;
            s->writeRequested = false;
            if (s->reloadWanted && !quit) {
                reload = true;
                begin = s->reloadBegin;
                end = s->reloadEnd;
                reloadDone = std::move(s->reloadDone);
                s->reloadWanted = false;
            }
        }
        if (reload) {
            TShiftHours hours = QueryShiftHours(*s->db, begin, end);
            PostToApp([weak = s->callbacks, done = std::move(reloadDone), hours = std::move(hours)] {
                if (weak.lock() && done)
                    done(hours);
            });
        }
        if (write || quit) {
            const bool committed = s->fb->DatabaseTick(quit);
            const TStoreStatus status = s->fb->Status();
            bool more = false;
            {
                std::lock_guard<std::mutex> lock(s->mutex);
                s->status = status;
                // More waits and the database takes it: on at once.
                more = committed && status.waiting > 0 && !status.databaseOut && !s->quit;
                s->writeRequested = s->writeRequested || more;
            }
            s->ticks.fetch_add(1);
            if (committed)
                PostToApp([weak = s->callbacks] {
                    if (const auto cb = weak.lock(); cb && cb->owner->OnAfterCommit)
                        cb->owner->OnAfterCommit();
                });
        }
        if (quit)
            break;
    }
    // The connection ends on this thread, which used it.
    s->db->Disconnect();
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->done = true;
    }
    s->doneCv.notify_all();
}

void TStoreWorker::ReloadShift(TDateTime begin, TDateTime end, std::function<void(const TShiftHours&)> done)
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->quit)
            return;
        shared_->reloadWanted = true;
        shared_->reloadBegin = begin;
        shared_->reloadEnd = end;
        shared_->reloadDone = std::move(done);
    }
    shared_->cv.notify_all();
}

void TStoreWorker::Stop(bool partials)
{
    if (stopped_)
        return;
    stopped_ = true;
    {
        std::lock_guard<std::mutex> lock(spoolMutex_);
        spoolStop_ = true;
    }
    spoolCv_.notify_all();
    if (spoolThread_.joinable())
        spoolThread_.join();

    TShared& s = *shared_;
    s.fb->SpoolAtStop(partials);  // the last records, and those in progress
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.quit = true;
        NoteSpool(s.status, *s.fb);
    }
    s.cv.notify_all();

    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.doneCv.wait_for(lock, std::chrono::milliseconds(stopWaitMs_), [&] { return s.done; })) {
        lock.unlock();
        LogAdd(kSource, QStringLiteral("База данных не ответила за %1 с при остановке; соединение закрыто, "
                                       "незаписанное остаётся в журнале")
                            .arg(stopWaitMs_ / 1000));
        s.db->Abort();
        lock.lock();
        s.doneCv.wait_for(lock, std::chrono::milliseconds(kAbortWaitMs), [&] { return s.done; });
    }
    if (!s.done) {
        // A call that never returns (an attach to a server that hangs): the
        // thread keeps what it uses and ends when the call does.
        s.abandoned = true;
        lock.unlock();
        dbThread_.detach();
        LogAdd(kSource, QStringLiteral("Поток записи в базу данных не завершился; незаписанное остаётся в журнале"));
        return;
    }
    lock.unlock();
    dbThread_.join();
    s.fb->LogLeftAtStop();
}

TStoreStatus TStoreWorker::Status() const
{
    TStoreStatus status;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        status = shared_->status;
    }
    // The count is read now: the two threads' notes of it may arrive out of
    // order, and a stale one would show records waiting that are stored.
    NoteSpool(status, *shared_->fb);
    status.databaseOut = status.databaseOut || shared_->db->Stalled();
    return status;
}

uint64_t TStoreWorker::DatabaseTicks() const { return shared_->ticks.load(); }

const TSpoolJournal* TStoreWorker::Journal() const { return shared_->fb->Journal(); }

QString StoreStatusText(const TStoreStatus& s)
{
    QStringList parts;
    if (s.databaseOut)
        parts << QStringLiteral("Нет связи с БД");
    if (s.journalInMemory)
        parts << QStringLiteral("Журнал недоступен: записи только в памяти");
    if (s.quarantined > 0)
        parts << QStringLiteral("Не приняты БД: %1 (см. протокол)").arg(s.quarantined);
    if (!s.foreignWriter.isEmpty())
        parts << QStringLiteral("Терминалы записывает другая установка: %1").arg(s.foreignWriter);
    if (s.heldForClock > 0)
        parts << QStringLiteral("Проверьте часы компьютера: задержано записей %1").arg(s.heldForClock);
    if (s.waiting > 0)
        parts << TdmFb::WaitingText(s.waiting);
    return parts.join(QStringLiteral("; "));
}

bool StoreStatusAlarm(const TStoreStatus& s)
{
    return s.databaseOut || s.journalInMemory || s.quarantined > 0 || !s.foreignWriter.isEmpty() ||
           s.heldForClock > 0;
}
