// The spreadsheet cells of the shift table, checked in the written workbook.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "displays/smen_ui/smen_export.h"
#include "smen_test_fixture.h"
#include "xlsx_read.h"

using namespace smen_test;

namespace {
QDomElement xlsOf(QDomDocument* doc, const QString& xml)
{
    doc->setContent(xml);
    return doc->documentElement();
}

class SmenExportCells : public ::testing::Test {
protected:
    // Writes the cells of the current shift into a new workbook and reads them back.
    QMap<QString, xlsx_test::TCell> Export(const QString& xlsXml, const std::vector<std::unique_ptr<TConvRowBase>>& rows)
    {
        QDomDocument doc;
        const TShiftXlsLayout layout = ReadShiftXlsLayout(xlsOf(&doc, xlsXml));
        const QString path = dir.filePath("out.xlsx");
        QString error;
        EXPECT_TRUE(WriteNewWorkbook(path, "Смена", ShiftSheetCells(layout, rows), &error)) << error.toStdString();
        return xlsx_test::ReadCells(path);
    }

    TShiftStateGuard guard;
    TVirtualClock clock{Day(10, 30)};
    TScopedClock scoped{&clock};
    QTemporaryDir dir;
};
}  // namespace

TEST_F(SmenExportCells, DataCellColumnTwoRowFiveTwelveHoursFromEight)
{
    SetShift(8, 12);
    SmenShedule.operatorName = "Иванов И.И.";
    SmenShedule.dutyName = "Дневная";
    for (int h = 0; h < 12; ++h)
        Stat(h, 0, 1).fiscsumm = 1000 * (h + 1);
    const auto rows = Rows(
        "<smena><conveyer><title>К-1</title><data usd='0' dev='1' par='fiscsumm' koeff='0,001' format='%.1f'/></conveyer>"
        "<divider><title>Корпус</title></divider>"
        "<conveyer><title>К-2</title><data usd='0' dev='1' par='load'/></conveyer></smena>");
    const auto cells = Export(
        "<xls><operator col='4' row='1'/><duty col='4' row='2'/><hours col='1' row='2'/><data col='2' row='5'/></xls>",
        rows);

    EXPECT_EQ(cells.value("D1").value, "Иванов И.И.");
    EXPECT_EQ(cells.value("D2").value, "Дневная");
    EXPECT_EQ(cells.value("A2").value, ShiftBeginText(SmenShedule.beginTime));
    EXPECT_EQ(cells.value("B2").value, "12");
    EXPECT_EQ(cells.value("B2").type, "");  // a number
    // Row 5: the clock hours 8..19 in columns 3..14; the corner stays empty.
    EXPECT_FALSE(cells.contains("B5"));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(cells.value(CellReference(4, 2 + i)).value, QString::number(8 + i)) << i;
    EXPECT_FALSE(cells.contains("O5"));  // no total column
    // Row 6: the first row's title and its values, numbers behind the texts
    // for every hour, also those not yet reached.
    EXPECT_EQ(cells.value("B6").value, "К-1");
    for (int i = 0; i < 12; ++i) {
        const xlsx_test::TCell c = cells.value(CellReference(5, 2 + i));
        EXPECT_EQ(c.type, "") << i;
        EXPECT_NEAR(c.value.toDouble(), i + 1, 1e-6) << i;
    }
    EXPECT_FALSE(cells.contains("O6"));
    // The divider: its title, empty value cells.
    EXPECT_EQ(cells.value("B7").value, "Корпус");
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE(cells.contains(CellReference(6, 2 + i))) << i;
    // A conveyor of no known kind: zeros.
    EXPECT_EQ(cells.value("C8").value, "0");
}

TEST_F(SmenExportCells, HeaderHoursAreNotReducedModuloTwentyFour)
{
    SetShift(20, 12);
    const auto cells = Export("<xls><data col='1' row='10'/></xls>", {});
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(cells.value(CellReference(9, 1 + i)).value, QString::number(20 + i));
}

TEST_F(SmenExportCells, DefaultsAndEmptyNames)
{
    SetShift(8, 2);
    // No operator registered: A1 gets nothing; the header row 3 overwrites the hour count in B3.
    const auto cells = Export("<xls><operator col='x' row=''/></xls>", {});
    EXPECT_FALSE(cells.contains("A1"));
    EXPECT_FALSE(cells.contains("A2"));
    EXPECT_EQ(cells.value("A3").value, ShiftBeginText(SmenShedule.beginTime));
    EXPECT_EQ(cells.value("B3").value, "8");
    EXPECT_EQ(cells.value("C3").value, "9");
}

TEST(SmenExportText, BeginTextLeavesMidnightOut)
{
    // The test environment sets Russian regional settings.
    EXPECT_EQ(ShiftBeginText(Day(0)), "13.12.2026");
    EXPECT_EQ(ShiftBeginText(Day(8)), "13.12.2026 08:00");
}

TEST(SmenExportText, LayoutPathsAndNames)
{
    QDomDocument doc;
    doc.setContent(QStringLiteral("<xls><filename>smena.xlsx</filename><data col='$A' row='-3'/></xls>"));
    const TShiftXlsLayout l = ReadShiftXlsLayout(doc.documentElement());
    EXPECT_EQ(l.fileName, "smena.xlsx");
    EXPECT_EQ(l.dataCell.col, 10);
    EXPECT_EQ(l.dataCell.row, -3);  // an integer, even one outside the sheet
    EXPECT_EQ(ShiftTemplatePath(doc.documentElement(), "project/xls"), "project/xls/smena.xlsx");
    doc.setContent(QStringLiteral("<htm/>"));
    EXPECT_EQ(ShiftTemplatePath(doc.documentElement(), "project/rpt"), "");
    // A tab caption cannot lead the file out of the export folder.
    EXPECT_EQ(ShiftWorkbookName("../Смена: 1/2", Day(8)), ".._Смена_ 1_2 2026-12-13 08-00.xlsx");
    // A template's export: its name and suffix, the shift and its duty.
    EXPECT_EQ(ShiftWorkbookName("smena", Day(20), " Ночная\t(20:00) ", "xlsm"), "smena 2026-12-13 20-00 Ночная (20_00).xlsm");
}

TEST(SmenExportText, AnExportNeverTakesTheNameOfAnEarlierOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("smena 2026-12-13 08-00.xlsx");
    EXPECT_EQ(UniqueFilePath(path), path);
    QStringList taken;
    for (int i = 0; i < 3; ++i) {
        const QString next = UniqueFilePath(path);
        QFile f(next);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        taken << QFileInfo(next).fileName();
    }
    EXPECT_EQ(taken, (QStringList{"smena 2026-12-13 08-00.xlsx", "smena 2026-12-13 08-00 (2).xlsx",
                                  "smena 2026-12-13 08-00 (3).xlsx"}));
    // A dangling link holds its name too.
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("link.xlsx")));
    EXPECT_EQ(UniqueFilePath(dir.filePath("link.xlsx")), dir.filePath("link (2).xlsx"));
}

TEST(SmenExportText, CellsOutsideTheSheetAreFlagged)
{
    EXPECT_TRUE(SheetCellFits({0, 0, 1.0}));
    EXPECT_TRUE(SheetCellFits({1048575, 16383, 1.0}));
    EXPECT_FALSE(SheetCellFits({-1, 0, 1.0}));
    EXPECT_FALSE(SheetCellFits({0, 16384, 1.0}));
}
