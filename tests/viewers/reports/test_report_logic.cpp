// The rules of the reports window that need no window: the interval end,
// the saved report's bytes, and the page rule that print and PDF share.
#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "config/paths.h"
#include "reports/report_file.h"
#include "reports/report_interval.h"
#include "reports/report_pdf.h"
#include "viewers/reports/report_layout_check.h"

namespace {
// The page rule lays text out: it needs the GUI application (offscreen).
struct GuiEnv : ::testing::Environment {
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        static int argc = 1;
        static char name[] = "test_reports_logic";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }
    std::unique_ptr<QGuiApplication> app;
};
const auto* env = ::testing::AddGlobalTestEnvironment(new GuiEnv);

QString at(TDateTime dt) { return DateTimeToText(dt); }
}  // namespace

TEST(ReportInterval, EndFromBeginAndChoice)
{
    struct Case {
        const char* name;
        TDateTime begin;
        int hour;
        TIntervalChoice choice;
        int shiftHours;
        TDateTime end;
    };
    const Case cases[] = {
        {"hour before midnight", EncodeDateTime(2010, 3, 1), 23, TIntervalChoice::Hour, 12, EncodeDateTime(2010, 3, 2, 0)},
        {"12-hour shift from 20", EncodeDateTime(2010, 3, 1), 20, TIntervalChoice::Shift, 12, EncodeDateTime(2010, 3, 2, 8)},
        {"shift before any registration", EncodeDateTime(2010, 3, 1), 8, TIntervalChoice::Shift, 0, EncodeDateTime(2010, 3, 1, 8)},
        {"day", EncodeDateTime(2010, 12, 31), 0, TIntervalChoice::Day, 12, EncodeDateTime(2011, 1, 1)},
        {"week across a month", EncodeDateTime(2010, 2, 25), 6, TIntervalChoice::Week, 12, EncodeDateTime(2010, 3, 4, 6)},
        {"month, 31 January", EncodeDateTime(2010, 1, 31), 8, TIntervalChoice::Month, 12, EncodeDateTime(2010, 2, 28, 8)},
        {"month, 31 January, leap year", EncodeDateTime(2012, 1, 31), 8, TIntervalChoice::Month, 12, EncodeDateTime(2012, 2, 29, 8)},
        {"month, 15 December", EncodeDateTime(2010, 12, 15), 23, TIntervalChoice::Month, 12, EncodeDateTime(2011, 1, 15, 23)},
        {"month, 31 March", EncodeDateTime(2010, 3, 31), 0, TIntervalChoice::Month, 12, EncodeDateTime(2010, 4, 30)},
        {"time part of the date ignored", EncodeDateTime(2010, 3, 1, 17, 45), 2, TIntervalChoice::Hour, 12, EncodeDateTime(2010, 3, 1, 3)},
    };
    for (const Case& c : cases) {
        const auto end = ReportIntervalEnd(c.begin, c.hour, c.choice, c.shiftHours);
        ASSERT_TRUE(end) << c.name;
        EXPECT_EQ(at(*end), at(c.end)) << c.name;
    }
}

TEST(ReportInterval, HourOutsideTheDayGivesNoEnd)
{
    for (int hour : {-1, 24, 100})
        EXPECT_FALSE(ReportIntervalEnd(EncodeDateTime(2010, 3, 1), hour, TIntervalChoice::Day, 12)) << hour;
    // Hand-typed hour fields: not an integer counts as 0.
    EXPECT_EQ(HourOfText(QStringLiteral(" 7")), 7);
    EXPECT_EQ(HourOfText(QStringLiteral("")), 0);
    EXPECT_EQ(HourOfText(QStringLiteral("8ч")), 0);
    EXPECT_EQ(HourOfText(QStringLiteral("-3")), -3);
}

TEST(ReportFile, LinesSavedAsCp1251WithCrLf)
{
    EXPECT_EQ(SplitReportLines(QStringLiteral("a\r\nb\nc\rd\r\n")), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitReportLines(QStringLiteral("a\n\nb")), (QStringList{"a", "", "b"}));
    EXPECT_TRUE(SplitReportLines(QString()).isEmpty());

    const QStringList lines{QStringLiteral("<p>Сводный отчёт №2</p>"), QString(), QStringLiteral("</html>")};
    const QByteArray bytes = EncodeReportFile(lines);
    EXPECT_EQ(bytes, ToCp1251(QStringLiteral("<p>Сводный отчёт №2</p>\r\n\r\n</html>\r\n")));
    EXPECT_EQ(DecodeReportFile(bytes), lines);

    // A file saved elsewhere as UTF-8 with its byte-order mark.
    EXPECT_EQ(DecodeReportFile("\xEF\xBB\xBF" + QStringLiteral("Смена\r\nИтог").toUtf8()),
              (QStringList{"Смена", "Итог"}));
}

TEST(ReportFile, CharactersOutsideCp1251KeptAsReferences)
{
    const QByteArray bytes = EncodeReportFile({QStringLiteral("Ж ✓ 😀 z")});
    EXPECT_EQ(bytes, ToCp1251(QStringLiteral("Ж &#10003; &#128512; z\r\n")));
}

TEST(ReportFile, FailedSaveKeepsTheEarlierFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.htm"));
    QString error;
    ASSERT_TRUE(SaveReportFile(path, {QStringLiteral("первый")}, &error)) << error.toStdString();
    QStringList read;
    ASSERT_TRUE(LoadReportFile(path, &read, &error));
    EXPECT_EQ(read, QStringList{QStringLiteral("первый")});

    EXPECT_FALSE(SaveReportFile(dir.filePath(QStringLiteral("нет/r.htm")), {QStringLiteral("x")}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(LoadReportFile(dir.filePath(QStringLiteral("нет.htm")), &read, &error));
    EXPECT_EQ(read, QStringList{QStringLiteral("первый")});
}

namespace {
// A table of n columns whose cells do not wrap.
QString table(int columns)
{
    QString html = QStringLiteral("<html><body><h1>Отчёт</h1><table border=1><tr>");
    for (int i = 0; i < columns; ++i)
        html += QStringLiteral("<th><nobr>Колонка %1</nobr>").arg(i + 1, 2, 10, QLatin1Char('0'));
    html += QStringLiteral("<tr>");
    for (int i = 0; i < columns; ++i)
        html += QStringLiteral("<td><nobr>1234,567&nbsp</nobr>");
    return html + QStringLiteral("</table></body></html>");
}

// An hourly report as the engine writes it for a plant of the given number
// of conveyors over the given number of days: a header of two rows (object
// names over "Наработка" and "Простои"), a row an hour and a total row.
QString hourlyReport(int conveyors, int days)
{
    QString html = QStringLiteral(
        "<html><head><style type=\"text/css\">body { font-family: \"DejaVu Sans\"; font-size: 10pt; }"
        "th, td { border: 1px solid #444; padding: 2pt 4pt; } td { text-align: right; white-space: nowrap; }"
        "table.conv_table_convh td { font-size: 9pt; }</style></head><body>"
        "<h1>Обогатительная фабрика №2 — конвейерные весы</h1>"
        "<h2>Почасовой отчёт по конвейерам, наработка в тоннах</h2>"
        "<table class=conv_table_convh><tr><th rowspan=2>Дата/Время");
    for (int k = 1; k <= conveyors; ++k)
        html += QStringLiteral("<th colspan=2>Конвейер К-%1 (промпродукт)").arg(k);
    html += QStringLiteral("\n<tr>");
    for (int k = 1; k <= conveyors; ++k)
        html += QStringLiteral("<th>Наработка<th>Простои");
    for (int h = 0; h < days * 24; ++h) {
        html += QStringLiteral("\n<tr><td><nobr>%1.01.10 %2ч</nobr>").arg(1 + h / 24, 2, 10, QLatin1Char('0')).arg(h % 24);
        for (int k = 1; k <= conveyors; ++k)
            html += QStringLiteral("<td>%1.785\n<td>00:%2:58\n").arg(100 + k * 7 + h % 50).arg(10 + k);
    }
    html += QStringLiteral("\n<tr><th>Итого");
    for (int k = 1; k <= conveyors; ++k)
        html += QStringLiteral("<td>123456.789<td>311:22:58");
    return html + QStringLiteral("</table><p>Смену сдал: ____________ Смену принял: ____________</p></body></html>");
}

// The width of the document laid out at width w, with lines broken between words.
double naturalWidthAt(const QString& html, double w)
{
    QTextDocument doc;
    LoadReportDocument(doc, html);
    doc.setTextWidth(w);
    return doc.size().width();
}
}  // namespace

TEST(ReportPage, PortraitThenLandscapeThenScaledThenAcross)
{
    const QPageLayout paper = DefaultReportPaper();
    QPageLayout landscapePaper = paper;
    landscapePaper.setOrientation(QPageLayout::Landscape);
    struct Case {
        const char* name;
        QString html;
        QPageLayout::Orientation orientation;
        bool scaled;
        bool across;
    };
    const Case cases[] = {
        {"3 columns", table(3), QPageLayout::Portrait, false, false},
        {"9 columns", table(9), QPageLayout::Landscape, false, false},
        {"12 columns", table(12), QPageLayout::Landscape, true, false},
        {"30 columns", table(30), QPageLayout::Landscape, true, true},
        {"1 conveyor, 1 day", hourlyReport(1, 1), QPageLayout::Portrait, false, false},
        {"16 conveyors, 31 days", hourlyReport(16, 31), QPageLayout::Landscape, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        LoadReportDocument(doc, c.html);
        const TReportPageFit fit = FitReportToPage(doc, paper, true);
        EXPECT_EQ(fit.layout.orientation(), c.orientation);
        EXPECT_EQ(fit.layout.pageSize().id(), QPageSize::A4);
        EXPECT_EQ(fit.scale < 1.0, c.scaled);
        EXPECT_EQ(fit.across.size() > 1, c.across);
        EXPECT_GE(fit.scale, kMinReportScale);
        EXPECT_TRUE(report_test::BreaksInsideWords(doc).isEmpty()) << report_test::BreaksInsideWords(doc).join(u'\n').toStdString();

        // The orientation and scale follow the natural width: portrait when
        // it fits the portrait page, else the scale that fits it across
        // the landscape page as far as the smallest scale allows.
        const double portraitWidth = paper.paintRect(QPageLayout::Inch).width() * fit.pageWidth
                                     / fit.layout.paintRect(QPageLayout::Inch).width();
        EXPECT_EQ(naturalWidthAt(c.html, portraitWidth) <= portraitWidth + 0.5,
                  c.orientation == QPageLayout::Portrait);
        const double natural = naturalWidthAt(c.html, fit.pageWidth);
        EXPECT_NEAR(fit.scale, std::clamp(fit.pageWidth / natural, kMinReportScale, 1.0), 1e-6);
        // Pages keep the paper's proportions, so the shrink is the same both ways.
        const QRectF paint = fit.layout.paintRect(QPageLayout::Point);
        EXPECT_NEAR(fit.sliceHeight / fit.sliceWidth, paint.height() / paint.width(), 1e-6);
        EXPECT_NEAR(fit.sliceWidth * fit.scale, fit.pageWidth, 1e-6);

        // The pages across cover the width, each no wider than a page, and
        // cut between cells: no cell text straddles a cut.
        ASSERT_FALSE(fit.across.empty());
        EXPECT_EQ(fit.across.front(), 0.0);
        for (size_t i = 1; i < fit.across.size(); ++i) {
            EXPECT_GT(fit.across[i], fit.across[i - 1]);
            EXPECT_LE(fit.across[i] - fit.across[i - 1], fit.sliceWidth + 0.5);
        }
        EXPECT_LE(fit.contentWidth - fit.across.back(), fit.sliceWidth + 0.5);
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            if (!QTextCursor(b).currentTable())
                continue;
            const QRectF r = doc.documentLayout()->blockBoundingRect(b);
            for (double cut : fit.across)
                EXPECT_FALSE(r.left() < cut - 0.5 && r.right() > cut + 0.5)
                    << b.text().toStdString() << " cut at " << cut;
        }
    }
}

TEST(ReportPage, WideReportPrintsBandByBandWithItsPagesAcross)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.pdf"));
    const QString html = hourlyReport(16, 3);
    QString error;
    ASSERT_TRUE(WriteReportPdf(path, html, QStringLiteral("test"), &error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString pdf = QString::fromLatin1(f.readAll());
    QTextDocument doc;
    LoadReportDocument(doc, html);
    const TReportPageFit fit = FitReportToPage(doc, DefaultReportPaper(), true);
    ASSERT_GT(fit.across.size(), 1u);
    ASSERT_GT(fit.pagesDown, 1);
    // The table reaches into every band, so every band has all its pages across.
    const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    EXPECT_EQ(pdf.count(page), qsizetype(fit.across.size()) * fit.pagesDown);
}

TEST(ReportPage, HtmlReadAsABrowserReadsIt)
{
    EXPECT_EQ(ReportHtmlForLayout(QStringLiteral("<td>&nbsp<td>&nbsp;<td>&nbspx<td>&nbsp")),
              QStringLiteral("<td>&nbsp;<td>&nbsp;<td>&nbspx<td>&nbsp;"));
    // A cell on one line does not wrap in the layout either; a cell with a
    // style of its own is left as it is.
    EXPECT_EQ(ReportHtmlForLayout(QStringLiteral("<tr><TD class=x><nobr>1 ч</nobr><th style='a'><nobr>2</nobr>")),
              QStringLiteral("<tr><TD class=x style=\"white-space:nowrap\"><nobr>1 ч</nobr><th style='a'><nobr>2</nobr>"));
}

TEST(ReportPage, PdfOnLandscapePaperForAWideTable)
{
    QTemporaryDir dir;
    QString error;
    const QString path = dir.filePath(QStringLiteral("wide.pdf"));
    ASSERT_TRUE(WriteReportPdf(path, table(30), QStringLiteral("test"), &error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    // A4 landscape in points.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/MediaBox \\[0 0 842(\\.0+)? 595(\\.0+)?\\]")).match(QString::fromLatin1(pdf)).hasMatch());
    EXPECT_FALSE(WriteReportPdf(dir.filePath(QStringLiteral("нет/wide.pdf")), table(3), QStringLiteral("test"), &error));
}
