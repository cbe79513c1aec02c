#pragma once
// Printing a report: its HTML laid out by the text layout on paper pages.
// Lines break only between words, so a table cell never splits a word or a
// number; a table is as wide as its columns need with words whole (its
// natural width). The page rule on that width: a report that fits the
// portrait page prints portrait; a wider one turns the page to landscape;
// one still too wide is scaled down until it fits, but never below
// kMinReportScale: beyond that it goes on more pages across, cut between
// table columns, the pages of one band side by side before the next band.
// The reports window (print, preview, PDF) and conv-tool report --pdf print
// through here, so both give the same pages.
//
// Needs a QGuiApplication (fonts); no widgets. Main thread only.
#include <QPageLayout>
#include <QString>
#include <vector>

class QPagedPaintDevice;
class QTextDocument;

// The HTML the text layout reads as a browser would: the tables write
// "&nbsp" without its semicolon.
QString ReportHtmlForLayout(const QString& html);

// Puts the report's HTML into doc, read as above, with lines that break only
// between words.
void LoadReportDocument(QTextDocument& doc, const QString& html);

// A4 with margins of 15 mm (12 mm on the right), portrait.
QPageLayout DefaultReportPaper();

// The smallest print scale: body text of 10 pt comes out at 6 pt, the
// table text of 9 pt at 5.4 pt, as small as a printed table stays legible.
constexpr double kMinReportScale = 0.6;

struct TReportPageFit {
    QPageLayout layout;       // the paper in the orientation chosen
    double contentWidth = 0;  // the width the laid-out report takes, in layout pixels
    double pageWidth = 0;     // the printable width of one page, in layout pixels
    double scale = 1;         // kMinReportScale..1: the shrink from layout to paper
    double sliceWidth = 0;    // the layout width one page holds: pageWidth / scale
    double sliceHeight = 0;   // the layout height one page holds
    std::vector<double> across;  // left edges of the pages across, from 0; one when the width fits
    int pagesDown = 1;           // bands of pages down the report
};

// Lays doc out for the paper and paginates it (doc's page size is set): the
// orientation by the page rule when chooseOrientation, else the paper's own.
// doc must have been loaded by LoadReportDocument.
TReportPageFit FitReportToPage(QTextDocument& doc, const QPageLayout& paper, bool chooseOrientation);

// The orientation the page rule gives the report on this paper.
QPageLayout ReportPageLayout(const QString& html, const QPageLayout& paper);

// Prints doc as fitted onto a printer or PDF writer whose page layout is
// fit.layout: every band down, each with its pages across that hold text.
// Returns the number of pages printed.
int PrintReportPages(QTextDocument& doc, const TReportPageFit& fit, QPagedPaintDevice& device);

// Prints the report onto a printer or PDF writer on the device's current
// page layout (its orientation is kept), by the rule above.
void PrintReport(const QString& html, QPagedPaintDevice& device);

// Writes the report as PDF on the default paper by the page rule. false with
// a reason when no file came out.
bool WriteReportPdf(const QString& path, const QString& html, const QString& creator, QString* error);
