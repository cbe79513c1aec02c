/*
 * Supplies the report tests with an embedded database in a temporary folder and with lookups into
 * a project's XML. The constructor either builds the file with the schema through MakeEmbeddedDb,
 * or creates a bare UTF8 file and connects TdmDB to it. In both cases Ready() is true only when
 * that last step succeeds. Insert then fills CONV_HOURSTAT row by row and commits once at the end.
 * ElementById serves both TTestProject::ById and ChooseObjects.
 */
#include "report_test_db.h"

#include "config/conv_utils.h"
#include "config/xml_doc.h"
#include "storage/db_schema.h"
#include "../storage/storage_test_util.h"

TTestDb::TTestDb(bool withSchema)
{
    // Without a folder nothing is built, and ready_ stays false with no error text.
    if (!dir_.isValid())
        return;
    const QString path = dir_.filePath(QStringLiteral("conv.fdb"));
    db_ = std::make_unique<TdmDB>(dir_.filePath(QStringLiteral("none.ini")));
    if (withSchema) {
        // MakeEmbeddedDb gets the path and the TdmDB, and its result alone sets ready_.
        ready_ = MakeEmbeddedDb(path, *db_, &error_);
        return;
    }
    TDbConnectionParams params;
    params.database = path;
    params.charset = QStringLiteral("UTF8");
    // CreateDatabase fills exists, but nothing here reads it.
    bool exists = false;
    if (!CreateDatabase(params, &exists, &error_))
        return;
    db_->SetParams(params);
    ready_ = db_->Connect(false);
}

bool TTestDb::Insert(const std::vector<Hour>& hours)
{
    const QString sql = QStringLiteral(
        "insert into CONV_HOURSTAT (HOURKEY, DT, USDEV, FISCSUMM, FCOUNTER, HOURSUMM, LINKERR, SPEEDERR, STOPPED) "
        "values (:HOURKEY, :DT, :USDEV, :FISCSUMM, :FCOUNTER, :HOURSUMM, :LINKERR, :SPEEDERR, :STOPPED)");
    for (const Hour& h : hours) {
        TDbParams p;
        // HOURSUMM is fiscsumm in thousandths, so 600 becomes 0.6. The key and the device code are
        // cast down to the column widths.
        p.Int(QStringLiteral("HOURKEY"), int32_t(MakeHOURKEY(h.dt, h.channel, h.terminal)))
            .Timestamp(QStringLiteral("DT"), h.dt)
            .SmallInt(QStringLiteral("USDEV"), int16_t(MakeUSDEV(h.channel, h.terminal)))
            .Int(QStringLiteral("FISCSUMM"), h.fiscsumm)
            .Int(QStringLiteral("FCOUNTER"), h.fcounter)
            .Double(QStringLiteral("HOURSUMM"), h.fiscsumm * 0.001)
            .SmallInt(QStringLiteral("LINKERR"), int16_t(h.linkerr))
            .SmallInt(QStringLiteral("SPEEDERR"), int16_t(h.speederr))
            .SmallInt(QStringLiteral("STOPPED"), int16_t(h.stopped));
        const TDbResult r = db_->Execute(QStringLiteral("test.insert"), sql, p);
        // A result that is ok but marked errorSuppressed also fails, so Commit is reached only
        // when every row went in.
        if (!r.ok() || r.errorSuppressed) {
            error_ = r.errorMessage;
            return false;
        }
    }
    return db_->Commit();
}

TTestProject::TTestProject(const QString& xml)
{
    doc_ = LoadXmlText(xml.toUtf8()).doc;
}

QDomElement TTestProject::ById(const QString& id) const { return ElementById(doc_, id); }

// Breadth-first search: elements are taken from the front and their children appended at the back.
// A shallower match therefore beats a deeper one, and siblings are checked in document order.
QDomElement ElementById(const QDomDocument& doc, const QString& id)
{
    QList<QDomElement> stack{doc.documentElement()};
    while (!stack.isEmpty()) {
        const QDomElement e = stack.takeFirst();
        if (e.attribute(QStringLiteral("id")) == id)
            return e;
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            stack.append(c);
    }
    return {};
}

void ChooseObjects(TdmArm& arm, const TTestProject& project, const QStringList& ids)
{
    // An id that is not found still reaches AddObject, as a null element.
    arm.ClearObjects();
    for (const QString& id : ids)
        arm.AddObject(project.ById(id));
}

TDateTime At(int year, int month, int day, int hour, int minute, int second)
{
    return EncodeDateTime(year, month, day, hour, minute, second);
}
