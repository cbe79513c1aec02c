// The report engine over a fixed small database: the first six bytes choose
// the plant objects and the report interval (begin after end included), the
// rest is the template. Every tag, table kinds included, runs against an
// embedded database created once per process in the temporary folder.
#include <QByteArray>
#include <QDomElement>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "config/clock.h"
#include "config/conv_utils.h"
#include "config/datetime.h"
#include "config/xml_doc.h"
#include "displays/smen_shedule.h"
#include "fuzz_util.h"
#include "reports/datamodule_arm.h"
#include "storage/datamoduledb.h"
#include "storage/db_schema.h"

namespace {
// Fill gives hours only to devices usd 0 dev 0..3 and usd 1 dev 0..1. The data elements with usd
// 4, usd 3, dev 9 or usd "x" therefore find no rows. The koeff values include a decimal comma,
// "0,5".
const char* const kProject = R"(<project><title>Fabrika</title><plant>
  <floor><title>Floor 1</title>
    <conveyer koeff="5"><title>K1</title><data usd="0" dev="0" koeff="2"/></conveyer>
    <conveyer><title>K2</title><data usd="0" dev="1"/></conveyer>
    <conveyer><title>K3</title><data usd="0" dev="2" koeff="0,5"/><data usd="0" dev="3"/></conveyer>
    <conveyer><title>K4</title></conveyer>
    <summator><title>S1</title><data usd="0" dev="0"/><data usd="1" dev="1" koeff="2"/><data usd="4" dev="0"/>
      <denominator><data usd="0" dev="1"/></denominator></summator>
  </floor>
  <floor><title>Floor 2</title>
    <conveyer><title>K5</title><data usd="1" dev="0"/></conveyer>
    <conveyer><title>K6</title><data usd="x" dev="0"/></conveyer>
    <summator koeff="2"><title>S2</title><data usd="1" dev="0"/><data usd="0" dev="3"/><denominator/></summator>
    <summator><title>S3</title><data usd="1" dev="1"/><denominator><data usd="0" dev="2"/><data usd="3" dev="3"/></denominator></summator>
    <summator><data usd="0" dev="0"/><data usd="0" dev="9"/></summator>
  </floor>
</plant></project>)";

// The objects in document order: floors, conveyers, summators.
std::vector<QDomElement> Objects(const QDomDocument& doc)
{
    // Every direct child of a floor is pushed, title elements included. This gives 14 entries:
    // floor, title, K1 to K4 and S1, then floor, title, K5, K6, S2, S3 and the untitled summator.
    std::vector<QDomElement> list;
    for (QDomElement f = FirstChildNamed(FirstChildNamed(doc.documentElement(), "plant"), "floor"); !f.isNull();
         f = NextSiblingNamed(f)) {
        list.push_back(f);
        for (QDomElement o = f.firstChildElement(); !o.isNull(); o = o.nextSiblingElement())
            list.push_back(o);
    }
    return list;
}

// The fixture is built once, on the first input of at least six bytes. dir is declared first, so
// the folder exists before db is made and is removed only after db is destroyed.
struct TFixture {
    QTemporaryDir dir{QDir::temp().filePath(QStringLiteral("conv_fuzz_report_XXXXXX"))};
    std::unique_ptr<TdmDB> db;
    QDomDocument project;
    std::vector<QDomElement> objects;
    // The arm keeps a pointer to this list, and the static fixture outlives every call.
    QStringList smenTable{QStringLiteral("<tr><td>1"), QStringLiteral("<tr><td>2")};

    TFixture()
    {
        TDbConnectionParams params;
        params.database = dir.filePath(QStringLiteral("conv.fdb"));
        params.user = QStringLiteral("SYSDBA");
        params.charset = QStringLiteral("UTF8");
        bool exists = false;
        QString error;
        // Every input needs the database, so any failure here aborts the process rather than
        // skipping one input.
        if (!CreateDatabase(params, &exists, &error))
            Die("create", error);
        db = std::make_unique<TdmDB>(dir.filePath(QStringLiteral("none.ini")));
        db->SetParams(params);
        // The schema must exist before Fill inserts into CONV_HOURSTAT.
        if (!db->Connect(false) || !ApplySchema(*db, nullptr, &error))
            Die("schema", error);
        Fill();
        project = LoadXmlText(kProject).doc;
        objects = Objects(project);
    }

    [[noreturn]] static void Die(const char* what, const QString& error)
    {
        std::fprintf(stderr, "report fixture %s: %s\n", what, qPrintable(error));
        std::abort();
    }

    // Three days of hours around 1 March 2010 for six terminals, with gaps,
    // a counter wrap, zero counters and clamped counts.
    void Fill()
    {
        const QString sql = QStringLiteral(
            "insert into CONV_HOURSTAT (HOURKEY, DT, USDEV, FISCSUMM, FCOUNTER, HOURSUMM, LINKERR, SPEEDERR, STOPPED) "
            "values (:HOURKEY, :DT, :USDEV, :FISCSUMM, :FCOUNTER, :HOURSUMM, :LINKERR, :SPEEDERR, :STOPPED)");
        const int devices[][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}};
        for (int h = 0; h < 72; ++h) {
            // Each hour is stamped at 59 minutes past the hour. h = 0 is 28 Feb 00:59, h = 24 is 1
            // Mar 00:59 (2010 is not a leap year), and h = 71 is 2 Mar 23:59.
            const TDateTime dt = EncodeDateTime(2010, 2, 28, 0, 0, 0) + (h + 59.0 / 60.0) / 24.0;
            for (int d = 0; d < 6; ++d) {
                // Device d skips every hour where h + d is a multiple of 11. For example, d = 5
                // misses h = 6, 17, 28 and so on.
                if ((h + d) % 11 == 0)
                    continue;  // a missing hour
                const int c = devices[d][0], t = devices[d][1];
                // For example, h = 1 and d = 1 give fisc = 138 and HOURSUMM 0.138.
                const int fisc = (h * 37 + d * 101) % 5000;
                // Device (0,2) starts at 999999000 and wraps to 0 at h = 10, because 999999000 +
                // 1000 = 10^9. Device (0,3) always stores 0. The others store h*5000, at most
                // 355000.
                const uint32_t counter = d == 2 ? uint32_t(999999000 + h * 100) % 1000000000u : uint32_t(h * 5000 * (d != 3));
                TDbParams p;
                p.Int("HOURKEY", int32_t(MakeHOURKEY(dt, c, t)))
                    .Timestamp("DT", dt)
                    .SmallInt("USDEV", int16_t(MakeUSDEV(c, t)))
                    .Int("FISCSUMM", fisc)
                    .Int("FCOUNTER", int32_t(counter))
                    .Double("HOURSUMM", fisc * 0.001)
                    .SmallInt("LINKERR", int16_t(h % 3))
                    .SmallInt("SPEEDERR", int16_t(d == 5 ? 32767 : 0))
                    .SmallInt("STOPPED", int16_t((h * 97) % 3601));
                if (!db->Execute("fuzz.fill", sql, p).ok())
                    Die("fill", QString());
            }
        }
        // All 72 × 6 rows, less the skipped ones, go in under one commit.
        if (!db->Commit())
            Die("commit", QString());
    }
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseRussianLocale();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    // The clock is fixed at 1 Mar 2010 10:30, inside the three filled days.
    static TFixture fx;
    static TVirtualClock clock(EncodeDateTime(2010, 3, 1, 10, 30, 0));
    static TScopedClock useClock(&clock);

    TdmArm arm(fx.db.get());
    // data[0] is the low byte and data[1] the high byte. Bit i adds objects[i], so with 14 objects
    // bits 14 and 15 have no effect.
    const unsigned mask = data[0] | (unsigned(data[1]) << 8);
    for (size_t i = 0; i < fx.objects.size() && i < 16; ++i)
        if (mask & (1u << i))
            arm.AddObject(fx.objects[i]);
    const TDateTime day = EncodeDateTime(2010, 3, 1);
    // The hours are 0..23 and the days run from 26 Feb to 4 Mar. For example, data[4] = 6 and
    // data[5] = 0 give a begin of 4 Mar after an end of 26 Feb. data[2] also supplies the schedule
    // flag below.
    arm.SetReportInterval(data[2] % 24, data[3] % 24, day + int(data[4] % 7) - 3, day + int(data[5] % 7) - 3);
    arm.SetSmenTable(&fx.smenTable);
    // The schedule is cleared before and after each run, so a registration never carries over to
    // the next input.
    SmenShedule.Clear();
    if (data[2] & 0x80)
        SmenShedule.Register(QDomElement(), QDomElement(), day);

    const QByteArray text(reinterpret_cast<const char*>(data + 6), qsizetype(size - 6));
    const TReportOutput out = arm.ProduceContent(text);
    if (!out.ok && !out.html.isEmpty()) {
        std::fprintf(stderr, "an aborted report kept its text\n");
        std::abort();
    }
    SmenShedule.Clear();
    return 0;
}
