#pragma once
// The embedded database engine runs inside each program. Left to its
// installed configuration it opens a database file exclusively, so the
// workstation and conv-tool could not work on the same file at once. Before
// the client library is first used, the process points the library at a
// private configuration folder that differs from the installed one only in
// the engine's server mode: shared ("SuperClassic"), where every process
// opens the file beside the others and the lock files of the machine keep
// them consistent.
#include <QString>

struct TEmbeddedEngineSetup {
    bool applied = false;  // FIREBIRD now names the private folder
    QString root;          // the folder the library reads its configuration from
    QString note;          // why nothing was changed, when nothing was
};

// Once per process, before the first connection; later calls return the
// first result. A FIREBIRD variable set by the user is kept as it is (that
// configuration decides); without an installed engine nothing changes.
const TEmbeddedEngineSetup& UseSharedEmbeddedEngine();

// The work of UseSharedEmbeddedEngine for a given installed engine folder
// (the one holding plugins/) and private folder: writes the private
// configuration. False with the reason when the folder cannot be prepared.
bool WriteSharedEngineRoot(const QString& home, const QString& root, QString* error);
