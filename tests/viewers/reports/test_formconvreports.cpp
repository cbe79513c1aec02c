// The reports window on a copy of the demo installation whose database holds
// twelve simulated hours, driven the way a user drives it.
#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "config/clock.h"
#include "config/paths.h"
#include "config/xml_doc.h"
#include "displays/smen_shedule.h"
#include "reports/datamodule_arm.h"
#include "reports/report_file.h"
#include "reports/report_pdf.h"
#include "shell/tool_command.h"
#include "storage/datamoduledb.h"
#include "ui/ui_test_util.h"
#include "viewers/reports_ui/formconvreports.h"
#include "viewers/reports/report_layout_check.h"

namespace {
// Copies the folder tree recursively and stops at the first failure, returning false. The result
// of mkpath is not checked; a failed mkpath shows up as a failed copy below it. initTestCase uses
// this to copy the demo installation into the temporary folder.
bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    // Without QDir::Hidden in the filter, hidden files and folders are not listed, so they are not
    // copied.
    for (const QFileInfo& fi : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + u'/' + fi.fileName();
        // Folders recurse and files are copied. QFile::copy will not overwrite an existing target,
        // so copying into a folder that already holds the same names fails.
        if (fi.isDir() ? !copyTree(fi.filePath(), target) : !QFile::copy(fi.filePath(), target))
            return false;
    }
    return true;
}

// Gives an empty array when the file cannot be opened. The callers cannot tell that apart from an
// empty file, but they check for a size or a prefix.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, so a path such as "project/project.xml" inside a fresh
// temporary folder works. It is true only when the file opened and every byte was written.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A missing widget calls qFatal, which ends the whole test run rather than failing one test. Every
// object name used here must therefore exist on the form.
template <typename T>
T* child(QWidget& form, const char* name)
{
    T* w = form.findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no widget %s", name);
    return w;
}

// Types a path into a file dialog's name field, as a user would (selectFile
// leaves a focused field alone), and confirms.
void typeAndAccept(QFileDialog* d, const QString& path)
{
    // When the dialog has its own name field, that field gets the text. Otherwise selectFile is
    // the fallback.
    if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(path);
    else
        d->selectFile(path);
    // accept is virtual, so QFileDialog's own accept runs and reads the typed name just as its
    // button would.
    static_cast<QDialog*>(d)->accept();  // QFileDialog::accept, as its button does
}

// Chooses a file in the next file dialog, after checking its title.
void chooseInNextFileDialog(const QString& path, const QString& title, QString* proposed = nullptr)
{
    // The handler runs when the dialog opens later, so path and title are captured by copy.
    // proposed is a raw pointer and must still be alive at that moment. Any modal that is not a
    // file dialog is closed, so the action under test cannot wait forever.
    ui_test::WhenModalAppears([=](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        if (!d) {
            w->close();
            return;
        }
        // The proposed name is recorded before the title is checked, so it is filled in even when
        // the dialog is then rejected.
        if (proposed)
            *proposed = QFileInfo(d->selectedFiles().value(0)).fileName();
        // A dialog with another title is cancelled. The action then sees a cancel, and the test's
        // later comparison of the file fails.
        if (d->windowTitle() != title) {
            d->reject();
            return;
        }
        typeAndAccept(d, path);
    });
}

// Clicks the check box of a tree node as a user would.
void clickCheckBox(QTreeWidget* tree, QTreeWidgetItem* item)
{
    // Builds the style option the view's delegate would paint with, so that the style reports
    // where the check indicator lies inside the item's rectangle. visualItemRect is only
    // meaningful once the tree is shown and laid out, which is why checkBoxesCascade shows the
    // form first.
    QStyleOptionViewItem opt;
    opt.initFrom(tree->viewport());
    opt.rect = tree->visualItemRect(item);
    opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    opt.text = item->text(0);
    const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, tree);
    // Clicking the centre of the indicator toggles the item through the view's own mouse handling,
    // including any cascade the form applies.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
}

// The right-most end of the text of any line of a laid-out document.
double rightmostText(QTextDocument& doc)
{
    double right = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextLayout* layout = b.layout();
        if (!layout)
            continue;
        // Adding a line's x to this origin gives a document x. It takes the block's left edge in
        // the document and removes the layout's own left offset.
        const double origin = doc.documentLayout()->blockBoundingRect(b).left() - layout->boundingRect().left();
        // Takes the maximum of x plus natural text width over every line of every block. A
        // document with no laid-out lines gives 0.
        for (int i = 0; i < layout->lineCount(); ++i)
            right = std::max(right, origin + layout->lineAt(i).x() + layout->lineAt(i).naturalTextWidth());
    }
    return right;
}

// The shift report's table as a 12-hour shift from 20:00 of the demo's
// shift tab gives it: hour captions, the object names, masses and stops.
QStringList demoShiftLines()
{
    // The HTML is written without closing tags, one element per line. The header row starts with
    // an empty corner cell, followed by twelve hour captions and "Итог".
    QStringList lines{QStringLiteral("<table class=conv_table_smen>"), QStringLiteral("<tr class=conv_table_smen_header><th>")};
    // Hours wrap at midnight and are padded to two digits. For example, i = 0 gives "20-21", i = 4
    // gives (24 % 24) = 0, so "00-01", and i = 11 gives "07-08".
    for (int i = 0; i < 12; ++i)
        lines << QStringLiteral("<th>%1-%2").arg((20 + i) % 24, 2, 10, QLatin1Char('0')).arg((21 + i) % 24, 2, 10, QLatin1Char('0'));
    lines << QStringLiteral("<th>Итог");
    // There are ten row titles, two of which are the floor headings. The names are long on
    // purpose, so that whole names must fit with twelve hour columns.
    const char* const titles[] = {"Корпус дробления", "Конвейер К-1 (руда), т", "Конвейер К-2 (руда), т",
                                  "Конвейер К-3 (хвосты), простой", "Конвейер К-3 (хвосты), нагрузка",
                                  "Итого руда К-1 + К-2, т", "Корпус обогащения", "Конвейер К-4 (концентрат), т",
                                  "Конвейер К-5 (промпродукт), т", "Выход концентрата, %"};
    for (const char* title : titles) {
        lines << QStringLiteral("<tr>") << QStringLiteral("<th>") + QString::fromUtf8(title);
        for (int i = 0; i < 12; ++i)
            lines << (i % 5 == 4 ? QStringLiteral("<td>59:58") : QStringLiteral("<td>%1.785").arg(30 + i));
        // Each row ends with a total cell, so every row has 1 + 12 + 1 cells.
        lines << QStringLiteral("<td>1234.567");
    }
    lines << QStringLiteral("</table>");
    return lines;
}

// The first floor is titled and holds one titled conveyer. The second floor is untitled and holds
// an untitled conveyer, a note, an untitled summator and a titled conveyer. Of the three reports,
// one has only a file name, one has an empty title and one is empty. treeAndFormsFromTheProject
// checks how each of these is named.
const char kSmallProject[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<project><title>Фабрика</title><plant>
  <floor><title>Дробление</title><conveyer><title>К-1</title><data usd="0" dev="0"/></conveyer></floor>
  <floor>
    <conveyer><data usd="0" dev="1"/></conveyer>
    <note>лишнее</note>
    <summator><data usd="0" dev="1"/></summator>
    <conveyer><title>К-3</title><data usd="0" dev="2"/></conveyer>
  </floor>
</plant>
<reports><report><filename>a.htm</filename></report><report><title/></report><report/></reports>
</project>)";
}  // namespace

// The slots run in declaration order against one shared demo database. initTestCase builds that
// database once, and init resets the working folder and the shift schedule before each slot.
class TestFormConvReports : public QObject {
    Q_OBJECT

private:
    // The copy of the demo installation. It is removed when the test object is destroyed.
    QTemporaryDir demo_;
    // The working folder at start, restored by cleanupTestCase.
    QString previous_;
    std::unique_ptr<TdmDB> db_;
    // The arm holds a raw pointer to db_. It is declared after db_ so that destruction, and
    // cleanupTestCase, end it first.
    std::unique_ptr<TdmArm> arm_;
    // The time the form sees as now. This is why the default day starts on 2 March 2010 and why
    // proposed file names carry 02.03.2010.
    TVirtualClock clock_{EncodeDateTime(2010, 3, 2, 7, 15)};
    // Installs clock_ while it lives. It is created before anything else in initTestCase and reset
    // last in cleanupTestCase.
    std::unique_ptr<TScopedClock> scopedClock_;

    // The window over a project description of its own, in a folder of its own.
    struct TOwnProject {
        QTemporaryDir dir;
        // This initializer runs before the constructor body changes the folder, so it holds the
        // folder that was current before.
        QString previous = QDir::currentPath();
        TdmArm arm;
        std::unique_ptr<TConvReportsForm> form;
        // The form is created only after the current folder is the new one, so it reads this
        // project.xml. The result of writeAll is not checked.
        explicit TOwnProject(const QByteArray& xml)
        {
            writeAll(dir.filePath(QStringLiteral("project/project.xml")), xml);
            QDir::setCurrent(dir.path());
            form = std::make_unique<TConvReportsForm>(arm);
        }
        // The form is destroyed while the project folder is still current. Then the earlier folder
        // is restored, and only afterwards does the member dir remove the folder.
        ~TOwnProject()
        {
            form.reset();
            QDir::setCurrent(previous);
        }
    };

    // Ticks both floors of the demo, chooses the form of the given row and
    // the interval 1 March 2010 18:00 .. 2 March 06:00, and produces.
    void produceDemo(TConvReportsForm& form, int row)
    {
        // Floors are checked by setCheckState directly, not by a click.
        auto* tree = child<QTreeWidget>(form, "floor_tree");
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            tree->topLevelItem(i)->setCheckState(0, Qt::Checked);
        child<QListWidget>(form, "lbRptList")->setCurrentRow(row);
        child<QDateEdit>(form, "edtBeginDate")->setDate(QDate(2010, 3, 1));
        // Hours are typed as bare numbers, so the interval runs from 18:00 on 1 March to 06:00 on
        // 2 March, which are the twelve simulated hours.
        child<QLineEdit>(form, "edtBeginTime")->setText(QStringLiteral("18"));
        child<QDateEdit>(form, "edtEndDate")->setDate(QDate(2010, 3, 2));
        child<QLineEdit>(form, "edtEndTime")->setText(QStringLiteral("6"));
        // The report is produced by the button's click. Callers read the result through
        // ReportText.
        QTest::mouseClick(child<QPushButton>(form, "btnReport"), Qt::LeftButton);
    }

private slots:
    // The order matters. The clock goes in first, then the demo copy, then the change of folder,
    // because ToolInitDb and ToolSimulate work on the current folder. The database objects are
    // built only once that data exists.
    void initTestCase()
    {
        scopedClock_ = std::make_unique<TScopedClock>(&clock_);
        previous_ = QDir::currentPath();
        QVERIFY(copyTree(QStringLiteral(CONV_DEMO_DIR), demo_.path()));
        QVERIFY(QDir::setCurrent(demo_.path()));
        QCOMPARE(ToolInitDb({}), kExitOk);
        QCOMPARE(ToolSimulate({"--from", "2010-03-01 18:00:00", "--to", "2010-03-02 06:00:00"}), kExitOk);
        db_ = std::make_unique<TdmDB>();
        arm_ = std::make_unique<TdmArm>(db_.get());
    }

    // Tears down in the reverse order of initTestCase.
    void cleanupTestCase()
    {
        arm_.reset();
        db_.reset();
        QDir::setCurrent(previous_);
        scopedClock_.reset();
    }

    // Each slot starts in the demo folder, because TOwnProject moves the current folder. It also
    // starts with an empty shift schedule, because intervalFromShiftAndChoice registers a shift in
    // the global SmenShedule.
    void init()
    {
        QDir::setCurrent(demo_.path());
        SmenShedule.Clear();
    }

    void treeAndFormsFromTheProject()
    {
        // The plant title, the tree, the forms and the default choices all come from
        // kSmallProject.
        TOwnProject p(kSmallProject);
        TConvReportsForm& form = *p.form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Отчеты"));
        QCOMPARE(child<QLabel>(form, "lblPlantTitle")->text(), QStringLiteral("Фабрика"));
        auto* tree = child<QTreeWidget>(form, "floor_tree");
        QCOMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Дробление"));
        QTreeWidgetItem* second = tree->topLevelItem(1);
        QCOMPARE(second->text(0), QStringLiteral("Цех 2"));
        // Other elements under a floor make no node and are not counted.
        QCOMPARE(second->childCount(), 3);
        QCOMPARE(second->child(0)->text(0), QStringLiteral("Объект 2-1"));
        QCOMPARE(second->child(1)->text(0), QStringLiteral("Объект 2-2"));
        QCOMPARE(second->child(2)->text(0), QStringLiteral("К-3"));
        QVERIFY(second->isExpanded());
        QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
        QCOMPARE(second->checkState(0), Qt::Unchecked);
        // Untitled forms are numbered by position; an empty title is a title.
        auto* list = child<QListWidget>(form, "lbRptList");
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Форма 1"));
        QCOMPARE(list->item(1)->text(), QString());
        QCOMPARE(list->item(2)->text(), QStringLiteral("Форма 3"));
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(child<QComboBox>(form, "cmbInterval")->currentText(), QStringLiteral("Смена"));
        // btnPrint is expected to be hidden even within the form.
        QVERIFY(!child<QToolButton>(form, "btnPrint")->isVisibleTo(&form));
        QVERIFY(form.minimumWidth() >= 700 && form.minimumHeight() >= 480);

        // This project has a plant title and three reports but no plant element.
        TOwnProject untitled(R"(<project><title>Ф</title><reports><report/><report/><report/></reports></project>)");
        // No floor: no objects and no forms, although reports exist.
        QCOMPARE(child<QTreeWidget>(*untitled.form, "floor_tree")->topLevelItemCount(), 0);
        QCOMPARE(child<QListWidget>(*untitled.form, "lbRptList")->count(), 0);

        // One untitled floor with no objects still lists all three forms. Without a plant title,
        // the label shows "-".
        TOwnProject forms(R"(<project><plant><floor/></plant><reports><report/><report/><report/></reports></project>)");
        auto* three = child<QListWidget>(*forms.form, "lbRptList");
        QCOMPARE(three->count(), 3);
        for (int k = 0; k < 3; ++k)
            QCOMPARE(three->item(k)->text(), QStringLiteral("Форма %1").arg(k + 1));
        QCOMPARE(child<QLabel>(*forms.form, "lblPlantTitle")->text(), QStringLiteral("-"));

        // Malformed XML gives an empty tree. Producing a report must then leave the page empty
        // rather than fail. The four projects are destroyed in reverse order, and each restores
        // the folder the previous one set, ending in the demo folder.
        TOwnProject broken("<project><plant>");
        QCOMPARE(child<QTreeWidget>(*broken.form, "floor_tree")->topLevelItemCount(), 0);
        broken.form->btnReportClick();
        QVERIFY(broken.form->ReportText().isEmpty());
    }

    void checkBoxesCascade()
    {
        // The form is shown and exposed so that item rectangles are real for the clicks.
        TConvReportsForm form(*arm_);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* tree = child<QTreeWidget>(form, "floor_tree");
        QTreeWidgetItem* floor = tree->topLevelItem(0);
        // The demo's first floor holds four objects.
        QCOMPARE(floor->childCount(), 4);

        // Checking one object makes its floor partly checked and leaves the other floor alone.
        clickCheckBox(tree, floor->child(1));
        QCOMPARE(floor->child(1)->checkState(0), Qt::Checked);
        QCOMPARE(floor->checkState(0), Qt::PartiallyChecked);
        QCOMPARE(tree->topLevelItem(1)->checkState(0), Qt::Unchecked);

        // The space key on a partly checked floor checks it and all its objects.
        tree->setFocus();
        tree->setCurrentItem(floor);
        QTest::keyClick(tree->viewport(), Qt::Key_Space);
        QCOMPARE(floor->checkState(0), Qt::Checked);
        for (int i = 0; i < floor->childCount(); ++i)
            QCOMPARE(floor->child(i)->checkState(0), Qt::Checked);

        // Unchecking one object leaves the floor partly checked; the last one unchecks it.
        clickCheckBox(tree, floor->child(0));
        QCOMPARE(floor->checkState(0), Qt::PartiallyChecked);
        // Clicking a partly checked floor checks it. A second click unchecks it together with all
        // its objects.
        clickCheckBox(tree, floor);
        QCOMPARE(floor->checkState(0), Qt::Checked);
        clickCheckBox(tree, floor);
        QCOMPARE(floor->checkState(0), Qt::Unchecked);
        for (int i = 0; i < floor->childCount(); ++i)
            QCOMPARE(floor->child(i)->checkState(0), Qt::Unchecked);
    }

    void onlyAConveyorAddsItsFloorFirst()
    {
        TConvReportsForm form(*arm_);
        auto* tree = child<QTreeWidget>(form, "floor_tree");
        // The demo's second floor. Its second object is the conveyor К-5.
        QTreeWidgetItem* floor = tree->topLevelItem(1);
        floor->child(1)->setCheckState(0, Qt::Checked);
        QCOMPARE(floor->checkState(0), Qt::PartiallyChecked);
        child<QListWidget>(form, "lbRptList")->setCurrentRow(0);
        form.btnReportClick();
        // Producing fills the arm's Objects: the floor comes first, even though only the conveyor
        // was ticked, and then the conveyor.
        QCOMPARE(arm_->Objects.size(), 2);
        QCOMPARE(arm_->Objects[0].tagName(), QStringLiteral("floor"));
        QCOMPARE(ElementText(FirstChildNamed(arm_->Objects[0], QStringLiteral("title"))),
                 QStringLiteral("Корпус обогащения"));
        QCOMPARE(ElementText(FirstChildNamed(arm_->Objects[1], QStringLiteral("title"))),
                 QStringLiteral("Конвейер К-5 (промпродукт)"));
        // The page carries only the chosen conveyor. It shows neither its sibling nor the other
        // floor.
        const QString page = form.ReportText().join(u'\n');
        QVERIFY(page.contains(QStringLiteral("Конвейер К-5")));
        QVERIFY(!page.contains(QStringLiteral("Конвейер К-4")));
        QVERIFY(!page.contains(QStringLiteral("Корпус дробления")));
    }

    void intervalFromShiftAndChoice()
    {
        // No shift known: a day from today 0:00, each time the window is shown.
        TConvReportsForm form(*arm_);
        auto* interval = child<QComboBox>(form, "cmbInterval");
        auto* beginDate = child<QDateEdit>(form, "edtBeginDate");
        auto* beginTime = child<QLineEdit>(form, "edtBeginTime");
        auto* endDate = child<QDateEdit>(form, "edtEndDate");
        auto* endTime = child<QLineEdit>(form, "edtEndTime");
        form.show();
        // The clock says 2 March 07:15, so "Сутки" runs from 2 March 0:00 to 3 March 0:00.
        QCOMPARE(interval->currentText(), QStringLiteral("Сутки"));
        QCOMPARE(beginDate->date(), QDate(2010, 3, 2));
        QCOMPARE(beginTime->text(), QStringLiteral("0"));
        QCOMPARE(endDate->date(), QDate(2010, 3, 3));
        QCOMPARE(endTime->text(), QStringLiteral("0"));

        // 31 January + "Месяц": the last day of February.
        beginDate->setDate(QDate(2012, 1, 31));
        beginTime->setText(QStringLiteral("8"));
        // Index 4 is "Месяц". 31 January plus a month gives 29 February, because 2012 is a leap
        // year.
        interval->setCurrentIndex(4);
        QCOMPARE(endDate->date(), QDate(2012, 2, 29));
        QCOMPARE(endTime->text(), QStringLiteral("8"));
        // The arrows step the hour within 0..23.
        QTest::keyClick(beginTime, Qt::Key_Up);
        QCOMPARE(beginTime->text(), QStringLiteral("9"));
        QCOMPARE(endTime->text(), QStringLiteral("9"));
        beginTime->setText(QStringLiteral("23"));
        // At 23 the up button leaves the hour unchanged.
        QTest::mouseClick(child<QToolButton>(form, "edtBeginTimeUp"), Qt::LeftButton);
        QCOMPARE(beginTime->text(), QStringLiteral("23"));

        // A registered night shift: "Смена" runs across midnight.
        QDomDocument duty;
        duty.setContent(QStringLiteral("<duty begin='20' hours='12'>Ночь</duty>"));
        // A duty of 12 hours beginning at 20 on 1 March. 20 + 12 = 32, which is 8:00 on 2 March.
        SmenShedule.Register({}, duty.documentElement(), EncodeDateTime(2010, 3, 1));
        form.hide();
        // Showing the window again picks up the shift. The interval text stays as chosen, but the
        // dates become the shift's.
        form.show();
        QCOMPARE(interval->currentText(), QStringLiteral("Месяц"));  // kept when a shift is known
        QCOMPARE(beginDate->date(), QDate(2010, 3, 1));
        QCOMPARE(beginTime->text(), QStringLiteral("20"));
        QCOMPARE(endDate->date(), QDate(2010, 3, 2));
        QCOMPARE(endTime->text(), QStringLiteral("8"));
        // Moving to index 0 first makes the move to index 1 a real change, so the end is computed
        // again.
        interval->setCurrentIndex(0);
        interval->setCurrentIndex(1);
        QCOMPARE(endDate->date(), QDate(2010, 3, 2));
        QCOMPARE(endTime->text(), QStringLiteral("8"));

        // An hour outside the day: a message, and the end stays.
        QString text, caption;
        // The answer is queued before the edit. The message appears while setText runs, and its
        // text and caption are stored here.
        ui_test::AnswerNextMessageBox(QMessageBox::Ok, &text, &caption);
        beginTime->setText(QStringLiteral("24"));
        QCOMPARE(caption, QStringLiteral("Ошибка"));
        QVERIFY2(text.contains(QStringLiteral("24")) && text.contains(QStringLiteral("от 0 до 23")), qPrintable(text));
        QCOMPARE(endDate->date(), QDate(2010, 3, 2));
        QCOMPARE(endTime->text(), QStringLiteral("8"));
    }

    void hostedInATab()
    {
        QTabWidget tabs;
        tabs.resize(1000, 700);
        // addTab makes the pages children of tabs, and setParent makes the form a child of page.
        // All of them are deleted with tabs when the slot returns.
        auto* page = new QWidget;
        auto* other = new QWidget;
        tabs.addTab(page, QStringLiteral("Отчеты"));
        tabs.addTab(other, QStringLiteral("Прочее"));
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* form = new TConvReportsForm(*arm_);
        // The Qt::Widget flag makes the form a plain child widget instead of a window of its own.
        form->setParent(page, Qt::Widget);
        layout->addWidget(form);
        form->show();
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        auto* interval = child<QComboBox>(*form, "cmbInterval");
        QCOMPARE(interval->currentText(), QStringLiteral("Сутки"));
        // Switching tabs keeps what the user chose; showing the window again resets it.
        interval->setCurrentIndex(0);
        tabs.setCurrentIndex(1);
        tabs.setCurrentIndex(0);
        QCOMPARE(interval->currentText(), QStringLiteral("Час"));
        form->hide();
        form->show();
        QCOMPARE(interval->currentText(), QStringLiteral("Сутки"));
        // With zero margins, the form fills the whole tab page.
        QCOMPARE(form->geometry(), page->rect());
    }

    void sameReportAsTheCommandLine()
    {
        TConvReportsForm form(*arm_);
        form.show();
        const int forms = child<QListWidget>(form, "lbRptList")->count();
        // The demo project defines six forms.
        QCOMPARE(forms, 6);
        for (int row = 0; row < forms; ++row) {
            // Takes the filename of the row-th child node of <reports>. This relies on the list
            // rows following those nodes in order.
            const QString tmpl = ElementText(FirstChildNamed(
                arm_->XMLProject().documentElement().firstChildElement(QStringLiteral("reports")).childNodes().at(row).toElement(),
                QStringLiteral("filename")));
            produceDemo(form, row);
            // The command-line tool is given the same template, interval and both floors (objects
            // 1 and 2), and it writes tool.html into the demo folder.
            QCOMPARE(ToolReport({"--template", "project/rpt/" + tmpl, "--begin", "2010-03-01 18", "--end", "2010-03-02 06",
                                 "--objects", "1,2", "--out", "tool.html"}),
                     kExitOk);
            const QByteArray tool = readAll(QStringLiteral("tool.html"));
            QVERIFY(tool.size() > 500);
            // The tool's file is read as CP1251 and split into lines, and must equal the form's
            // lines.
            QCOMPARE(form.ReportText(), SplitReportLines(FromCp1251(tool)));
            // Saved, it is the command line's page with CR LF line ends.
            const QString saved = demo_.filePath(QStringLiteral("saved%1.htm").arg(row));
            chooseInNextFileDialog(saved, QStringLiteral("Сохранение отчета"));
            form.btnSaveClick();
            QByteArray crlf = tool;
            // Turning CR LF into LF first keeps existing CR LF pairs from doubling. For example,
            // "a\r\nb\n" becomes "a\nb\n" and then "a\r\nb\r\n".
            crlf.replace("\r\n", "\n").replace('\n', "\r\n");
            if (!crlf.endsWith("\r\n"))
                crlf += "\r\n";
            QCOMPARE(readAll(saved), crlf);
            // Screenshots are taken only when CONV_GRAB_DIR is set.
            if (const QString grab = qEnvironmentVariable("CONV_GRAB_DIR"); !grab.isEmpty())
                form.grab().save(grab + QStringLiteral("/formconvreports%1.png").arg(row));
        }
        // After six reports, no busy cursor and no status text may be left.
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(child<QLabel>(form, "lblStatus")->text(), QString());
        QVERIFY(child<QTextBrowser>(form, "browser")->toPlainText().contains(QStringLiteral("Корпус обогащения")));
    }

    void saveAndOpen()
    {
        TConvReportsForm form(*arm_);
        form.show();
        produceDemo(form, 0);
        const QStringList page = form.ReportText();
        QVERIFY(page.join(u'\n').contains(QStringLiteral("Корпус дробления")));

        // The proposed name: the form's title and today's short date.
        const QString path = demo_.filePath(QStringLiteral("отчёт.htm"));
        QString proposed;
        chooseInNextFileDialog(path, QStringLiteral("Сохранение отчета"), &proposed);
        form.btnSaveClick();
        // The name is built from the first form's title and the clock's date in the Russian short
        // format.
        QCOMPARE(proposed, QStringLiteral("Сводный отчёт 02.03.2010.htm"));
        // The saved file is CP1251 with CR LF line ends, starting with the first page line.
        QVERIFY(readAll(path).startsWith(ToCp1251(page.first() + QStringLiteral("\r\n"))));

        // An unwritable place: the message, the file and the page as they were.
        QString text;
        // The folder "нет" does not exist. The message box answer is queued inside the dialog
        // handler, so it answers the box that follows the dialog. A failed QVERIFY here returns
        // only from the lambda.
        ui_test::WhenModalAppears([&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            QVERIFY(d);
            typeAndAccept(d, demo_.filePath(QStringLiteral("нет/x.htm")));
            ui_test::AnswerNextMessageBox(QMessageBox::Ok, &text);
        });
        form.btnSaveClick();
        QCOMPARE(text, QStringLiteral("Не удалось сохранить файл"));
        // A failed save must leave the page unchanged.
        QCOMPARE(form.ReportText(), page);

        // Another report, then the saved one opened again.
        produceDemo(form, 3);
        // Form 3 gives a different page, so the reopened file must bring back the saved one
        // exactly.
        QVERIFY(form.ReportText() != page);
        chooseInNextFileDialog(path, QStringLiteral("Открытие отчета"));
        form.btnOpenClick();
        QCOMPARE(form.ReportText(), page);
        QVERIFY(child<QTextBrowser>(form, "browser")->toPlainText().contains(QStringLiteral("Корпус дробления")));

        // A UTF-8 file with its byte-order mark.
        const QString utf8 = demo_.filePath(QStringLiteral("utf8.htm"));
        // The file starts with the UTF-8 byte-order mark. ✓ has no CP1251 code, so the check below
        // holds only when the mark makes the file read as UTF-8.
        QVERIFY(writeAll(utf8, "\xEF\xBB\xBF" + QStringLiteral("<p>Смена №1 ✓</p>\n").toUtf8()));
        chooseInNextFileDialog(utf8, QStringLiteral("Открытие отчета"));
        form.btnOpenClick();
        // The file's single line comes back without its line end.
        QCOMPARE(form.ReportText(), QStringList{QStringLiteral("<p>Смена №1 ✓</p>")});
        QCOMPARE(child<QTextBrowser>(form, "browser")->toPlainText().trimmed(), QStringLiteral("Смена №1 ✓"));
    }

    void missingTemplateIsNamed()
    {
        TConvReportsForm form(*arm_);
        form.show();
        produceDemo(form, 0);
        const QStringList page = form.ReportText();
        // A form whose template is missing, or that leaves the templates folder:
        // the page stays, and a message names the file.
        const struct {
            const char* name;
            QString shown;
        } cases[] = {
            {"missing.htm", QDir::toNativeSeparators(QDir::current().absoluteFilePath("project/rpt/missing.htm"))},
            {"../project.xml", QStringLiteral("../project.xml")},
            {"/etc/hostname", QStringLiteral("/etc/hostname")},
        };
        for (const auto& c : cases) {
            // The first report element of the arm's in-memory project is edited in place.
            QDomElement report = arm_->XMLProject().documentElement().firstChildElement(QStringLiteral("reports"))
                                     .firstChildElement(QStringLiteral("report"));
            QDomElement filename = report.firstChildElement(QStringLiteral("filename"));
            const QString was = ElementText(filename);
            filename.firstChild().setNodeValue(QString::fromLatin1(c.name));
            QString text, caption;
            ui_test::AnswerNextMessageBox(QMessageBox::Ok, &text, &caption);
            form.btnReportClick();
            // The original name is put back before any check, so a failing comparison cannot leave
            // later cases or slots with the wrong template.
            filename.firstChild().setNodeValue(was);
            QCOMPARE(form.ReportText(), page);
            QCOMPARE(text, QStringLiteral("Шаблон отчёта не найден: ") + c.shown);
            QCOMPARE(caption, QStringLiteral("Ошибка"));
        }
        // No form selected.
        child<QListWidget>(form, "lbRptList")->setCurrentRow(-1);
        // With no row selected, producing changes nothing.
        form.btnReportClick();
        QCOMPARE(form.ReportText(), page);
    }

    void abortedReportKeepsThePage()
    {
        TConvReportsForm form(*arm_);
        form.show();
        produceDemo(form, 0);
        const QStringList page = form.ReportText();
        const QString shown = child<QTextBrowser>(form, "browser")->toHtml();
        // Makes sure the arm holds an attachment for the other connection to end.
        QVERIFY(arm_->ConnectDb());
        // Another attachment ends the window's one, as a server shutdown would.
        TdmDB admin;
        QVERIFY(admin.Connect(false));
        // In Firebird, deleting a row of MON$ATTACHMENTS ends that attachment. Every attachment
        // except the admin's own is ended.
        QVERIFY(admin.Execute(QStringLiteral("test.kill"),
                              QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION"))
                    .ok());
        QVERIFY(admin.Commit());
        admin.Disconnect();

        // The counter-mark report ends silently: no box, the page stays.
        produceDemo(form, 4);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(form.ReportText(), page);
        QCOMPARE(child<QTextBrowser>(form, "browser")->toHtml(), shown);
        QVERIFY(!QApplication::overrideCursor());
        // The next one connects anew.
        produceDemo(form, 4);
        QVERIFY(form.ReportText() != page);
        QVERIFY(form.ReportText().join(u'\n').contains(QStringLiteral("Выход концентрата")));
    }

    void shiftReport()
    {
        TConvReportsForm form(*arm_);
        const QStringList lines{QStringLiteral("<table class=conv_table_smen>"), QStringLiteral("<tr><th>К-1<td>12,5"),
                                QStringLiteral("</table>")};
        // A path with backslashes is accepted for the template.
        form.ShowSmenReport(QStringLiteral("project\\rpt\\shift.htm"), lines);
        const QString page = JoinReportLines(form.ReportText());
        // The given lines go into the page unchanged, each ending in CR LF, and no "<#" is left in
        // the result.
        QVERIFY(page.contains(QStringLiteral("<table class=conv_table_smen>\r\n<tr><th>К-1<td>12,5\r\n</table>\r\n")));
        QVERIFY(!page.contains(QStringLiteral("<#")));
        // SmenTable is empty after a successful call and after a failed one alike.
        QCOMPARE(arm_->SmenTable, nullptr);
        const QStringList before = form.ReportText();
        QString text;
        ui_test::AnswerNextMessageBox(QMessageBox::Ok, &text);
        // A missing template shows the message and keeps the previous page.
        form.ShowSmenReport(QStringLiteral("project/rpt/none.htm"), {QStringLiteral("x")});
        QCOMPARE(form.ReportText(), before);
        QCOMPARE(text, QStringLiteral("Шаблон отчёта не найден: ") +
                           QDir::toNativeSeparators(QDir::current().absoluteFilePath("project/rpt/none.htm")));
        QCOMPARE(arm_->SmenTable, nullptr);
    }

    // Every demo report and the shift report, in the view at three window
    // sizes and on paper: no cell breaks a word or a number; a table wider
    // than the view scrolls sideways; the paper's orientation follows the
    // report's width.
    void reportsReadWholeOnScreenAndPaper()
    {
        TConvReportsForm form(*arm_);
        form.show();
        auto* browser = child<QTextBrowser>(form, "browser");
        const int forms = child<QListWidget>(form, "lbRptList")->count();
        const QString grab = qEnvironmentVariable("CONV_GRAB_DIR");
        // The loop runs one past the last form. That last round shows the shift report built from
        // demoShiftLines.
        for (int row = 0; row <= forms; ++row) {
            const bool shift = row == forms;
            if (shift)
                form.ShowSmenReport(QStringLiteral("project/rpt/shift.htm"), demoShiftLines());
            else
                produceDemo(form, row);
            const QString html = JoinReportLines(form.ReportText());
            QVERIFY(html.contains(QStringLiteral("<table")));
            // Four sizes, the first being the form's own minimum size.
            for (const QSize size : {form.minimumSize(), QSize(800, 600), QSize(1240, 820), QSize(1920, 1080)}) {
                form.resize(size);
                QApplication::processEvents();
                // The controls of the left panel never overlap, nor leave it.
                auto* left = child<QWidget>(form, "pnlLeft");
                QList<QWidget*> controls;
                // Only the panel's direct, visible child widgets are checked. Each must lie inside
                // the panel, and no two may intersect.
                for (QObject* o : left->children())
                    if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisible())
                        controls << w;
                for (int i = 0; i < controls.size(); ++i) {
                    QVERIFY(left->rect().contains(controls[i]->geometry()));
                    for (int j = i + 1; j < controls.size(); ++j)
                        QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                                 qPrintable(controls[i]->objectName() + u' ' + controls[j]->objectName()));
                }
                QTextDocument* shown = browser->document();
                // Forces the layout so that every block has lines before the check for breaks.
                shown->documentLayout()->documentSize();  // lays the view's text out
                const QString where = QStringLiteral("report %1 at %2x%3").arg(row).arg(size.width()).arg(size.height());
                QVERIFY2(report_test::BreaksInsideWords(*shown).isEmpty(),
                         qPrintable(where + u'\n' + report_test::BreaksInsideWords(*shown).join(u'\n')));
                // Within a pixel either way is rounding.
                const double over = shown->size().width() - browser->viewport()->width();
                // When the width differs by more than a pixel, the horizontal scroll bar must have
                // room exactly when the document is wider than the viewport.
                QVERIFY2(std::abs(over) <= 1 || (browser->horizontalScrollBar()->maximum() > 0) == (over > 0),
                         qPrintable(where + QStringLiteral(": %1 wide in %2, scroll bar to %3").arg(shown->size().width()).arg(browser->viewport()->width()).arg(browser->horizontalScrollBar()->maximum())));
                if (!grab.isEmpty())
                    form.grab().save(grab + QStringLiteral("/report%1-%2.png").arg(row).arg(size.width()));
            }

            QTextDocument paper;
            // The paper check uses a separate document loaded from the same HTML. The view's
            // document stays as it is.
            LoadReportDocument(paper, html);
            const TReportPageFit fit = FitReportToPage(paper, DefaultReportPaper(), true);
            QVERIFY2(report_test::BreaksInsideWords(paper).isEmpty(),
                     qPrintable(report_test::BreaksInsideWords(paper).join(u'\n')));
            // The fit may shrink the report, but not below kMinReportScale.
            QVERIFY(fit.scale >= kMinReportScale);
            // Every demo report goes on pages of one across.
            QCOMPARE(fit.across.size(), size_t(1));
            if (shift) {
                // Twelve hours with whole names on one landscape A4 page.
                QCOMPARE(fit.layout.orientation(), QPageLayout::Landscape);
                QCOMPARE(fit.across.size(), size_t(1));
                QCOMPARE(fit.pagesDown, 1);
                QVERIFY(paper.toPlainText().contains(QStringLiteral("Конвейер К-3 (хвосты), нагрузка")));
            }

            // The preview opens on the page the rule chose, its pages as many
            // as the rule gives.
            QPageLayout::Orientation previewed = QPageLayout::Portrait;
            int previewPages = 0;
            ui_test::WhenModalAppears([&](QWidget* w) {
                if (auto* preview = qobject_cast<QPrintPreviewDialog*>(w)) {
                    previewed = preview->printer()->pageLayout().orientation();
                    if (auto* view = preview->findChild<QPrintPreviewWidget*>()) {
                        previewPages = view->pageCount();
                        if (!grab.isEmpty()) {
                            view->fitToWidth();
                            QApplication::processEvents();
                            preview->grab().save(grab + QStringLiteral("/preview%1.png").arg(row));
                        }
                    }
                    preview->reject();
                } else {
                    w->close();
                }
            });
            form.btnPrintPreviewClick();
            QCOMPARE(previewed, fit.layout.orientation());
            // The preview has at least one page per row of pages and at most one per page of the
            // fit's grid.
            QVERIFY(previewPages >= fit.pagesDown);
            QVERIFY(previewPages <= fit.pagesDown * int(fit.across.size()));
        }
    }

    void pdfKeepsTheWholeHourlyTable()
    {
        TConvReportsForm form(*arm_);
        form.show();
        // The widest demo report, used to check that landscape keeps every column.
        produceDemo(form, 1);  // the hourly report of every conveyor
        const QString path = demo_.filePath(QStringLiteral("hourly.pdf"));
        QString proposed;
        chooseInNextFileDialog(path, QStringLiteral("Сохранение отчета в PDF"), &proposed);
        form.btnPdfClick();
        QCOMPARE(proposed, QStringLiteral("Почасовой отчёт по конвейерам 02.03.2010.pdf"));
        const QByteArray pdf = readAll(path);
        QVERIFY(pdf.startsWith("%PDF-"));
        // A4 landscape, in points.
        QVERIFY(QRegularExpression(QStringLiteral("/MediaBox \\[0 0 842(\\.0+)? 595(\\.0+)?\\]")).match(QString::fromLatin1(pdf)).hasMatch());

        // The table is wider than the portrait page, and the page it is laid
        // out on holds every column within the paper's width.
        QTextDocument doc;
        LoadReportDocument(doc, JoinReportLines(form.ReportText()));
        const TReportPageFit fit = FitReportToPage(doc, DefaultReportPaper(), true);
        QPageLayout portrait = DefaultReportPaper();
        // Converts the portrait paint width into the units of fit.pageWidth by the ratio of the
        // fit's page width to its own paint width in inches. For example, if 10 in maps to 1000,
        // then 7 in gives 700.
        const double portraitWidth = portrait.paintRect(QPageLayout::Inch).width() * fit.pageWidth
                                     / fit.layout.paintRect(QPageLayout::Inch).width();
        QVERIFY(fit.contentWidth > portraitWidth);
        QTextDocument portraitDoc;
        LoadReportDocument(portraitDoc, JoinReportLines(form.ReportText()));
        portraitDoc.setTextWidth(portraitWidth);
        // Laid out at the portrait width, some line ends past that width, which is what a portrait
        // page would lose.
        QVERIFY(rightmostText(portraitDoc) > portraitWidth);  // what a portrait page cut off
        QCOMPARE(fit.layout.orientation(), QPageLayout::Landscape);
        // In the fitted document, no text passes the page width, allowing half a unit for
        // rounding.
        QVERIFY2(rightmostText(doc) <= doc.pageSize().width() + 0.5,
                 qPrintable(QStringLiteral("%1 > %2").arg(rightmostText(doc)).arg(doc.pageSize().width())));
        // The scaled page still fits within the paper's page width.
        QVERIFY(doc.pageSize().width() * fit.scale <= fit.pageWidth + 0.5);

        // The preview opens on the page the rule chose.
        QPageLayout::Orientation previewed = QPageLayout::Portrait;
        int previewPages = 0;
        ui_test::WhenModalAppears([&](QWidget* w) {
            if (auto* preview = qobject_cast<QPrintPreviewDialog*>(w)) {
                previewed = preview->printer()->pageLayout().orientation();
                if (auto* view = preview->findChild<QPrintPreviewWidget*>())
                    previewPages = view->pageCount();
                preview->reject();
            } else {
                w->close();
            }
        });
        form.btnPrintPreviewClick();
        QCOMPARE(previewed, QPageLayout::Landscape);
        QVERIFY(previewPages >= 1);

        QString text;
        // Saving to the missing folder "нет" must report the failure, just as saving HTML there
        // does.
        ui_test::WhenModalAppears([&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            QVERIFY(d);
            typeAndAccept(d, demo_.filePath(QStringLiteral("нет/x.pdf")));
            ui_test::AnswerNextMessageBox(QMessageBox::Ok, &text);
        });
        form.btnPdfClick();
        QCOMPARE(text, QStringLiteral("Не удалось сохранить файл"));
    }
};

// QTEST_MAIN builds the application object and runs the private slots in declaration order, with
// init before each one.
QTEST_MAIN(TestFormConvReports)
#include "test_formconvreports.moc"
