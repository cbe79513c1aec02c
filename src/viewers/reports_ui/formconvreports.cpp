/*
 * Generates reports from the project file. The left panel offers a tree of floors with their
 * conveyors and summators as check boxes, a list of report forms, and begin and end date and hour
 * fields. The right panel holds tool buttons and a text browser. When a report is requested, the
 * selected form's template under project/rpt/ is checked, the interval and checked objects are
 * handed to TdmArm, and the returned HTML is decoded and split into lines in ReportText_. Viewing,
 * preview, printing, saving and PDF all work from ReportText_. Edits to the begin fields recompute
 * the end fields in edtBeginDateChange, while settingInterval_ suppresses that whenever the code
 * fills the fields itself. ShowSmenReport is a second path that feeds the engine a table of lines
 * instead of objects.
 */
#include "viewers/reports_ui/formconvreports.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/clock.h"
#include "config/paths.h"
#include "config/ui/ui_common.h"
#include "config/xml_doc.h"
#include "displays/smen_shedule.h"
#include "reports/datamodule_arm.h"
#include "reports/report_file.h"
#include "reports/report_interval.h"
#include "reports/report_pdf.h"
#include "viewers/reports_ui/report_printing.h"
#include "viewers/reports_ui/updown.h"

namespace {
const QString kErrorCaption = QStringLiteral("Ошибка");
// Item data role that holds an index into treeElements_, which maps a tree node back to its
// project element.
constexpr int kElementRole = Qt::UserRole + 1;

// Takes only the calendar day; the time of day is dropped.
QDate toQDate(TDateTime dt)
{
    const TDateParts p = DecodeDateTime(dt);
    return QDate(p.year, p.month, p.day);
}

// The template of a report form: a file name inside the templates folder.
// A name that leaves the folder (absolute, or with a ".." step) names no
// template, like a missing file.
QString templatePathOf(const QString& filename)
{
    // Backslashes become slashes first, so Windows-style names are checked the same way:
    // "sub\\..\\x.htm" becomes "sub/../x.htm", whose ".." step makes it rejected.
    const QString name = QString(filename).replace(u'\\', u'/');
    if (name.isEmpty() || name.startsWith(u'/') || QFileInfo(name).isAbsolute()
        || name.split(u'/').contains(QStringLiteral("..")))
        return {};
    // The result stays relative; NormalizePath is applied where the file is checked and read.
    return QStringLiteral("project/rpt/") + name;
}

// True when the template is a file; otherwise a message box names it (the
// full path, or the name the description gives when that leaves the folder).
bool templateFound(QWidget* window, const QString& path, const QString& named)
{
    // An empty path, which is what a rejected name gives, always fails here.
    if (!path.isEmpty() && QFileInfo(NormalizePath(path)).isFile())
        return true;
    // The message shows the full native path when there is one, "имя файла не указано" when the
    // description gives no name, or otherwise the rejected name as written.
    const QString shown = !path.isEmpty()   ? QDir::toNativeSeparators(QFileInfo(NormalizePath(path)).absoluteFilePath())
                          : named.isEmpty() ? QStringLiteral("имя файла не указано")
                                            : named;
    ConvMessageBox(window, QStringLiteral("Шаблон отчёта не найден: %1").arg(shown), kErrorCaption,
                   QMessageBox::Critical);
    return false;
}

// The regional long date without the day of the week, which the narrow
// panel has no room for.
QString longDateFormat()
{
    QString format = QLocale().dateFormat(QLocale::LongFormat);
    // Matches four "d" letters plus any following commas and blanks, so "dddd, d MMMM yyyy"
    // becomes "d MMMM yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{4}[,\\s]*"));
    format.remove(weekday);
    return format.trimmed();
}

// A file name made of a title: characters no file name may hold become "_".
QString fileNameOf(QString text)
{
    for (QChar& c : text) {
        // Control characters and the characters reserved in Windows file names are replaced, so
        // "Report 1/2" becomes "Report 1_2".
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = u'_';
    }
    return text.trimmed();
}
}  // namespace

// The order matters: the controls must exist before the interval is filled in from the shift and
// before the tree and form list are loaded into them.
TConvReportsForm::TConvReportsForm(TdmArm& arm, QWidget* parent) : QWidget(parent), arm_(arm)
{
    setObjectName(QStringLiteral("TConvReportsForm"));
    setWindowTitle(QStringLiteral("Отчеты"));
    setMinimumSize(700, 480);
    resize(960, 640);
    buildControls();
    setIntervalFromShift();
    buildTree();
    NameControlsForAccessibility(this);
}

TConvReportsForm::~TConvReportsForm() = default;

void TConvReportsForm::buildControls()
{
    auto* left = new QWidget(this);
    left->setObjectName(QStringLiteral("pnlLeft"));
    left->setMinimumWidth(250);
    auto* lv = new QVBoxLayout(left);
    lv->setContentsMargins(6, 6, 6, 6);

    lblPlantTitle = new QLabel(QStringLiteral("-"), left);
    lblPlantTitle->setObjectName(QStringLiteral("lblPlantTitle"));
    lblPlantTitle->setWordWrap(true);
    QFont bold = lblPlantTitle->font();
    bold.setBold(true);
    lblPlantTitle->setFont(bold);
    lv->addWidget(lblPlantTitle);

    floor_tree = new QTreeWidget(left);
    floor_tree->setObjectName(QStringLiteral("floor_tree"));
    floor_tree->setHeaderHidden(true);
    floor_tree->setAccessibleName(QStringLiteral("Объекты"));
    floor_tree->setMinimumHeight(120);
    lv->addWidget(floor_tree, 3);

    auto* lblList = new QLabel(QStringLiteral("Отчетные формы :"), left);
    lbRptList = new QListWidget(left);
    lbRptList->setObjectName(QStringLiteral("lbRptList"));
    lbRptList->setMinimumHeight(80);
    lblList->setBuddy(lbRptList);
    lv->addWidget(lblList);
    lv->addWidget(lbRptList, 2);
    // Double-clicking a form generates the report, just as the button does.
    connect(lbRptList, &QListWidget::itemDoubleClicked, this, [this] { btnReportClick(); });

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    auto addRow = [&](int row, const QString& caption, QWidget* field, QWidget* arrows) {
        auto* label = new QLabel(caption, left);
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        // A field with no arrow control spans both the field and arrow columns.
        grid->addWidget(field, row, 1, 1, arrows ? 1 : 2);
        if (arrows)
            grid->addWidget(arrows, row, 2);
    };
    auto makeDate = [&](const char* name) {
        auto* e = new QDateEdit(left);
        e->setObjectName(QLatin1String(name));
        e->setCalendarPopup(true);
        e->setDisplayFormat(longDateFormat());
        e->setMinimumDate(QDate(1899, 12, 30));
        return e;
    };
    auto makeHour = [&](const char* name, const char* upDownName, const QString& accessible) {
        auto* e = new QLineEdit(QStringLiteral("0"), left);
        e->setObjectName(QLatin1String(name));
        e->setAccessibleName(accessible);
        // The text itself is not limited to hours; HourOfText parses it, and the begin hour is
        // validated in edtBeginDateChange and both hours in btnReportClick.
        e->setMaxLength(4);
        auto* ud = new TUpDown(e, 0, 23, accessible, left);
        ud->setObjectName(QLatin1String(upDownName));
        return std::pair{e, ud};
    };
    edtBeginDate = makeDate("edtBeginDate");
    auto [beginTime, udBegin] = makeHour("edtBeginTime", "udBeginTime", QStringLiteral("Время начала (час)"));
    edtBeginTime = beginTime;
    cmbInterval = new QComboBox(left);
    cmbInterval->setObjectName(QStringLiteral("cmbInterval"));
    cmbInterval->addItems({QStringLiteral("Час"), QStringLiteral("Смена"), QStringLiteral("Сутки"),
                           QStringLiteral("Неделя"), QStringLiteral("Месяц")});
    // The list items must stay in the order of TIntervalChoice, because the index is cast to that
    // enum.
    cmbInterval->setCurrentIndex(int(TIntervalChoice::Shift));
    edtEndDate = makeDate("edtEndDate");
    auto [endTime, udEnd] = makeHour("edtEndTime", "udEndTime", QStringLiteral("Время окончания (час)"));
    edtEndTime = endTime;
    addRow(0, QStringLiteral("Начальная дата"), edtBeginDate, nullptr);
    addRow(1, QStringLiteral("Время (час)"), edtBeginTime, udBegin);
    addRow(2, QStringLiteral("Интервал"), cmbInterval, nullptr);
    addRow(3, QStringLiteral("Конечная дата"), edtEndDate, nullptr);
    addRow(4, QStringLiteral("Время (час)"), edtEndTime, udEnd);
    lv->addLayout(grid);
    // Only the begin date, the begin hour and the interval choice recompute the end; editing the
    // end fields by hand triggers nothing.
    connect(edtBeginDate, &QDateEdit::dateChanged, this, [this] { edtBeginDateChange(); });
    connect(edtBeginTime, &QLineEdit::textChanged, this, [this] { edtBeginDateChange(); });
    connect(cmbInterval, &QComboBox::currentIndexChanged, this, [this] { edtBeginDateChange(); });

    auto* btnReport = new QPushButton(QStringLiteral("Сформировать отчет"), left);
    btnReport->setObjectName(QStringLiteral("btnReport"));
    btnReport->setDefault(true);
    lv->addWidget(btnReport);
    connect(btnReport, &QPushButton::clicked, this, [this] { btnReportClick(); });

    auto* right = new QWidget(this);
    right->setObjectName(QStringLiteral("pnlReport"));
    auto* rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 6, 6, 6);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(2);
    auto makeTool = [&](const char* name, const QString& caption, const QString& hint, QStyle::StandardPixmap icon,
                        void (TConvReportsForm::*handler)()) {
        auto* b = new QToolButton(right);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        // Each button calls its own handler through the member pointer passed in.
        connect(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
        tools->addWidget(b);
        return b;
    };
    btnPrintPreview = makeTool("btnPrintPreview", QStringLiteral("Просмотр"),
                               QStringLiteral("Предварительный просмотр и печать отчета"),
                               QStyle::SP_FileDialogContentsView, &TConvReportsForm::btnPrintPreviewClick);
    btnPrint = makeTool("btnPrint", QStringLiteral("Печать"), QStringLiteral("Вывод отчета на печать"),
                        QStyle::SP_DialogApplyButton, &TConvReportsForm::btnPrintClick);
    // The print button is created and connected but hidden, so printing is reached through the
    // preview.
    btnPrint->setVisible(false);
    btnSave = makeTool("btnSave", QStringLiteral("Сохранить"), QStringLiteral("Сохранить сформированный отчет"),
                       QStyle::SP_DialogSaveButton, &TConvReportsForm::btnSaveClick);
    btnOpen = makeTool("btnOpen", QStringLiteral("Открыть"), QStringLiteral("Открыть сохраненный отчет"),
                       QStyle::SP_DialogOpenButton, &TConvReportsForm::btnOpenClick);
    btnPdf = makeTool("btnPdf", QStringLiteral("PDF"), QStringLiteral("Сохранить отчет в файл PDF"),
                      QStyle::SP_FileIcon, &TConvReportsForm::btnPdfClick);
    tools->addStretch(1);
    rv->addLayout(tools);

    browser = new QTextBrowser(right);
    browser->setObjectName(QStringLiteral("browser"));
    browser->setAccessibleName(QStringLiteral("Отчет"));
    // Links in a report lead nowhere: the view never leaves the report.
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    // Lines break between words only: a table wider than the view keeps its
    // words and numbers whole and the view scrolls sideways.
    browser->setWordWrapMode(QTextOption::WordWrap);
    browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A scroll bar that came and went with the length of a report would make
    // the view lay a long report out twice, at two widths.
    browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rv->addWidget(browser, 1);

    lblStatus = new QLabel(right);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    rv->addWidget(lblStatus);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("splitter"));
    splitter_->addWidget(left);
    splitter_->addWidget(right);
    splitter_->setChildrenCollapsible(false);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    // The initial widths split the default 960-pixel window into the left and right panels.
    splitter_->setSizes({300, 660});
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(splitter_);

    auto makeDialog = [this](const char* name, const QString& title, QFileDialog::AcceptMode mode,
                             QFileDialog::FileMode fileMode, const QStringList& filters, const QString& suffix) {
        auto* d = new QFileDialog(this, title);
        d->setObjectName(QLatin1String(name));
        d->setAcceptMode(mode);
        d->setFileMode(fileMode);
        d->setNameFilters(filters);
        d->setDefaultSuffix(suffix);
        return d;
    };
    const QStringList htm{QStringLiteral("Файлы HTM (*.htm)"), QStringLiteral("Все файлы (*)")};
    RptSaveDialog = makeDialog("RptSaveDialog", QStringLiteral("Сохранение отчета"), QFileDialog::AcceptSave,
                               QFileDialog::AnyFile, htm, QStringLiteral("htm"));
    // The open dialog only picks an existing file, so it needs no default suffix.
    RptOpenDialog = makeDialog("RptOpenDialog", QStringLiteral("Открытие отчета"), QFileDialog::AcceptOpen,
                               QFileDialog::ExistingFile, htm, QString());
    RptPdfDialog = makeDialog("RptPdfDialog", QStringLiteral("Сохранение отчета в PDF"), QFileDialog::AcceptSave,
                              QFileDialog::AnyFile,
                              {QStringLiteral("Файлы PDF (*.pdf)"), QStringLiteral("Все файлы (*)")},
                              QStringLiteral("pdf"));
}

void TConvReportsForm::buildTree()
{
    // If the project fails to open, the tree and form list stay empty and the plant title stays
    // "-".
    if (!arm_.OpenProject(NormalizePath(QStringLiteral(".\\project\\project.xml"))))
        return;
    const QDomElement root = arm_.XMLProject().documentElement();
    if (const QDomElement title = FirstChildNamed(root, QStringLiteral("title")); !title.isNull())
        lblPlantTitle->setText(ElementText(title));
    const QDomElement plant = FirstChildNamed(root, QStringLiteral("plant"));
    // A plant with no floor ends loading here, before the report forms are read, so the form list
    // also stays empty.
    if (FirstChildNamed(plant, QStringLiteral("floor")).isNull())
        return;

    auto caption = [](const QDomElement& e, const QString& fallback) {
        const QDomElement title = FirstChildNamed(e, QStringLiteral("title"));
        return title.isNull() ? fallback : ElementText(title);
    };
    auto carry = [this](QTreeWidgetItem* item, const QDomElement& e) {
        // The node stores the index its element gets in treeElements_, so btnReportClick can look
        // the element up again.
        item->setData(0, kElementRole, int(treeElements_.size()));
        treeElements_.push_back(e);
    };
    int floorNo = 0;
    ForEachChildNamed(plant, QStringLiteral("floor"), [&](const QDomElement& floor) {
        ++floorNo;
        // An untitled floor is captioned by its position, such as "Цех 2" for the second floor.
        auto* node = new QTreeWidgetItem(floor_tree, {caption(floor, QStringLiteral("Цех %1").arg(floorNo))});
        // Auto-tristate makes checking a floor check all its children, and a partly checked floor
        // reports PartiallyChecked, which btnReportClick treats as chosen.
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        node->setCheckState(0, Qt::Unchecked);
        carry(node, floor);
        int objectNo = 0;
        for (QDomElement e = floor.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            // Only conveyors and summators become nodes; other children are skipped and not
            // counted, so the fallback numbers such as "Объект 1-2" run without gaps.
            if (e.tagName() != u"conveyer" && e.tagName() != u"summator")
                continue;
            ++objectNo;
            auto* child = new QTreeWidgetItem(node, {caption(e, QStringLiteral("Объект %1-%2").arg(floorNo).arg(objectNo))});
            child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            child->setCheckState(0, Qt::Unchecked);
            carry(child, e);
        }
        node->setExpanded(true);
        // The first floor becomes the current item, and the tree scrolls to it once loading ends.
        if (floorNo == 1)
            floor_tree->setCurrentItem(node);
    });

    ForEachChildNamed(FirstChildNamed(root, QStringLiteral("reports")), QStringLiteral("report"),
                      [&](const QDomElement& report) {
                          const int k = lbRptList->count() + 1;
                          lbRptList->addItem(caption(report, QStringLiteral("Форма %1").arg(k)));
                          // reportElements_ runs parallel to the list rows; selectedReport depends
                          // on row i matching element i.
                          reportElements_.push_back(report);
                      });
    if (lbRptList->count() > 0)
        lbRptList->setCurrentRow(0);
    if (QTreeWidgetItem* current = floor_tree->currentItem())
        floor_tree->scrollToItem(current);
}

void TConvReportsForm::setHourField(QLineEdit* field, int hour)
{
    field->setText(QString::number(hour));
}

void TConvReportsForm::setIntervalFromShift()
{
    // The flag stops the change handlers from recomputing the end while both ends are copied from
    // the shift schedule.
    settingInterval_ = true;
    edtBeginDate->setDate(toQDate(SmenShedule.beginTime));
    setHourField(edtBeginTime, HourOfDay(SmenShedule.beginTime));
    edtEndDate->setDate(toQDate(SmenShedule.endTime));
    setHourField(edtEndTime, HourOfDay(SmenShedule.endTime));
    settingInterval_ = false;
}

void TConvReportsForm::FormShow()
{
    // A positive shift begin means a shift schedule is set; otherwise the interval becomes today's
    // whole day, starting at hour 0.
    if (SmenShedule.beginTime > 0) {
        setIntervalFromShift();
        return;
    }
    settingInterval_ = true;
    cmbInterval->setCurrentIndex(int(TIntervalChoice::Day));
    edtBeginDate->setDate(toQDate(Clock().Now()));
    setHourField(edtBeginTime, 0);
    settingInterval_ = false;
    // Called after the flag is cleared, so the end is derived from the Day choice.
    edtBeginDateChange();
}

void TConvReportsForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown itself, not merely uncovered by its hosting tab.
    if (wasHidden_) {
        wasHidden_ = false;
        FormShow();
    }
}

void TConvReportsForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // isHidden is true only when this widget itself was hidden, not when its hosting tab was; a
    // tab switch therefore does not reset the interval on the next show.
    if (isHidden())
        wasHidden_ = true;
}

void TConvReportsForm::edtBeginDateChange()
{
    if (settingInterval_)
        return;
    const int hour = HourOfText(edtBeginTime->text());
    // An empty result is taken as a bad begin hour. The shift's hour count is passed in for the
    // Shift choice.
    const auto end = ReportIntervalEnd(FromQDate(edtBeginDate->date()), hour,
                                       TIntervalChoice(cmbInterval->currentIndex()), SmenShedule.hourCount);
    if (!end) {
        ConvMessageBox(this, QStringLiteral("Неверный час начала: %1. Допустимы значения от 0 до 23.").arg(hour),
                       kErrorCaption, QMessageBox::Critical);
        return;
    }
    settingInterval_ = true;
    edtEndDate->setDate(toQDate(*end));
    setHourField(edtEndTime, HourOfDay(*end));
    settingInterval_ = false;
}

QDomElement TConvReportsForm::selectedReport() const
{
    const int row = lbRptList->currentRow();
    // A current row counts only while it is also selected; otherwise no report is chosen.
    if (row < 0 || size_t(row) >= reportElements_.size() || !lbRptList->currentItem()
        || !lbRptList->currentItem()->isSelected())
        return {};
    return reportElements_[size_t(row)];
}

void TConvReportsForm::btnReportClick()
{
    // Drops any table left by ShowSmenReport, so a form report never sees stale lines.
    arm_.SetSmenTable(nullptr);
    const QDomElement report = selectedReport();
    if (report.isNull())
        return;
    const QDomElement filename = FirstChildNamed(report, QStringLiteral("filename"));
    // A form without a filename element does nothing and shows no message.
    if (filename.isNull())
        return;
    const QString path = templatePathOf(ElementText(filename));
    if (!templateFound(this, path, ElementText(filename)))
        return;

    const int beginHour = HourOfText(edtBeginTime->text());
    const int endHour = HourOfText(edtEndTime->text());
    if (!IsHourOfDay(beginHour) || !IsHourOfDay(endHour)) {
        ConvMessageBox(this,
                       QStringLiteral("Неверный час: %1. Допустимы значения от 0 до 23.")
                           .arg(IsHourOfDay(beginHour) ? endHour : beginHour),
                       kErrorCaption, QMessageBox::Critical);
        return;
    }
    arm_.SetReportInterval(beginHour, endHour, FromQDate(edtBeginDate->date()), FromQDate(edtEndDate->date()));
    // The object list is rebuilt on every run. A partly checked floor is added along with its
    // checked children.
    arm_.ClearObjects();
    for (int i = 0; i < floor_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* floor = floor_tree->topLevelItem(i);
        // Only a fully unchecked floor is skipped together with its children.
        if (floor->checkState(0) == Qt::Unchecked)
            continue;
        arm_.AddObject(treeElements_[size_t(floor->data(0, kElementRole).toInt())]);
        for (int j = 0; j < floor->childCount(); ++j) {
            if (floor->child(j)->checkState(0) != Qt::Unchecked)
                arm_.AddObject(treeElements_[size_t(floor->child(j)->data(0, kElementRole).toInt())]);
        }
    }
    produce(path);
}

void TConvReportsForm::ShowSmenReport(const QString& templatePath, const QStringList& lines)
{
    // The engine keeps a pointer to the lines until the page is produced.
    smenLines_ = lines;
    arm_.SetSmenTable(&smenLines_);
    if (templateFound(this, templatePath, templatePath)) {
        // A shift report gets a zero interval and no objects; its data come only from the lines
        // set above.
        arm_.SetReportInterval(0, 0, 0, 0);
        arm_.ClearObjects();
        produce(templatePath);
    }
    // Reset whether or not the template was found, so the engine never keeps a pointer to lines
    // that have been cleared.
    arm_.SetSmenTable(nullptr);
    smenLines_.clear();
}

void TConvReportsForm::produce(const QString& templatePath)
{
    setBusy(true, QStringLiteral("Формирование отчета..."));
    // Production runs synchronously in this thread; the window is unresponsive until it returns.
    const TReportOutput out = arm_.ProduceContentFromFile(NormalizePath(templatePath));
    if (!out.ok) {
        // The page in view stays; a silent abort of the database layer says nothing.
        setBusy(false, QString());
        if (!out.silent)
            ConvMessageBox(this, out.error, kErrorCaption, QMessageBox::Critical);
        return;
    }
    // The engine's HTML is decoded from Windows-1251 and kept as lines for every later view, save
    // and export.
    ReportText_ = SplitReportLines(FromCp1251(out.html));
    setBusy(true, QStringLiteral("Вывод отчета..."));
    ShowReportText();
    setBusy(false, QString());
}

void TConvReportsForm::setBusy(bool busy, const QString& status)
{
    // The wait cursor is pushed only on a real change, so the second setBusy(true) during
    // production does not stack, and one setBusy(false) restores it.
    if (busy != busy_) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
        busy_ = busy;
    }
    lblStatus->setText(status);
    // The engine runs in this thread: paint the status before it starts.
    if (busy && lblStatus->isVisible())
        lblStatus->repaint();
}

void TConvReportsForm::ShowReportText()
{
    // Only the on-screen view passes through ReportHtmlForLayout; preview, printing and PDF get
    // the joined lines as they are.
    browser->setHtml(ReportHtmlForLayout(JoinReportLines(ReportText_)));
}

void TConvReportsForm::btnPrintPreviewClick()
{
    PreviewReport(this, JoinReportLines(ReportText_));
}

void TConvReportsForm::btnPrintClick()
{
    QString error;
    if (!PrintReportNow(JoinReportLines(ReportText_), &error))
        ConvMessageBox(this, error, kErrorCaption, QMessageBox::Critical);
}

QString TConvReportsForm::proposedFileName(const QString& suffix) const
{
    // With no report selected or no title, nothing is proposed and the dialog keeps its previous
    // name.
    const QDomElement title = FirstChildNamed(selectedReport(), QStringLiteral("title"));
    if (title.isNull())
        return {};
    const QString date = QLocale().toString(toQDate(Clock().Now()), QLocale::ShortFormat);
    // The date is written in the regional short format, and any slashes in it become "_" through
    // fileNameOf.
    return fileNameOf(ElementText(title) + u' ' + date) + u'.' + suffix;
}

QString TConvReportsForm::chooseFile(QFileDialog* dialog, const QString& proposed)
{
    if (!proposed.isEmpty())
        dialog->selectFile(proposed);
    if (dialog->exec() != QDialog::Accepted)
        return {};
    // Gives an empty string when nothing was chosen, which the callers treat as a cancel.
    return dialog->selectedFiles().value(0);
}

void TConvReportsForm::btnSaveClick()
{
    const QString path = chooseFile(RptSaveDialog, proposedFileName(QStringLiteral("htm")));
    if (path.isEmpty())
        return;
    QString error;
    if (!SaveReportFile(path, ReportText_, &error))
        ConvMessageBox(this, QStringLiteral("Не удалось сохранить файл"), kErrorCaption, QMessageBox::Critical);
}

void TConvReportsForm::btnOpenClick()
{
    if (const QString path = chooseFile(RptOpenDialog, QString()); !path.isEmpty())
        OpenReportFile(path);
}

// ReportText_ is replaced only after the file loads, so a failed open keeps the report in view.
bool TConvReportsForm::OpenReportFile(const QString& path)
{
    QStringList lines;
    QString error;
    if (!LoadReportFile(path, &lines, &error)) {
        ConvMessageBox(this, QStringLiteral("Не удалось открыть файл"), kErrorCaption, QMessageBox::Critical);
        return false;
    }
    ReportText_ = lines;
    setBusy(true, QStringLiteral("Вывод отчета..."));
    ShowReportText();
    setBusy(false, QString());
    return true;
}

void TConvReportsForm::btnPdfClick()
{
    const QString path = chooseFile(RptPdfDialog, proposedFileName(QStringLiteral("pdf")));
    if (path.isEmpty())
        return;
    setBusy(true, QStringLiteral("Запись PDF..."));
    QString error;
    // The application name is passed to WriteReportPdf with the joined report lines. The busy
    // state is cleared before any error message appears.
    const bool ok = WriteReportPdf(path, JoinReportLines(ReportText_), QApplication::applicationName(), &error);
    setBusy(false, QString());
    if (!ok)
        ConvMessageBox(this, QStringLiteral("Не удалось сохранить файл"), kErrorCaption, QMessageBox::Critical);
}
