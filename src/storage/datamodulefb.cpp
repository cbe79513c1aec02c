#include "storage/datamodulefb.h"

#include <QTimer>

#include "acquisition/global_data.h"
#include "acquisition/requester.h"
#include "config/clock.h"
#include "config/conv_utils.h"
#include "config/eventsink.h"
#include "storage/settings_file.h"

namespace {
const QString kSource = QStringLiteral("dmFb");

// Closed periods with data may wait while the flag is clear: the flag only
// tells about the last period, which may have had no valid sample.
int PendingProdCount(const TRequestChannel& ch, int terminal)
{
    const std::optional<TPendingProd> p = ch.PendingProd(terminal);
    return p ? p->count : 0;
}
}  // namespace

TdmFb::TQuery TdmFb::InsertHour(int channel, int terminal, const TConvHourStat& h)
{
    TQuery q;
    q.name = QStringLiteral("dmFb.queryInsertHour");
    q.sql = QStringLiteral(
        "INSERT INTO CONV_HOURSTAT (HOURKEY, DT, USDEV, FISCSUMM, FCOUNTER, HOURSUMM, LINKERR, SPEEDERR, STOPPED) "
        "VALUES (:HOURKEY, :DT, :USDEV, :FISCSUMM, :FCOUNTER, :HOURSUMM, :LINKERR, :SPEEDERR, :STOPPED)");
    q.params.Int("HOURKEY", static_cast<int32_t>(MakeHOURKEY(h.dt, channel, terminal)))
        .Timestamp("DT", h.dt)
        .SmallInt("USDEV", static_cast<int16_t>(MakeUSDEV(channel, terminal)))
        .Int("FISCSUMM", h.fiscsumm)
        .Int("FCOUNTER", static_cast<int32_t>(h.fcounter))
        .Double("HOURSUMM", static_cast<double>(h.hoursumm))
        .SmallInt("LINKERR", static_cast<int16_t>(Clamp16(h.linkerr)))
        .SmallInt("SPEEDERR", static_cast<int16_t>(Clamp16(h.speederr)))
        .SmallInt("STOPPED", static_cast<int16_t>(Clamp16(h.stopped / 1000)));
    return q;
}

TdmFb::TQuery TdmFb::InsertProd(int channel, int terminal, const TProdEntry& e, int span)
{
    TQuery q;
    q.name = QStringLiteral("dmFb.queryInsertProd");
    q.sql = QStringLiteral("INSERT INTO CONV_PROD (DT, USDEV, PROD, SPAN) VALUES (:DT, :USDEV, :PROD, :SPAN)");
    q.params.Timestamp("DT", e.dtEnd)
        .SmallInt("USDEV", static_cast<int16_t>(MakeUSDEV(channel, terminal)))
        .Int("PROD", static_cast<int32_t>(CounterDelta(e.counterBegin, e.counterEnd)))
        .SmallInt("SPAN", static_cast<int16_t>(span));
    return q;
}

TdmFb::TQuery TdmFb::DeleteOldProd(TDateTime threshold)
{
    TQuery q;
    q.name = QStringLiteral("dmFb.queryDeleteOldProd");
    q.sql = QStringLiteral("delete from CONV_PROD where DT < :DT");
    q.params.Timestamp("DT", threshold);
    return q;
}

TdmFb::TdmFb(TdmDB& db) : TdmFb(db, TOptions{}) {}

TdmFb::TdmFb(TdmDB& db, TOptions options) : db_(db), options_(std::move(options))
{
    Purge();
    if (options_.startTimer) {
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(kStoreIntervalMs);
        timer_->callOnTimeout([this] { StoreTimerTimer(); });
        timer_->start();
    }
}

TdmFb::~TdmFb() = default;

void TdmFb::Purge()
{
    if (!db_.Connect(false))
        return;
    const QString path = options_.settingsPath.isEmpty() ? TSettingsFile::DefaultPath() : options_.settingsPath;
    const int age = TSettingsFile(path).ReadInteger(settings::kPGraph, settings::kAge, settings::kDefaultAge);
    if (age <= 0)
        return;
    int64_t deleted = 0;
    if (RunQuery(DeleteOldProd(Clock().Now() - age), &deleted)) {
        db_.Commit();  // the deletion is committed at once
        LogAdd(kSource, QStringLiteral("Удалено %1 поминутных записей").arg(deleted));
    }
}

bool TdmFb::RunQuery(const TQuery& query, int64_t* rowsAffected)
{
    if (!db_.IsConnected())
        return false;
    const TDbResult r = db_.Execute(query.name, query.sql, query.params);
    if (!r.ok()) {
        QString text = QStringLiteral("ошибка выполнения запроса\n");
        for (const QString& line : query.sql.split(u'\n'))
            text += line + QStringLiteral("\r\n");
        LogAdd(kSource, text + u'\n' + r.errorMessage);
        return false;
    }
    if (rowsAffected)
        *rowsAffected = r.rowsAffected;
    return true;
}

void TdmFb::Acknowledge(const TAck& ack, bool afterCommit)
{
    if (afterCommit) {
        acks_.push_back(ack);
        return;
    }
    // Nothing of it went into the transaction: there is nothing to wait for.
    if (ack.hours)
        ack.channel->AckHours(ack.terminal, ack.seq);
    else
        ack.channel->AckProd(ack.terminal, ack.seq);
}

void TdmFb::StoreTimerTimer()
{
    if (busy_)
        return;
    busy_ = true;
    acks_.clear();
    if (db_.Connect(false)) {
        StoreStatistics();
        if (db_.InTransaction() && db_.IsConnected() && db_.Commit()) {
            // Stored for good: now the devices may forget these records.
            for (const TAck& a : acks_) {
                if (a.hours)
                    a.channel->AckHours(a.terminal, a.seq);
                else
                    a.channel->AckProd(a.terminal, a.seq);
            }
            acks_.clear();
            if (OnAfterCommit)
                OnAfterCommit(*this);
        }
    }
    acks_.clear();
    busy_ = false;
}

bool TdmFb::StoreHours(TRequestChannel& ch, int channel, int terminal)
{
    const std::optional<TPendingHours> pending = ch.PendingHours(terminal);
    if (!pending)
        return false;
    for (int k = 0; k < pending->count; ++k)
        if (!RunQuery(InsertHour(channel, terminal, pending->records[static_cast<size_t>(k)])))
            return false;  // the rest stays pending
    Acknowledge({&ch, terminal, true, pending->seq}, pending->count > 0);
    return true;
}

bool TdmFb::StoreProduction(int channel, int terminal)
{
    if (channel < 0 || channel >= kMaxChannels)
        return false;
    TRequestChannel* ch = Globals().ConvChannels[static_cast<size_t>(channel)];
    if (!ch)
        return false;
    const std::optional<TPendingProd> pending = ch->PendingProd(terminal);
    if (!pending)
        return false;
    bool wrote = false;
    for (int k = 0; k < pending->count; ++k) {
        const TProdEntry& e = pending->entries[static_cast<size_t>(k)];
        const int span = Clamp16(SecondsBetween(e.dtBegin, e.dtEnd));
        if (span < kMinSpan || span > kMaxSpan)
            continue;  // discarded without a row
        if (!RunQuery(InsertProd(channel, terminal, e, span)))
            return false;
        wrote = true;
    }
    Acknowledge({ch, terminal, false, pending->seq}, wrote);
    return true;
}

void TdmFb::StoreStatistics()
{
    for (int c = 0; c < kMaxChannels; ++c) {
        TRequestChannel* ch = Globals().ConvChannels[static_cast<size_t>(c)];
        if (!ch)
            continue;
        for (int t = 0; t < ch->DeviceCount(); ++t)
            if (ch->HourDone(t))
                StoreHours(*ch, c, t);
        for (int t = 0; t < ch->DeviceCount(); ++t)
            if (ch->ProdDone(t) || PendingProdCount(*ch, t) > 0)
                StoreProduction(c, t);
    }
}
