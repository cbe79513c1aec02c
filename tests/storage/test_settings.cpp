/*
 * Tests the INI-style settings reader and writer, and the connection parameters that TdmDB takes
 * from such a file. Files are written in CP1251 into a fresh temporary directory, then read back
 * through TSettingsFile or a newly built TdmDB. Section and key names match regardless of case,
 * and values that do not convert fall back to the caller's default. Writes change only the line
 * they touch and keep the rest of the file. Files that are too large, or that are not regular
 * files, give defaults and are never rewritten.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "storage/crypto_pc1.h"
#include "storage/datamoduledb.h"
#include "storage/settings_file.h"
#include "storage_test_util.h"

using namespace settings;

// Each test gets its own temporary directory; Path names a file in it that exists only once a test
// writes it.
class SettingsFile : public ::testing::Test {
protected:
    QString Path() const { return dir.filePath(QStringLiteral("conv_settings.ini")); }
    QTemporaryDir dir;
};

// The reader trims blanks around the value, drops enclosing quotes, and matches "firebird",
// "FireBird" and the constants alike.
TEST_F(SettingsFile, ReadsWithoutRegardToCaseInCp1251)
{
    WriteCp1251(Path(), QStringLiteral("[firebird]\r\nDataBase = d:\\Базы\\conv.fdb \r\nusername=\"ОПЕРАТОР\"\r\n"
                                       "[Arm]\r\nmaximized=1\r\n"));
    const TSettingsFile f(Path());
    EXPECT_TRUE(f.Exists());
    EXPECT_EQ(f.ReadString(kFirebird, kDatabase, QString()), QStringLiteral("d:\\Базы\\conv.fdb"));
    EXPECT_EQ(f.ReadString(QStringLiteral("FireBird"), QStringLiteral("USERNAME"), QString()),
              QStringLiteral("ОПЕРАТОР"));  // enclosing quotes dropped
    EXPECT_EQ(f.ReadInteger(kArm, kMaximized, 0), 1);
    EXPECT_TRUE(f.ValueExists(QStringLiteral("ARM"), QStringLiteral("Maximized")));
    EXPECT_FALSE(f.ValueExists(kArm, kTop));
}

// Each case shows an accepted form: 0x1F gives 31 and $10 gives 16, so both hex prefixes are
// accepted, and padded "  250  " gives 250. Empty, "12px", "да" and a missing key all give the
// default passed in.
TEST_F(SettingsFile, IntegersTakeTheirDefaultUnlessTheyConvert)
{
    WriteCp1251(Path(), QStringLiteral("[ARM]\nTop=0x1F\nLeft=-12\nHeight=\nWidth=12px\nINTERVAL1=  250  \n"
                                       "INTERVAL2=$10\nMAXIMIZED=да\n"));
    TCaptureSink log;
    const TSettingsFile f(Path());
    struct Case {
        QString key;
        int def;
        int expected;
    } cases[] = {
        {kTop, 100, 31},       {kLeft, 200, -12},     {kHeight, 480, 480},  // empty
        {kWidth, 640, 640},    {kInterval1, 1000, 250}, {kInterval2, 100, 16},
        {kAlwaysTop, 7, 7},  // missing
        {kMaximized, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.ReadInteger(kArm, c.key, c.def), c.expected) << c.key.toStdString();
    // The first value of the file that is no number is logged, once.
    ASSERT_EQ(log.lines.size(), 1) << log.lines.join('\n').toStdString();
    // Height is empty and is read before Width, yet it adds no line, so an empty value takes its
    // default without being logged.
    EXPECT_EQ(log.lines[0], Path() + QStringLiteral(": [ARM] Width = \"12px\" не число, взято значение по умолчанию 640"));
    // Missing text takes its default, present empty text stays empty.
    EXPECT_EQ(f.ReadString(kArm, kHeight, QStringLiteral("x")), QString());
    EXPECT_EQ(f.ReadString(kArm, QStringLiteral("nokey"), QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(f.ReadString(QStringLiteral("NOSECTION"), kTop, QStringLiteral("y")), QStringLiteral("y"));
}

// Reading a missing file must not create it, which is why Exists is checked both before and after
// the reads.
TEST_F(SettingsFile, MissingFileReadsDefaultsAndIsNotCreated)
{
    const TSettingsFile f(Path());
    EXPECT_FALSE(f.Exists());
    EXPECT_EQ(f.ReadInteger(kPGraph, kAge, 0), 0);
    EXPECT_EQ(f.ReadString(kFirebird, kDatabase, kDefaultDatabase), kDefaultDatabase);
    EXPECT_FALSE(f.Exists());
}

// Sections and keys are written as the caller spells them, with a blank line between sections. The
// \r characters are stripped before comparing, so this test leaves line endings open; the CP1251
// bytes of the name are checked separately.
TEST_F(SettingsFile, WritingCreatesFileAndSection)
{
    TSettingsFile f(Path());
    ASSERT_TRUE(f.WriteString(kFirebird, kUserName, QStringLiteral("Иванов")));
    ASSERT_TRUE(f.WriteInteger(kPGraph, kAge, 7));
    EXPECT_EQ(FromCp1251(ReadBytes(Path())).remove(u'\r'),
              QStringLiteral("[FIREBIRD]\nUSERNAME=Иванов\n\n[PGRAPH]\nAge=7\n"));
    EXPECT_TRUE(ReadBytes(Path()).contains(ToCp1251(QStringLiteral("Иванов"))));
}

// The comment line, the spacing in "Database = ", the spelling "[Firebird]" and the CRLF endings
// all survive. Only the value changes, and a new key goes after the last key of its section,
// before the blank line.
TEST_F(SettingsFile, WritingKeepsTheRestOfTheFile)
{
    WriteCp1251(Path(), QStringLiteral("; настройки\r\n[Firebird]\r\nDatabase = srv:/data/conv.fdb\r\n"
                                       "Password=ABCD\r\n\r\n[ARM]\r\nTop=5\r\nWidth=900\r\n\r\n"
                                       "[PGRAPH]\r\nAge=60\r\n"));
    TSettingsFile f(Path());
    ASSERT_TRUE(f.WriteString(QStringLiteral("FIREBIRD"), QStringLiteral("PASSWORD"), QStringLiteral("EFGH")));
    ASSERT_TRUE(f.WriteInteger(kArm, kTop, 17));
    ASSERT_TRUE(f.WriteInteger(kArm, QStringLiteral("MAXIMIZED"), 1));  // new key: at the end of its section
    EXPECT_EQ(FromCp1251(ReadBytes(Path())),
              QStringLiteral("; настройки\r\n[Firebird]\r\nDatabase = srv:/data/conv.fdb\r\nPassword=EFGH\r\n"
                             "\r\n[ARM]\r\nTop=17\r\nWidth=900\r\nMAXIMIZED=1\r\n\r\n[PGRAPH]\r\nAge=60\r\n"));
    EXPECT_EQ(f.ReadString(kFirebird, kPassword, QString()), QStringLiteral("EFGH"));
    EXPECT_EQ(f.ReadInteger(kArm, kMaximized, 0), 1);
}

// Same temporary-file fixture, used for the parameters that TdmDB takes from the settings file.
class ConnectionSettings : public SettingsFile {};

// Here the file exists but lacks the keys, so these defaults differ from the no-file case below.
// For example, the database is ".\db\conv.fdb" and not "conv".
TEST_F(ConnectionSettings, DefaultsOfMissingKeys)
{
    WriteCp1251(Path(), QStringLiteral("[FIREBIRD]\nLIBRARY=   \n"));
    TdmDB db(Path());
    EXPECT_EQ(db.Params().database, QStringLiteral(".\\db\\conv.fdb"));
    EXPECT_EQ(db.Params().user, QStringLiteral("SYSDBA"));
    EXPECT_EQ(db.Params().password, QStringLiteral("glimpvark"));  // no PASSWORD key: taken as it is
    EXPECT_EQ(db.Params().charset, QStringLiteral("UTF8"));
    EXPECT_EQ(db.Params().library, QStringLiteral("gds32.dll"));  // blanks leave the built-in name
}

TEST_F(ConnectionSettings, NoFileKeepsTheBuiltInConnection)
{
    TdmDB db(Path());
    EXPECT_EQ(db.Params().database, QStringLiteral("conv"));
    EXPECT_EQ(db.Params().password, QStringLiteral("Tumo4826"));
    EXPECT_EQ(db.Params().charset, QString());
    // A bare name with no path resolves to a server location on localhost.
    EXPECT_EQ(DbLocationOf(db.Params().database).name, QStringLiteral("localhost:conv"));
}

// Each case rewrites the same file and builds a new TdmDB from it. The cases cover a password
// encoded with the default key, an empty value, the DEFAULTPASSWORD fallback, and a CIPHERKEY that
// changes the key used to decode.
TEST_F(ConnectionSettings, PasswordsDecodedWithTheConfiguredKey)
{
    struct Case {
        QString file;
        QString password;
    } cases[] = {
        {"[FIREBIRD]\nPASSWORD=" + EncodePassword(QStringLiteral("Секрет1")) + "\nLIBRARY= fbclient.so \n",
         QStringLiteral("Секрет1")},
        {QStringLiteral("[FIREBIRD]\nPASSWORD=\n"), QString()},  // empty value: empty password
        {"[FIREBIRD]\nDEFAULTPASSWORD=" + EncodePassword(QStringLiteral("site")) + "\n", QStringLiteral("site")},
        {"[FIREBIRD]\nCIPHERKEY=0123456789abcdef\nPASSWORD=" +
             EncodePassword(QStringLiteral("other"), QByteArray("0123456789abcdef")) + "\n",
         QStringLiteral("other")},
    };
    for (const Case& c : cases) {
        WriteCp1251(Path(), c.file);
        TdmDB db(Path());
        EXPECT_EQ(db.Params().password, c.password) << c.file.toStdString();
    }
    // The file still holds the last case, so Describe must leave out that decoded password.
    TdmDB db(Path());
    EXPECT_FALSE(db.Describe().contains(QStringLiteral("other")));
}

TEST(DbLocation, ServerNamesAndFilePaths)
{
    const QString cwd = QDir::currentPath();
    struct Case {
        QString database;
        bool server;
        QString name;
    } cases[] = {
        {QStringLiteral(".\\db\\conv.fdb"), false, cwd + QStringLiteral("/db/conv.fdb")},
        {QStringLiteral("/var/data/conv.fdb"), false, QStringLiteral("/var/data/conv.fdb")},
        {QStringLiteral("conv.FDB"), false, cwd + QStringLiteral("/conv.FDB")},
        {QStringLiteral("127.0.0.1:/var/lib/conv.fdb"), true, QStringLiteral("127.0.0.1:/var/lib/conv.fdb")},
        {QStringLiteral("srv/3051:C:\\DB\\CONV.FDB"), true, QStringLiteral("srv/3051:C:\\DB\\CONV.FDB")},
        {QStringLiteral("inet://srv/conv"), true, QStringLiteral("inet://srv/conv")},
        {QStringLiteral("conv"), true, QStringLiteral("localhost:conv")},
    };
    for (const Case& c : cases) {
        const TDbLocation where = DbLocationOf(c.database);
        EXPECT_EQ(where.server, c.server) << c.database.toStdString();
        EXPECT_EQ(where.name, c.name) << c.database.toStdString();
    }
}

TEST_F(SettingsFile, OversizedFilesAndPipesGiveDefaultsAndAreNotRewritten)
{
    TCaptureSink log;
    // The keys sit at the start, then padding past the limit: nothing is
    // taken from such a file, and nothing is written into it.
    QByteArray big = "[FIREBIRD]\nDATABASE=big.fdb\n[ARM]\nTop=7\n;";
    // The padding alone is kMaxBytes long, so the file goes over the limit by the length of the
    // keys in front of it.
    big.append(QByteArray(TSettingsFile::kMaxBytes, 'x'));
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(big);
    }
    TSettingsFile ini(Path());
    EXPECT_EQ(ini.ReadInteger(kArm, kTop, 100), 100);
    EXPECT_EQ(ini.ReadString(kFirebird, kDatabase, QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_FALSE(ini.WriteInteger(kArm, kTop, 5));
    EXPECT_EQ(QFileInfo(Path()).size(), big.size());
    // Two reads and a write are made, yet only one line is logged.
    EXPECT_EQ(log.Count(QStringLiteral("слишком велик")), 1);  // once, not per key

    const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
    // A FIFO is used because opening it to read could block; it must be rejected as not a regular
    // file instead.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    TSettingsFile pipe(fifo);
    EXPECT_EQ(pipe.ReadInteger(kArm, kTop, 100), 100);
    EXPECT_FALSE(pipe.WriteInteger(kArm, kTop, 5));
    EXPECT_TRUE(log.Contains(QStringLiteral("не является обычным файлом")));
}
