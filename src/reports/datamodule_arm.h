#pragma once
// The report engine: the project description loaded for the reports, the
// plant objects and the interval chosen for one report, and the template
// processor with every tag handler.
//
// Main thread only (it reads the shift schedule and uses the one database
// connection).
#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

#include "config/datetime.h"

class TdmDB;

// What producing a report gave. When a table tag ends the production of the
// whole page (a counter-mark query abandoned on a lost connection), ok is
// false, html is empty and error holds the reason; silent tells that it was
// the silent abort of the database layer.
struct TReportOutput {
    bool ok = false;
    QByteArray html;  // cp1251
    QString error;
    bool silent = false;
};

class TdmArm {
public:
    // db: the connection the table tags use; null means the program's dmDB().
    explicit TdmArm(TdmDB* db = nullptr);
    ~TdmArm();
    TdmArm(const TdmArm&) = delete;
    TdmArm& operator=(const TdmArm&) = delete;

    // Loads the project description once; true at once when already loaded.
    bool OpenProject(const QString& path);
    bool ProjectLoaded() const { return projectLoaded_; }
    const QDomDocument& XMLProject() const { return XMLProject_; }

    void ClearObjects() { Objects.clear(); }
    // Appends the element unless that very element is already chosen.
    void AddObject(const QDomElement& element);
    // Begin = begin date at beginHour:00, end = end date at endHour:00 (the
    // time parts of the dates are ignored).
    void SetReportInterval(int beginHour, int endHour, TDateTime beginDate, TDateTime endDate);
    // The caller keeps the lines alive until the content is produced.
    void SetSmenTable(const QStringList* lines) { SmenTable = lines; }

    // Device addresses of the chosen objects, sorted as texts, joined by ",".
    QString GetUsdevList(bool includeSummators) const;

    // Produces the report from a template file (cp1251). A missing or
    // unreadable file gives ok false with an error text.
    TReportOutput ProduceContentFromFile(const QString& templatePath);
    TReportOutput ProduceContent(const QByteArray& templateText);

    // The text of one tag. May throw TReportAbort (see ProduceContent).
    QString page_prodHTMLTag(const QString& tagName, const QStringList& params);

    // Used by the table tags.
    TdmDB* Db() const;
    bool ConnectDb() const;  // Connect without a message box

    QList<QDomElement> Objects;
    const QStringList* SmenTable = nullptr;
    TDateTime ReportBegin = 0;
    TDateTime ReportEnd = 0;

private:
    TdmDB* db_;
    QDomDocument XMLProject_;
    bool projectLoaded_ = false;
};

// Thrown by a table tag to end the production of the page.
struct TReportAbort {
    QString reason;
    bool silent = true;
};

// The table kinds: each returns the tag's replacement text.
QString BuildConsolidated(TdmArm& arm, const QStringList& params);
QString BuildConvHoured(TdmArm& arm, const QStringList& params, bool extended);
QString BuildConsolidated2(TdmArm& arm, const QStringList& params);
QString BuildConsolidated3(TdmArm& arm, const QStringList& params);
