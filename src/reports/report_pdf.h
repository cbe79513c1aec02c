#pragma once
// Printing a report: its HTML laid out by the text layout on paper pages.
// The page rule: a report that fits the width of the portrait page prints
// portrait; a wider one turns the page to landscape and, when it is still
// too wide, is scaled down until its width fits the page. The reports window
// (print, preview, PDF) and conv-tool report --pdf print through here, so
// both give the same pages.
//
// Needs a QGuiApplication (fonts); no widgets. Main thread only.
#include <QPageLayout>
#include <QString>

class QPagedPaintDevice;
class QTextDocument;

// The HTML the text layout reads as a browser would: the tables write
// "&nbsp" without its semicolon.
QString ReportHtmlForLayout(const QString& html);

// A4 with margins of 15 mm (12 mm on the right), portrait.
QPageLayout DefaultReportPaper();

struct TReportPageFit {
    QPageLayout layout;       // the paper in the orientation chosen
    double contentWidth = 0;  // the width the report needs, in layout pixels
    double pageWidth = 0;     // the printable width of one page, in layout pixels
    double scale = 1;         // at most 1: the shrink that makes the width fit
};

// Lays doc out for the paper and paginates it (doc's page size is set): the
// orientation by the page rule when chooseOrientation, else the paper's own.
// Printing doc to a device with fit.layout then prints it scaled to fit.
TReportPageFit FitReportToPage(QTextDocument& doc, const QPageLayout& paper, bool chooseOrientation);

// The orientation the page rule gives the report on this paper.
QPageLayout ReportPageLayout(const QString& html, const QPageLayout& paper);

// Prints the report onto a printer or PDF writer on the device's current
// page layout (its orientation is kept), scaled down to its width.
void PrintReport(const QString& html, QPagedPaintDevice& device);

// Writes the report as PDF on the default paper by the page rule. false with
// a reason when no file came out.
bool WriteReportPdf(const QString& path, const QString& html, const QString& creator, QString* error);
