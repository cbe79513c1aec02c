// The rules of the reports window that need no window: the interval end,
// the saved report's bytes, and the page rule that print and PDF share.
#include <QAbstractTextDocumentLayout>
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

// The right end of the last header's text in layout pixels.
double lastHeaderRight(QTextDocument& doc, int columns)
{
    const QTextCursor c = doc.find(QStringLiteral("Колонка %1").arg(columns, 2, 10, QLatin1Char('0')));
    EXPECT_FALSE(c.isNull());
    const QTextBlock block = c.block();
    const QTextLayout* layout = block.layout();
    const double origin = doc.documentLayout()->blockBoundingRect(block).left() - layout->boundingRect().left();
    return origin + layout->lineAt(0).x() + layout->lineAt(0).naturalTextWidth();
}
}  // namespace

TEST(ReportPage, PortraitThenLandscapeThenScaledToWidth)
{
    struct Case {
        int columns;
        QPageLayout::Orientation orientation;
        bool scaled;
    };
    const Case cases[] = {
        {3, QPageLayout::Portrait, false},
        {9, QPageLayout::Landscape, false},
        {30, QPageLayout::Landscape, true},
    };
    for (const Case& c : cases) {
        QTextDocument doc;
        doc.setHtml(ReportHtmlForLayout(table(c.columns)));
        const TReportPageFit fit = FitReportToPage(doc, DefaultReportPaper(), true);
        EXPECT_EQ(fit.layout.orientation(), c.orientation) << c.columns;
        EXPECT_EQ(fit.scale < 1.0, c.scaled) << c.columns;
        EXPECT_EQ(fit.layout.pageSize().id(), QPageSize::A4);
        // The laid-out page holds the whole width, and shrunk by the scale it
        // is no wider than the paper's printable width.
        EXPECT_LE(lastHeaderRight(doc, c.columns), doc.pageSize().width() + 0.5) << c.columns;
        EXPECT_LE(doc.pageSize().width() * fit.scale, fit.pageWidth + 0.5) << c.columns;
        // Pages keep the paper's proportions, so the shrink is the same both ways.
        const QRectF paint = fit.layout.paintRect(QPageLayout::Point);
        EXPECT_NEAR(doc.pageSize().height() / doc.pageSize().width(), paint.height() / paint.width(), 1e-6);
    }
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
