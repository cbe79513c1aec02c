#pragma once
// The hourly chart window: one bar per stored hour of the chosen conveyor
// over 1 to 31 days. Created at start-up; lives on its own or inside a tab
// of the workspace (setParent(tab, Qt::Widget)).
#include "viewers/charts/chart_data.h"
#include "viewers/charts_ui/chartformbase.h"

class QSpinBox;
class QLineEdit;

class TFormConvGraph : public TChartFormBase {
    Q_OBJECT
public:
    explicit TFormConvGraph(TdmDB& db, QWidget* parent = nullptr);

    void LoadData() override;
    const std::vector<THourBar>& HourBars() const { return hourBars_; }

protected:
    QString CursorText(TDateTime t, double value) const override;
    bool CursorOnChart() const override { return true; }

private:
    void RebuildBars();

    QSpinBox* udEndTime = nullptr;
    QLineEdit* edtDayCount = nullptr;
    std::vector<THourBar> hourBars_;
};
