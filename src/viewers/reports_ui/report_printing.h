#pragma once
// Printing a report from the window: the print preview (the user prints from
// it) and printing on the default printer without a prompt. Both print
// through the page rule of reports/report_pdf.h.
#include <QString>

class QWidget;

// A modal print preview of the report's HTML.
void PreviewReport(QWidget* parent, const QString& html);

// Prints on the default printer; false with a reason when there is none or
// printing fails.
bool PrintReportNow(const QString& html, QString* error);
