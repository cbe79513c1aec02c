#pragma once
// The reports window: the plant objects, a report form and an interval
// chosen by the user, the report the engine produces from them shown as
// HTML, previewed, printed, saved, opened and written to PDF.
//
// One instance lives from start-up to exit. It works as a window of its own
// or hosted in a workspace tab (setParent(tab, Qt::Widget)); either way the
// interval is reset from the current shift whenever the window itself is
// shown (not when a hosting tab is merely switched to). Main thread only.
#include <QDomElement>
#include <QStringList>
#include <QWidget>
#include <vector>

class QComboBox;
class QDateEdit;
class QFileDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QSplitter;
class QTextBrowser;
class QToolButton;
class QTreeWidget;
class TdmArm;
enum class TIntervalChoice;

class TConvReportsForm : public QWidget {
public:
    explicit TConvReportsForm(TdmArm& arm, QWidget* parent = nullptr);
    ~TConvReportsForm() override;

    // Produces a report from a template with the lines as the shift table
    // (the shift exports); nothing happens when the template does not exist.
    // The caller brings the window up.
    void ShowSmenReport(const QString& templatePath, const QStringList& lines);

    // Makes a saved report (cp1251, or UTF-8 with its byte-order mark) the
    // current one and shows it; on failure says so and changes nothing.
    bool OpenReportFile(const QString& path);

    // The current report as text lines (what the view shows and "Сохранить" writes).
    const QStringList& ReportText() const { return ReportText_; }

    void btnReportClick();
    void btnPrintPreviewClick();
    void btnPrintClick();
    void btnSaveClick();
    void btnOpenClick();
    void btnPdfClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
    void buildTree();
    void setIntervalFromShift();
    void FormShow();
    void edtBeginDateChange();
    void ShowReportText();
    // Runs the engine on the template and, when it gives a page, makes it
    // the current report. Keeps the previous page otherwise.
    void produce(const QString& templatePath);
    QDomElement selectedReport() const;
    QString proposedFileName(const QString& suffix) const;
    // Runs a file dialog; the chosen path, or empty when cancelled.
    QString chooseFile(QFileDialog* dialog, const QString& proposed);
    void setBusy(bool busy, const QString& status);
    void setHourField(QLineEdit* field, int hour);

    TdmArm& arm_;
    QStringList ReportText_;
    QStringList smenLines_;
    std::vector<QDomElement> reportElements_;  // by row of lbRptList
    std::vector<QDomElement> treeElements_;    // by the index a tree node carries
    bool wasHidden_ = true;
    bool settingInterval_ = false;
    bool busy_ = false;

    QLabel* lblPlantTitle = nullptr;
    QTreeWidget* floor_tree = nullptr;
    QListWidget* lbRptList = nullptr;
    QDateEdit* edtBeginDate = nullptr;
    QLineEdit* edtBeginTime = nullptr;
    QComboBox* cmbInterval = nullptr;
    QDateEdit* edtEndDate = nullptr;
    QLineEdit* edtEndTime = nullptr;
    QSplitter* splitter_ = nullptr;
    QTextBrowser* browser = nullptr;
    QToolButton* btnPrintPreview = nullptr;
    QToolButton* btnPrint = nullptr;
    QToolButton* btnSave = nullptr;
    QToolButton* btnOpen = nullptr;
    QToolButton* btnPdf = nullptr;
    QLabel* lblStatus = nullptr;
    QFileDialog* RptSaveDialog = nullptr;
    QFileDialog* RptOpenDialog = nullptr;
    QFileDialog* RptPdfDialog = nullptr;
};
