#pragma once
// What the hourly and the per-minute chart windows share: the plant tree
// with the refresh button, the header with the interval labels, the scale
// track bar, the drawing surface with its cursor read-out and pop-up menu,
// the copy of the picture to the clipboard and the status line. Each window
// adds its interval fields and its loading.
#include <QDomDocument>
#include <QWidget>
#include <vector>

#include "viewers/charts/chart_drawing.h"
#include "viewers/charts/chart_project.h"

class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QMimeData;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class QAction;
class QDateEdit;
class TChartBox;
class TMyTrackBar;
class TdmDB;

class TChartFormBase : public QWidget {
    Q_OBJECT
public:
    ~TChartFormBase() override;

    // The drawn state, for the window's users and tests.
    const TChartModel& Model() const { return model_; }
    double ScaleBase() const { return scaleBase_; }
    double Koeff() const { return koeff_; }
    const QString& Dim() const { return dim_; }
    const QString& ValueFormat() const { return valueFormat_; }

    // Loads the selected conveyor's data for the interval in the fields.
    virtual void LoadData() = 0;
    // Puts the picture of the chart with its header band on the clipboard.
    void CopyToClipboard();
    // The picture CopyToClipboard puts there.
    QImage ChartPicture();

protected:
    TChartFormBase(TdmDB& db, TChartKind kind, const QString& caption, QWidget* parent);

    // Runs the creation steps shared by both windows; the derived window
    // calls it when its own fields exist.
    void FinishCreate();

    // The element of the selected tree node; null when it carries none.
    QDomElement SelectedConveyor() const;
    QString SelectedCaption() const;
    // Applies a conveyor's settings and resets the scale to position 10.
    void ApplySettings(const TChartSettings& settings);
    // Recomputes the scale label and repaints.
    void Layout();
    // The status line of the window and the event log.
    void ShowStatus(const QString& text);

    virtual QString CursorText(TDateTime t, double value) const = 0;
    // True when the read-out sits over the chart (hourly), false when it
    // has a panel of its own (per minute).
    virtual bool CursorOnChart() const = 0;
    virtual void ChartClicked(TDateTime) {}
    virtual void PopupMenuShown() {}

    void showEvent(QShowEvent* event) override;

    TdmDB& db_;
    TChartModel model_;
    double koeff_ = 0;
    double scaleBase_ = 0;
    QString dim_;
    QString valueFormat_ = QStringLiteral("0.###");
    QDomDocument xmlProject_;
    bool projectLoaded_ = false;

    QLabel* PlantTitle = nullptr;
    QTreeWidget* floor_tree = nullptr;
    QGroupBox* grpInterval = nullptr;
    QFormLayout* intervalForm_ = nullptr;
    QDateEdit* edtBeginDate = nullptr;
    QPushButton* buttonRefresh = nullptr;
    QLabel* PanelChartHeader = nullptr;
    QLabel* LabelDT1 = nullptr;
    QLabel* LabelDT2 = nullptr;
    TMyTrackBar* TrackScale = nullptr;
    TChartBox* pbOsc = nullptr;
    QLabel* LabelCursorProd = nullptr;
    QHBoxLayout* chartRow_ = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* pumRefresh = nullptr;
    QAction* pumCopyToClibboard = nullptr;
    QStatusBar* sbStatus = nullptr;

private:
    void BuildTree();
    void floor_treeChange();
    void TrackScaleChange(int position);
    void pbOscMouseMove(QPoint pos);
    void pbOscMouseDown(QPoint pos);
    TDateTime MomentAt(int x) const;
    void PlaceCursorLabel();

    TChartKind kind_;
    std::vector<QDomElement> conveyors_;
    const QMimeData* clipboardData_ = nullptr;  // what this window last put on the clipboard
    bool shownOnce_ = false;
};
