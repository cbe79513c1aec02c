#pragma once
// The one connection to the statistics database, its parameters from the
// settings file, and the one handler through which every database error of
// the program passes.
//
// Every statement of the program runs through Select or Execute. A database
// error is logged by the handler (a multi-line entry from "dmDB") and then
// suppressed: the statement returns as if it had completed (ok() is true, no
// rows), with errorSuppressed, the kind and the code set for a caller that
// must not take it for done (the statistics store). The one exception is a lost connection: the connection is marked
// closed, the statement is abandoned (ok() is false) and the next Connect
// reopens the connection.
//
// Transactions: the connection has one transaction at a time. Execute starts
// it when none is active and leaves it open until Commit (the write
// transaction of the statistics store). Select runs inside the transaction
// that is active; when none is, it starts one of its own and ends it after
// reading, so a reader always sees what was committed before it ran.
//
// One thread at a time: the connection belongs to the thread that uses it
// (the main thread, or the store's database thread for the store's own
// connection). Stalled and Abort may be called from any thread.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "config/datetime.h"

namespace soci {
class session;
}

// ---------------------------------------------------------------------------
// Errors

enum class TDbErrorKind {
    NoError,
    Exception,
    ForeignKey,
    LostConnection,
    Security,
    Check,
    UniqueViolation,
    Other,
};

struct TDbError {
    TDbErrorKind kind = TDbErrorKind::Other;
    QString source;      // "module.statement" that raised it; empty for the connection itself
    QString message;     // the full message
    QString errorText;   // the error's own text (first line of the message)
    QString serverText;  // the server's message texts
    QString appText;     // what this program was doing
    QString sqlText;     // the SQL-level error text
    int sqlCode = 0;
    long ibErrorCode = 0;
};

// The kind from the SQLCODE and the server error code.
TDbErrorKind DbErrorKindOf(int sqlCode, long ibErrorCode);
// True for the server error codes that mean the connection is gone.
bool IsLostConnectionCode(long ibErrorCode);
// "Нарушение уникальности" and the like.
QString DbErrorKindText(TDbErrorKind kind);
// The log entry of an error: its lines, each followed by CR LF.
QString DbErrorReport(const TDbError& error);

// ---------------------------------------------------------------------------
// Statements

// The local date-time as the client library takes it (whole seconds), for
// statements run directly on the session.
std::tm ToTm(TDateTime dt);

// Timestamps travel in whole seconds (the milliseconds are dropped, never
// rounded up into the next second).
struct TDbTimestamp {
    TDateTime value = 0;
};

// Named parameters: ":BEGINDATE" in the SQL text is set by Timestamp("BEGINDATE", dt).
// A name may occur several times in the text; every occurrence gets the value.
class TDbParams {
public:
    using Value = std::variant<std::monostate, int16_t, int32_t, int64_t, double, TDbTimestamp, QString>;
    struct Entry {
        QString name;  // upper-case, without the colon
        Value value;
    };

    TDbParams& SmallInt(const QString& name, int16_t value) { return Set(name, value); }
    TDbParams& Int(const QString& name, int32_t value) { return Set(name, value); }
    TDbParams& BigInt(const QString& name, int64_t value) { return Set(name, value); }
    TDbParams& Double(const QString& name, double value) { return Set(name, value); }
    TDbParams& Timestamp(const QString& name, TDateTime value) { return Set(name, TDbTimestamp{value}); }
    TDbParams& Text(const QString& name, const QString& value) { return Set(name, value); }
    TDbParams& Null(const QString& name) { return Set(name, std::monostate{}); }

    // In the order set; a name set twice is listed twice (Find gives the last).
    const std::vector<Entry>& Entries() const { return entries_; }
    const Entry* Find(const QString& name) const;  // case-insensitive

private:
    TDbParams& Set(const QString& name, Value value);
    std::vector<Entry> entries_;
};

// What a statement gave. Values: SMALLINT and INTEGER as int, BIGINT as
// qlonglong, floating and scaled numbers as double, texts as QString,
// DATE/TIME/TIMESTAMP as QDateTime whose fields are the stored ones (UTC
// time, so no daylight-saving shift; DbDateTime turns it into a TDateTime),
// NULL as a null QVariant.
struct TDbResult {
    bool ran = false;             // false: abandoned (lost connection, or not connected)
    bool errorSuppressed = false; // a database error was logged and suppressed
    QString errorMessage;         // the error's message when there was one
    TDbErrorKind errorKind = TDbErrorKind::NoError;
    long errorCode = 0;           // the server's error code (0: none)
    int64_t rowsAffected = 0;     // rows inserted, updated or deleted
    QStringList columns;          // column names (aliases) as the server gives them
    std::vector<std::vector<QVariant>> rows;

    bool ok() const { return ran; }
    explicit operator bool() const { return ran; }
    int Column(const QString& name) const;  // case-insensitive; -1 when absent
    QVariant Value(size_t row, const QString& column) const;
};

TDateTime DbDateTime(const QVariant& value);  // 0 for a null or non-date value

// ---------------------------------------------------------------------------
// The connection

// Connection parameters (settings file section FIREBIRD).
struct TDbConnectionParams {
    QString database = QStringLiteral("conv");  // file path, host:path or alias
    QString user = QStringLiteral("SYSDBA");
    QString password;                           // plain, never logged
    QString charset;                            // empty: none given
    QString library = QStringLiteral("gds32.dll");
    // Seconds an attach and a statement (or commit) may take before the
    // database counts as not answering (0: no limit). A statement past its
    // time is cancelled, and when the server does not even take the cancel
    // (a hung server) the connection is closed from this side: the
    // statement ends as on a lost connection. An attach cannot be cancelled;
    // past its time the connection is reported as stalled (Stalled).
    int connectTimeout = 10;
    int statementTimeout = 30;
};

// Where a database name leads: host:path, a protocol prefix or a bare alias
// go to a server (an alias to the server of this machine); a file path (with
// a separator or a database file extension) opens through the embedded
// engine, made absolute against the working directory.
struct TDbLocation {
    bool server = false;
    QString name;  // as passed to the client
};
TDbLocation DbLocationOf(const QString& database);

// The client library takes the texts of a connection (file name, user,
// password) in the character type of the process and converts them to
// UTF-8. Ours are UTF-8 already; under a non-UTF-8 character type (the "C"
// locale, or a locale that is not installed) Cyrillic texts would be
// refused. Switches LC_CTYPE to UTF-8 when it is not; called before every
// attach.
void UseUtf8CharacterType();

// Shows a connection failure to the user when the caller of Connect asks for
// it: a message box in the workstation, a line on stderr in the tool.
using TDbNotifier = std::function<void(const QString& caption, const QString& text)>;

class TdmDB {
public:
    // Built-in parameters; with the settings file present (settingsPath
    // empty: "conv_settings.ini" of the working directory) they are replaced
    // by LoadConnectionSettings. The connection is not opened here.
    explicit TdmDB(const QString& settingsPath = QString());
    ~TdmDB();  // Disconnect
    TdmDB(const TdmDB&) = delete;
    TdmDB& operator=(const TdmDB&) = delete;

    // Database, user, password (decoded), character set "UTF8" and library
    // from section FIREBIRD of the file.
    void LoadConnectionSettings(const QString& path);
    const TDbConnectionParams& Params() const { return params_; }
    void SetParams(const TDbConnectionParams& params) { params_ = params; }

    // Opens the connection unless it is marked open; logs "База данных
    // подключена" or the failure text; on failure calls the notifier when
    // showError is set. Returns whether the connection is open.
    bool Connect(bool showError);
    bool IsConnected() const { return connected_; }  // the server is not asked
    void Disconnect();

    void SetNotifier(TDbNotifier notifier) { notifier_ = std::move(notifier); }

    // True while an attach, statement or commit of this connection runs
    // past its time-out. Any thread.
    bool Stalled() const;
    // Closes the connection from this side while another thread waits in
    // it: the waiting call ends as on a lost connection. Any thread.
    void Abort();

    // Runs a statement with bound parameters and reads every row it gives.
    // source names the statement in error entries ("dmArm.queryReport").
    // Not connected: returns ran = false without logging.
    TDbResult Select(const QString& source, const QString& sql, const TDbParams& params = {});
    // Runs a statement in the write transaction (started when not active).
    TDbResult Execute(const QString& source, const QString& sql, const TDbParams& params = {});

    bool InTransaction() const { return inTransaction_; }
    // Commits the active transaction; false when none was active or the
    // commit failed (the error went through the handler).
    bool Commit();
    void Rollback();

    // The one error handler: logs the entry, marks the connection closed on
    // a lost connection. Returns true when the statement is to be abandoned.
    bool HandleError(const TDbError& error);
    // Logs an entry, but one entry at most kRepeatFree times a minute: a
    // storm of one error (a full disk answers every statement alike) gives a
    // few entries a minute, the first one after the minute carrying how often
    // it came meanwhile. What came since is logged at Disconnect too.
    void LogRepeating(const QString& source, const QString& text);
    static constexpr int kRepeatSeconds = 60;
    static constexpr int kRepeatFree = 3;

    // For special cases (schema set-up): the open session, or null.
    // Errors of statements run directly on it do not pass the handler.
    soci::session* Session();

    // The connect text passed to the client (service, user, charset); the
    // password is left out. For messages and tests.
    QString Describe() const;

private:
    TDbResult Run(const QString& source, const QString& sql, const TDbParams& params, bool write);
    void DropSession();

    class TWatch;
    class TWatchScope;

    TDbConnectionParams params_;
    TDbNotifier notifier_;
    // Cancels what runs past its time-out (a thread of its own, started with
    // the first connection).
    std::unique_ptr<TWatch> watch_;
    std::unique_ptr<soci::session> session_;
    // Statements that change rows, kept prepared by their SQL text for the
    // life of the session (the store runs the same few many times).
    struct TPrepared;
    std::map<QString, std::unique_ptr<TPrepared>> prepared_;
    bool connected_ = false;
    bool inTransaction_ = false;
    // Entries logged lately: when, and how often they came again since.
    struct TRepeat {
        TDateTime since = 0;  // start of its minute
        int seen = 0;         // times in that minute
        int count = 0;        // times not logged
    };
    std::map<QString, TRepeat> repeats_;  // by source and text
    void FlushRepeats();
    bool fileDamaged_ = false;  // the engine found the file no database
};

// The one instance of the program (null until installed).
TdmDB* dmDB();
void SetDmDB(TdmDB* db);
