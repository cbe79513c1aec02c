#pragma once
// The per-minute chart window: the production periods of the chosen
// conveyor over 1 to 24 hours as bars of hourly productivity, the rows in a
// grid, and their export to the clipboard (picture), a CSV file and a
// spreadsheet. Created on first use; lives on its own or inside a tab of the
// workspace (setParent(tab, Qt::Widget)).
#include "viewers/charts/chart_data.h"
#include "viewers/charts_ui/chartformbase.h"

class QFileDialog;
class QSpinBox;
class QTableWidget;

class TFormPGraph : public TChartFormBase {
    Q_OBJECT
public:
    explicit TFormPGraph(TdmDB& db, QWidget* parent = nullptr);

    void LoadData() override;
    const std::vector<TProdRow>& ProdBars() const { return prodBars_; }

    // Asks for a file and writes the rows there as CSV.
    void pumSaveToCsvClick();
    // Writes the rows into a new workbook under reports/ and opens it.
    void pumExportToExcelClick();

protected:
    QString CursorText(TDateTime t, double value) const override;
    bool CursorOnChart() const override { return false; }
    void ChartClicked(TDateTime t) override;
    void PopupMenuShown() override;

private:
    void FillGrid();

    QSpinBox* udBeginTime = nullptr;
    QSpinBox* udEndTime = nullptr;
    QTableWidget* DBGridData = nullptr;
    QAction* pumSaveToCsv = nullptr;
    QAction* pumExportToExcel = nullptr;
    QFileDialog* SaveDialogCsv = nullptr;
    std::vector<TProdRow> prodBars_;
};
