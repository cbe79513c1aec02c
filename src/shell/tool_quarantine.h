#pragma once
// conv-tool spool's part for the records set aside beside the journal: the
// ones the database refused (quarantined after repeated refusals) and the
// ones held for a wrong clock.
#include <QString>

class TdmDB;

// The records set aside beside the journal at journalPath: how many, of
// which kind; list: each with its reason.
void PrintAside(const QString& journalPath, bool list);
// Writes them into the database once the cause is mended (records dated
// outside the hour key's years stay); each goes in once, also when run
// again or beside a running store. The exit code.
int RetryQuarantine(TdmDB& db, const QString& journalPath);
