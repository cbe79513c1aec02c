// The filled demo template and a new workbook as a spreadsheet program reads
// them: LibreOffice converts the first sheet to CSV (raw values, formulas
// recalculated). Skipped where LibreOffice is not installed.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "displays/smen_ui/smen_export.h"
#include "smen_test_fixture.h"

using namespace smen_test;

namespace {

QString Office()
{
    // Tries soffice first, then libreoffice, on the search path. An empty result makes SetUp skip
    // the test.
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// The first sheet as rows of fields; empty on failure.
QList<QStringList> SheetAsCsv(const QString& office, const QString& xlsx, const QString& outDir)
{
    // The user installation inside outDir gives each run its own profile, which goes away with the
    // temporary folder.
    QProcess p;
    // Separator ",", quote '"', UTF-8, from line 1, English number format, raw values.
    p.start(office, {"-env:UserInstallation=file://" + outDir + "/profile", "--headless", "--convert-to",
                     "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,false", "--outdir", outDir, xlsx});
    // Three minutes at most. A timeout or a non-zero exit yields no rows.
    if (!p.waitForFinished(180000) || p.exitCode() != 0)
        return {};
    // The CSV is named after the workbook's base name, so smena.xlsx becomes smena.csv in outDir.
    QFile csv(outDir + "/" + QFileInfo(xlsx).completeBaseName() + ".csv");
    if (!csv.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> rows;
    // A trailing newline leaves a last row with one empty field. The size checks are lower bounds,
    // so they tolerate it.
    for (const QByteArray& line : csv.readAll().split('\n')) {
        QStringList fields;
        QString field;
        bool quoted = false;
        const QString text = QString::fromUtf8(line).remove('\r');
        for (const QChar c : text) {
            // Quotes only toggle the state and are dropped, so "К-1, т" stays one field with its
            // comma.
            if (c == '"')
                quoted = !quoted;
            else if (c == ',' && !quoted)
                fields << field, field.clear();
            else
                field += c;
        }
        // The last field has no comma after it and is appended here.
        rows << (fields << field);
    }
    return rows;
}

class WorkbookInLibreOffice : public ::testing::Test {
protected:
    void SetUp() override
    {
        office = Office();
        if (office.isEmpty())
            GTEST_SKIP() << "LibreOffice is not installed";
        // A twelve-hour shift from 20:00. Each hour holds 1000 times its number, so hour 11 holds
        // 12000.
        SetShift(20, 12);
        SmenShedule.operatorName = "Петрова А.С.";
        SmenShedule.dutyName = "Ночная";
        for (int h = 0; h < 12; ++h)
            Stat(h, 0, 0).fiscsumm = 1000 * (h + 1);
        // koeff 0,5 halves each value, so 1000 shows as 500 and 12000 as 6000.
        rows = Rows("<smena><divider><title>Корпус</title></divider>"
                    "<conveyer><title>К-1, т</title><data usd='0' dev='0' par='fiscsumm' koeff='0,5'/></conveyer></smena>");
    }

    TShiftStateGuard guard;
    // Declared before scoped, so the clock already reads 23:10 when scoped takes its address.
    TVirtualClock clock{Day(23, 10)};
    TScopedClock scoped{&clock};
    QTemporaryDir dir;
    QString office;
    std::vector<std::unique_ptr<TConvRowBase>> rows;
};

}  // namespace

TEST_F(WorkbookInLibreOffice, FilledDemoTemplate)
{
    TShiftXlsLayout layout;
    // Each pair reads as one-based column, then row, as the CSV checks show: {2, 3} puts the duty
    // name in B3, which is csv row 2, field 1.
    layout.operatorCell = {2, 2};
    layout.dutyCell = {2, 3};
    layout.hoursCell = {2, 4};
    // Data starts at A6. Its hour header is csv row 5, the divider row 6 and the conveyor row 7.
    layout.dataCell = {1, 6};
    const QString out = dir.filePath("smena.xlsx");
    QString error;
    ASSERT_TRUE(FillTemplateWorkbook(CONV_DEMO_DIR "/project/xls/smena.xlsx", out, ShiftSheetCells(layout, rows), &error))
        << error.toStdString();
    const QList<QStringList> csv = SheetAsCsv(office, out, dir.path());
    ASSERT_GE(csv.size(), 8);
    EXPECT_EQ(csv[0].value(0), "Сменный отчёт конвейерных весов");  // the template's own text
    EXPECT_EQ(csv[1].value(1), "Петрова А.С.");
    EXPECT_EQ(csv[2].value(1), "Ночная");
    EXPECT_EQ(csv[3].value(1), ShiftBeginText(SmenShedule.beginTime));
    EXPECT_EQ(csv[3].value(2), "12");
    EXPECT_EQ(csv[5].value(1), "20");
    EXPECT_EQ(csv[5].value(12), "31");
    EXPECT_EQ(csv[6].value(0), "Корпус");
    EXPECT_EQ(csv[6].value(1), "");
    EXPECT_EQ(csv[7].value(0), "К-1, т");
    EXPECT_EQ(csv[7].value(1), "500");
    // The twelve halved values sum to 0.5 * (1000 + ... + 12000) = 39000.
    EXPECT_EQ(csv[7].value(12), "6000");
    // The template's row total, recalculated over the written values.
    EXPECT_EQ(csv[7].value(13), "39000");
    EXPECT_EQ(csv[6].value(13), "");
}

TEST_F(WorkbookInLibreOffice, NewWorkbook)
{
    const QString out = dir.filePath("new.xlsx");
    // The default layout puts the operator in A1, the hour header on row 3 and the conveyor on row
    // 5.
    ASSERT_TRUE(WriteNewWorkbook(out, "Смена", ShiftSheetCells(TShiftXlsLayout{}, rows)));
    const QList<QStringList> csv = SheetAsCsv(office, out, dir.path());
    ASSERT_GE(csv.size(), 5);
    EXPECT_EQ(csv[0].value(0), "Петрова А.С.");
    EXPECT_EQ(csv[2].value(1), "20");  // the header overwrites the hour count
    EXPECT_EQ(csv[4].value(0), "К-1, т");
    EXPECT_EQ(csv[4].value(1), "500");
}
