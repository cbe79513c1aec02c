// Settings files damaged on disk or mangled by hand: binary garbage, garbage
// around the sections, numbers beyond 32 bits, letters that are no password
// encoding. Every key reads its documented default or the value its line
// gives; writing a key keeps every damaged byte.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <climits>
#include <random>

#include "storage/crypto_pc1.h"
#include "storage/datamoduledb.h"
#include "storage/settings_file.h"
#include "storage_test_util.h"

using namespace settings;

namespace {

class HostileSettings : public ::testing::Test {
protected:
    QString Path() const { return dir.filePath(QStringLiteral("conv_settings.ini")); }
    void Write(const QByteArray& bytes)
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Bytes of a fixed pseudo-random sequence (zero bytes, brackets and '='
    // included), the same on every run.
    static QByteArray Garbage(int size)
    {
        std::mt19937 gen(20240229u);
        QByteArray bytes(size, '\0');
        for (char& b : bytes)
            b = static_cast<char>(gen() & 0xFF);
        return bytes;
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(HostileSettings, BinaryGarbageReadsEveryDefault)
{
    Write(Garbage(64 * 1024));
    const TSettingsFile f(Path());
    ASSERT_TRUE(f.Exists());
    struct Key {
        QString section, key;
        int def;
    } const keys[] = {
        {kArm, kInterval1, kDefaultInterval1}, {kArm, kInterval2, kDefaultInterval2}, {kArm, kTop, kDefaultTop},
        {kArm, kHeight, kDefaultHeight},       {kPGraph, kAge, kDefaultAge},          {kModbusTcp, kIpPort, 502},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.key.toStdString());
        EXPECT_FALSE(f.ValueExists(k.section, k.key));
        EXPECT_EQ(f.ReadInteger(k.section, k.key, k.def), k.def);
    }
    TdmDB db(Path());
    EXPECT_EQ(db.Params().database, kDefaultDatabase);
    EXPECT_EQ(db.Params().user, kDefaultUserName);
    EXPECT_EQ(db.Params().password, kDefaultMissingPassword);
    EXPECT_EQ(db.Params().library, QStringLiteral("gds32.dll"));
}

TEST_F(HostileSettings, LinesAmidGarbageKeepTheirValues)
{
    const QByteArray garbage = Garbage(2048);
    Write(garbage + "\r\n[FIREBIRD]\r\nDATABASE=srv:/data/conv.fdb\r\n" + garbage.left(100).replace('\n', ' ') +
          "\r\nUSERNAME=OPERATOR\r\n[ARM]\r\nINTERVAL1=99999999999\r\nINTERVAL2=0x1FFFFFFFF\r\nTop=0xFFFFFFFF\r\n"
          "Left=-2147483648\r\nHeight=2147483648\r\nWidth=\xff\xfe\r\n");
    TdmDB db(Path());
    EXPECT_EQ(db.Params().database, QStringLiteral("srv:/data/conv.fdb"));
    EXPECT_EQ(db.Params().user, QStringLiteral("OPERATOR"));
    const TSettingsFile f(Path());
    struct Case {
        QString key;
        int def, expected;
    } const cases[] = {
        {kInterval1, 1000, 1000},  // beyond 32 bits: no integer
        {kInterval2, 100, 100},
        {kTop, 100, -1},  // eight hexadecimal digits: the 32-bit pattern
        {kLeft, 200, INT_MIN},
        {kHeight, 480, 480},
        {kWidth, 640, 640},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.ReadInteger(kArm, c.key, c.def), c.expected) << c.key.toStdString();
}

TEST_F(HostileSettings, WritingKeepsTheDamagedBytes)
{
    QByteArray garbage = Garbage(4096);
    garbage.replace('[', '(');  // no section begins in the garbage
    Write(garbage);
    TSettingsFile f(Path());
    ASSERT_TRUE(f.WriteString(kPGraph, kAge, QStringLiteral("30")));
    EXPECT_EQ(f.ReadInteger(kPGraph, kAge, 0), 30);
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    // The garbage stays as it was, line ends included; the section follows.
    EXPECT_TRUE(after.startsWith(garbage.left(garbage.lastIndexOf('\n') + 1)));
    EXPECT_TRUE(after.endsWith("[PGRAPH]\nAge=30\n"));
}

TEST_F(HostileSettings, PasswordLettersOutsideTheEncodingGiveAWrongPassword)
{
    // Letters outside A..P go through the nibble masks, an odd last letter
    // is ignored: a password comes out (the connection then fails), never a
    // failure here, and it is never the text of the file.
    const QByteArray cases[] = {"ZZZZZZZZZ", "\xc0\xc1\xc2\xc3", Garbage(301).replace('\n', 'x').replace('\r', 'x')};
    for (const QByteArray& letters : cases) {
        Write("[FIREBIRD]\r\nPASSWORD=" + letters + "\r\n");
        TdmDB db(Path());
        EXPECT_NE(db.Params().password, FromCp1251(letters));
        EXPECT_LE(db.Params().password.size(), letters.size() / 2);
    }
}

TEST_F(HostileSettings, ReaderAndWriterAgreeOnDamagedLines)
{
    // Files on which a key once read otherwise than it was written. The
    // first section of a name and its first key hold; a line is what ends
    // at a line feed, whatever bytes it holds.
    struct Case {
        const char* name;
        QByteArray file;
        QString section, key;
        int before;                 // read before the write (-1: missing)
        QString otherKey;           // of section ARM, unchanged by the write
        int other;
    } const cases[] = {
        {"unclosed bracket at the end", "[ARM]\nTop=1\n[", kModbusTcp, kIpPort, -1, kTop, 1},
        {"unclosed bracket before a section", "[PGRAPH\n[ARM]\nTop=1\nAge=3\n", kPGraph, kAge, -1, kTop, 1},
        {"zero byte before the sections", QByteArray("\x01") + '\0' + "\x02\n[ARM]\nTop=1\n[PGRAPH]\nAge=2\n", kPGraph,
         kAge, 2, kTop, 1},
        {"repeated section", "[ARM]\nTop=1\n[PGRAPH]\nAge=5\n[ARM]\nTop=2\nINTERVAL1=7\n", kArm, kInterval1, -1, kTop, 1},
        {"repeated key", "[ARM]\nTop=1\nTop=2\nLeft=4\n", kArm, kTop, 1, kLeft, 4},
        {"carriage return inside a line", "[ARM]\rTop=5\n[ARM]\nLeft=6\n", kArm, kTop, -1, kLeft, -1},
        {"no-break space around a name", "[\xa0" "ARM]\nTop=4\n", kArm, kTop, -1, kLeft, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.file);
        TSettingsFile f(Path());
        EXPECT_EQ(f.ReadInteger(c.section, c.key, -1), c.before);
        EXPECT_EQ(f.ValueExists(c.section, c.key), c.before != -1);
        ASSERT_TRUE(f.WriteInteger(c.section, c.key, 42));
        EXPECT_EQ(f.ReadInteger(c.section, c.key, -1), 42);
        EXPECT_EQ(f.ReadInteger(kArm, c.otherKey, -1), c.other);
    }
}
