/*
 * Checks the export side of the production chart: the quoted cp1251 CSV, replacing a file on disk,
 * the spreadsheet cells, the report file name, and which row a click on the chart selects.
 * ThreeRows gives each row's time, hourly rate and span in that order.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "config/paths.h"
#include "viewers/charts/chart_data.h"
#include "viewers/charts/chart_export.h"

namespace {
std::vector<TProdRow> ThreeRows()
{
    return {{EncodeDateTime(2024, 3, 5, 7, 5), 1200, 300},
            {EncodeDateTime(2024, 3, 5, 7, 10), 0, 300},
            {EncodeDateTime(2024, 3, 5, 7, 10, 30), 7, 30}};
}
}  // namespace

// The second column is the rate and the third the rate times the coefficient: 1200 × 0.25 = 300
// and 7 × 0.25 = 1.75, written with a decimal comma.
TEST(ChartExport, CsvOfThreeRowsIsFourQuotedLinesInCp1251)
{
    const QByteArray csv = ProdRowsCsv(ThreeRows(), 0.25);
    const QString expected = QStringLiteral(
        "\"Дата/время\";\"Наработка\";\"Произв.\"\r\n"
        "\"05.03.2024 07:05:00\";\"1200\";\"300\"\r\n"
        "\"05.03.2024 07:10:00\";\"0\";\"0\"\r\n"
        "\"05.03.2024 07:10:30\";\"7\";\"1,75\"\r\n");
    EXPECT_EQ(csv, ToCp1251(expected));
    EXPECT_EQ(csv.count("\r\n"), 4);
    // Index 1 because each field opens with a quote.
    EXPECT_EQ(static_cast<unsigned char>(csv[1]), 0xC4);  // "Д" in cp1251
}

// 1234567 / 3 = 411522.333… is cut to ten significant digits, and neither number is grouped.
TEST(ChartExport, CsvNumbersHaveTenSignificantDigitsAndNoGrouping)
{
    const QByteArray csv = ProdRowsCsv({{EncodeDateTime(2024, 1, 1), 1234567, 60}}, 1.0 / 3);
    EXPECT_TRUE(csv.contains("\"1234567\";\"411522,3333\"")) << csv.constData();
}

// The shorter second write leaves no tail of the first; a path in a missing folder gives false and
// a non-empty error.
TEST(ChartExport, FileIsReplacedAndFailureReported)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    QString error;
    ASSERT_TRUE(WriteFileReplacing(path, QByteArray("a long first content\r\n"), &error));
    ASSERT_TRUE(WriteFileReplacing(path, QByteArray("b\r\n"), &error));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("b\r\n"));
    EXPECT_FALSE(WriteFileReplacing(dir.filePath(QStringLiteral("missing/dir/out.csv")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(ChartExport, SheetCellsTextsAndNumbers)
{
    const auto cells = ProdRowsSheet(QStringLiteral("К-1"), ThreeRows(), 0.25, QStringLiteral("0.#"));
    // The title and three headings on row 1 make 4 cells, and each row adds its time text and two
    // numbers, so three rows add 9 and the last cell, index 12, holds 7 × 0.25.
    ASSERT_EQ(cells.size(), 4u + 9u);
    EXPECT_EQ(std::get<QString>(cells[0].value), QStringLiteral("К-1"));
    EXPECT_EQ(std::get<QString>(cells[3].value), QStringLiteral("Произв."));
    EXPECT_EQ(cells[3].row, 1);
    EXPECT_EQ(cells[3].col, 2);
    EXPECT_EQ(std::get<QString>(cells[4].value), QStringLiteral("05.03.2024 07:05"));
    EXPECT_EQ(cells[4].row, 2);
    EXPECT_DOUBLE_EQ(std::get<double>(cells[5].value), 1200);
    EXPECT_DOUBLE_EQ(std::get<double>(cells[12].value), 1.8);  // 1.75 as the grid shows it with "0.#"
}

// The name is the header followed by the time with dashes, under reports; a header with dots,
// slashes, ':', '*' and '?' still yields a file directly in reports, and an empty header falls
// back to a fixed title.
TEST(ChartExport, SheetPathIsSafeForAnyHeader)
{
    const TDateTime now = EncodeDateTime(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(SheetExportPath(QStringLiteral("Конвейер К-1"), now),
              QStringLiteral("reports/Конвейер К-1 2024-03-05 14-07-09.xlsx"));
    const QString hostile = SheetExportPath(QStringLiteral("../../etc/passwd:*?"), now);
    EXPECT_TRUE(hostile.startsWith(QStringLiteral("reports/")));
    // mid(8) skips the 8 characters of "reports/".
    EXPECT_FALSE(hostile.mid(8).contains(QLatin1Char('/')));
    EXPECT_EQ(QFileInfo(hostile).path(), QStringLiteral("reports"));
    EXPECT_EQ(SheetExportPath(QString(), now), QStringLiteral("reports/Статистика 2024-03-05 14-07-09.xlsx"));
}

// The row chosen is the first whose time is strictly after the click, and only if it is less than
// a day later: from 7:11 the row at 9:00 next day is 25 h 49 min away, from 9:01 it is 23 h 59
// min.
TEST(ChartData, ClickSelectsTheFirstIntervalEndingAfterIt)
{
    const std::vector<TProdRow> rows = {{EncodeDateTime(2024, 3, 5, 7, 5), 1, 300},
                                        {EncodeDateTime(2024, 3, 5, 7, 10), 1, 300},
                                        {EncodeDateTime(2024, 3, 5, 7, 10), 1, 300},
                                        {EncodeDateTime(2024, 3, 6, 9, 0), 1, 300}};
    EXPECT_EQ(RowEndingAfter(rows, EncodeDateTime(2024, 3, 5, 7, 2)), 0);
    EXPECT_EQ(RowEndingAfter(rows, EncodeDateTime(2024, 3, 5, 7, 5)), 1);  // ends exactly then: the next one
    EXPECT_EQ(RowEndingAfter(rows, EncodeDateTime(2024, 3, 5, 7, 7)), 1);  // a tie: the earlier row
    EXPECT_EQ(RowEndingAfter(rows, EncodeDateTime(2024, 3, 5, 7, 11)), -1);  // the next is a day or more away
    EXPECT_EQ(RowEndingAfter(rows, EncodeDateTime(2024, 3, 5, 9, 1)), 3);
    EXPECT_EQ(RowEndingAfter({}, EncodeDateTime(2024, 3, 5)), -1);
}
