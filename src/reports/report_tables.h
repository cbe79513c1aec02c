#pragma once
// Pieces the table kinds share (internal to the report engine).
#include <QString>
#include <QStringList>
#include <QVariant>

struct TDbResult;

namespace report_tables {

// The four statistic keywords of a table tag.
bool IsFieldKeyword(const QString& param);

// An SQL text from its lines, as the failure texts quote it.
QString SqlText(const QStringList& lines);

// A statement counts as failed when it was abandoned or when the database
// reported an error for it (the error is logged by the connection module; a
// table built from such a statement would silently lack its rows).
bool QueryFailed(const TDbResult& result);

// The opening of a consolidated table with its header row: a cell for each
// field keyword among the parameters, in their order; the keywords go to
// *fields.
QString ConsolidatedTableHead(const QStringList& params, QStringList* fields);

// The integer of a sum column; 0 for NULL.
long long AsInt(const QVariant& value);

}  // namespace report_tables
