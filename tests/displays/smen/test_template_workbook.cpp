// Filling a template workbook: the cells change, nothing else does.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include "config/spreadsheet.h"
#include "template_fixture.h"
#include "xlsx_read.h"

using namespace xlsx_test;

class TemplateWorkbook : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        templ = dir.filePath("smena.xlsx");
        out = dir.filePath("out.xlsx");
        ASSERT_TRUE(WriteParts(templ, TemplateParts()));
    }
    QTemporaryDir dir;
    QString templ, out;
};

TEST_F(TemplateWorkbook, CellsWrittenEverythingElseKept)
{
    const std::vector<TSheetCell> cells = {
        {0, 1, QString("Иванов И.И.")},  // B1: styled cell inside the merge, keeps its style
        {0, 0, QString()},                // A1: empty text, left untouched
        {3, 2, 42.5},                     // C4: a formula overwritten by a number
        {6, 4, QString("  К-1 <&>")},     // E7: new row, new cell in a styled column
        {1, 0, 8.0},                      // A2: new row between existing ones
    };
    QString error;
    ASSERT_TRUE(FillTemplateWorkbook(templ, out, cells, &error)) << error.toStdString();

    const auto c = ReadCells(out);
    EXPECT_EQ(c.value("A1").value, "Оператор");
    EXPECT_EQ(c.value("A1").type, "s");
    EXPECT_EQ(c.value("B1").value, "Иванов И.И.");
    EXPECT_EQ(c.value("B1").type, "inlineStr");
    EXPECT_EQ(c.value("B1").style, "1");
    EXPECT_EQ(c.value("C4").value, "42.5");
    EXPECT_EQ(c.value("C4").type, "");
    EXPECT_FALSE(c.value("C4").formula);
    EXPECT_EQ(c.value("E7").value, "  К-1 <&>");
    EXPECT_EQ(c.value("E7").style, "2");  // from the column
    EXPECT_EQ(c.value("A2").value, "8");

    // Rows and cells stay in order, as spreadsheet programs require.
    QDomDocument sheet;
    ASSERT_TRUE(sheet.setContent(ReadPart(out, "xl/worksheets/sheet1.xml")));
    QStringList order;
    const QDomNodeList cs = sheet.elementsByTagName("c");
    for (int i = 0; i < cs.count(); ++i)
        order << cs.at(i).toElement().attribute("r");
    EXPECT_EQ(order, (QStringList{"A1", "B1", "A2", "C4", "E7"}));
    EXPECT_EQ(sheet.elementsByTagName("dimension").at(0).toElement().attribute("ref"), "A1:E7");
    EXPECT_EQ(sheet.elementsByTagName("mergeCell").at(0).toElement().attribute("ref"), "A1:B1");
    EXPECT_EQ(sheet.elementsByTagName("col").count(), 2);
    EXPECT_EQ(sheet.elementsByTagName("col").at(0).toElement().attribute("width"), "30");

    // Styles and the other sheet are the template's bytes.
    EXPECT_EQ(ReadPart(out, "xl/styles.xml"), QByteArray(kTemplateStyles));
    EXPECT_EQ(ReadPart(out, "xl/worksheets/sheet2.xml"), QByteArray(kTemplateSheet2));
    // The overwritten formula's chain entry is gone with the chain, and the
    // workbook recalculates when opened.
    bool found = true;
    ReadPart(out, "xl/calcChain.xml", &found);
    EXPECT_FALSE(found);
    EXPECT_FALSE(ReadPart(out, "[Content_Types].xml").contains("calcChain"));
    EXPECT_FALSE(ReadPart(out, "xl/_rels/workbook.xml.rels").contains("calcChain"));
    EXPECT_TRUE(ReadPart(out, "xl/workbook.xml").contains("fullCalcOnLoad=\"1\""));
}

TEST_F(TemplateWorkbook, FormulasKeptWhenNotOverwritten)
{
    ASSERT_TRUE(FillTemplateWorkbook(templ, out, {{4, 2, 1.0}}));
    EXPECT_TRUE(ReadCells(out).value("C4").formula);
    bool found = false;
    ReadPart(out, "xl/calcChain.xml", &found);
    EXPECT_TRUE(found);
}

TEST_F(TemplateWorkbook, FailuresLeaveNoFile)
{
    QString error;
    // Not a zip.
    QFile bad(dir.filePath("bad.xlsx"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a workbook");
    bad.close();
    EXPECT_FALSE(FillTemplateWorkbook(bad.fileName(), out, {}, &error));
    EXPECT_FALSE(error.isEmpty());
    // A zip without a workbook.
    ASSERT_TRUE(WriteParts(bad.fileName(), {{"readme.txt", "x"}}));
    error.clear();
    EXPECT_FALSE(FillTemplateWorkbook(bad.fileName(), out, {}, &error));
    EXPECT_FALSE(error.isEmpty());
    // A cell beyond the sheet.
    EXPECT_FALSE(FillTemplateWorkbook(templ, out, {{0, 16384, 1.0}}, &error));
    // An output folder that does not exist.
    EXPECT_FALSE(FillTemplateWorkbook(templ, dir.filePath("none/out.xlsx"), {}, &error));
    EXPECT_FALSE(QFile::exists(out));
    // The template itself is never changed.
    EXPECT_EQ(ReadPart(templ, "xl/worksheets/sheet1.xml"), TemplateParts()[4].second);
}

TEST(CellReference, Letters)
{
    EXPECT_EQ(CellReference(0, 0), "A1");
    EXPECT_EQ(CellReference(4, 25), "Z5");
    EXPECT_EQ(CellReference(9, 26), "AA10");
    EXPECT_EQ(CellReference(0, 16383), "XFD1");
}
