// A long run: the simulation behind conv-tool simulate over 31 days for 4
// channels x 4 terminals, with the row counts checked against the span and
// the peak memory of every simulated week printed, the last compared with
// the first. Under AddressSanitizer the process exit adds the leak check.
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <ibase.h>
#include <map>
#include <set>
#include <vector>

#include "config/conv_utils.h"
#include "config/datetime.h"
#include "shell/tool_simulate.h"
#include "storage/datamodulefb.h"
#include "storage_test_util.h"

namespace {

// The chart period attribute of each terminal (channel * 4 + terminal) and
// the period in minutes it gives (0: no chart, no production rows).
struct TPeriod {
    int attribute;
    int minutes;
};
constexpr TPeriod kPeriods[16] = {{1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},   {7, 7},  {9, 10},
                                  {10, 10}, {11, 12}, {15, 15}, {20, 20}, {30, 30}, {45, 30}, {0, 0}, {13, 15}};

QByteArray Project()
{
    QByteArray daq, floor;
    for (int c = 0; c < 4; ++c) {
        daq += "<usd protocol='emul' period='1000'>";
        for (int t = 0; t < 4; ++t) {
            daq += QStringLiteral("<device address='%1'><float id='0' nom='%2' min='0' max='%3'/>"
                                  "<float id='1' nom='%4'/></device>")
                       .arg(t + 1)
                       .arg(2 + c + t)
                       .arg(2 * (2 + c + t))
                       .arg(QLocale().toString(1.5 + 0.25 * t))
                       .toUtf8();
            const TPeriod p = kPeriods[c * 4 + t];
            floor += QStringLiteral("<conveyer><title>K%1.%2</title><data usd='%1' dev='%2'/>%3</conveyer>")
                         .arg(c)
                         .arg(t)
                         .arg(p.attribute ? QStringLiteral("<chart period='%1'/>").arg(p.attribute) : QString())
                         .toUtf8();
        }
        daq += "</usd>";
    }
    return "<?xml version='1.0' encoding='UTF-8'?><project><title>Long run</title><daqsystem>" + daq +
           "</daqsystem><plant><floor>" + floor + "</floor></plant></project>";
}

// Database settings for a run of a month in minutes: no flush to disk at
// each of the 50,000 commits (durability is not under test here), and a
// small page cache, so that the cache is full within the first simulated
// week and later growth of memory is the program's own.
bool TuneDatabase(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    const char user[] = "SYSDBA";
    std::vector<char> dpb{isc_dpb_version1, isc_dpb_user_name, char(sizeof user - 1)};
    dpb.insert(dpb.end(), user, user + sizeof user - 1);
    dpb.insert(dpb.end(), {isc_dpb_force_write, 1, 0});
    dpb.insert(dpb.end(), {isc_dpb_set_page_buffers, 4, char(128), 0, 0, 0});  // 128 pages
    ISC_STATUS_ARRAY status{};
    isc_db_handle handle = 0;
    if (isc_attach_database(status, 0, name.constData(), &handle, static_cast<short>(dpb.size()), dpb.data())) {
        char text[512];
        const ISC_STATUS* s = status;
        fb_interpret(text, sizeof text, &s);
        *error = QString::fromLocal8Bit(text);
        return false;
    }
    isc_detach_database(status, &handle);
    return true;
}

// A field of /proc/self/status in kB (VmRSS, VmHWM); -1 when absent.
long StatusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Starts a new peak: the kernel's high-water mark of the resident set.
bool ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

struct TCounts {
    std::set<uint32_t> hourKeys;
    int hours = 0;
    int prod = 0;
};

}  // namespace

TEST(LongRun, ThirtyOneDaysOfSixteenTerminals)
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile f(dir.filePath(QStringLiteral("project.xml")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Project());
    }
    TdmDB db(dir.filePath(QStringLiteral("none.ini")));
    QString error;
    ASSERT_TRUE(MakeEmbeddedDb(dir.filePath(QStringLiteral("db/conv.fdb")), db, &error)) << error.toStdString();
    db.Disconnect();
    ASSERT_TRUE(TuneDatabase(dir.filePath(QStringLiteral("db/conv.fdb")), &error)) << error.toStdString();

    constexpr int kHours = 31 * 24;
    const TDateTime from = EncodeDateTime(2024, 1, 29, 0, 0, 0);  // through the leap day
    const TDateTime to = IncSecondDT(IncHourDT(from, kHours), 30);

    // Peak resident memory of each simulated week (the kernel's mark, reset
    // at each week; without that, the largest sample taken every 64 ticks).
    constexpr int64_t kWeekMs = 7LL * 24 * 3600 * 1000;
    const bool peakResets = ResetPeak();
    std::map<int, long> weekPeak;
    int64_t ticks = 0;
    TSimulation sim;
    sim.from = from;
    sim.to = to;
    sim.projectFile = dir.filePath(QStringLiteral("project.xml"));
    sim.settingsPath = dir.filePath(QStringLiteral("none.ini"));
    sim.progress = [&](int64_t done, int64_t total) {
        const int week = static_cast<int>(done / kWeekMs);
        const bool weekEnds = done == total || (done + TdmFb::kStoreIntervalMs) / kWeekMs != week;
        if (++ticks % 64 == 0 || weekEnds) {
            long& peak = weekPeak[week];
            peak = std::max(peak, peakResets && weekEnds ? StatusKb("VmHWM") : StatusKb("VmRSS"));
        }
        if (weekEnds && peakResets)
            ResetPeak();
    };
    const TSimulationOutcome outcome = RunSimulation(db, sim);
    ASSERT_EQ(outcome.startResult, 0);

    std::printf("simulated %lld channel steps, %lld store ticks, %lld commits\n",
                static_cast<long long>(outcome.channelSteps), static_cast<long long>(outcome.storeTicks),
                static_cast<long long>(outcome.commits));
    for (const auto& [week, kb] : weekPeak)
        std::printf("week %d: peak resident memory %ld kB\n", week + 1, kb);
    ASSERT_GE(weekPeak.size(), 5u);
    const long first = weekPeak.begin()->second;
    const long last = weekPeak.rbegin()->second;
    std::printf("peak of the last week / first week: %.3f\n", double(last) / double(first));
    // Flat: the last week needs no more than the first plus a tenth.
    EXPECT_LE(last, first + first / 10) << "first week " << first << " kB, last week " << last << " kB";

    // One hour row per terminal and hour of the span, no hour in progress.
    std::map<int, TCounts> byDevice;
    const TDbResult hours = db.Select(QStringLiteral("t"), QStringLiteral("SELECT USDEV, HOURKEY FROM CONV_HOURSTAT"));
    ASSERT_TRUE(hours.ok());
    for (const auto& row : hours.rows) {
        TCounts& c = byDevice[row[0].toInt()];
        ++c.hours;
        c.hourKeys.insert(static_cast<uint32_t>(row[1].toInt()));
    }
    // Production rows: one per period ended in the span, each as long as
    // its period (a few seconds either way: a terminal answers every 4 s).
    const TDbResult prod = db.Select(QStringLiteral("t"),
                                     QStringLiteral("SELECT USDEV, DT, SPAN FROM CONV_PROD ORDER BY USDEV, DT"));
    ASSERT_TRUE(prod.ok());
    int badSpans = 0;
    for (const auto& row : prod.rows) {
        const int usdev = row[0].toInt();
        ++byDevice[usdev].prod;
        const int minutes = kPeriods[USDEVChannel(usdev) * 4 + USDEVTerminal(usdev)].minutes;
        const TDateTime end = DbDateTime(row[1]);
        ASSERT_GT(minutes, 0) << "production row of a terminal without a chart: " << usdev;
        ASSERT_EQ(MinuteOfHour(end) % minutes, 0) << usdev;
        // The previous period ended at the last earlier minute divisible by the period.
        int gap = 1;
        while ((MinuteOfHour(end) - gap + 60) % 60 % minutes != 0)
            ++gap;
        badSpans += std::abs(row[2].toInt() - gap * 60) > 4;
    }
    EXPECT_EQ(badSpans, 0);

    for (int c = 0; c < 4; ++c)
        for (int t = 0; t < 4; ++t) {
            SCOPED_TRACE(QStringLiteral("channel %1 terminal %2").arg(c).arg(t).toStdString());
            const TCounts& n = byDevice[MakeUSDEV(c, t)];
            std::set<uint32_t> expected;
            for (int h = 0; h < kHours; ++h)
                expected.insert(MakeHOURKEY(IncMinuteDT(IncHourDT(from, h), 30), c, t));
            EXPECT_EQ(n.hours, kHours);
            EXPECT_EQ(n.hourKeys, expected);
            const int minutes = kPeriods[c * 4 + t].minutes;
            EXPECT_EQ(n.prod, minutes ? kHours * ((60 + minutes - 1) / minutes) : 0);
        }
}
