/*
 * Builds the acquisition from the project description. The constructor calls StartAcquisition,
 * which stops any earlier run and reloads the description through Tdm. It then turns each usd
 * element of a known protocol into a request channel owned here and registered in
 * Globals().ConvChannels, gives conveyers production containers and optionally starts the threads.
 * Stopping tells every thread before joining any, then closes, unregisters and frees the channels.
 * CopySnapshots later reads the registered channels into the main thread's snapshot arrays.
 */
#include "acquisition/data_client.h"

#include <QDir>
#include <cstring>

#include "acquisition/emulator.h"
#include "acquisition/modbus_channel.h"
#include "config/paths.h"
#include "config/values.h"
#include "config/xml_doc.h"

// ---- Tdm ----

bool Tdm::Load(const QString& path)
{
    TXmlLoadResult r = LoadXmlFile(path);
    // On failure the held document is replaced by an empty one, so an earlier description does not
    // outlive a failed load.
    active_ = r.ok() && !r.doc.isNull();
    xml = active_ ? r.doc : QDomDocument();
    return active_;
}

void Tdm::Close()
{
    xml = QDomDocument();
    active_ = false;
}

QString TAcquisitionOptions::DefaultProjectFile() { return NormalizePath(QStringLiteral(".\\project\\project.xml")); }

// ---- TConvDataClient ----

TConvDataClient::TConvDataClient(Tdm& dm, TAcquisitionOptions options) : dm_(dm), options_(std::move(options))
{
    // The result code is kept for StartResult rather than reported any other way.
    startResult_ = StartAcquisition();
}

TConvDataClient::~TConvDataClient() { StopAcquisition(); }

TRequestChannel* TConvDataClient::Channel(int c) const
{
    return (c >= 0 && c < kMaxChannels) ? channels_[c].get() : nullptr;
}

int TConvDataClient::StartAcquisition()
{
    // Stopping first frees the channels of an earlier start; the global table is then cleared so
    // it holds no pointer to a freed channel during set-up.
    StopAcquisition();
    auto& chans = Globals().ConvChannels;
    chans.fill(nullptr);

    if (!dm_.Load(options_.projectFile) || !dm_.Active())
        return 1;
    const QDomElement root = dm_.xml.documentElement();
    if (root.isNull())
        return 2;
    const QDomElement daq = FirstChildNamed(root, QStringLiteral("daqsystem"));
    if (daq.isNull())
        return 3;
    const QDomElement first = FirstChildNamed(daq, QStringLiteral("usd"));
    if (first.isNull())
        return 4;

    // Channels: numbered by the usd elements of a known protocol. A channel
    // whose settings are refused keeps its number, so that the terminals of
    // the channels after it keep theirs; its slot stays empty.
    int c = 0;
    for (QDomElement u = first; !u.isNull() && c < kMaxChannels; u = NextSiblingNamed(u)) {
        const QString protocol = AttrText(u, QStringLiteral("protocol"));
        // The emulator is kept even if Configure returns false; a field-bus channel whose settings
        // are refused is dropped.
        bool refusable = true;
        if (protocol == QLatin1String("emul")) {
            channels_[c] = std::make_unique<TEmulRequester>();
            refusable = false;
        } else if (protocol == QLatin1String("modbus-tcp")) {
            channels_[c] = std::make_unique<TModbusChannel>(TModbusChannel::TKind::Tcp, options_.modbus);
        } else if (protocol == QLatin1String("modbus-rtu")) {
            channels_[c] = std::make_unique<TModbusChannel>(TModbusChannel::TKind::Rtu, options_.modbus);
        }
        // An unknown protocol creates nothing and does not take a number. For usd elements emul,
        // foo, modbus-tcp (refused), modbus-rtu the channels are 0, none, 1 (slot left empty), 2.
        if (TRequestChannel* ch = channels_[c].get()) {
            // The number is set before Configure, whose log lines quote it.
            ch->SetChannel(c);
            if (ch->Configure(u) || !refusable)
                chans[c] = ch;
            else
                channels_[c].reset();
            ++c;
        }
    }

    // Production containers: the conveyers of the first floor with a chart period.
    const QDomElement floor = FirstChildNamed(FirstChildNamed(root, QStringLiteral("plant")), QStringLiteral("floor"));
    if (!floor.isNull()) {
        // childNodes also holds text and comment nodes; their toElement is null, so they are
        // skipped.
        const QDomNodeList kids = floor.childNodes();
        for (int n = 0; n < kids.count(); ++n) {
            const QDomElement k = kids.at(n).toElement();
            if (k.isNull() || k.nodeName() != QLatin1String("conveyer"))
                continue;
            const QDomElement d = FirstChildNamed(k, QStringLiteral("data"));
            if (d.isNull())
                continue;
            // The -1 and 0 defaults fail the range check below, so a conveyer missing usd, dev or
            // period gets no container.
            const int usd = AttrInt(d, QStringLiteral("usd"), -1);
            const int dev = AttrInt(d, QStringLiteral("dev"), -1);
            const QDomElement chart = FirstChildNamed(k, QStringLiteral("chart"));
            if (chart.isNull())
                continue;
            const int period = AttrInt(chart, QStringLiteral("period"), 0);
            // chans[usd] is null for a refused or absent channel, so its conveyers are ignored.
            if (usd >= 0 && usd < kMaxChannels && dev >= 0 && dev < kMaxTerminals && period > 0 && chans[usd])
                chans[usd]->CreateProdContainer(dev, period);
        }
    }

    // With startThreads false the channels stay idle until a driver steps them or calls
    // StartThreads.
    if (options_.startThreads)
        StartThreads();
    return 0;
}

void TConvDataClient::StartThreads()
{
    // Running channels are left alone, so a second call restarts nothing.
    for (auto& ch : channels_)
        if (ch && !ch->Running())
            ch->Start();
}

void TConvDataClient::StopAllThreads()
{
    // Every thread is told before the shared event wakes any, so they wind
    // down together without a burst of polls.
    std::vector<TTimerThread*> threads;
    // One entry per slot in slot order, empty slots included as null.
    for (auto& ch : channels_)
        threads.push_back(ch.get());
    StopTogether(threads);
}

void TConvDataClient::StopThreads()
{
    // Unlike StopAcquisition, the channels are neither closed nor freed, so their records can
    // still be read.
    StopAllThreads();
    for (auto& ch : channels_)
        if (ch)
            ch->WaitFor();
}

void TConvDataClient::StopAcquisition()
{
    StopAllThreads();
    auto& chans = Globals().ConvChannels;
    for (int c = 0; c < kMaxChannels; ++c) {
        if (!channels_[c])
            continue;
        // Event lines are queued, never waited for, so this join cannot
        // block on the main thread.
        channels_[c]->WaitFor();
        // Order per slot: join the thread, close the channel, clear its global entry if it still
        // points here, then free it.
        channels_[c]->Close();
        if (chans[c] == channels_[c].get())
            chans[c] = nullptr;
        channels_[c].reset();
    }
    // The description is released only after every channel is gone.
    dm_.Close();
}

// ---- Snapshot copy ----

void CopySnapshots()
{
    TGlobalData& g = Globals();
    for (int c = 0; c < kMaxChannels; ++c) {
        int& count = g.ConvTermCount[c];
        // The first channel with a count of 0 ends the copy: with counts {2, 0, 3} only channel 0
        // is copied.
        if (count == 0)
            break;
        // The clamp is written back into ConvTermCount.
        if (count > kMaxTerminals)
            count = kMaxTerminals;
        for (int t = 0; t < count; ++t) {
            const std::optional<TConvData> d = GetConvData(c, t);
            // A missing terminal gets a zeroed snapshot and ends its channel's copy; later
            // terminals keep their previous snapshots.
            if (!d) {
                g.ConvDataSnap[c][t] = TConvDataSnap{};
                break;
            }
            // Copies the first sizeof(TConvDataSnap) bytes of the record.
            std::memcpy(&g.ConvDataSnap[c][t], &*d, sizeof(TConvDataSnap));
        }
    }
    for (int c = 0; c < kMaxChannels; ++c) {
        int& count = g.ConvTermCount[c];
        if (count == 0)
            break;
        if (count > kMaxTerminals)
            count = kMaxTerminals;
        for (int t = 0; t < count; ++t) {
            const std::optional<TConvHourStat> s = GetConvHourStat(c, t);
            // Here a missing terminal leaves its statistic snapshot as it was.
            if (!s)
                break;
            g.ConvStatSnap[c][t] = *s;
            // Milliseconds to seconds: 90000 becomes 90.
            g.ConvStatSnap[c][t].stopped /= 1000;
        }
    }
}
