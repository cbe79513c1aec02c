#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

#include "acquisition/global_data.h"
#include "config/clock.h"
#include "config/conv_utils.h"
#include "config/xml_doc.h"
#include "displays/shift_hours.h"
#include "displays/smen_shedule.h"
#include "storage/datamoduledb.h"
#include "storage/shift_reload.h"
#include "storage_test_util.h"

namespace {
TDateTime at(int h, int mi = 0, int s = 0) { return EncodeDateTime(2024, 3, 5, h, mi, s); }

TConvHourStat& Slot(int h, int c, int t) { return Globals().ShiftHourStats[h][c][t]; }

// Slots of the shift hour table that hold anything.
int FilledSlots()
{
    int n = 0;
    for (int h = 0; h < kShiftHours; ++h)
        for (int c = 0; c < kMaxChannels; ++c)
            for (int t = 0; t < kMaxTerminals; ++t) {
                static const TConvHourStat zero{};
                if (std::memcmp(&Slot(h, c, t), &zero, sizeof zero) != 0)
                    ++n;
            }
    return n;
}

// An 8-hour shift from 08:00 to 16:00 on 5 March, now 10:30 (hour index 2),
// the live snapshot of two terminals, and a counter of shift display refreshes.
class ShiftReload : public ::testing::Test {
protected:
    void SetUp() override
    {
        Globals().Reset();
        SmenShedule.Clear();
        clock.Set(at(10, 30));
        QDomDocument duty = LoadXmlText(R"(<duty begin="8" hours="8">День</duty>)").doc;
        SmenShedule.Register(QDomElement(), duty.documentElement(), at(0));
        ASSERT_EQ(SmenShedule.currentHour, 2);

        live(0, 0).dt = at(10, 29, 59);
        live(0, 0).fiscsumm = 700;
        live(2, 3).dt = at(10, 29, 59);
        live(2, 3).fiscsumm = 777;
        live(2, 3).stopped = 42;

        refreshId = AddShiftFrameRefresh([this] { ++refreshes; });
        db.SetNotifier([this](const QString& caption, const QString& text) {
            notices << caption + QStringLiteral("|") + text;
        });
    }
    void TearDown() override
    {
        RemoveShiftFrameRefresh(refreshId);
        Globals().Reset();
        SmenShedule.Clear();
    }

    static TConvHourStat& live(int c, int t) { return Globals().ConvStatSnap[c][t]; }

    void Store(TDateTime dt, int channel, int terminal, int fiscsumm, int stopped = 0, int linkerr = 0,
               int speederr = 0, double hoursumm = 0)
    {
        const TDbResult r = db.Execute(
            QStringLiteral("test.insert"),
            QStringLiteral("INSERT INTO CONV_HOURSTAT (HOURKEY, DT, USDEV, FISCSUMM, FCOUNTER, HOURSUMM, "
                           "LINKERR, SPEEDERR, STOPPED) VALUES (:HOURKEY, :DT, :USDEV, :FISCSUMM, :FCOUNTER, "
                           ":HOURSUMM, :LINKERR, :SPEEDERR, :STOPPED)"),
            TDbParams()
                .Int(QStringLiteral("HOURKEY"), int32_t(MakeHOURKEY(dt, channel, terminal)))
                .Timestamp(QStringLiteral("DT"), dt)
                .SmallInt(QStringLiteral("USDEV"), int16_t(MakeUSDEV(channel, terminal)))
                .Int(QStringLiteral("FISCSUMM"), fiscsumm)
                .Int(QStringLiteral("FCOUNTER"), 123456)
                .Double(QStringLiteral("HOURSUMM"), hoursumm)
                .SmallInt(QStringLiteral("LINKERR"), int16_t(linkerr))
                .SmallInt(QStringLiteral("SPEEDERR"), int16_t(speederr))
                .SmallInt(QStringLiteral("STOPPED"), int16_t(stopped)));
        ASSERT_TRUE(r.ok() && !r.errorSuppressed) << r.errorMessage.toStdString();
    }

    TCaptureSink log;
    TVirtualClock clock;
    TScopedClock scoped{&clock};
    QTemporaryDir dir;
    TdmDB db{QStringLiteral("/nonexistent/conv_settings.ini")};
    QStringList notices;
    int refreshes = 0;
    int refreshId = 0;
};
}  // namespace

TEST_F(ShiftReload, FilesTheShiftsStoredHoursAndOverlaysTheLiveHour)
{
    QString error;
    ASSERT_TRUE(MakeEmbeddedDb(dir.filePath(QStringLiteral("shift.fdb")), db, &error)) << error.toStdString();
    Store(at(8), 0, 1, 101, 11, 2, 3, 1.5);  // exactly at the begin: hour 0
    Store(at(9, 59, 59), 0, 0, 102);         // hour 1
    Store(at(15, 10), 3, 3, 107);            // the last hour: 7
    Store(at(10, 5), 2, 3, 555);             // the hour in progress: the live record wins
    Store(at(10, 5), 1, 1, 556);             // also in progress, but not live: the plane is copied whole
    Store(at(16), 0, 0, 900);                // exactly at the end: not selected
    Store(at(17), 1, 0, 901);                // 9 hours in, beyond an 8-hour shift
    Store(at(7, 59, 59), 0, 2, 902);         // before the begin
    Store(at(9, 10), 5, 0, 903);             // channel 5
    Store(at(9, 10), 0, 4, 904);             // terminal 4
    ASSERT_TRUE(db.Commit());

    Slot(5, 3, 3).fiscsumm = -1;  // whatever the table held before is cleared
    ReloadShiftStats(&db);

    const TConvHourStat& first = Slot(0, 0, 1);
    EXPECT_EQ(DateTimeToText(first.dt), DateTimeToText(at(8)));
    EXPECT_EQ(first.fiscsumm, 101);
    EXPECT_EQ(first.stopped, 11);
    EXPECT_EQ(first.linkerr, 2);
    EXPECT_EQ(first.speederr, 3);
    EXPECT_FLOAT_EQ(first.hoursumm, 1.5f);
    EXPECT_EQ(first.fcounter, 0u);  // not taken from the database
    EXPECT_EQ(Slot(1, 0, 0).fiscsumm, 102);
    EXPECT_EQ(DateTimeToText(Slot(1, 0, 0).dt), DateTimeToText(at(9, 59, 59)));
    EXPECT_EQ(Slot(7, 3, 3).fiscsumm, 107);

    EXPECT_EQ(Slot(2, 2, 3).fiscsumm, 777);
    EXPECT_EQ(Slot(2, 2, 3).stopped, 42);
    EXPECT_EQ(Slot(2, 0, 0).fiscsumm, 700);
    EXPECT_EQ(Slot(2, 1, 1).fiscsumm, 0);
    EXPECT_EQ(FilledSlots(), 5);  // hours 0, 1, 7 from the database, two live records
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(notices.isEmpty());

    // A shift that is over gets no overlay: the stored hour in progress stays.
    clock.Set(at(16, 1));
    SmenShedule.UpdateCurrentHour();
    ReloadShiftStats(&db);
    EXPECT_EQ(Slot(2, 2, 3).fiscsumm, 555);
    EXPECT_EQ(Slot(2, 1, 1).fiscsumm, 556);
    EXPECT_EQ(FilledSlots(), 5);
    EXPECT_EQ(refreshes, 2);
}

TEST_F(ShiftReload, UnreachableDatabaseKeepsTheStoredHours)
{
    TDbConnectionParams p;
    p.database = dir.filePath(QStringLiteral("missing/none.fdb"));
    p.password = QStringLiteral("S3cr3tPw");
    db.SetParams(p);
    Slot(1, 0, 0).fiscsumm = 321;  // loaded by an earlier reload
    Slot(2, 0, 0).fiscsumm = 1;    // the hour in progress is always overlaid

    ReloadShiftStats(&db);
    EXPECT_EQ(Slot(1, 0, 0).fiscsumm, 321);
    EXPECT_EQ(Slot(2, 0, 0).fiscsumm, 700);
    EXPECT_EQ(Slot(2, 2, 3).fiscsumm, 777);
    EXPECT_EQ(refreshes, 1);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("Ошибка БД|Ошибка подключения к базе данных ")));

    // The box comes at every run while the database stays away.
    ReloadShiftStats(&db);
    EXPECT_EQ(notices.size(), 2);
    EXPECT_EQ(Slot(1, 0, 0).fiscsumm, 321);

    // Without a connection module at all, only the overlay and the refresh run.
    live(0, 0).fiscsumm = 701;
    ReloadShiftStats(nullptr);
    EXPECT_EQ(Slot(2, 0, 0).fiscsumm, 701);
    EXPECT_EQ(Slot(1, 0, 0).fiscsumm, 321);
    EXPECT_EQ(refreshes, 3);
}
