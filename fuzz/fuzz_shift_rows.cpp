// The shift table from a mutated description: a registration with every
// operator and duty element met, then every row element (divider, conveyer,
// summator) built into its row, recomputed, asked for every cell text, bar
// and scale text, and drawn; over hour data that is ordinary in one run and
// extreme (largest counts, negative values) in the other.
#include <QDomElement>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "acquisition/global_data.h"
#include "config/clock.h"
#include "config/xml_doc.h"
#include "displays/shift_hours.h"
#include "displays/smen_shedule.h"
#include "displays/usmenframe_rows.h"
#include "fuzz_util.h"

namespace {
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// Every hour, channel and terminal slot is overwritten. In extreme mode the parity of h+c+t
// alternates between int32 max and min and ±3.4e38, with stopped and fiscsumm at opposite ends.
// Ordinary mode gives, for h=2, c=1, t=3: stopped 108, fiscsumm 2103 and hoursumm 2.103.
void FillHours(bool extreme)
{
    TGlobalData& g = Globals();
    for (int h = 0; h < kShiftHours; ++h)
        for (int c = 0; c < kMaxChannels; ++c)
            for (int t = 0; t < kMaxTerminals; ++t) {
                TConvHourStat& s = g.ShiftHourStats[h][c][t];
                if (extreme) {
                    const bool odd = (h + c + t) % 2;
                    s.stopped = odd ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
                    s.fiscsumm = odd ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
                    s.hoursumm = odd ? 3.4e38f : -3.4e38f;
                } else {
                    s.stopped = (h * 37 + c * 11 + t) % 3601;
                    s.fiscsumm = h * 1000 + c * 100 + t;
                    s.hoursumm = float(s.fiscsumm) * 0.001f;
                }
            }
}

void Collect(const QDomElement& e, int depth, std::vector<QDomElement>& rows, QDomElement& oper,
             std::vector<QDomElement>& duties)
{
    // Recursion stops below depth 64, and collection stops once 65 rows are held. This bounds both
    // the stack and the work done for each input.
    if (depth > 64 || rows.size() > 64)
        return;
    const QString name = e.tagName();
    // Only the first operator counts. Later operator elements, and elements of any other name, are
    // still walked for their children.
    if (name == QLatin1String("operator") && oper.isNull())
        oper = e;
    else if (name == QLatin1String("duty") && duties.size() < 4)
        duties.push_back(e);
    else if (name == QLatin1String("divider") || name == QLatin1String("conveyer") || name == QLatin1String("summator"))
        rows.push_back(e);
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        Collect(c, depth + 1, rows, oper, duties);
}

void Exercise(TConvRowBase& row, QPainter& painter)
{
    const int hourCount = SmenShedule.hourCount;
    // Each pass follows the same order: fill, full recalc, incremental recalc, then queries.
    for (const bool extreme : {false, true}) {
        FillHours(extreme);
        row.Recalc(kRecalcFull);
        row.Recalc(kRecalcIncremental);
        (void)row.GetDeviceData();
        (void)row.GetMaxText();
        // The hours from -1 to kShiftHours+1 go one step past both ends of the table.
        for (int hour = -1; hour <= kShiftHours + 1; ++hour) {
            // The value is preset so a cell that writes nothing leaves a known number. The nullptr
            // call covers the path with no output.
            double value = -1;
            (void)row.GetCellText(&value, hour);
            (void)row.GetCellText(nullptr, hour);
            for (const int maxHeight : {0, 100, std::numeric_limits<int>::max()})
                (void)row.GetBarHeight(hour, maxHeight);
        }
        // At most 12 shift hours give columns 0 to 13, which reach x = 260 inside the 300-pixel
        // image.
        for (int column = 0; column <= hourCount + 1; ++column)
            row.Draw(painter, QRect(column * 20, 0, 20, 16), column % 3, column);
    }
    Check(row.RowHeight() == row.textHeight + 8, "row height");
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseRussianLocale();
    EnsureGuiApp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TVirtualClock clock;
    static TScopedClock useClock(&clock);
    // The clock is reset on every input to the leap day, 29 Feb 2024, at 13:25. Registration and
    // the hour filing therefore always see the same time.
    clock.Set(EncodeDateTime(2024, 2, 29, 13, 25, 0));

    const TXmlLoadResult doc = LoadXmlText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!doc.ok())
        return 0;
    std::vector<QDomElement> rowElements;
    std::vector<QDomElement> duties;
    QDomElement oper;
    Collect(doc.doc.documentElement(), 0, rowElements, oper, duties);

    // The globals and the schedule are cleared before registering, so nothing from the previous
    // input reaches these rows.
    Globals().Reset();
    SmenShedule.Clear();
    duties.push_back(QDomElement());  // also the default window
    QImage image(300, 16, QImage::Format_RGB32);
    QPainter painter(&image);
    const TRowCanvas canvas = RowCanvasOf(painter);
    // Each duty is registered in turn, up to four from the input plus the empty one. After each
    // registration the schedule is checked, the hour stats are filed, and only then is every row
    // rebuilt and exercised.
    for (const QDomElement& duty : duties) {
        SmenShedule.Register(oper, duty, EncodeDateTime(2024, 2, 29));
        Check(SmenShedule.hourCount >= 1 && SmenShedule.hourCount <= 12, "shift hour count outside 1..12");
        Check(SmenShedule.currentHour >= -1 && SmenShedule.currentHour <= SmenShedule.hourCount,
              "current hour outside -1..hourCount");
        Check(ShiftSummedLastHour() < kShiftHours, "summed hours beyond the table");
        FileShiftHourStats();
        for (const QDomElement& e : rowElements) {
            // A fresh row is made for each element under each duty and freed at the end of the
            // iteration.
            std::unique_ptr<TConvRowBase> row = CreateShiftRow(canvas, e);
            Check(row != nullptr, "no row for a row element");
            Exercise(*row, painter);
        }
    }
    // Clearing here leaves no registration for the next input.
    SmenShedule.Clear();
    return 0;
}
