/*
 * Shows the chosen conveyor's production periods over a span of hours as bars of hourly
 * productivity, with the same rows in a read-only grid beside the chart. LoadData reads the begin
 * date, begin hour and hour count from the interval controls and loads the rows from the database
 * into prodBars_. It scales each row by koeff_ into model_.bars for the chart and into the grid
 * through FillGrid. The chart's context menu copies the picture. The grid's menu saves the rows as
 * CSV or writes them into a new workbook, and both actions are enabled only while prodBars_ holds
 * rows. ChartClicked links the chart back to the grid by selecting the row at the clicked time.
 */
#include "viewers/charts_ui/formpgraphunit.h"

#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "config/clock.h"
#include "config/eventsink.h"
#include "config/spreadsheet.h"
#include "config/ui/ui_common.h"
#include "storage/datamoduledb.h"
#include "viewers/charts/chart_export.h"
#include "viewers/charts/chart_texts.h"
#include "viewers/charts_ui/chartbox.h"

// Builds the interval controls, the right panel, the menu actions and the save dialog, then sets
// the default interval; FinishCreate runs last, once every control exists.
TFormPGraph::TFormPGraph(TdmDB& db, QWidget* parent)
    : TChartFormBase(db, TChartKind::PerMinute, QStringLiteral("Конвейерные весы - поминутная статистика"), parent)
{
    setObjectName(QStringLiteral("FormPGraph"));
    setMinimumSize(800, 400);
    resize(1100, 600);

    udBeginTime = new QSpinBox(grpInterval);
    udBeginTime->setObjectName(QStringLiteral("udBeginTime"));
    udBeginTime->setRange(0, 23);
    udBeginTime->setValue(8);
    // Names the spin box's inner line edit so that it can be found as "edtBeginTime"; this relies
    // on QSpinBox holding a QLineEdit child.
    udBeginTime->findChild<QLineEdit*>()->setObjectName(QStringLiteral("edtBeginTime"));
    auto* lblBegin = new QLabel(QStringLiteral("Время (час)"), grpInterval);
    lblBegin->setBuddy(udBeginTime);
    intervalForm_->addRow(lblBegin, udBeginTime);
    udEndTime = new QSpinBox(grpInterval);
    udEndTime->setObjectName(QStringLiteral("udEndTime"));
    // This spin box holds the number of hours shown, not an end hour; LoadData copies it into
    // model_.hourCount.
    udEndTime->setRange(1, 24);
    udEndTime->setValue(8);
    udEndTime->findChild<QLineEdit*>()->setObjectName(QStringLiteral("edtEndTime"));
    auto* lblCount = new QLabel(QStringLiteral("Количество часов : "), grpInterval);
    lblCount->setBuddy(udEndTime);
    intervalForm_->addRow(lblCount, udEndTime);

    // Right panel: the read-out and the rows.
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelData"));
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(2, 0, 0, 0);
    auto* lblCursor = new QLabel(QStringLiteral("Курсор"), panel);
    lblCursor->setObjectName(QStringLiteral("LabelCursor"));
    box->addWidget(lblCursor);
    LabelCursorProd->setParent(panel);
    LabelCursorProd->setWordWrap(true);
    QPalette white = LabelCursorProd->palette();
    white.setColor(QPalette::Window, Qt::white);
    LabelCursorProd->setPalette(white);
    // Leaves room for two lines of read-out text plus 8 pixels of padding.
    LabelCursorProd->setMinimumHeight(2 * LabelCursorProd->fontMetrics().height() + 8);
    LabelCursorProd->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblCursor->setBuddy(LabelCursorProd);
    box->addWidget(LabelCursorProd);
    auto* lblGrid = new QLabel(QStringLiteral("Данные"), panel);
    lblGrid->setObjectName(QStringLiteral("LabelGrid"));
    box->addWidget(lblGrid);
    // Starts with no rows and two columns: the period's date-time and its scaled productivity.
    DBGridData = new QTableWidget(0, 2, panel);
    DBGridData->setObjectName(QStringLiteral("DBGridData"));
    DBGridData->setAccessibleName(QStringLiteral("Данные"));
    DBGridData->setHorizontalHeaderLabels({LabelDT(), LabelFPROD()});
    QFont bold = DBGridData->horizontalHeader()->font();
    bold.setBold(true);
    DBGridData->horizontalHeader()->setFont(bold);
    DBGridData->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    DBGridData->horizontalHeader()->setStretchLastSection(true);
    // Wide enough for the whole date-time in the font of this desktop.
    DBGridData->setColumnWidth(0, DBGridData->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00")) + 14);
    DBGridData->setColumnWidth(1, 75);
    // The panel takes the grid's two columns, its frame and its scroll bar.
    panel->setFixedWidth(qMax(200, DBGridData->columnWidth(0) + DBGridData->columnWidth(1)
                                       + 2 * DBGridData->frameWidth()
                                       + DBGridData->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 6));
    DBGridData->verticalHeader()->setVisible(false);
    // Rows are the font height plus 4 pixels tall.
    DBGridData->verticalHeader()->setDefaultSectionSize(DBGridData->fontMetrics().height() + 4);
    DBGridData->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridData->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The custom policy routes right-clicks to the lambda below, which opens PopupMenu1 with the
    // export actions.
    DBGridData->setContextMenuPolicy(Qt::CustomContextMenu);
    box->addWidget(DBGridData, 1);
    chartRow_->addWidget(panel);
    LabelCursorProd->show();

    pumSaveToCsv = PopupMenu1->addAction(QStringLiteral("Сохранить данные в текстовый файл CSV"));
    pumSaveToCsv->setObjectName(QStringLiteral("pumSaveToCsv"));
    pumExportToExcel = PopupMenu1->addAction(QStringLiteral("Экспорт таблицы в Microsoft Excel"));
    pumExportToExcel->setObjectName(QStringLiteral("pumExportToExcel"));
    // prodBars_ is still empty here, so both export actions start out disabled.
    PopupMenuShown();
    connect(pumSaveToCsv, &QAction::triggered, this, [this] { pumSaveToCsvClick(); });
    connect(pumExportToExcel, &QAction::triggered, this, [this] { pumExportToExcelClick(); });
    // The position comes in viewport coordinates, so it is mapped from the viewport, not from the
    // table, to place the menu under the pointer.
    connect(DBGridData, &QWidget::customContextMenuRequested, this,
            [this](QPoint pos) { PopupMenu1->popup(DBGridData->viewport()->mapToGlobal(pos)); });

    SaveDialogCsv = new QFileDialog(this);
    SaveDialogCsv->setObjectName(QStringLiteral("SaveDialogCsv"));
    SaveDialogCsv->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialogCsv->setFileMode(QFileDialog::AnyFile);
    SaveDialogCsv->setOption(QFileDialog::DontUseNativeDialog);
    SaveDialogCsv->setDefaultSuffix(QStringLiteral("csv"));
    SaveDialogCsv->setNameFilters({QStringLiteral("Текстовый файл с разделителями (*.csv)"),
                                   QStringLiteral("Все файлы (*.*)")});
    // Only the initial name; pumSaveToCsvClick replaces it with the chart header before each save.
    SaveDialogCsv->selectFile(QStringLiteral("Статистика"));

    // The default interval ends with the current hour.
    model_.beginTime = 0;
    model_.hourCount = 12;
    model_.scaleMax = 200;
    // The begin date and begin hour are derived from the current time and the default hour count
    // of 8 in udEndTime. LoadData later reads the interval back from these controls, not from the
    // model_ values set above.
    const TDateTime begin = DefaultIntervalBegin(Clock().Now(), udEndTime->value());
    edtBeginDate->setDate(ToQDateTime(begin).date());
    udBeginTime->setValue(HourOfDay(begin));
    FinishCreate();
}

void TFormPGraph::LoadData()
{
    // With no conveyor selected, nothing is reloaded and the previous bars and grid stay.
    const QDomElement conveyer = SelectedConveyor();
    if (conveyer.isNull())
        return;
    // The begin is midnight of the chosen date advanced by the begin hour, so date D with hour 8
    // gives 08:00 on D.
    model_.beginTime = IncHourDT(FromQDate(edtBeginDate->date()), udBeginTime->value());
    model_.hourCount = udEndTime->value();
    const TDateTime end = ChartIntervalEnd(model_.beginTime, model_.hourCount);
    LabelDT1->setText(MinuteLabelText(model_.beginTime));
    LabelDT2->setText(MinuteLabelText(end));
    PanelChartHeader->setText(SelectedCaption());

    const TChartSettings settings = ReadChartSettings(conveyer, TChartKind::PerMinute);
    ApplySettings(settings);
    // With unusable settings, only the layout is redone; prodBars_, model_.bars and the grid keep
    // their previous content.
    if (!settings.Usable()) {
        Layout();
        return;
    }
    // Cleared before connecting, so a failed connection leaves an empty chart and grid, and
    // FillGrid then disables the exports.
    prodBars_.clear();
    if (db_.Connect(true))
        prodBars_ = LoadProdRows(db_, settings.channel, settings.terminal, model_.beginTime, end);
    model_.bars.clear();
    model_.bars.reserve(prodBars_.size());
    for (const TProdRow& r : prodBars_)
        model_.bars.push_back({r.dt, static_cast<double>(r.hprod) * koeff_, r.span});
    FillGrid();
    Layout();
}

void TFormPGraph::FillGrid()
{
    // Repainting is held off while rows are replaced, so the table repaints once rather than once
    // per item.
    DBGridData->setUpdatesEnabled(false);
    // clearContents keeps the header labels; setRowCount then sizes the table to the new rows.
    DBGridData->clearContents();
    DBGridData->setRowCount(static_cast<int>(prodBars_.size()));
    int row = 0;
    for (const TProdRow& r : prodBars_) {
        auto* dt = new QTableWidgetItem(GridDateTimeText(r.dt));
        auto* value = new QTableWidgetItem(FormatChartValue(valueFormat_, static_cast<double>(r.hprod) * koeff_));
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        DBGridData->setItem(row, 0, dt);
        DBGridData->setItem(row, 1, value);
        ++row;
    }
    DBGridData->setUpdatesEnabled(true);
    // Enables or disables the export actions to match whether any rows are now present.
    PopupMenuShown();
}

QString TFormPGraph::CursorText(TDateTime t, double value) const
{
    return MinuteCursorText(t, value, valueFormat_, dim_);
}

void TFormPGraph::ChartClicked(TDateTime t)
{
    if (prodBars_.empty())
        return;
    // A negative index from RowEndingAfter means no row matches, and then the selection is left as
    // it was.
    const int row = RowEndingAfter(prodBars_, t);
    if (row >= 0)
        DBGridData->selectRow(row);
}

void TFormPGraph::PopupMenuShown()
{
    // The click handlers also check for empty rows, in case an action is triggered while it is
    // disabled.
    const bool rows = !prodBars_.empty();
    pumSaveToCsv->setEnabled(rows);
    pumExportToExcel->setEnabled(rows);
}

void TFormPGraph::pumSaveToCsvClick()
{
    if (prodBars_.empty())
        return;
    // Proposes the chart header as the file name, or "Статистика" when the header is empty.
    SaveDialogCsv->selectFile(PanelChartHeader->text().isEmpty() ? QStringLiteral("Статистика")
                                                                   : PanelChartHeader->text());
    if (SaveDialogCsv->exec() != QDialog::Accepted || SaveDialogCsv->selectedFiles().isEmpty())
        return;
    const QString path = SaveDialogCsv->selectedFiles().constFirst();
    QString error;
    // On failure, the message box shows the native path together with the error text that
    // WriteFileReplacing filled in.
    if (!WriteFileReplacing(path, ProdRowsCsv(prodBars_, koeff_), &error)) {
        ConvMessageBox(this, QStringLiteral("Не удалось записать файл %1\n%2").arg(QDir::toNativeSeparators(path), error),
                       QStringLiteral("Ошибка"), QMessageBox::Critical);
        return;
    }
    ShowStatus(QStringLiteral("Данные сохранены в файл ") + QDir::toNativeSeparators(path));
}

void TFormPGraph::pumExportToExcelClick()
{
    if (prodBars_.empty())
        return;
    const QString header = PanelChartHeader->text();
    // The path is built from the header and the current time, made absolute and passed through
    // UniqueFilePath before anything is written.
    const QString path = UniqueFilePath(QFileInfo(SheetExportPath(header, Clock().Now())).absoluteFilePath());
    QString error;
    // If mkpath fails, error stays empty, so nothing is logged and only the message box appears.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) ||
        !WriteNewWorkbook(path, header, ProdRowsSheet(header, prodBars_, koeff_, valueFormat_), &error)) {
        if (!error.isEmpty())
            LogAdd(objectName(), error);
        ConvMessageBox(this, QStringLiteral("Ошибка создания книги Microsoft Excel"), QStringLiteral("Ошибка OLE"),
                       QMessageBox::Critical);
        return;
    }
    ShowStatus(QStringLiteral("Книга сохранена: ") + QDir::toNativeSeparators(path));
    // Status texts reported while opening the workbook go to the same status line.
    OpenSavedFile(this, path, [this](const QString& text) { ShowStatus(text); });
}
