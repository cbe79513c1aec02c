#pragma once
// The statistics database's schema (schema.sql, compiled in) and the set-up
// of a database: the file or the server database when missing, then every
// missing table and index.
#include <QString>
#include <QStringList>
#include <vector>

#include "storage/datamoduledb.h"

// The text of schema.sql.
const char* SchemaSql();

// One CREATE statement of the schema.
struct TSchemaObject {
    QString kind;  // "TABLE" or "INDEX"
    QString name;  // upper-case
    QString sql;   // the statement without its semicolon
};
std::vector<TSchemaObject> SchemaObjects(const QString& sql);

// Creates the database (UTF8, dialect 3) at the place the parameters name;
// for a file of the embedded engine the folder is created first. The
// password goes to the client only, never into a text. exists is set when
// the database was already there (nothing was changed).
bool CreateDatabase(const TDbConnectionParams& params, bool* exists, QString* error);

// Creates, through the open connection, every object of the schema that the
// database lacks, committing each. created: their names.
bool ApplySchema(TdmDB& db, QStringList* created, QString* error);
