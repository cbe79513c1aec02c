#pragma once
// The pictures of the shift frame's export buttons, drawn at run time.
#include <QIcon>

QIcon SpreadsheetIcon();  // a sheet with a grid of cells
QIcon PrinterIcon();      // a printer with a sheet coming out
