// The shift frame as the operator sees it: built from its description,
// refreshed after a reload, updated every tick, exporting from its buttons.
#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "acquisition/global_data.h"
#include "config/clock.h"
#include "config/eventsink.h"
#include "config/xml_doc.h"
#include "displays/shift_hours.h"
#include "displays/smen_shedule.h"
#include "displays/smen_ui/hourgrid.h"
#include "displays/smen_ui/usmenframe.h"
#include "displays/smen/template_fixture.h"
#include "displays/smen/xlsx_read.h"
#include "ui/ui_test_util.h"

namespace {

// Times on the fixed test day, shifted by dayOffset days. The clock and every shift here come from
// it, so expected file names and header hours follow from these arguments.
TDateTime Day(int hour, int minute = 0, int dayOffset = 0)
{
    return EncodeDateTime(2026, 12, 13 + dayOffset, hour, minute);
}

// Puts a shift straight into the global schedule. SetShift(20, 12, -1) spans 20:00 the day before
// to 08:00 on the test day.
void SetShift(int beginHour, int hours, int dayOffset = 0)
{
    SmenShedule.beginTime = Day(beginHour, 0, dayOffset);
    SmenShedule.endTime = IncHourDT(SmenShedule.beginTime, hours);
    SmenShedule.beginHour = beginHour;
    SmenShedule.hourCount = hours;
    // Called last because it reads the bounds set above against the current clock.
    SmenShedule.UpdateCurrentHour();
}

// Four rows in order: a fiscsumm conveyor, a divider, a stopped-kind conveyor and a summator over
// devices 0 and 1. With the header row they make five grid rows, and grid rows 1 to 4 are these
// rows in order.
const char* kRows =
    "<conveyer><title>Конвейер К-1 (руда)</title><data usd='0' dev='0' par='fiscsumm' max='100' format='%.1f'/></conveyer>"
    "<divider><title>Корпус обогащения</title></divider>"
    "<conveyer><title>К-2 простои</title><data usd='0' dev='1' par='stopped' max='3600' format='%d:%.2d'/></conveyer>"
    "<summator max='200'><title>Итого</title><data usd='0' dev='0'/><data usd='0' dev='1'/></summator>";

// Records the regions painted on the watched widgets.
class TPaintLog : public QObject {
public:
    // Unions of every region painted since the filter was installed.
    QRegion grid, chart;
    // Left null, a widget is not watched; a null never equals a real sender.
    QWidget* gridViewport = nullptr;
    QWidget* chartWidget = nullptr;
    // Returns false so painting proceeds normally and the log only observes it.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            if (o == gridViewport)
                grid += static_cast<QPaintEvent*>(e)->region();
            if (o == chartWidget)
                chart += static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
};

}  // namespace

// Each test builds its frame with makeFrame. init and cleanup reset the global data, the schedule
// and the scoped clock, because the frame reads those globals rather than test members.
class TestSmenFrame : public QObject {
    Q_OBJECT

    TVirtualClock clock;
    // While it lives, the virtual clock is the one the code under test reads. Held by pointer so
    // init can install it and cleanup can drop it.
    std::unique_ptr<TScopedClock> scoped;
    // Owns the window and, through Qt parenting, the frame; frame is a raw pointer into it.
    std::unique_ptr<QWidget> host;
    TSmenFrame* frame = nullptr;
    // The description is kept as a member and refilled on each makeFrame.
    QDomDocument doc;

    // A shown frame in a window of the size a tab gives it.
    TSmenFrame* makeFrame(const QString& inner, const QString& attrs = QString(), int mode = 0)
    {
        // Replacing host destroys any earlier frame with its window, so a second makeFrame in one
        // test starts afresh.
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        frame = new TSmenFrame(host.get());
        frame->setObjectName("SmenFrame0");
        layout->addWidget(frame);
        // attrs become attributes of the smena element, e.g. width='90' format='%d-%d'.
        doc.setContent("<smena " + attrs + ">" + inner + "</smena>");
        frame->LoadFromXml(doc.documentElement());
        // sheetTitle names the written sheet and, with no template, the new workbook file.
        frame->sheetTitle = "Смена";
        frame->SetMode(mode);
        // The grid's column fitting depends on this width; tests that need another width resize
        // again afterwards.
        host->resize(1000, 640);
        host->show();
        // Null when the window never gets exposed, which is why every caller wraps this in
        // QVERIFY.
        if (!QTest::qWaitForWindowExposed(host.get()))
            return nullptr;
        return frame;
    }
    template <typename T>
    T* child(const char* name) const
    {
        // findChild searches all descendants by object name and returns null if none matches.
        return frame->findChild<T*>(name);
    }
    THourGrid* grid() const { return child<THourGrid>("HourGrid"); }
    // isVisibleTo(frame) checks only the panel and its ancestors up to the frame, so the result
    // does not depend on the window being shown.
    bool detailShown() const { return child<QWidget>("pnlDet")->isVisibleTo(frame); }
    void clickRow(int row)
    {
        // Column 1 is the first hour cell; a click on any cell selects its row.
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, grid()->CellRect(1, row).center());
    }
    void settlePaints()
    {
        // Several rounds of event processing with short waits let queued updates and the paints
        // they schedule happen before a paint log is installed or read.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
    }

private slots:
    void init()
    {
        // Globals and schedule are cleared first, so each test starts at 11:30 on the test day
        // with no shift.
        Globals().Reset();
        SmenShedule.Clear();
        clock.Set(Day(11, 30));
        scoped = std::make_unique<TScopedClock>(&clock);
    }
    void cleanup()
    {
        // The window and frame go first, while the clock and globals still hold the state they
        // were built with.
        host.reset();
        frame = nullptr;
        scoped.reset();
        Globals().Reset();
        SmenShedule.Clear();
    }

    // The report element decides which export buttons are visible: xls the workbook button, htm
    // the print button.
    void reportButtons_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("excel");
        QTest::addColumn<bool>("print");
        QTest::newRow("only htm") << "<report><htm/></report>" << false << true;
        QTest::newRow("only xls") << "<report><xls/></report>" << true << false;
        QTest::newRow("both") << "<report><xls/><htm/></report>" << true << true;
        // An empty string means no report element at all, so both buttons stay hidden.
        QTest::newRow("none") << "" << false << false;
    }
    void reportButtons()
    {
        QFETCH(QString, report);
        QFETCH(bool, excel);
        QFETCH(bool, print);
        QVERIFY(makeFrame(report + kRows));
        QCOMPARE(child<QAbstractButton>("btnToExcel")->isVisible(), excel);
        QCOMPARE(child<QAbstractButton>("btnToReport")->isVisible(), print);
    }

    void layoutFromDescription()
    {
        QVERIFY(makeFrame(kRows, "width='90' format='%d-%d'"));
        THourGrid* g = grid();
        // The header row plus the four described rows.
        QCOMPARE(g->RowCount(), 5);
        // The hour and total columns exist only after a refresh of the shift.
        QCOMPARE(g->ColumnCount(), 2);  // the design's columns until the first reload
        const QFontMetrics fm(g->font(), g->viewport());
        const int widest = fm.horizontalAdvance("Конвейер К-1 (руда)");
        // The title column is the widest title plus a quarter of it; a 200 px title gives 250.
        QCOMPARE(g->ColumnWidth(0), widest + widest / 4);
        // width on the smena element sets the hour column width.
        QCOMPARE(g->ColumnWidth(1), 90);
        QCOMPARE(g->RowHeight(1), frame->rows[0]->RowHeight());
        QCOMPARE(frame->hourFormat, QString("%d-%d"));
        // Row 1 is selected and shown in the chart's and the panel's titles.
        QCOMPARE(g->SelectedRow(), 1);
        QCOMPARE(child<QLabel>("lblBarsTitle")->text(), QString("Конвейер К-1 (руда) - диаграмма"));
        QCOMPARE(child<QLabel>("lblDet")->text(), QString("Конвейер К-1 (руда) - текущее состояние"));
        // Row 1's max='100' in its format %.1f, with the locale's decimal comma.
        QCOMPARE(child<QLabel>("lblChartMax")->text(), QString("100,0"));

        // A night shift from 20:00 the day before, with the clock at 02:15 inside it.
        SetShift(20, 12, -1);
        clock.Set(Day(2, 15));
        SmenShedule.UpdateCurrentHour();
        RefreshShiftFrames();  // the reload's path into the frame
        // Title column, 12 hours and the total: 14 columns.
        QCOMPARE(g->ColumnCount(), 14);
        // The begin label shows the begin date in the locale's short format, here the day before
        // the test day.
        QCOMPARE(child<QLabel>("lblBeginSmen")->text(), QLocale().toString(QDate(2026, 12, 12), QLocale::ShortFormat));
        // It sits 8 px past the title column, above the hour columns.
        QCOMPARE(child<QLabel>("lblBeginSmen")->x(), g->ColumnWidth(0) + 8);
        QCOMPARE(child<QLabel>("lblHourData")->text(), QString("Почасовая информация"));
        // Accessible names for the painted surfaces and the icon buttons.
        QVERIFY(!g->accessibleName().isEmpty());
        QVERIFY(!child<QWidget>("pbOsc")->accessibleName().isEmpty());
        QCOMPARE(child<QAbstractButton>("btnToExcel")->accessibleName(), QString("Передача таблицы смены в MS Excel"));
    }

    void stateTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        // Each status word is paired with the state text the detail panel must show for it.
        QTest::newRow("ok") << 0x8000 << "OK";
        QTest::newRow("speed") << 0x8100 << "помехи скорости";
        QTest::newRow("load cell") << 0x8002 << "сбой тензодатчика";
        QTest::newRow("no link wins") << 0x0100 << "нет связи";
    }
    void stateTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        // The snapshot for channel 0, device 0, which is row 1's source. Load, speed and
        // productivity show with two decimals and the sum with three, in the locale's format:
        // 1234.5678 gives 1234,568.
        Globals().ConvDataSnap[0][0] = {uint16_t(status), 12.5f, 1.25f, 300.0f, 0, 0, 1234.5678f};
        QVERIFY(makeFrame(kRows));
        // The detail labels are filled by Update, not at construction.
        frame->Update();
        QVERIFY(detailShown());
        QCOMPARE(child<QLabel>("lblDetSost")->text(), text);
        QCOMPARE(child<QLabel>("lblDetLoad")->text(), QString("12,50"));
        QCOMPARE(child<QLabel>("lblDetSpeed")->text(), QString("1,25"));
        QCOMPARE(child<QLabel>("lblDetProd")->text(), QString("300,00"));
        QCOMPARE(child<QLabel>("lblDetSumm")->text(), QString("1234,568"));
    }

    void selectionDrivesDetailPanel()
    {
        QVERIFY(makeFrame(kRows));
        frame->Update();
        QVERIFY(detailShown());
        // A divider has no live values, so the panel hides.
        clickRow(2);  // divider
        frame->Update();
        QCOMPARE(grid()->SelectedRow(), 2);
        QVERIFY(!detailShown());
        QCOMPARE(child<QLabel>("lblBarsTitle")->text(), QString("Корпус обогащения - диаграмма"));
        clickRow(3);  // stopped-kind conveyor
        frame->Update();
        QVERIFY(detailShown());
        // For the stopped kind, max='3600' seconds is shown as 60 мин.
        QCOMPARE(child<QLabel>("lblChartMax")->text(), QString("60 мин"));
        clickRow(4);  // summator
        frame->Update();
        QVERIFY(!detailShown());
        // Home moves the selection to row 1, the first data row; row 0 is the header.
        QTest::keyClick(grid(), Qt::Key_Home);
        QCOMPARE(grid()->SelectedRow(), 1);
        QVERIFY(detailShown());
    }

    void modeOneHidesDetailAndWidensChart()
    {
        QVERIFY(makeFrame(kRows));
        // Taken before the second makeFrame replaces this frame.
        const int normalWidth = child<QWidget>("pbOsc")->width();
        QVERIFY(makeFrame(kRows, QString(), 1));
        frame->Update();
        QVERIFY(!detailShown());
        QVERIFY(!child<QWidget>("lblDet")->isVisibleTo(frame));
        // The chart gains more than 250 px when the detail panel is hidden in mode 1.
        QVERIFY(child<QWidget>("pbOsc")->width() > normalWidth + 250);
        // The chart title follows the chart's width.
        QCOMPARE(child<QWidget>("lblBarsTitle")->width(), child<QWidget>("pbOsc")->width());
    }

    // With no rows, nothing is selected (-1) and the panel stays hidden. Refresh, update and
    // painting still run.
    void noRowsNoDetailNoFailure()
    {
        QVERIFY(makeFrame("<report><htm/></report>"));
        SetShift(8, 12);
        frame->RefreshShift();
        frame->Update();
        QVERIFY(!detailShown());
        QCOMPARE(grid()->SelectedRow(), -1);
        settlePaints();
    }

    void hostileSizes()
    {
        // A column width at the integer limit and thousands of rows: sizes
        // saturate, painting and scrolling stay defined.
        QString many;
        // 3000 untitled conveyors, so the grid has 3001 rows.
        for (int i = 0; i < 3000; ++i)
            many += "<conveyer><data usd='0' dev='0' par='fiscsumm'/></conveyer>";
        SetShift(8, 12);
        QVERIFY(makeFrame(many, "width='2147483647' format='%s%s%s'"));
        // The width 2147483647 is capped at 32767.
        QCOMPARE(grid()->ColumnWidth(1), 32767);
        frame->RefreshShift();
        frame->Update();
        grid()->horizontalScrollBar()->setValue(grid()->horizontalScrollBar()->maximum());
        grid()->verticalScrollBar()->setValue(grid()->verticalScrollBar()->maximum());
        settlePaints();
        QTest::keyClick(grid(), Qt::Key_End);
        // End selects the last row, 3000, since row 0 is the header.
        QCOMPARE(grid()->SelectedRow(), 3000);
        // Selecting with the keyboard scrolls the row into view, so its cell has a non-empty
        // rectangle.
        QVERIFY(!grid()->CellRect(0, 3000).isEmpty());  // scrolled into view
    }

    // The tick repaints the hour in progress and the total of each row and
    // the bar of that hour, nothing else.
    void updateRepaintsTwoCellsPerRowAndOneBar()
    {
        SetShift(8, 12);
        // At 50 px every hour column and the total fit on screen, so a repaint of any cell would
        // show in the log.
        QVERIFY(makeFrame(kRows, "width='50'"));  // every column on screen
        frame->RefreshShift();
        settlePaints();
        TPaintLog log;
        log.gridViewport = grid()->viewport();
        log.chartWidget = child<QWidget>("pbOsc");
        log.gridViewport->installEventFilter(&log);
        log.chartWidget->installEventFilter(&log);
        // Hour index 3 is the hour in progress: a shift from 08:00 with the clock at 11:30.
        Globals().ShiftHourStats[3][0][0].fiscsumm = 50;
        frame->Update();
        settlePaints();

        QSet<QPair<int, int>> painted;
        for (int r = 0; r < grid()->RowCount(); ++r)
            for (int c = 0; c < grid()->ColumnCount(); ++c)
                if (!grid()->CellRect(c, r).isEmpty() && log.grid.intersects(grid()->CellRect(c, r)))
                    painted.insert({c, r});
        QSet<QPair<int, int>> expected;
        // Column 4 is hour index 3 (hours start at column 1) and column 13 is the total. The
        // divider row 2 is expected too.
        for (int r = 1; r <= 4; ++r)
            expected << QPair<int, int>(4, r) << QPair<int, int>(13, r);
        QCOMPARE(painted, expected);
        QVERIFY(!log.chart.isEmpty());
        // Less than a tenth of the chart's width, the width of a single bar.
        QVERIFY(log.chart.boundingRect().width() < log.chartWidget->width() / 10);
    }

    void archiveShiftInRedWithoutRedraws()
    {
        // 08:00 to 20:00 the day before, so the shift is over at 11:30 on the test day.
        SetShift(8, 12, -1);  // yesterday's day shift
        Globals().ShiftHourStats[11][0][0].fiscsumm = 5;
        QVERIFY(makeFrame(kRows));
        frame->RefreshShift();
        auto* title = child<QLabel>("lblHourData");
        QCOMPARE(title->text(), QString("Архивная почасовая информация !!!"));
        QCOMPARE(title->palette().color(QPalette::WindowText), QColor(Qt::red));
        settlePaints();
        TPaintLog log;
        log.gridViewport = grid()->viewport();
        log.chartWidget = child<QWidget>("pbOsc");
        log.gridViewport->installEventFilter(&log);
        log.chartWidget->installEventFilter(&log);
        frame->Update();
        settlePaints();
        // A finished shift gets no tick repaint in either the grid or the chart.
        QVERIFY(log.grid.isEmpty());
        QVERIFY(log.chart.isEmpty());
        // A later shift takes the normal title and colour back.
        SetShift(8, 12);
        // RefreshShift also puts back the title text and its colour.
        frame->RefreshShift();
        QCOMPARE(title->text(), QString("Почасовая информация"));
        QVERIFY(title->palette().color(QPalette::WindowText) != QColor(Qt::red));
    }

    void beforeShiftNothingRedrawn()
    {
        // The shift begins at 20:00 while the clock reads 11:30; no hour is in progress.
        SetShift(20, 12);  // begins tonight
        QVERIFY(makeFrame(kRows));
        frame->RefreshShift();
        QCOMPARE(child<QLabel>("lblHourData")->text(), QString("Почасовая информация"));
        settlePaints();
        TPaintLog log;
        log.gridViewport = grid()->viewport();
        log.gridViewport->installEventFilter(&log);
        frame->Update();
        settlePaints();
        // No grid cell is repainted on the tick before the shift begins.
        QVERIFY(log.grid.isEmpty());
    }

    void excelExportFillsTemplate()
    {
        QTemporaryDir dir;
        // Template and output paths are relative to the working directory: templates come from
        // project/xls and output goes to reports. The old directory is put back at the end.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        QVERIFY(QDir().mkpath("project/xls"));
        QVERIFY(xlsx_test::WriteParts("project/xls/smena.xlsx", xlsx_test::TemplateParts()));
        // Collects in paths every file the export hands to the desktop to open.
        ui_test::TFakeDesktop opened;
        SetShift(8, 12);
        SmenShedule.dutyName = "Дневная";  // no operator registered
        Globals().ShiftHourStats[0][0][0].fiscsumm = 7;
        QVERIFY(makeFrame(QString("<report><xls><filename>smena.xlsx</filename><operator col='1' row='1'/>"
                                  "<duty col='3' row='1'/><hours col='1' row='2'/><data col='2' row='5'/></xls></report>") +
                          kRows));
        QTest::mouseClick(child<QAbstractButton>("btnToExcel"), Qt::LeftButton);

        // Named by the template, the shift and its duty.
        const QString out = QDir(dir.path()).filePath("reports/smena 2026-12-13 08-00 Дневная.xlsx");
        // Exactly one file handed over: the new workbook.
        QCOMPARE(opened.paths, QStringList{out});
        const auto cells = xlsx_test::ReadCells(out);
        QCOMPARE(cells.value("A1").value, QString("Оператор"));  // left untouched
        QCOMPARE(cells.value("C1").value, QString("Дневная"));
        QCOMPARE(cells.value("B2").value, QString("12"));
        // The data cell B5 is the table's corner. Hour numbers run along row 5 from C5 (8) to N5
        // (19), titles go down column B from B6, and values sit to their right.
        QCOMPARE(cells.value("C5").value, QString("8"));
        QCOMPARE(cells.value("N5").value, QString("19"));
        QCOMPARE(cells.value("B6").value, QString("Конвейер К-1 (руда)"));
        QCOMPARE(cells.value("C6").value, QString("7"));
        QCOMPARE(cells.value("B7").value, QString("Корпус обогащения"));
        // A divider's value cells stay empty.
        QVERIFY(!cells.contains("C7"));
        // Parts the export does not write come out byte for byte as in the template.
        QCOMPARE(xlsx_test::ReadPart(out, "xl/styles.xml"), QByteArray(xlsx_test::kTemplateStyles));
        QCOMPARE(xlsx_test::ReadPart(out, "xl/worksheets/sheet2.xml"), QByteArray(xlsx_test::kTemplateSheet2));
        QVERIFY(QDir::setCurrent(previous));
    }

    void excelExportNewWorkbookAndFailures()
    {
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        ui_test::TFakeDesktop opened;
        SetShift(8, 12);
        SmenShedule.operatorName = "Иванов И.И.";
        // No template named: a new workbook named by the tab and the shift.
        QVERIFY(makeFrame(QString("<report><xls/></report>") + kRows));
        QTest::mouseClick(child<QAbstractButton>("btnToExcel"), Qt::LeftButton);
        const QString fresh = QDir(dir.path()).filePath("reports/Смена 2026-12-13 08-00.xlsx");
        QCOMPARE(opened.paths, QStringList{fresh});
        QCOMPARE(xlsx_test::ReadCells(fresh).value("A1").value, QString("Иванов И.И."));
        QVERIFY(xlsx_test::ReadPart(fresh, "xl/workbook.xml").contains("name=\"Смена\""));

        // A template that is no workbook.
        QVERIFY(QDir().mkpath("project/xls"));
        // A file that is not a zip archive makes opening the template fail with an error box.
        QFile bad("project/xls/bad.xlsx");
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("garbage");
        bad.close();
        QVERIFY(makeFrame(QString("<report><xls><filename>bad.xlsx</filename></xls></report>") + kRows));
        QString text, caption;
        // AnswerNextMessageBox answers the next message box with Ok and records its text and
        // caption.
        ui_test::AnswerNextMessageBox(QMessageBox::Ok, &text, &caption);
        QTest::mouseClick(child<QAbstractButton>("btnToExcel"), Qt::LeftButton);
        QCOMPARE(text, QString("Ошибка открытия файла Microsoft Excel"));
        QCOMPARE(caption, QString("Ошибка OLE"));

        // A table placed outside the sheet: the cells before it are kept.
        QVERIFY(makeFrame(QString("<report><xls><data col='0' row='3'/></xls></report>") + kRows));
        ui_test::AnswerNextMessageBox(QMessageBox::Ok, &text, &caption);
        QTest::mouseClick(child<QAbstractButton>("btnToExcel"), Qt::LeftButton);
        QCOMPARE(text, QString("Ошибка при записи: лист 1, столбец 0, строка 4"));
        QCOMPARE(caption, QString("Ошибка Microsoft Excel"));
        QCOMPARE(xlsx_test::ReadCells(fresh).value("A1").value, QString("Иванов И.И."));
        // Neither failure hands a file to the desktop.
        QCOMPARE(opened.paths.size(), 1);  // failures open nothing
        QVERIFY(QDir::setCurrent(previous));
    }

    void excelExportsNeverReplaceOneAnotherAndTellWhatBecameOfThem()
    {
        // Becomes the log sink while it lives, then puts back the sink it found at construction.
        struct TLines : ILogSink {
            ILogSink* previous = LogSink();
            QStringList lines;
            TLines() { SetLogSink(this); }
            ~TLines() override { SetLogSink(previous); }
            void Add(const QString& text) override { lines << text; }
        } log;
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        QVERIFY(QDir().mkpath("project/xls"));
        QVERIFY(xlsx_test::WriteParts("project/xls/smena.xlsx", xlsx_test::TemplateParts()));
        SetShift(20, 12);
        // Colons in the duty become underscores in the file name; the en dash is kept.
        SmenShedule.dutyName = "Ночная (20:00–08:00)";
        QVERIFY(makeFrame(QString("<report><xls><filename>smena.xlsx</filename></xls></report>") + kRows));
        const QString first = QDir(dir.path()).filePath("reports/smena 2026-12-13 20-00 Ночная (20_00–08_00).xlsx");
        const QString second = QDir(dir.path()).filePath("reports/smena 2026-12-13 20-00 Ночная (20_00–08_00) (2).xlsx");
        const QString third = QDir(dir.path()).filePath("reports/smena 2026-12-13 20-00 Ночная (20_00–08_00) (3).xlsx");
        {
            // Two exports within one second: two files, each handed over.
            ui_test::TFakeDesktop desktop(TOpenOutcome::Taken);
            QTest::mouseClick(child<QAbstractButton>("btnToExcel"), Qt::LeftButton);
            QTest::mouseClick(child<QAbstractButton>("btnToExcel"), Qt::LeftButton);
            // The second export gets the (2) suffix instead of replacing the first.
            QCOMPARE(desktop.paths, (QStringList{first, second}));
            QVERIFY(QFile::exists(first) && QFile::exists(second));
            // The first export logs the saved path, and the second logs that the workbook was
            // opened.
            QVERIFY(log.lines.contains("SmenFrame: Таблица смены сохранена в книгу " + QDir::toNativeSeparators(first)));
            QVERIFY(log.lines.contains("SmenFrame: Книга открыта: " + QDir::toNativeSeparators(second)));
        }
        {
            // No program for workbooks on this desktop: the operator is told
            // where the file is, and it stays there.
            ui_test::TFakeDesktop desktop(TOpenOutcome::NoProgram);
            QString text, caption;
            ui_test::AnswerNextMessageBox(QMessageBox::Ok, &text, &caption);
            // With no program for the file, a box tells where the file is, and the log records
            // that it was not opened.
            QTest::mouseClick(child<QAbstractButton>("btnToExcel"), Qt::LeftButton);
            QCOMPARE(caption, QString("Книга не открыта"));
            QVERIFY2(text.contains(QDir::toNativeSeparators(third)), qPrintable(text));
            QVERIFY(QFile::exists(third));
            QVERIFY(!log.lines.filter("Книга открыта: " + QDir::toNativeSeparators(third)).size());
            QVERIFY(log.lines.contains("SmenFrame: Книга не открыта (нет программы для таких файлов): " +
                                       QDir::toNativeSeparators(third)));
        }
        // With no cells given in the layout, the duty text goes to A2 unchanged, colons included.
        QCOMPARE(xlsx_test::ReadCells(third).value("A2").value, QString("Ночная (20:00–08:00)"));
        QVERIFY(QDir::setCurrent(previous));
    }

    // The hour columns share the width between the title and the total down
    // to their minimum; below it the total stays pinned at the right edge
    // while the hours scroll between the two.
    void totalColumnAlwaysInView_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("pinned");
        // pinned is expected when 12 hour columns at their minimum width do not fit between the
        // title and total columns.
        QTest::newRow("wide, long captions") << 1800 << "%.2d:00-%.2d:00" << false;
        QTest::newRow("default window, long captions") << 1240 << "%.2d:00-%.2d:00" << true;
        QTest::newRow("default window, short captions") << 1240 << "%.2d-%.2d" << false;
        QTest::newRow("narrow") << 700 << "%.2d-%.2d" << true;
        QTest::newRow("title and total only") << 420 << "%.2d-%.2d" << true;
    }
    void totalColumnAlwaysInView()
    {
        QFETCH(int, width);
        QFETCH(QString, format);
        QFETCH(bool, pinned);
        SetShift(20, 12, -1);
        clock.Set(Day(2, 15));
        SmenShedule.UpdateCurrentHour();
        QVERIFY(makeFrame(kRows, "format='" + format + "'"));
        host->resize(width, 640);
        frame->RefreshShift();
        settlePaints();
        THourGrid* g = grid();
        // Title column plus 12 hours puts the total at index 13.
        const int total = g->ColumnCount() - 1;
        QCOMPARE(total, 13);
        // The fitted minimum width of an hour column.
        const int minimum = g->FittedMiddle();
        QVERIFY(minimum > 0);
        QCOMPARE(g->LastColumnPinned(), pinned);
        const int view = g->viewport()->width();
        for (int c = 1; c < total; ++c)
            QVERIFY(g->ColumnWidth(c) >= minimum);
        // The total column whole and at the right edge or right after the hours.
        for (int r = 0; r < g->RowCount(); ++r)
            QCOMPARE(g->CellRect(total, r).width(), g->ColumnWidth(total));
        if (!pinned) {
            // The hours fill the width: nothing to scroll, no gap on the right.
            QCOMPARE(g->horizontalScrollBar()->maximum(), 0);
            // The total ends within 12 px of where a pinned total would end (view - 2).
            QVERIFY(g->CellRect(total, 0).right() >= view - 2 - 12);
            for (int c = 1; c < total; ++c)
                QVERIFY(std::abs(g->ColumnWidth(c) - g->ColumnWidth(1)) <= 1);
            return;
        }
        // Pinned, the total's right edge is at view - 2.
        QCOMPARE(g->CellRect(total, 0).right(), view - 2);
        for (int c = 1; c < total; ++c)
            QCOMPARE(g->ColumnWidth(c), minimum);
        // Scrolled to the end, the last hour ends at the total's border and no
        // hour shows under the total.
        QVERIFY(g->horizontalScrollBar()->maximum() > 0);
        g->horizontalScrollBar()->setValue(g->horizontalScrollBar()->maximum());
        settlePaints();
        const QRect lastHour = g->CellRect(total - 1, 1);
        QCOMPARE(lastHour.width(), minimum);
        QVERIFY(lastHour.right() < g->CellRect(total, 1).left());
        // At most 2 px between the last hour and the total.
        QVERIFY(g->CellRect(total, 1).left() - lastHour.right() <= 2);
        for (int c = 1; c < total; ++c)
            QVERIFY(!g->CellRect(c, 1).intersects(g->CellRect(total, 1)));
        // A click on the pinned total selects its row, as on any cell.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(total, 3).center());
        QCOMPARE(g->SelectedRow(), 3);
        // Painted, the total column shows whatever the hours scroll to.
        const QImage shot = frame->grab().toImage();
        QVERIFY(!shot.isNull());
    }

    // The demo's production table in a window of the default size: the
    // total column whole on every row, every title whole.
    void demoTableAtTheDefaultSize()
    {
        // CONV_DEMO_DIR comes from the build. The smena element is read from the second sheet
        // under tabs.
        const TXmlLoadResult demo = LoadXmlFile(CONV_DEMO_DIR "/project/operator.xml");
        QVERIFY(demo.ok());
        const QDomElement smena = demo.doc.documentElement().firstChildElement("tabs").firstChildElement("sheet")
                                      .nextSiblingElement("sheet").firstChildElement("smena");
        QVERIFY(!smena.isNull());
        SetShift(8, 12);
        QString inner;
        QTextStream out(&inner);
        // The children are written back to text so makeFrame can wrap them in its own smena
        // element; the demo's smena attributes are not carried over.
        for (QDomElement e = smena.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            e.save(out, 0);
        QVERIFY(makeFrame(inner));
        host->resize(1240, 700);  // the tab of a 1240 x 820 window
        frame->RefreshShift();
        settlePaints();
        THourGrid* g = grid();
        const int total = g->ColumnCount() - 1;
        for (int r = 0; r < g->RowCount(); ++r)
            QCOMPARE(g->CellRect(total, r).width(), g->ColumnWidth(total));
        for (const auto& row : frame->rows)
            QVERIFY2(QFontMetrics(row->font.font, g->viewport()).horizontalAdvance(row->title) + 8 <= g->ColumnWidth(0),
                     qPrintable(row->title));
        // Only when CONV_GRAB_DIR is set is a screenshot saved there.
        if (const QString dir = qEnvironmentVariable("CONV_GRAB_DIR"); !dir.isEmpty())
            host->grab().save(dir + "/smen-demo-1240.png");
    }

    // Assistive technology reads the table cell by cell as it is shown, and
    // the detail panel's values as their texts, the captions as descriptions.
    void tableAndValuesReadAsShown()
    {
        SetShift(8, 12);
        Globals().ConvDataSnap[0][0] = {0x8000, 12.5f, 1.25f, 300.0f, 0, 0, 1234.5678f};
        Globals().ShiftHourStats[1][0][0].fiscsumm = 40;
        QVERIFY(makeFrame(kRows, "format='%.2d-%.2d'"));
        frame->RefreshShift();
        frame->Update();
        THourGrid* g = grid();
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(g);
        QVERIFY(table);
        const int columns = g->ColumnCount();
        // One accessible child per cell in row-major order, so cell (c, r) is child r * columns +
        // c.
        QCOMPARE(table->childCount(), g->RowCount() * columns);
        auto cell = [&](int c, int r) { return table->child(r * columns + c)->text(QAccessible::Name); };
        QCOMPARE(cell(0, 0), QString("Объекты\\Часы"));
        // The format '%.2d-%.2d' gives the hour and the next one: 08-09.
        QCOMPARE(cell(1, 0), QString("08-09"));
        QCOMPARE(cell(13, 0), QString("Итог"));
        QCOMPARE(cell(0, 1), QString("Конвейер К-1 (руда)"));
        // A cell's accessible name is the row's own cell text; column 2 is hour index 1, where
        // fiscsumm is 40.
        QCOMPARE(cell(2, 1), frame->rows[0]->GetCellText(nullptr, 1));
        QVERIFY(!cell(2, 1).isEmpty());
        // Column 13 reads the row's text at index 12, the total.
        QCOMPARE(cell(13, 1), frame->rows[0]->GetCellText(nullptr, 12));
        // Column 10 is hour index 9, still ahead at 11:30.
        QVERIFY(cell(10, 1).isEmpty());  // an hour still to come is blank on screen too
        QCOMPARE(cell(0, 2), QString("Корпус обогащения"));
        QAccessibleInterface* total = table->child(1 * columns + 13);
        QCOMPARE(total->role(), QAccessible::Cell);
        // The accessible rect is the cell's rectangle in global screen coordinates.
        QCOMPARE(total->rect(), QRect(g->viewport()->mapToGlobal(g->CellRect(13, 1).topLeft()), g->CellRect(13, 1).size()));
        QCOMPARE(table->indexOfChild(total), 1 * columns + 13);

        auto* load = child<QLabel>("lblDetLoad");
        QAccessibleInterface* value = QAccessible::queryAccessibleInterface(load);
        QCOMPARE(value->text(QAccessible::Name), QString("12,50"));
        // The value is the label's name, and its caption is the description.
        QCOMPARE(value->text(QAccessible::Description), QString("Нагрузка, кг/м"));
    }

    // The title column holds every title as drawn, also one in a bigger
    // bold font of its own.
    void titleColumnFitsTheLongestTitle()
    {
        // A divider with its own font element: size 14, and style 1 checked here as bold.
        const QString big = "<divider><title>Корпус обогащения и сгущения</title><font size='14' style='1'/></divider>";
        QVERIFY(makeFrame(big + kRows));
        QFont font = grid()->font();
        font.setPointSize(14);
        font.setBold(true);
        const int drawn = QFontMetrics(font, grid()->viewport()).horizontalAdvance("Корпус обогащения и сгущения");
        QVERIFY2(grid()->ColumnWidth(0) >= drawn + 8,
                 qPrintable(QString("%1 < %2").arg(grid()->ColumnWidth(0)).arg(drawn + 8)));
    }

    void printedShiftReport()
    {
        SetShift(8, 12);
        QVERIFY(makeFrame(QString("<report><htm><filename>shift.htm</filename></htm></report>") + kRows));
        QString path;
        QStringList lines;
        int calls = 0;
        // The callback receives the report path and the HTML lines in place of the reports window.
        frame->ShowSmenReport = [&](const QString& p, const QStringList& l) {
            path = p;
            lines = l;
            ++calls;
        };
        QTest::mouseClick(child<QAbstractButton>("btnToReport"), Qt::LeftButton);
        QCOMPARE(calls, 1);
        // The htm file name is resolved under project/rpt.
        QCOMPARE(path, QString("project/rpt/shift.htm"));
        QCOMPARE(lines.first(), QString("<table class=conv_table_smen>"));
        QVERIFY(lines.contains("<th>08:00-09:00"));
        QVERIFY(lines.contains("<th>Конвейер К-1 (руда)"));
        // Without the reports window the button only logs.
        frame->ShowSmenReport = nullptr;
        QTest::mouseClick(child<QAbstractButton>("btnToReport"), Qt::LeftButton);
        // With no callback set, the click calls nothing and the count stays at 1.
        QCOMPARE(calls, 1);
    }
};

QTEST_MAIN(TestSmenFrame)
#include "test_smen_frame.moc"
