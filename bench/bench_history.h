#pragma once
// What the database benchmarks share: a fresh embedded database with the
// schema, and hour records of all 16 terminals for every hour of a period,
// put in by bulk statements of one day each. Failures end the benchmark.
#include <soci/soci.h>

#include <QString>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "config/conv_utils.h"
#include "config/datetime.h"
#include "storage/datamoduledb.h"
#include "storage/db_schema.h"

[[noreturn]] inline void BenchFail(const char* what, const QString& error)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(error));
    std::abort();
}

// Creates the database file at path and connects to it; the settings file
// named beside it does not exist, so nothing else is read.
inline std::unique_ptr<TdmDB> MakeBenchDb(const QString& path)
{
    TDbConnectionParams params;
    params.database = path;
    params.charset = QStringLiteral("UTF8");
    bool exists = false;
    QString error;
    if (!CreateDatabase(params, &exists, &error))
        BenchFail("create", error);
    auto db = std::make_unique<TdmDB>(path + QStringLiteral(".none.ini"));
    db->SetParams(params);
    if (!db->Connect(false) || !ApplySchema(*db, nullptr, &error))
        BenchFail("schema", error);
    return db;
}

// One record an hour of every terminal from begin to end, closed at the
// hour's last second, with random masses, faults and stops and counters
// that follow the masses. Returns the rows written.
inline long FillHourRecords(TdmDB& db, TDateTime begin, TDateTime end, unsigned seed)
{
    soci::session& s = *db.Session();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> mass(0, 250000), errs(0, 3), stop(0, 600);
    std::vector<int> counter(16, 1000);
    const int hours = int(std::lround((end - begin) * 24));
    std::vector<int> key, usdev, fisc, fcnt, link, speed, stopped;
    std::vector<double> hsum;
    std::vector<std::tm> dt;
    long rows = 0;
    auto flush = [&] {
        if (key.empty())
            return;
        s.begin();
        s << "insert into CONV_HOURSTAT (HOURKEY, DT, USDEV, FISCSUMM, FCOUNTER, HOURSUMM, LINKERR, SPEEDERR, "
             "STOPPED) values (:k, :d, :u, :f, :c, :h, :l, :s, :t)",
            soci::use(key), soci::use(dt), soci::use(usdev), soci::use(fisc), soci::use(fcnt), soci::use(hsum),
            soci::use(link), soci::use(speed), soci::use(stopped);
        s.commit();
        rows += long(key.size());
        for (auto* v : {&key, &usdev, &fisc, &fcnt, &link, &speed, &stopped})
            v->clear();
        hsum.clear();
        dt.clear();
    };
    for (int h = 0; h < hours; ++h) {
        const TDateTime at = IncSecondDT(IncHourDT(begin, h), 3599);
        for (int d = 0; d < 16; ++d) {
            const int ch = d / 4, t = d % 4, m = mass(rng);
            counter[size_t(d)] = (counter[size_t(d)] + m) % 1000000000;
            key.push_back(int(MakeHOURKEY(at, ch, t)));
            dt.push_back(ToTm(at));
            usdev.push_back(MakeUSDEV(ch, t));
            fisc.push_back(m);
            fcnt.push_back(counter[size_t(d)]);
            hsum.push_back(m * 0.001);
            link.push_back(errs(rng));
            speed.push_back(errs(rng));
            stopped.push_back(stop(rng));
        }
        if (key.size() >= 16 * 24)
            flush();
    }
    flush();
    return rows;
}
