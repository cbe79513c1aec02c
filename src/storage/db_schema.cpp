/*
 * Creates a Firebird database when it is missing and adds the schema's missing tables and indexes.
 * CreateDatabase builds a parameter buffer with AddText and AddInt and creates either a local file
 * (making its folder first) or a server database; an existing database counts as success with
 * exists set. SchemaObjects splits the schema script into CREATE TABLE and CREATE INDEX
 * statements. ApplySchema checks each name in the system catalogue and runs and commits only the
 * missing ones, in script order.
 */
#include "storage/db_schema.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <ibase.h>
#include <string>

#include "storage/fb_embedded.h"

namespace {

// Each entry is the tag, a one-byte length and the bytes; text longer than 255 bytes is cut to 255
// so the length byte stays valid.
void AddText(std::string& dpb, char tag, const QString& value)
{
    const std::string bytes = value.toStdString();
    dpb += tag;
    dpb += static_cast<char>(std::min<size_t>(bytes.size(), 255));
    dpb += bytes.substr(0, 255);
}

// The length is always 4 and the value goes least significant byte first, so 8192 becomes 00 20 00
// 00.
void AddInt(std::string& dpb, char tag, uint32_t value)
{
    dpb += tag;
    dpb += static_cast<char>(4);
    for (int i = 0; i < 4; ++i)
        dpb += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// fb_interpret moves p past each message it formats, so the loop collects every message in the
// status vector, one per line.
QString StatusText(const ISC_STATUS* status)
{
    QStringList lines;
    const ISC_STATUS* p = status;
    char buf[512];
    while (fb_interpret(buf, sizeof buf, &p) > 0)
        lines << QString::fromLocal8Bit(buf);
    return lines.join(u'\n');
}

// Entries come as a tag and its value, except isc_arg_cstring, which has a length and a pointer
// and so takes three slots; only gds codes are compared.
bool HasCode(const ISC_STATUS* status, ISC_STATUS code)
{
    for (int i = 0; i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
        if (status[i] == isc_arg_gds && status[i + 1] == code)
            return true;
        i += status[i] == isc_arg_cstring ? 3 : 2;
    }
    return false;
}


}  // namespace

std::vector<TSchemaObject> SchemaObjects(const QString& sql)
{
    // Comments out, then one object per statement.
    QString text = sql;
    // Comments are removed first, so a semicolon inside a comment cannot split a statement.
    text.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
    static const QRegularExpression head(
        QStringLiteral("^\\s*CREATE\\s+(?:UNIQUE\\s+)?(?:(?:ASC|DESC)\\w*\\s+)?(TABLE|INDEX)\\s+(\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<TSchemaObject> objects;
    // Statements that are not CREATE TABLE or CREATE INDEX are dropped; kind and name are
    // upper-cased to match how the catalogue stores unquoted names.
    for (const QString& part : text.split(u';')) {
        const QString statement = part.trimmed();
        if (statement.isEmpty())
            continue;
        const QRegularExpressionMatch m = head.match(statement);
        if (m.hasMatch())
            objects.push_back({m.captured(1).toUpper(), m.captured(2).toUpper(), statement});
    }
    return objects;
}

bool CreateDatabase(const TDbConnectionParams& params, bool* exists, QString* error)
{
    *exists = false;
    const TDbLocation where = DbLocationOf(params.database);
    // A local database is a file, so the file being there means the database exists, and its
    // folder must exist before the engine can create it.
    if (!where.server) {
        if (QFileInfo::exists(where.name)) {
            *exists = true;
            return true;
        }
        const QString folder = QFileInfo(where.name).absolutePath();
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("cannot create the folder ") + folder;
            return false;
        }
    }
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    AddText(dpb, isc_dpb_user_name, params.user);
    AddText(dpb, isc_dpb_password, params.password);
    AddText(dpb, isc_dpb_lc_ctype, QStringLiteral("UTF8"));
    AddText(dpb, isc_dpb_set_db_charset, QStringLiteral("UTF8"));
    AddInt(dpb, isc_dpb_sql_dialect, 3);
    AddInt(dpb, isc_dpb_page_size, 8192);

    UseUtf8CharacterType();
    UseSharedEmbeddedEngine();
    const std::string name = where.name.toStdString();
    ISC_STATUS_ARRAY status{};
    isc_db_handle handle = 0;
    if (isc_create_database(status, 0, name.c_str(), &handle, static_cast<short>(dpb.size()), dpb.data(), 0)) {
        // A server database that is already there refuses the create.
        if (where.server && HasCode(status, isc_io_create_err)) {
            *exists = true;
            return true;
        }
        *error = StatusText(status);
        return false;
    }
    // The handle is only needed for the creation, so it is detached at once; a failed detach is
    // not reported.
    isc_detach_database(status, &handle);
    return true;
}

bool ApplySchema(TdmDB& db, QStringList* created, QString* error)
{
    const std::vector<TSchemaObject> objects = SchemaObjects(QString::fromUtf8(SchemaSql()));
    for (const TSchemaObject& object : objects) {
        const QString probe =
            object.kind == QStringLiteral("TABLE")
                ? QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :NAME")
                : QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = :NAME");
        const TDbResult found = db.Select(QStringLiteral("schema.probe"), probe, TDbParams().Text("NAME", object.name));
        // A failed probe stops the whole run, and objects created before it stay committed.
        if (!found.ok() || found.errorSuppressed || found.rows.empty()) {
            *error = QStringLiteral("cannot read the database catalogue: ") + found.errorMessage;
            return false;
        }
        // Objects already present are skipped, so running this again creates nothing twice.
        if (found.rows[0][0].toLongLong() > 0)
            continue;
        const TDbResult made = db.Execute(QStringLiteral("schema.") + object.name, object.sql);
        // Each object is committed on its own, so a later failure leaves the earlier objects in
        // place.
        if (!made.ok() || made.errorSuppressed || !db.Commit()) {
            *error = QStringLiteral("cannot create ") + object.name + QStringLiteral(": ") + made.errorMessage;
            return false;
        }
        if (created)
            *created << object.name;
    }
    return true;
}
