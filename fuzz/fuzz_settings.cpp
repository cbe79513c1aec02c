// The settings file over arbitrary bytes: every key the programs read, the
// connection parameters taken from it, and the line-exact writer, whose
// written key must read back while every other key keeps its value.
#include <QFile>
#include <QSet>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "fuzz_util.h"
#include "storage/datamoduledb.h"
#include "storage/settings_file.h"

namespace {
// What a missing key reads as: no cp1251 text decodes to U+FFFF.
const QString kMissing = QString(QChar(0xFFFF));

using Key = std::pair<QString, QString>;

const std::vector<Key>& Keys()
{
    using namespace settings;
    static const std::vector<Key> keys = {
        {kFirebird, kDatabase}, {kFirebird, kUserName},     {kFirebird, kPassword}, {kFirebird, kLibrary},
        {kFirebird, kDefaultPassword}, {kFirebird, kCipherKey}, {kModbusTcp, kIpAddress}, {kModbusTcp, kIpPort},
        {kModbusTcp, kTimeout}, {kArm, kMaximized}, {kArm, kTop}, {kArm, kInterval1}, {kArm, kInterval2},
        {kPGraph, kAge},
    };
    return keys;
}

// The reader and the writer disagree on some damaged files, which are left
// out of the write check: the reader stops at a zero byte; a section name
// opened by '[' runs on over the following lines up to the next ']'; a
// carriage return alone ends a line for the reader only; the writer trims
// more blanks around names (no-break space, vertical tab, form feed); and
// for a repeated section or key the writer edits the first while the reader
// takes the last.
bool ReaderAndWriterAgree(const QByteArray& bytes)
{
    if (bytes.contains('\0') || bytes.contains('\xA0') || bytes.contains('\v') || bytes.contains('\f'))
        return false;
    QSet<QByteArray> sections;
    QSet<QByteArray> keys;
    for (const QByteArray& line : bytes.split('\n')) {
        const qsizetype cr = line.indexOf('\r');
        if (cr >= 0 && cr != line.size() - 1)
            return false;
        const QByteArray t = line.trimmed();
        if (t.startsWith('[')) {
            const qsizetype close = t.indexOf(']');
            if (close < 0)
                return false;
            const QByteArray name = t.mid(1, close - 1).trimmed().toLower();
            if (sections.contains(name))
                return false;
            sections.insert(name);
            keys.clear();
            continue;
        }
        const qsizetype eq = t.indexOf('=');
        if (t.startsWith(';') || t.startsWith('#') || eq < 0)
            continue;
        const QByteArray key = t.left(eq).trimmed().toLower();
        if (keys.contains(key))
            return false;
        keys.insert(key);
    }
    return true;
}

// Shows the file as it is after the write, then stops.
void Fail(const char* what, const Key& key, const QString& path)
{
    std::fprintf(stderr, "%s: [%s] %s\n", what, qPrintable(key.first), qPrintable(key.second));
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        std::fprintf(stderr, "file now:\n%s\n", f.readAll().toPercentEncoding(" =[];\r\n").constData());
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const TScratchFile file("settings.ini");
    if (!file.Write(data, size))
        return 0;
    TSettingsFile ini(file.Path());
    std::vector<QString> before;
    for (const Key& k : Keys()) {
        before.push_back(ini.ReadString(k.first, k.second, kMissing));
        (void)ini.ReadInteger(k.first, k.second, -7);
        if (ini.ValueExists(k.first, k.second) != (before.back() != kMissing))
            Fail("ValueExists disagrees with ReadString", k, file.Path());
    }
    {
        TdmDB db(file.Path());  // reads section FIREBIRD, decodes the password; no connection
        (void)db.Describe();
    }

    // Rewrite one key chosen by the input; the others must not change.
    if (!ReaderAndWriterAgree(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size))))
        return 0;
    const size_t chosen = size == 0 ? 0 : data[0] % Keys().size();
    const Key& target = Keys()[chosen];
    const QString value = QStringLiteral("v%1 x").arg(size);
    if (!ini.WriteString(target.first, target.second, value))
        return 0;
    if (ini.ReadString(target.first, target.second, QString()) != value)
        Fail("written key does not read back", target, file.Path());
    for (size_t i = 0; i < Keys().size(); ++i)
        if (i != chosen && ini.ReadString(Keys()[i].first, Keys()[i].second, kMissing) != before[i])
            Fail("writing a key changed another", Keys()[i], file.Path());
    return 0;
}
