// The settings file over arbitrary bytes: every key the programs read, the
// connection parameters taken from it, and the line-exact writer, whose
// written key must read back while every other key keeps its value.
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
