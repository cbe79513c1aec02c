#pragma once
// The version block of the program: what the main window's caption and the
// About window show. The version comes from the build (CMake project version).
#include <QString>

struct TVersionInfo {
    QString CompanyName;
    QString ProductName;
    QString ProductVersion;
    QString FileVersion;
    QString FileDescription;
    QString LegalCopyright;
};

const TVersionInfo& VersionInfo();

// "<product> <file description> вер.<file version>", the main window's caption.
QString VersionCaption();
