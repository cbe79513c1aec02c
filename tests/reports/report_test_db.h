#pragma once
// An embedded statistics database in a temporary folder, created with the
// schema, and a project description whose objects the tests pick by id.
#include <QDomDocument>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "config/datetime.h"
#include "reports/datamodule_arm.h"
#include "storage/datamoduledb.h"

class TTestDb {
public:
    // withSchema false: an empty database (every query on the tables fails).
    explicit TTestDb(bool withSchema = true);
    TdmDB& Db() { return *db_; }
    bool Ready() const { return ready_; }
    QString Error() const { return error_; }
    QString Dir() const { return dir_.path(); }

    struct Hour {
        TDateTime dt;
        int channel, terminal;
        int fiscsumm = 0, fcounter = 0;
        int linkerr = 0, speederr = 0, stopped = 0;
    };
    // Inserts and commits hour records (key from the hour, channel and terminal).
    bool Insert(const std::vector<Hour>& hours);

private:
    QTemporaryDir dir_;
    std::unique_ptr<TdmDB> db_;
    bool ready_ = false;
    QString error_;
};

// A project description from its text; objects found by their attribute "id".
class TTestProject {
public:
    explicit TTestProject(const QString& xml);
    QDomElement ById(const QString& id) const;
    const QDomDocument& Doc() const { return doc_; }

private:
    QDomDocument doc_;
};

// The first element of the document, level by level, whose attribute
// "id" is id; null when none.
QDomElement ElementById(const QDomDocument& doc, const QString& id);

// Makes the objects of the given ids the chosen ones, in that order.
void ChooseObjects(TdmArm& arm, const TTestProject& project, const QStringList& ids);

// A report engine over a fresh database with the schema and a project text.
class TReportFixture : public ::testing::Test {
protected:
    explicit TReportFixture(const char* plant) : project(QString::fromUtf8(plant)) {}
    void choose(const QStringList& ids) { ChooseObjects(arm, project, ids); }

    TTestDb db;
    TTestProject project;
    TdmArm arm{&db.Db()};
};

TDateTime At(int year, int month, int day, int hour, int minute = 0, int second = 0);
