// The two chart windows on the offscreen platform against a small embedded
// database and a project description in a temporary working directory.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <unzip.h>

#include "config/clock.h"
#include "config/conv_utils.h"
#include "config/ui/ui_common.h"
#include "storage/storage_test_util.h"
#include "ui/ui_test_util.h"
#include "viewers/charts/chart_export.h"
#include "viewers/charts/chart_texts.h"
#include "viewers/charts_ui/chartbox.h"
#include "viewers/charts_ui/formconvgraphunit.h"
#include "viewers/charts_ui/formpgraphunit.h"
#include "viewers/charts_ui/mytrackbar.h"

namespace {
// Three conveyors: K-1 has data and a chart, K-2 has data only, "Без данных" has a chart only. The
// hourly tree therefore lists three of them and the per-minute tree two.
const char* const kProject = R"(<?xml version="1.0" encoding="UTF-8"?>
<project><title>Тестовая фабрика</title><plant>
  <floor><title>Дробление</title>
    <conveyer><title>К-1</title><data usd="0" dev="1" koeff="2" max="100" dim="т" format="0.#"/>
      <chart max="10" dim="т/ч" format="0.##"/></conveyer>
    <conveyer><title>К-2</title><data usd="0" dev="2"/></conveyer>
    <conveyer><title>Без данных</title><chart/></conveyer>
  </floor>
</plant></project>)";

// Midnight of the day that initTestCase stores its rows for.
TDateTime Day5() { return EncodeDateTime(2024, 3, 5); }

// Returns one entry of a zip archive through minizip, matching the name case-sensitively. The
// result is empty if the archive cannot be opened or the entry is missing.
QByteArray ZipEntry(const QString& zipPath, const QString& name)
{
    QByteArray out;
    unzFile z = unzOpen64(QFile::encodeName(zipPath).constData());
    if (!z)
        return out;
    if (unzLocateFile(z, name.toUtf8().constData(), 1) == UNZ_OK && unzOpenCurrentFile(z) == UNZ_OK) {
        char buf[4096];
        int n = 0;
        // Reads 4 KB chunks until the reader returns 0 at the end or a negative error code.
        while ((n = unzReadCurrentFile(z, buf, sizeof buf)) > 0)
            out.append(buf, n);
        unzCloseCurrentFile(z);
    }
    unzClose(z);
    return out;
}

// Cells of the first sheet: reference -> (type attribute, text or number).
std::map<QString, std::pair<QString, QString>> SheetCells(const QString& path)
{
    QDomDocument strings, sheet;
    strings.setContent(ZipEntry(path, QStringLiteral("xl/sharedStrings.xml")));
    sheet.setContent(ZipEntry(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    QStringList shared;
    const QDomNodeList si = strings.elementsByTagName(QStringLiteral("si"));
    for (int i = 0; i < si.size(); ++i)
        shared << si.at(i).toElement().text();
    std::map<QString, std::pair<QString, QString>> cells;
    const QDomNodeList cs = sheet.elementsByTagName(QStringLiteral("c"));
    for (int i = 0; i < cs.size(); ++i) {
        const QDomElement c = cs.at(i).toElement();
        const QString type = c.attribute(QStringLiteral("t"));
        QString value = c.firstChildElement(QStringLiteral("v")).text();
        // For "s" cells, v holds an index into the shared-string list. Inline strings keep their
        // text in child elements. Any other cell keeps its raw v text, as numbers do.
        if (type == QStringLiteral("s"))
            value = shared.value(value.toInt());
        else if (type == QStringLiteral("inlineStr"))
            value = c.text();
        cells[c.attribute(QStringLiteral("r"))] = {type, value};
    }
    return cells;
}

// Counts the pixel columns in which any of the four pixels from height-2 upward is exactly black.
// The result is a count of columns, so a line two pixels wide counts twice.
int GridLines(const QImage& img)
{
    int lines = 0;
    const int y = img.height() - 2;
    for (int x = 0; x < img.width(); ++x) {
        bool black = false;
        for (int dy = 0; dy < 4 && !black; ++dy)
            black = img.pixelColor(x, y - dy) == QColor(Qt::black);
        lines += black ? 1 : 0;
    }
    return lines;
}
}  // namespace

// All slots share one temporary directory, one embedded database, one capture log and a virtual
// clock. initTestCase sets them up, and cleanupTestCase tears them down in reverse.
class TestChartWindows : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString oldCwd_;
    std::unique_ptr<TCaptureSink> log_;
    std::unique_ptr<TdmDB> db_;
    // The virtual clock is fixed at 14:35 on 5 March 2024, so "today" in every form is the day the
    // rows are stored for.
    TVirtualClock clock_{EncodeDateTime(2024, 3, 5, 14, 35)};
    std::unique_ptr<TScopedClock> scopedClock_;

    // QVERIFY here returns only from this helper, so a failed insert is recorded but the calling
    // slot keeps running.
    void Exec(const QString& sql, const TDbParams& p)
    {
        QVERIFY(db_->Execute(QStringLiteral("test"), sql, p));
    }

    // The helper returns a pointer, so it cannot use QVERIFY. A missing object name therefore
    // aborts the whole run through qFatal.
    template <typename T>
    T* Child(QWidget* w, const char* name)
    {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        if (!c)
            qFatal("no child %s", name);
        return c;
    }

    // Searches every level of the tree for an exact caption match and selects the first match.
    void SelectConveyor(QWidget* form, const QString& caption)
    {
        auto* tree = Child<QTreeWidget>(form, "floor_tree");
        const auto items = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        QVERIFY(!items.isEmpty());
        tree->setCurrentItem(items.first());
    }

private slots:
    void initTestCase()
    {
        // The Russian locale is what gives the comma decimals and the Russian month names expected
        // below.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        oldCwd_ = QDir::currentPath();
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("project")));
        WriteCp1251(dir_.filePath(QStringLiteral("project/project.xml")), QString());
        QFile f(dir_.filePath(QStringLiteral("project/project.xml")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(kProject);
        f.close();
        // The forms are created while the working directory points at the folder holding
        // project/project.xml.
        QDir::setCurrent(dir_.path());
        // Installs the virtual clock for the lifetime of the fixture. It is reset last in
        // cleanupTestCase.
        scopedClock_ = std::make_unique<TScopedClock>(&clock_);
        log_ = std::make_unique<TCaptureSink>();
        db_ = std::make_unique<TdmDB>(dir_.filePath(QStringLiteral("none.ini")));
        QString error;
        QVERIFY2(MakeEmbeddedDb(dir_.filePath(QStringLiteral("t.fdb")), *db_, &error), qPrintable(error));
        // Database errors go to a critical message box. Tests that expect such a box answer it
        // first.
        db_->SetNotifier([](const QString& caption, const QString& text) {
            ConvMessageBox(nullptr, text, caption, QMessageBox::Critical);
        });
        // Hours of terminal 0/1 on 5 March: 40 at 01:00, 50 at 02:00, 60 at 14:00.
        const int hours[][2] = {{1, 40}, {2, 50}, {14, 60}};
        for (const auto& h : hours) {
            // Each hour is stored one second before its hour mark, under the key for channel 0 and
            // terminal 1, which are K-1's usd and dev.
            const TDateTime dt = IncSecondDT(EncodeDateTime(2024, 3, 5, h[0]), -1);
            TDbParams p;
            p.Int(QStringLiteral("K"), static_cast<int32_t>(MakeHOURKEY(dt, 0, 1)))
                .Timestamp(QStringLiteral("DT"), dt)
                .Int(QStringLiteral("F"), h[1]);
            Exec(QStringLiteral("INSERT INTO CONV_HOURSTAT (HOURKEY, DT, USDEV, FISCSUMM) VALUES (:K, :DT, 1, :F)"), p);
        }
        // Periods of K-1 between 07:00 and 15:00: 5-minute ones and a 30-second one.
        const int periods[][3] = {{7, 5, 300}, {7, 10, 300}, {7, 11, 30}};
        for (const auto& r : periods) {
            TDbParams p;
            p.Timestamp(QStringLiteral("DT"), EncodeDateTime(2024, 3, 5, r[0], r[1]))
                .Int(QStringLiteral("P"), r[1] * 10)
                .SmallInt(QStringLiteral("S"), static_cast<int16_t>(r[2]));
            Exec(QStringLiteral("INSERT INTO CONV_PROD (DT, USDEV, PROD, SPAN) VALUES (:DT, 1, :P, :S)"), p);
        }
        QVERIFY(db_->Commit());
    }

    void cleanupTestCase()
    {
        // The database goes first, while the clock is still installed. The working directory is
        // restored last.
        db_.reset();
        log_.reset();
        scopedClock_.reset();
        QDir::setCurrent(oldCwd_);
    }

    void hourlyTreeAndLoad()
    {
        TFormConvGraph form(*db_);
        QCOMPARE(form.windowTitle(), QStringLiteral("Конвейерные весы - почасовая статистика"));
        QCOMPARE(Child<QLabel>(&form, "PlantTitle")->text(), QStringLiteral("Тестовая фабрика"));
        auto* tree = Child<QTreeWidget>(&form, "floor_tree");
        QCOMPARE(tree->topLevelItemCount(), 1);
        QCOMPARE(tree->topLevelItem(0)->childCount(), 3);
        // Before any load, the first conveyor in the tree is already current.
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("К-1"));
        auto* refresh = Child<QPushButton>(&form, "buttonRefresh");
        QVERIFY(refresh->isEnabled());
        // Selecting a floor rather than a conveyor disables Refresh.
        tree->setCurrentItem(tree->topLevelItem(0));
        QVERIFY(!refresh->isEnabled());
        SelectConveyor(&form, QStringLiteral("К-1"));
        QVERIFY(refresh->isEnabled());
        // Initially an empty 24-hour grid from today.
        QCOMPARE(DateTimeToMSecs(form.Model().beginTime), DateTimeToMSecs(Day5()));
        QCOMPARE(form.Model().hourCount, 24);

        Child<QDateEdit>(&form, "edtBeginDate")->setDate(QDate(2024, 3, 5));
        auto* track = Child<TMyTrackBar>(&form, "TrackScale");
        // The scale is moved away from its default so the test can see the load reset it.
        track->setValue(3);
        QTest::mouseClick(refresh, Qt::LeftButton);
        QCOMPARE(form.HourBars().size(), size_t(3));
        QCOMPARE(form.Model().bars.size(), size_t(3));
        // The third bar is the 14:00 hour: FISCSUMM 60 times koeff 2 gives 120.
        QCOMPARE(form.Model().bars[2].value, 120.0);  // FISCSUMM x koeff
        QCOMPARE(Child<QLabel>(&form, "LabelDT1")->text(), QStringLiteral(" 05 мар 2024 "));
        QCOMPARE(Child<QLabel>(&form, "LabelDT2")->text(), QStringLiteral(" 06 мар 2024 "));
        QCOMPARE(Child<QLabel>(&form, "PanelChartHeader")->text(), QStringLiteral("К-1"));
        QCOMPARE(track->value(), 10);  // a load resets the scale
        // At track position 10 the scale equals the max attribute, 100. Position 0 doubles it and
        // 19 brings it down to 10.
        QCOMPARE(form.Model().scaleMax, 100.0);
        QCOMPARE(form.Model().scaleLabel, QStringLiteral("100т"));
        track->setValue(0);
        QCOMPARE(form.Model().scaleMax, 200.0);
        track->setValue(19);
        QVERIFY(qAbs(form.Model().scaleMax - 10.0) < 1e-9);

        // A conveyor without the data attributes: header and labels change, bars stay.
        SelectConveyor(&form, QStringLiteral("Без данных"));
        QTest::mouseClick(refresh, Qt::LeftButton);
        QCOMPARE(Child<QLabel>(&form, "PanelChartHeader")->text(), QStringLiteral("Без данных"));
        QCOMPARE(form.HourBars().size(), size_t(3));
        // This conveyor has no data element, so the scale base falls back to 500.
        QCOMPARE(form.ScaleBase(), 500.0);
    }

    void hourlyGridOnAFixedSurface()
    {
        TFormConvGraph form(*db_);
        form.show();
        auto* box = Child<TChartBox>(&form, "pbOsc");
        // The chart box gets a fixed size so that the number of grid columns depends only on the
        // period length.
        box->setFixedSize(480 + 4 * box->LineHeight(), 260);
        Child<QDateEdit>(&form, "edtBeginDate")->setDate(QDate(2024, 3, 5));
        auto* days = Child<QSpinBox>(&form, "udEndTime");
        // Each pair is days shown and black columns expected: on this width one day gives 25, two
        // days 9 and 31 days only 2.
        const int cases[][2] = {{1, 25}, {2, 9}, {31, 2}};
        for (const auto& c : cases) {
            days->setValue(c[0]);
            form.LoadData();
            QCOMPARE(form.Model().hourCount, c[0] * 24);
            QCOMPARE(GridLines(box->grab().toImage()), c[1]);
        }
    }

    void hourlyCursorReadOut()
    {
        TFormConvGraph form(*db_);
        form.resize(1000, 600);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Child<QDateEdit>(&form, "edtBeginDate")->setDate(QDate(2024, 3, 5));
        form.LoadData();
        auto* box = Child<TChartBox>(&form, "pbOsc");
        const TChartRect r = box->ChartRect();
        // The cursor goes to the middle of the chart area. The expected text comes from the same
        // CursorSeconds and CursorValue helpers, over 86400 seconds and a scale of 100.
        const int x = static_cast<int>(r.left + r.Width() / 2);
        const int y = box->height() / 2;
        QTest::mouseMove(box, QPoint(x, y));
        const TDateTime t = IncSecondDT(Day5(), CursorSeconds(r, 86400, x));
        const double v = CursorValue(r, box->height(), y, 100);
        QCOMPARE(Child<QLabel>(&form, "LabelCursorProd")->text(),
                 HourlyCursorText(t, v, QStringLiteral("0.#"), QStringLiteral("т")));
        // Halfway through the day lands in hour 12.
        QVERIFY(Child<QLabel>(&form, "LabelCursorProd")->text().startsWith(QStringLiteral("05мар 12ч\n")));
        // A reader hears the read-out and the header as shown, what they are
        // as their descriptions.
        QAccessibleInterface* readOut = QAccessible::queryAccessibleInterface(Child<QLabel>(&form, "LabelCursorProd"));
        QCOMPARE(readOut->text(QAccessible::Name), Child<QLabel>(&form, "LabelCursorProd")->text());
        QCOMPARE(readOut->text(QAccessible::Description), QStringLiteral("Курсор"));
        QAccessibleInterface* header = QAccessible::queryAccessibleInterface(Child<QLabel>(&form, "PanelChartHeader"));
        QCOMPARE(header->text(QAccessible::Name), Child<QLabel>(&form, "PanelChartHeader")->text());
        QVERIFY(!header->text(QAccessible::Name).isEmpty());
    }

    void clipboardPictureAndItsClearing()
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        {
            TFormConvGraph form(*db_);
            form.show();
            form.LoadData();
            auto* box = Child<TChartBox>(&form, "pbOsc");
            auto* header = Child<QLabel>(&form, "PanelChartHeader");
            // The copied picture is the header stacked on top of the chart box, so its height is
            // the sum of the two.
            form.CopyToClipboard();
            const QImage image = clipboard->image();
            QCOMPARE(image.width(), box->width());
            QCOMPARE(image.height(), header->height() + box->height());
        }
        // Destroying the window clears an image that it placed on the clipboard itself.
        QVERIFY(clipboard->image().isNull());  // the window's picture leaves with it
        {
            TFormConvGraph form(*db_);
            form.show();
            form.CopyToClipboard();
            // Replacing the clipboard content before the form is destroyed shows that only the
            // form's own picture gets cleared.
            clipboard->setText(QStringLiteral("чужой текст"));
        }
        QCOMPARE(clipboard->text(), QStringLiteral("чужой текст"));  // not this window's: kept
        clipboard->clear();
    }

    void perMinuteDefaultsLoadAndClick()
    {
        TFormPGraph form(*db_);
        QCOMPARE(form.windowTitle(), QStringLiteral("Конвейерные весы - поминутная статистика"));
        auto* tree = Child<QTreeWidget>(&form, "floor_tree");
        QCOMPARE(tree->topLevelItem(0)->childCount(), 2);  // only conveyors with a chart
        // The defaults show today from 07:00, and the model's begin time stays 0 until the first
        // load.
        QCOMPARE(Child<QDateEdit>(&form, "edtBeginDate")->date(), QDate(2024, 3, 5));
        QCOMPARE(Child<QSpinBox>(&form, "udBeginTime")->value(), 7);
        QCOMPARE(Child<QSpinBox>(&form, "udEndTime")->value(), 8);
        QCOMPARE(form.Model().beginTime, 0.0);

        auto* csv = form.findChild<QAction*>(QStringLiteral("pumSaveToCsv"));
        auto* xlsx = form.findChild<QAction*>(QStringLiteral("pumExportToExcel"));
        QVERIFY(csv && xlsx);
        // Both export actions stay disabled until data has been loaded.
        QVERIFY(!csv->isEnabled() && !xlsx->isEnabled());

        form.resize(1100, 600);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.LoadData();
        QCOMPARE(form.ProdBars().size(), size_t(3));
        QCOMPARE(Child<QLabel>(&form, "LabelDT1")->text(), QStringLiteral(" 05 мар 2024 07:00 "));
        QCOMPARE(Child<QLabel>(&form, "LabelDT2")->text(), QStringLiteral(" 05 мар 2024 15:00 "));
        QVERIFY(csv->isEnabled() && xlsx->isEnabled());
        auto* grid = Child<QTableWidget>(&form, "DBGridData");
        QCOMPARE(grid->rowCount(), 3);
        QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("05.03.2024 07:05"));
        // The third period produced 110 in 30 seconds, which the grid shows per hour: 110 * 3600 /
        // 30 = 13200.
        QCOMPARE(grid->item(2, 1)->text(), QStringLiteral("13200"));  // 110 * 3600 / 30

        // The 30 s and the 300 s bar widths differ in that proportion (plus the pixel of the rule).
        auto* box = Child<TChartBox>(&form, "pbOsc");
        const TChartRect r = box->ChartRect();
        // The window runs from 07:00 to 15:00, eight hours in seconds.
        const int64_t total = 8 * 3600;
        QCOMPARE(BarRectOf(r, box->width(), total, 4260, 30, 1, 10)->right -
                     BarRectOf(r, box->width(), total, 4260, 30, 1, 10)->left,
                 30 * r.Width() / total + 1);

        // A click at 07:07 selects the period ending at 07:10.
        const int64_t x = r.left + (7 * 60) * r.Width() / total + 1;
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(static_cast<int>(x), box->height() / 2));
        QCOMPARE(grid->currentRow(), 1);
        // The read-out is checked only for its time part. The value depends on the height of the
        // pointer.
        QTest::mouseMove(box, QPoint(static_cast<int>(x), box->height() - 1));
        QVERIFY(Child<QLabel>(&form, "LabelCursorProd")->text().startsWith(QStringLiteral("05.03.2024 07:07 - ")));
    }

    void perMinuteCsvThroughTheDialog()
    {
        TFormPGraph form(*db_);
        form.show();
        form.LoadData();
        const QString path = dir_.filePath(QStringLiteral("Статистика К-1.csv"));
        QString proposed;
        // The hook ignores modal windows that are not file dialogs. It records the proposed name,
        // types the path in and accepts.
        ui_test::WhenModalAppears([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog)
                return;
            auto* name = dialog->findChild<QLineEdit*>();
            proposed = name->text();
            name->setText(path);  // typed as a user would
            static_cast<QDialog*>(dialog)->accept();
        });
        form.pumSaveToCsvClick();
        // The proposed file name is the conveyor's caption.
        QCOMPARE(proposed, QStringLiteral("К-1"));
        const QByteArray bytes = ReadBytes(path);
        QCOMPARE(bytes, ProdRowsCsv(form.ProdBars(), 1.0));
        // Four CRLF-ended lines: the header and three periods, written in cp1251.
        QCOMPARE(bytes.count("\r\n"), 4);
        QVERIFY(bytes.startsWith(ToCp1251(QStringLiteral("\"Дата/время\";\"Наработка\";\"Произв.\"\r\n"))));
    }

    void perMinuteSpreadsheet()
    {
        TFormPGraph form(*db_);
        form.show();
        form.LoadData();
        // The fake desktop records each path the form asks to open, and returns the answer set in
        // it.
        ui_test::TFakeDesktop desktop;
        form.pumExportToExcelClick();
        const QString path = QDir(dir_.path()).absoluteFilePath(
            SheetExportPath(QStringLiteral("К-1"), clock_.Now()));
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QCOMPARE(desktop.paths, QStringList{path});
        QCOMPARE(Child<QStatusBar>(&form, "sbStatus")->currentMessage(),
                 QStringLiteral("Книга открыта: ") + QDir::toNativeSeparators(path));
        QCOMPARE(QAccessible::queryAccessibleInterface(Child<QStatusBar>(&form, "sbStatus"))->text(QAccessible::Name),
                 Child<QStatusBar>(&form, "sbStatus")->currentMessage());
        QVERIFY(log_->Contains(QStringLiteral("Книга сохранена: ") + QDir::toNativeSeparators(path)));

        // A second export in the same second keeps the first; on a desktop
        // without a program for workbooks the operator is told where it is.
        desktop.answer = TOpenOutcome::NoProgram;
        QString text, caption;
        ui_test::AnswerNextMessageBox(QMessageBox::Ok, &text, &caption);
        form.pumExportToExcelClick();
        // Strips ".xlsx" (5 characters) and appends " (2).xlsx" for the second export made in the
        // same second.
        const QString second = path.chopped(5) + QStringLiteral(" (2).xlsx");
        QCOMPARE(desktop.paths, (QStringList{path, second}));
        QVERIFY(QFile::exists(path) && QFile::exists(second));
        QCOMPARE(caption, QStringLiteral("Книга не открыта"));
        QVERIFY2(text.contains(QDir::toNativeSeparators(second)), qPrintable(text));
        QCOMPARE(Child<QStatusBar>(&form, "sbStatus")->currentMessage(),
                 QStringLiteral("Книга не открыта (нет программы для таких файлов): ") + QDir::toNativeSeparators(second));
        // Title in A1, column headers in row 2, and one row per period from row 3.
        auto cells = SheetCells(path);
        QCOMPARE(cells[QStringLiteral("A1")].second, QStringLiteral("К-1"));
        QCOMPARE(cells[QStringLiteral("A2")].second, QStringLiteral("Дата/время"));
        QCOMPARE(cells[QStringLiteral("B2")].second, QStringLiteral("Наработка"));
        QCOMPARE(cells[QStringLiteral("C2")].second, QStringLiteral("Произв."));
        QCOMPARE(cells[QStringLiteral("A3")].second, QStringLiteral("05.03.2024 07:05"));
        QVERIFY(!cells[QStringLiteral("A3")].first.isEmpty());  // a text cell
        QCOMPARE(cells[QStringLiteral("B3")].first, QString());  // numbers carry no type
        QCOMPARE(cells[QStringLiteral("B3")].second, QStringLiteral("600"));
        QCOMPARE(cells[QStringLiteral("C5")].second, QStringLiteral("13200"));
    }

    void spreadsheetThatCannotBeWritten()
    {
        // "reports" is a file here, so the workbook has no folder to go to.
        QTemporaryDir other;
        QVERIFY(QDir(other.path()).mkpath(QStringLiteral("project")));
        QVERIFY(QFile::copy(dir_.filePath(QStringLiteral("project/project.xml")),
                            other.filePath(QStringLiteral("project/project.xml"))));
        WriteCp1251(other.filePath(QStringLiteral("reports")), QStringLiteral("not a folder"));
        QDir::setCurrent(other.path());
        TFormPGraph form(*db_);
        form.show();
        form.LoadData();
        QString text, caption;
        ui_test::AnswerNextMessageBox(QMessageBox::Ok, &text, &caption);
        form.pumExportToExcelClick();
        QDir::setCurrent(dir_.path());
        QCOMPARE(text, QStringLiteral("Ошибка создания книги Microsoft Excel"));
        QCOMPARE(caption, QStringLiteral("Ошибка OLE"));
        // On a failed export the status bar stays empty, and only the error box is shown.
        QVERIFY(Child<QStatusBar>(&form, "sbStatus")->currentMessage().isEmpty());
    }

    void unreachableDatabaseShowsOneBoxAndTheGrid()
    {
        // This database points at a file in a folder that does not exist, so connecting fails.
        TdmDB broken(dir_.filePath(QStringLiteral("none.ini")));
        TDbConnectionParams p;
        p.database = dir_.filePath(QStringLiteral("missing/nothing.fdb"));
        broken.SetParams(p);
        int boxes = 0;
        QString caption;
        broken.SetNotifier([&](const QString& c, const QString& text) {
            ++boxes;
            caption = c;
            ConvMessageBox(nullptr, text, c, QMessageBox::Critical);
        });
        TFormConvGraph form(broken);
        form.show();
        // The critical box is answered ahead of time so the modal box does not block LoadData.
        ui_test::AnswerNextMessageBox(QMessageBox::Ok);
        form.LoadData();
        QCOMPARE(boxes, 1);
        QCOMPARE(caption, QStringLiteral("Ошибка БД"));
        QVERIFY(form.HourBars().empty());
        QVERIFY(form.Model().bars.empty());
        // The failed load leaves no bars, but the empty grid is still painted.
        QVERIFY(GridLines(Child<TChartBox>(&form, "pbOsc")->grab().toImage()) >= 2);
    }

    void hostedInATab()
    {
        QTabWidget tabs;
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        tabs.addTab(page, QStringLiteral("Поминутная статистика"));
        auto* form = new TFormPGraph(*db_);
        // Reparented as a plain widget, the form becomes part of the tab page rather than a window
        // of its own.
        form->setParent(page, Qt::Widget);
        layout->addWidget(form);
        tabs.resize(1100, 650);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        QVERIFY(form->isVisible());
        QVERIFY(!form->isWindow());
        form->LoadData();
        QCOMPARE(form->ProdBars().size(), size_t(3));
        QVERIFY(!Child<QPushButton>(form, "buttonRefresh")->accessibleName().isEmpty());
        // The short wait lets the labels' new texts be laid out before the page is grabbed.
        QTest::qWait(50);  // let the labels' new texts be laid out
        form->grab().save(QStringLiteral("/tmp/charts_pgraph_hosted.png"));
    }

    void demoProjectTrees()
    {
        // The demo's description (cp1251): the per-minute tree shows only the conveyors with a chart.
        QTemporaryDir demo;
        QVERIFY(QDir(demo.path()).mkpath(QStringLiteral("project")));
        // The demo's description is copied from CONV_DEMO_DIR. Both forms are built before the
        // working directory is restored, and the trees are checked afterwards.
        QVERIFY(QFile::copy(QStringLiteral(CONV_DEMO_DIR "/project/project.xml"),
                            demo.filePath(QStringLiteral("project/project.xml"))));
        QDir::setCurrent(demo.path());
        TFormConvGraph hourly(*db_);
        TFormPGraph minute(*db_);
        QDir::setCurrent(dir_.path());
        auto* hourlyTree = Child<QTreeWidget>(&hourly, "floor_tree");
        auto* minuteTree = Child<QTreeWidget>(&minute, "floor_tree");
        QCOMPARE(hourlyTree->topLevelItemCount(), 2);
        QCOMPARE(hourlyTree->topLevelItem(0)->text(0), QStringLiteral("Корпус дробления"));
        QCOMPARE(hourlyTree->topLevelItem(0)->childCount(), 3);
        QCOMPARE(minuteTree->topLevelItem(0)->childCount(), 2);
        QCOMPARE(minuteTree->topLevelItem(1)->childCount(), 1);
        QCOMPARE(minuteTree->topLevelItem(1)->child(0)->text(0), QStringLiteral("Конвейер К-4 (концентрат)"));
        QVERIFY(Child<QLabel>(&minute, "PlantTitle")->text().startsWith(QStringLiteral("Обогатительная фабрика")));
    }

    void screenshotsOnTheirOwn()
    {
        TFormConvGraph hourly(*db_);
        hourly.resize(1000, 560);
        hourly.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hourly));
        Child<QDateEdit>(&hourly, "edtBeginDate")->setDate(QDate(2024, 3, 5));
        hourly.LoadData();
        QTest::mouseMove(Child<TChartBox>(&hourly, "pbOsc"), QPoint(300, 200));
        QTest::qWait(50);
        hourly.grab().save(QStringLiteral("/tmp/charts_hourly.png"));
        hourly.ChartPicture().save(QStringLiteral("/tmp/charts_hourly_clip.png"));
        // The hourly window keeps a minimum size of at least 800 by 400.
        QVERIFY(hourly.minimumWidth() >= 800 && hourly.minimumHeight() >= 400);
    }
};

// Creates the application and runs the private slots in declaration order, between initTestCase
// and cleanupTestCase.
QTEST_MAIN(TestChartWindows)
#include "test_chart_windows.moc"
