/*
 * Turns the report/xls element of a shift description and the current shift into a flat list of
 * spreadsheet cells, and builds the paths the export reads and writes. ReadShiftXlsLayout gives
 * the anchor cells. ShiftSheetCells places every value relative to those anchors through cellAt,
 * which turns the 1-based positions into 0-based indices. SheetCellFits lets the caller stop at
 * the first cell that falls outside a sheet. ShiftTemplatePath and ShiftWorkbookName give the
 * template to read and the name of the file to write.
 */
#include "displays/smen_ui/smen_export.h"

#include <QLocale>

#include "config/paths.h"
#include "config/values.h"
#include "config/xml_doc.h"
#include "displays/smen_shedule.h"

namespace {
// A missing element returns def whole; a present element keeps def's value for each of its col and
// row attributes that AttrInt does not read as an integer.
TXlsCellPos readCell(const QDomElement& xls, const QString& name, TXlsCellPos def)
{
    const QDomElement e = FirstChildNamed(xls, name);
    if (e.isNull())
        return def;
    return {AttrInt(e, QStringLiteral("col"), def.col),
            AttrInt(e, QStringLiteral("row"), def.row)};
}

// rowOffset and colOffset are 0-based steps from the anchor cell.
TSheetCell cellAt(const TXlsCellPos& pos, int rowOffset, int colOffset, std::variant<QString, double> value)
{
    // 64-bit sums: description values near the integer limits stay outside
    // the sheet instead of wrapping into it.
    auto clampIndex = [](int64_t v) { return int(std::clamp<int64_t>(v, -1, 1 << 30)); };
    // Adds in 64 bits and clamps to [-1, 2^30], so the result is always in int range; for example
    // pos.row 1 with offset 0 gives row 0, and pos.row 0 gives -1, which SheetCellFits rejects.
    return {clampIndex(int64_t(pos.row) - 1 + rowOffset), clampIndex(int64_t(pos.col) - 1 + colOffset),
            std::move(value)};
}
}  // namespace

TShiftXlsLayout ReadShiftXlsLayout(const QDomElement& xls)
{
    TShiftXlsLayout l;
    l.fileName = ElementText(FirstChildNamed(xls, QStringLiteral("filename")));
    // Each position falls back to the struct's own initializer, so without elements hours and data
    // share cell {1, 3}.
    l.operatorCell = readCell(xls, QStringLiteral("operator"), l.operatorCell);
    l.dutyCell = readCell(xls, QStringLiteral("duty"), l.dutyCell);
    l.hoursCell = readCell(xls, QStringLiteral("hours"), l.hoursCell);
    l.dataCell = readCell(xls, QStringLiteral("data"), l.dataCell);
    return l;
}

QString ShiftTemplatePath(const QDomElement& reportChild, const QString& folder)
{
    const QDomElement f = FirstChildNamed(reportChild, QStringLiteral("filename"));
    if (f.isNull())
        return {};
    // The folder and the element's text are joined with a slash and then normalized.
    return NormalizePath(folder + QLatin1Char('/') + ElementText(f));
}

QString ShiftBeginText(TDateTime begin)
{
    const QDateTime dt = ToQDateTime(begin);
    const QLocale locale;
    // Exact midnight shows the date alone; any other time adds the short regional time after a
    // space.
    if (dt.time() == QTime(0, 0))
        return locale.toString(dt.date(), QLocale::ShortFormat);
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(dt.time(), QLocale::ShortFormat);
}

std::vector<TSheetCell> ShiftSheetCells(const TShiftXlsLayout& layout,
                                        const std::vector<std::unique_ptr<TConvRowBase>>& rows)
{
    const TSmenShedule& s = SmenShedule;
    std::vector<TSheetCell> cells;
    // The first four cells are operator, duty, begin text at hoursCell and hour count one column
    // to its right, all unshifted by row.
    cells.push_back(cellAt(layout.operatorCell, 0, 0, s.operatorName));
    cells.push_back(cellAt(layout.dutyCell, 0, 0, s.dutyName));
    cells.push_back(cellAt(layout.hoursCell, 0, 0, ShiftBeginText(s.beginTime)));
    cells.push_back(cellAt(layout.hoursCell, 0, 1, double(s.hourCount)));
    // Header hours run right of dataCell as beginHour + i; for example beginHour 20 with 6 hours
    // gives 20 to 25.
    for (int i = 0; i < s.hourCount; ++i)
        cells.push_back(cellAt(layout.dataCell, 0, 1 + i, double(s.beginHour + i)));
    // Row offset 0 of the data block is the hour header, so the first table row goes at offset 1.
    int r = 1;
    for (const auto& row : rows) {
        cells.push_back(cellAt(layout.dataCell, r, 0, row->title));
        // A divider still has GetCellText called for each hour, but the value is written as an
        // empty string.
        const bool hasValues = dynamic_cast<const TDividerRow*>(row.get()) == nullptr;
        for (int i = 0; i < s.hourCount; ++i) {
            double value = 0;
            // The return value is ignored and value starts at 0, so 0 is exported when nothing is
            // written through the pointer.
            row->GetCellText(&value, i);
            cells.push_back(cellAt(layout.dataCell, r, 1 + i,
                                   hasValues ? std::variant<QString, double>(value) : QString()));
        }
        ++r;
    }
    return cells;
}

bool SheetCellFits(const TSheetCell& cell)
{
    // Rejects the -1 that cellAt clamps to, and anything at or past these row and column counts.
    return cell.row >= 0 && cell.col >= 0 && cell.row < 1048576 && cell.col < 16384;
}

QString ShiftWorkbookName(const QString& name, TDateTime begin, const QString& duty, const QString& suffix)
{
    // The time is formatted with hyphens, since a colon is among the characters replaced below.
    QString text = name.trimmed() + QLatin1Char(' ') + ToQDateTime(begin).toString(QStringLiteral("yyyy-MM-dd HH-mm"));
    // simplified() collapses the duty's inner runs of spaces, so "  day   shift " is added as "day
    // shift".
    if (!duty.trimmed().isEmpty())
        text += QLatin1Char(' ') + duty.simplified();
    // This pass covers the name and the duty too: control characters and reserved path characters
    // each become an underscore.
    for (QChar& c : text)
        if (c.unicode() < 32 || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    // An empty suffix falls back to xlsx; the trim runs after the replacement, so the replaced
    // characters stay.
    return text.trimmed() + QLatin1Char('.') + (suffix.isEmpty() ? QStringLiteral("xlsx") : suffix);
}
