/*
 * Tests the embedded-database layer against a real file: the EmbeddedDb fixture creates a fresh
 * database in a temporary folder, connects TdmDB to it and applies the schema, and each test then
 * drives Execute, Select and Commit while TCaptureSink keeps every logged entry. The tests show
 * that writes open a transaction that lasts until Commit, that a read ends the transaction it
 * started, and that a failed statement is logged and flagged as suppressed instead of failing the
 * call. Tests without the fixture cover a connection that fails and the functions that classify
 * and format errors.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "config/clock.h"
#include "config/datetime.h"
#include "storage/datamoduledb.h"
#include "storage/db_schema.h"
#include "storage_test_util.h"

namespace {

// A new embedded database with the schema, in a folder of its own.
class EmbeddedDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        params.database = dir.filePath(QStringLiteral("db/test.fdb"));
        params.user = QStringLiteral("SYSDBA");
        params.password = QStringLiteral("S3cr3tPw");
        params.charset = QStringLiteral("UTF8");
        // Starts true so that the check below proves CreateDatabase wrote false for a file it made
        // itself.
        bool exists = true;
        QString error;
        ASSERT_TRUE(CreateDatabase(params, &exists, &error)) << error.toStdString();
        ASSERT_FALSE(exists);
        db.SetParams(params);
        ASSERT_TRUE(db.Connect(false));
        // ApplySchema fills created with the names of the objects it made; the first test checks
        // that list.
        ASSERT_TRUE(ApplySchema(db, &created, &error)) << error.toStdString();
    }

    // Gives -1 when no row comes back, so a query that returned nothing cannot pass for a count of
    // zero.
    int64_t Count(const QString& sql)
    {
        const TDbResult r = db.Select(QStringLiteral("test.count"), sql);
        return r.rows.empty() ? -1 : r.rows[0][0].toLongLong();
    }

    // Members are built in declaration order and destroyed in reverse. The sink is installed
    // before db connects and is removed only after db is destroyed, and dir outlives db and its
    // file.
    TCaptureSink log;
    QTemporaryDir dir;
    TDbConnectionParams params;
    // The connection details used are the ones SetUp passes to SetParams.
    TdmDB db{QStringLiteral("/nonexistent/conv_settings.ini")};
    QStringList created;
};

}  // namespace

// The expected list is four tables followed by five indexes, in the order ApplySchema reports
// them. A second run adds nothing, and CreateDatabase then reports the file as existing.
TEST_F(EmbeddedDb, SchemaIsCreatedOnceAndMissingObjectsAreAdded)
{
    EXPECT_TRUE(log.Contains(QStringLiteral("dmDB: База данных подключена")));
    EXPECT_EQ(created, QStringList({"CONV_HOURSTAT", "CONV_PROD", "CONV_SPOOLMARK", "CONV_CLAIM", "IX_CONV_HOURSTAT_DT",
                                    "IX_CONV_HOURSTAT_USDEV", "IX_CONV_PROD_DT", "IX_CONV_PROD_USDEV",
                                    "IX_CONV_PROD_DT_DESC"}));
    QString error;
    QStringList again;
    ASSERT_TRUE(ApplySchema(db, &again, &error));
    EXPECT_TRUE(again.isEmpty());

    bool exists = false;
    ASSERT_TRUE(CreateDatabase(params, &exists, &error));
    EXPECT_TRUE(exists);

    // A database of an older release, without the table of record marks,
    // is brought up to date in place.
    for (const char* table : {"CONV_PROD", "CONV_SPOOLMARK"}) {
        // Dropping CONV_PROD also removes its three indexes, which is why they come back in the
        // list along with the two tables.
        ASSERT_TRUE(db.Execute(QStringLiteral("test.drop"), QStringLiteral("DROP TABLE ") + QLatin1String(table)).ok());
        ASSERT_TRUE(db.Commit());
    }
    ASSERT_TRUE(ApplySchema(db, &again, &error)) << error.toStdString();
    EXPECT_EQ(again, QStringList({"CONV_PROD", "CONV_SPOOLMARK", "IX_CONV_PROD_DT", "IX_CONV_PROD_USDEV",
                                  "IX_CONV_PROD_DT_DESC"}));
    // The recreated table starts empty.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM CONV_PROD")), 0);
}

TEST_F(EmbeddedDb, NamedParametersAndTypedRows)
{
    // The time is 900 ms before the hour turns, so the check at the end shows the stored value
    // stays at 10:59:59 rather than rounding up to 11:00.
    const TDateTime dt = EncodeDateTime(2024, 3, 5, 10, 59, 59, 900);
    const char* insert = "INSERT INTO CONV_PROD (DT, USDEV, PROD, SPAN) VALUES (:DT, :USDEV, :PROD, :SPAN)";
    for (int i = 0; i < 3; ++i) {
        // The statement has :USDEV but the value is given as "usdev", so parameter names match
        // without regard to case. USDEV takes 256, 257 and 258, and PROD is near the 32-bit limit.
        const TDbResult r = db.Execute(QStringLiteral("test.insert"), QString::fromLatin1(insert),
                                       TDbParams().Timestamp("DT", dt).SmallInt("usdev", int16_t(256 + i))
                                           .Int("PROD", 2000000000).SmallInt("SPAN", 300));
        ASSERT_TRUE(r.ok() && !r.errorSuppressed) << r.errorMessage.toStdString();
        EXPECT_EQ(r.rowsAffected, 1);
    }
    // Each write joins an open transaction that stays open until Commit.
    EXPECT_TRUE(db.InTransaction());
    ASSERT_TRUE(db.Commit());
    EXPECT_FALSE(db.InTransaction());

    // One name used twice; a colon inside a literal is no parameter.
    const TDbResult r = db.Select(
        QStringLiteral("test.select"),
        QStringLiteral("SELECT DT, USDEV, SUM(PROD) AS TOTAL, CAST(PROD AS DOUBLE PRECISION) / 4 AS QUARTER, "
                       "CAST('a:b' AS VARCHAR(8)) AS LIT FROM CONV_PROD WHERE USDEV >= :LO AND USDEV <= :LO + 1 "
                       "GROUP BY DT, USDEV, PROD ORDER BY USDEV"),
        TDbParams().SmallInt("LO", 256));
    ASSERT_TRUE(r.ok() && !r.errorSuppressed) << r.errorMessage.toStdString();
    EXPECT_FALSE(db.InTransaction());  // a read ends the transaction it started
    // :LO appears twice and bounds USDEV to 256..257, so two of the three rows (256..258) match.
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.columns, QStringList({"DT", "USDEV", "TOTAL", "QUARTER", "LIT"}));
    // Column lookup by name ignores case, and the SMALLINT comes back equal to the int 257.
    EXPECT_EQ(r.Value(1, QStringLiteral("usdev")), QVariant(257));
    // SUM over an INTEGER column comes back as a 64-bit value.
    EXPECT_EQ(r.Value(0, QStringLiteral("TOTAL")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(r.Value(0, QStringLiteral("TOTAL")).toLongLong(), 2000000000);
    // After the cast to double, 2000000000 / 4 = 500000000.
    EXPECT_DOUBLE_EQ(r.Value(0, QStringLiteral("QUARTER")).toDouble(), 500000000.0);
    EXPECT_EQ(r.Value(0, QStringLiteral("LIT")).toString(), QStringLiteral("a:b"));
    // Whole seconds: the milliseconds are dropped, the hour stays.
    EXPECT_EQ(DbDateTime(r.Value(0, QStringLiteral("DT"))), EncodeDateTime(2024, 3, 5, 10, 59, 59));
    // An unknown column name gives -1.
    EXPECT_EQ(r.Column(QStringLiteral("nothing")), -1);
}

TEST_F(EmbeddedDb, StatementErrorsAreLoggedAndSuppressed)
{
    const QString insert = QStringLiteral(
        "INSERT INTO CONV_HOURSTAT (HOURKEY, DT, USDEV, FISCSUMM) VALUES (:HOURKEY, :DT, 0, :F)");
    const TDateTime dt = EncodeDateTime(2024, 3, 5, 10, 0, 0);
    auto row = [&](int key) { return TDbParams().Int("HOURKEY", key).Timestamp("DT", dt).Int("F", key); };

    ASSERT_FALSE(db.Execute(QStringLiteral("dmFb.queryInsertHour"), insert, row(7)).errorSuppressed);
    log.lines.clear();
    // The second insert with HOURKEY 7 breaks uniqueness.
    const TDbResult dup = db.Execute(QStringLiteral("dmFb.queryInsertHour"), insert, row(7));
    // ok() is true while errorSuppressed is set, so the caller goes on and the error is only
    // logged.
    EXPECT_TRUE(dup.ok());  // counts as run
    EXPECT_TRUE(dup.errorSuppressed);
    // The whole report is a single log entry. Its lines, split at CRLF, follow the DbErrorReport
    // layout tested below: kind at 1, source at 3, codes at 10 and 11.
    ASSERT_EQ(log.lines.size(), 1);
    const QStringList lines = log.lines[0].split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 12);
    EXPECT_EQ(lines[0], QStringLiteral("dmDB: Вид ошибки :"));
    EXPECT_EQ(lines[1], QStringLiteral("Нарушение уникальности"));
    EXPECT_EQ(lines[3], QStringLiteral("dmFb.queryInsertHour"));
    EXPECT_EQ(lines[10], QStringLiteral("SQLCode : -803"));
    EXPECT_EQ(lines[11], QStringLiteral("IBErrorCode : 335544665"));

    // Other failures: a bad statement and a parameter without a value.
    EXPECT_TRUE(db.Execute(QStringLiteral("t.bad"), QStringLiteral("INSERT INTO NO_SUCH_TABLE VALUES (1)"))
                    .errorSuppressed);
    EXPECT_TRUE(db.Execute(QStringLiteral("t.param"), insert, TDbParams().Int("HOURKEY", 9)).errorSuppressed);
    // Both failures are classed as Other, whose text is "Неизвестен".
    EXPECT_EQ(log.Count(QStringLiteral("Неизвестен")), 2);

    // The write transaction goes on: the good rows of it are committed.
    ASSERT_FALSE(db.Execute(QStringLiteral("dmFb.queryInsertHour"), insert, row(8)).errorSuppressed);
    // Only keys 7 and 8 are stored, because the failed statements did not roll back the
    // transaction.
    ASSERT_TRUE(db.Commit());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM CONV_HOURSTAT")), 2);
    // The password set in SetUp never appears in the log.
    for (const QString& l : log.lines)
        EXPECT_FALSE(l.contains(QStringLiteral("S3cr3tPw")));
}

TEST_F(EmbeddedDb, AStormOfOneErrorIsLoggedAFewTimesAMinuteWithACount)
{
    // While the virtual clock is in use, time in this test moves only through AdvanceMSecs.
    TVirtualClock clock(EncodeDateTime(2024, 3, 5, 10, 0, 0));
    TScopedClock useClock(&clock);
    const auto fail = [this] {
        return db.Execute(QStringLiteral("t.full"), QStringLiteral("INSERT INTO NO_SUCH_TABLE VALUES (1)")).errorSuppressed;
    };
    log.lines.clear();
    // 200 failures 250 ms apart span 50 s, all inside one minute.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(fail());  // each still fails
        clock.AdvanceMSecs(250);
    }
    // Another error meanwhile is logged as ever.
    EXPECT_TRUE(db.Execute(QStringLiteral("t.other"), QStringLiteral("INSERT INTO NO_OTHER_TABLE VALUES (1)")).errorSuppressed);
    // Holding entries back works per error, so a different statement is still logged at once.
    EXPECT_EQ(log.Count(QStringLiteral("NO_OTHER_TABLE")), 1);
    // 200 in 50 s: the first three; after the minute, one entry with the count.
    EXPECT_EQ(log.Count(QStringLiteral("Вид ошибки :")), TdmDB::kRepeatFree + 1);
    // The clock now stands 61 s past the first failure, beyond the minute, so the next failure is
    // logged with the count of the 200 - kRepeatFree held back.
    clock.AdvanceMSecs(11000);
    ASSERT_TRUE(fail());
    EXPECT_EQ(log.Count(QStringLiteral("Вид ошибки :")), TdmDB::kRepeatFree + 2);
    EXPECT_TRUE(log.lines.last().contains(QStringLiteral("Повторялась ещё %1 раз за минуту").arg(200 - TdmDB::kRepeatFree)))
        << log.lines.last().toStdString();
    // What came after is told when the connection closes.
    for (int i = 0; i < 5; ++i)
        fail();
    // The failure at 407 and the five above fall in a new minute. The six failures of that minute
    // not yet logged in full are reported in one entry when Disconnect runs.
    db.Disconnect();
    EXPECT_TRUE(log.lines.last().contains(QStringLiteral("Повторялась ещё %1 раз: Вид ошибки :").arg(5 - TdmDB::kRepeatFree + 1)))
        << log.lines.last().toStdString();
}

// A failed connection is logged each time, but it goes to the notifier only when Connect is called
// with true.
TEST(DbConnect, FailureIsLoggedAndShownOnlyWhenAsked)
{
    TCaptureSink log;
    QTemporaryDir dir;
    TdmDB db(dir.filePath(QStringLiteral("none.ini")));
    TDbConnectionParams p;
    p.database = dir.filePath(QStringLiteral("missing/conv.fdb"));
    p.user = QStringLiteral("OPERATOR");
    p.password = QStringLiteral("S3cr3tPw");
    db.SetParams(p);
    QStringList shown;
    db.SetNotifier([&](const QString& caption, const QString& text) { shown << caption + u'|' + text; });

    const QString failure = QStringLiteral("Ошибка подключения к базе данных ") + p.database +
                            QStringLiteral("\nИмя пользователя : OPERATOR");
    // The notifier receives the caption "Ошибка БД" and the text naming the database and user,
    // never the password.
    EXPECT_FALSE(db.Connect(true));
    EXPECT_EQ(shown, QStringList({QStringLiteral("Ошибка БД|") + failure}));
    EXPECT_FALSE(db.Connect(false));
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(log.Count(QStringLiteral("dmDB: ") + failure), 2);
    // Each attempt also passes the client's error through the statement error handler, which gives
    // one more entry per attempt.
    EXPECT_EQ(log.Count(QStringLiteral("Вид ошибки :")), 2);  // the client's error went through the handler
    for (const QString& l : log.lines)
        EXPECT_FALSE(l.contains(QStringLiteral("S3cr3tPw")));

    // Without a connection nothing runs and nothing more is logged.
    const qsizetype before = log.lines.size();
    // Without a connection, Select and Commit fail without running anything and add nothing to the
    // log.
    EXPECT_FALSE(db.IsConnected());
    EXPECT_FALSE(db.Select(QStringLiteral("t"), QStringLiteral("SELECT 1 FROM RDB$DATABASE")).ok());
    EXPECT_FALSE(db.Commit());
    EXPECT_EQ(log.lines.size(), before);
}

// The SQL code alone does not decide the kind; the pair must match. For example, -803 with
// 335544382 and -902 with 335544344 are both Other.
TEST(DbError, KindsFromTheCodes)
{
    struct Case {
        int sqlCode;
        long code;
        TDbErrorKind kind;
        const char* text;
    } cases[] = {
        {-836, 335544517, TDbErrorKind::Exception, "Исключительная ситуация"},
        {-803, 335544665, TDbErrorKind::UniqueViolation, "Нарушение уникальности"},
        {-803, 335544349, TDbErrorKind::UniqueViolation, "Нарушение уникальности"},
        {-803, 335544382, TDbErrorKind::Other, "Неизвестен"},
        {-551, 335544352, TDbErrorKind::Security, "Безопасность"},
        {-530, 335544466, TDbErrorKind::ForeignKey, "Внешний ключ"},
        {-530, 335544665, TDbErrorKind::Other, "Неизвестен"},
        {-297, 335544558, TDbErrorKind::Check, "Проверка"},
        {-902, 335544726, TDbErrorKind::LostConnection, "Потеря соединения"},
        {-902, 335544721, TDbErrorKind::LostConnection, "Потеря соединения"},
        {-902, 335544344, TDbErrorKind::Other, "Неизвестен"},  // I/O error: the line is fine
        {-204, 335544580, TDbErrorKind::Other, "Неизвестен"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DbErrorKindOf(c.sqlCode, c.code), c.kind) << c.sqlCode << " " << c.code;
        EXPECT_EQ(DbErrorKindText(c.kind), QString::fromUtf8(c.text));
    }
    // NoError has a text of its own.
    EXPECT_EQ(DbErrorKindText(TDbErrorKind::NoError), QStringLiteral("Нет ошибки"));
}

TEST(DbError, ReportLinesEndInCrLf)
{
    TDbError e;
    e.kind = TDbErrorKind::Check;
    e.source = QStringLiteral("dmFb.queryInsertProd");
    e.message = QStringLiteral("violation\nsecond");
    e.errorText = QStringLiteral("violation");
    e.serverText = QStringLiteral("second");
    e.sqlCode = -297;
    e.ibErrorCode = 335544558;
    // Every header, value and code line ends in CRLF. A bare line feed inside the message is kept,
    // and two empty lines come before the codes.
    EXPECT_EQ(DbErrorReport(e), QStringLiteral("Вид ошибки :\r\nПроверка\r\nИсточник :\r\ndmFb.queryInsertProd\r\n"
                                               "Сообщение :\r\nviolation\nsecond\r\nviolation\r\nsecond\r\n\r\n\r\n"
                                               "SQLCode : -297\r\nIBErrorCode : 335544558\r\n"));
}
