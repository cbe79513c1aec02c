/*
 * Builds an embedded database in a temporary folder, inserts hourly and production rows through
 * named parameters, commits, and checks what LoadHourBars and LoadProdRows return: one terminal's
 * rows inside the interval, in time order, production scaled to an hour, and nothing once
 * disconnected. dir is declared before db so the folder exists when db is built from a path inside
 * it.
 */
#include <gtest/gtest.h>

#include "config/conv_utils.h"
#include "storage/storage_test_util.h"
#include "viewers/charts/chart_data.h"

namespace {
class ChartDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(MakeEmbeddedDb(dir.filePath(QStringLiteral("charts.fdb")), db, &error)) << error.toStdString();
    }

    // HOURKEY is built from the time and the two bytes of usdev: 0x0001 gives 0 and 1, the pair
    // later passed to LoadHourBars.
    void Hour(TDateTime dt, int usdev, int fisc)
    {
        TDbParams p;
        p.Int(QStringLiteral("HOURKEY"), static_cast<int32_t>(MakeHOURKEY(dt, usdev >> 8, usdev & 0xFF)))
            .Timestamp(QStringLiteral("DT"), dt)
            .SmallInt(QStringLiteral("USDEV"), static_cast<int16_t>(usdev))
            .Int(QStringLiteral("FISCSUMM"), fisc);
        ASSERT_TRUE(db.Execute(QStringLiteral("test"),
                               QStringLiteral("INSERT INTO CONV_HOURSTAT (HOURKEY, DT, USDEV, FISCSUMM) "
                                              "VALUES (:HOURKEY, :DT, :USDEV, :FISCSUMM)"),
                               p));
    }

    void Prod(TDateTime dt, int usdev, int prod, int span)
    {
        TDbParams p;
        p.Timestamp(QStringLiteral("DT"), dt)
            .SmallInt(QStringLiteral("USDEV"), static_cast<int16_t>(usdev))
            .Int(QStringLiteral("PROD"), prod)
            .SmallInt(QStringLiteral("SPAN"), static_cast<int16_t>(span));
        ASSERT_TRUE(db.Execute(QStringLiteral("test"),
                               QStringLiteral("INSERT INTO CONV_PROD (DT, USDEV, PROD, SPAN) VALUES (:DT, :USDEV, :PROD, :SPAN)"),
                               p));
    }

    QTemporaryDir dir;
    TCaptureSink log;
    TdmDB db{dir.filePath(QStringLiteral("none.ini"))};
};
}  // namespace

// Rows go in out of order and come back by time as 10, 30, 20; only terminal 0x0001 inside the day
// counts, and the row 20 s after midnight closes the last hour within the 30 s ChartIntervalEnd
// allows, while the one at 31 s falls outside.
TEST_F(ChartDataTest, HourBarsOfOneTerminalInsideTheIntervalInOrder)
{
    const TDateTime day = EncodeDateTime(2024, 3, 5);
    Hour(EncodeDateTime(2024, 3, 5, 2, 59, 58), 0x0001, 30);
    Hour(EncodeDateTime(2024, 3, 5, 0, 59, 59), 0x0001, 10);
    Hour(EncodeDateTime(2024, 3, 5, 1, 59, 59), 0x0002, 99);   // another terminal
    Hour(EncodeDateTime(2024, 3, 4, 23, 59, 59), 0x0001, 98);  // the day before
    Hour(EncodeDateTime(2024, 3, 6, 0, 0, 20), 0x0001, 20);    // the last poll of the last hour, within 30 s
    Hour(EncodeDateTime(2024, 3, 6, 0, 0, 31), 0x0001, 97);    // past it
    ASSERT_TRUE(db.Commit());

    const auto bars = LoadHourBars(db, 0, 1, day, ChartIntervalEnd(day, 24));
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].fiscsumm, 10);
    EXPECT_EQ(bars[1].fiscsumm, 30);
    EXPECT_EQ(bars[2].fiscsumm, 20);
    EXPECT_EQ(DateTimeToMSecs(bars[0].dt), DateTimeToMSecs(EncodeDateTime(2024, 3, 5, 0, 59, 59)));
}

// Each rate is PROD × 3600 / SPAN: 100 over 300 s gives 1200 and 1 over 30 s gives 120, and the
// zero-span row is dropped rather than divided; 2,000,000 × 3600 = 7.2e9 passes 32 bits before the
// division by 60 gives 120,000,000.
TEST_F(ChartDataTest, ProdRowsScaledToAnHourWithoutPeriodsOfNoLength)
{
    const TDateTime begin = EncodeDateTime(2024, 3, 5, 7);
    Prod(EncodeDateTime(2024, 3, 5, 7, 5), 0x0100, 100, 300);
    Prod(EncodeDateTime(2024, 3, 5, 7, 6), 0x0100, 7, 0);  // a period of no length
    Prod(EncodeDateTime(2024, 3, 5, 7, 6, 30), 0x0100, 1, 30);
    Prod(EncodeDateTime(2024, 3, 5, 7, 7), 0x0100, 2'000'000, 60);  // beyond 32 bits once scaled
    ASSERT_TRUE(db.Commit());

    const auto rows = LoadProdRows(db, 1, 0, begin, ChartIntervalEnd(begin, 1));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].hprod, 1200);
    EXPECT_EQ(rows[0].span, 300);
    EXPECT_EQ(rows[1].hprod, 120);
    EXPECT_EQ(rows[2].hprod, 120'000'000);
    EXPECT_FALSE(log.Contains(QStringLiteral("FormPGraph")));  // no error entry
}

// After Disconnect both loaders give empty results rather than failing.
TEST_F(ChartDataTest, NothingWithoutAConnection)
{
    db.Disconnect();
    EXPECT_TRUE(LoadHourBars(db, 0, 0, EncodeDateTime(2024, 3, 5), EncodeDateTime(2024, 3, 6)).empty());
    EXPECT_TRUE(LoadProdRows(db, 0, 0, EncodeDateTime(2024, 3, 5), EncodeDateTime(2024, 3, 6)).empty());
}
