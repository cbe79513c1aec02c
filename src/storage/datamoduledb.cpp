#include "storage/datamoduledb.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>

#include "config/clock.h"
#include "config/eventsink.h"
#include "config/paths.h"
#include "storage/crypto_pc1.h"
#include "storage/fb_embedded.h"
#include "storage/settings_file.h"

namespace {

const QString kSource = QStringLiteral("dmDB");

// The connection of the program when no settings file exists: the alias
// conv on this machine's database server.
const QString kBuiltinDatabase = QStringLiteral("conv");
const QString kBuiltinPassword = QStringLiteral("Tumo4826");

TdmDB* theInstance = nullptr;

// Sessions that could not be closed cleanly after their server went away.
// Destroying them would end the process (the client library's close throws
// from a destructor), so they are kept, reachable, for the process's life.
std::vector<soci::session*>& ParkedSessions()
{
    static auto* parked = new std::vector<soci::session*>;
    return *parked;
}

const long kLostConnectionCodes[] = {
    isc_network_error,      isc_net_connect_err, isc_net_connect_listen_err,
    isc_net_read_err,       isc_net_write_err,   isc_lost_db_connection,
    isc_conn_lost,          isc_shutdown,        isc_att_shutdown,
    isc_bad_db_handle,
    // A call cancelled on its time-out: the connection is given up and
    // opened anew, and the statement counts as not run.
    isc_cancelled,
};

// A value of the client's connect text: bare when it has no blank and does
// not start with a quote, else quoted; false when it cannot be written.
bool ConnectValue(const QString& value, std::string& out)
{
    const std::string bytes = value.toStdString();
    bool blank = false;
    for (const char c : bytes)
        blank = blank || std::isspace(static_cast<unsigned char>(c));
    if (!bytes.empty() && !blank && bytes.front() != '"') {
        out = bytes;
        return true;
    }
    if (bytes.find('"') != std::string::npos)
        return false;
    out = '"' + bytes + '"';
    return true;
}

QVariant FromTm(const std::tm& tm)
{
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                     QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
}

// ":NAME" outside quotes and comments becomes "?"; names in order of use.
std::string PositionalSql(const QString& sql, QStringList& names)
{
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype end = sql.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end + 1;
            out += sql.mid(i, stop - i);
            i = stop - 1;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out += sql.mid(i, stop - i);
            i = stop - 1;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += sql.mid(i, stop - i);
            i = stop - 1;
        } else if (c == u':' && i + 1 < n && (sql[i + 1].isLetter() || sql[i + 1] == u'_')) {
            qsizetype j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_' || sql[j] == u'$'))
                ++j;
            names << sql.mid(i + 1, j - i - 1).toUpper();
            out += u'?';
            i = j - 1;
        } else {
            out += c;
        }
    }
    return out.toStdString();
}

// Storage for the bound values while the statement runs (the client keeps
// pointers to them).
struct TBoundValue {
    std::variant<short, int, long long, double, std::tm, std::string> value;
    soci::indicator ind = soci::i_ok;
};

void Use(soci::statement& st, TBoundValue& b)
{
    std::visit([&](auto& v) { st.exchange(soci::use(v, b.ind)); }, b.value);
}

TBoundValue Bind(const TDbParams::Value& value)
{
    TBoundValue b;
    if (std::holds_alternative<std::monostate>(value)) {
        b.value = 0;
        b.ind = soci::i_null;
    } else if (auto* s = std::get_if<int16_t>(&value)) {
        b.value = static_cast<short>(*s);
    } else if (auto* i = std::get_if<int32_t>(&value)) {
        b.value = static_cast<int>(*i);
    } else if (auto* l = std::get_if<int64_t>(&value)) {
        b.value = static_cast<long long>(*l);
    } else if (auto* d = std::get_if<double>(&value)) {
        b.value = *d;
    } else if (auto* t = std::get_if<TDbTimestamp>(&value)) {
        b.value = ToTm(t->value);
    } else if (auto* q = std::get_if<QString>(&value)) {
        b.value = q->toStdString();  // the connection's character set is UTF8
    }
    return b;
}

QVariant Cell(const soci::row& row, std::size_t i)
{
    if (row.get_indicator(i) == soci::i_null)
        return QVariant();
    switch (row.get_properties(i).get_data_type()) {
    case soci::dt_string:
        return QString::fromStdString(row.get<std::string>(i));
    case soci::dt_date:
        return FromTm(row.get<std::tm>(i));
    case soci::dt_double:
        return row.get<double>(i);
    case soci::dt_integer:
        return row.get<int>(i);
    case soci::dt_long_long:
        return static_cast<qlonglong>(row.get<long long>(i));
    case soci::dt_unsigned_long_long:
        return static_cast<qulonglong>(row.get<unsigned long long>(i));
    default:
        return QVariant();
    }
}

// The error of a client exception. The message leaves out the statement
// context the client adds (it would carry parameter values).
TDbError ToDbError(const soci::soci_error& e, const QString& source, const QString& appText)
{
    TDbError error;
    error.source = source;
    error.appText = appText;
    const QString message = QString::fromStdString(e.get_error_message()).trimmed();
    error.message = message;
    const qsizetype nl = message.indexOf(u'\n');
    error.errorText = nl < 0 ? message : message.left(nl);
    error.serverText = nl < 0 ? QString() : message.mid(nl + 1).trimmed();
    if (auto* fb = dynamic_cast<const soci::firebird_soci_error*>(&e)) {
        std::vector<ISC_STATUS> status(fb->status_);
        status.resize(status.size() + ISC_STATUS_LENGTH, 0);
        error.sqlCode = static_cast<int>(isc_sqlcode(status.data()));
        if (fb->status_.size() >= 2 && fb->status_[0] == isc_arg_gds)
            error.ibErrorCode = static_cast<long>(fb->status_[1]);
        // A later code of the vector may tell that the line is gone.
        for (std::size_t i = 0; i + 1 < fb->status_.size();) {
            const ISC_STATUS type = fb->status_[i];
            if (type == isc_arg_gds && IsLostConnectionCode(static_cast<long>(fb->status_[i + 1])))
                error.ibErrorCode = static_cast<long>(fb->status_[i + 1]);
            i += type == isc_arg_cstring ? 3 : 2;
        }
        if (error.sqlCode != 0) {
            char buf[512] = {};
            isc_sql_interprete(static_cast<short>(error.sqlCode), buf, sizeof buf);
            error.sqlText = QString::fromLocal8Bit(buf).trimmed();
        }
    }
    error.kind = DbErrorKindOf(error.sqlCode, error.ibErrorCode);
    return error;
}

TDbError PlainError(const QString& text, const QString& source, const QString& appText)
{
    TDbError error;
    error.kind = TDbErrorKind::Other;
    error.source = source;
    error.appText = appText;
    error.message = text;
    error.errorText = text;
    return error;
}

// Frees the client statement itself, so that destroying the wrapper never
// fails (its own free throws from a destructor when the line is gone).
struct TStatementHolder {
    std::unique_ptr<soci::statement> st;
    ~TStatementHolder()
    {
        if (!st)
            return;
        // The backend of a statement of this connection is always the
        // Firebird one (its type information is not exported for a cast).
        if (auto* be = static_cast<soci::firebird_statement_backend*>(st->get_backend())) {
            if (be->stmtp_) {
                ISC_STATUS_ARRAY status{};
                isc_dsql_free_statement(status, &be->stmtp_, DSQL_drop);
                be->stmtp_ = 0;
            }
        }
    }
};

// Whether a statement may be kept prepared: one that changes rows.
bool KeepsPrepared(const QString& sql)
{
    const QString head = sql.trimmed().left(7).toUpper();
    return head.startsWith(QStringLiteral("INSERT")) || head.startsWith(QStringLiteral("UPDATE")) ||
           head.startsWith(QStringLiteral("DELETE"));
}

}  // namespace

struct TdmDB::TPrepared {
    QStringList names;  // of the parameters, in the order of the text
    TStatementHolder holder;
    std::vector<TBoundValue> bound;
};

// The watch of a connection's calls: a call that runs past its time-out is
// cancelled (fb_cancel_raise); when the cancel is not taken within a few
// seconds either (the server does not answer at all), the connection is
// closed from this side (fb_cancel_abort), which ends the waiting call with
// a network error. The handle is set and cleared under the mutex by the
// connection's thread, so a cancel never reaches a detached handle.
class TdmDB::TWatch {
public:
    static constexpr int kAbortGraceMs = 3000;

    ~TWatch()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    // The calling thread starts a call limited to seconds (0: none).
    void Begin(int seconds, const char* what)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable() && seconds > 0)
            thread_ = std::thread([this] { Run(); });
        ++call_;
        busy_ = seconds > 0;
        what_ = what;
        seconds_ = seconds;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        cv_.notify_all();
    }
    void End()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++call_;
        busy_ = false;
        stalled_.store(false);
        cv_.notify_all();
    }
    void SetHandle(isc_db_handle handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handle_ = handle;
    }
    bool Stalled() const { return stalled_.load(); }
    void Abort()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Cancel(fb_cancel_abort);
    }

private:
    void Cancel(int how)
    {
        if (!handle_)
            return;
        ISC_STATUS_ARRAY status{};
        fb_cancel_operation(status, &handle_, static_cast<ISC_USHORT>(how));
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!quit_) {
            if (!busy_) {
                cv_.wait(lock);
                continue;
            }
            const uint64_t call = call_;
            const auto same = [&] { return quit_ || call_ != call; };
            if (cv_.wait_until(lock, deadline_, same))
                continue;
            stalled_.store(true);
            LogAdd(kSource, QStringLiteral("Нет ответа базы данных за %1 с (%2)").arg(seconds_).arg(QLatin1String(what_)));
            Cancel(fb_cancel_raise);
            if (cv_.wait_for(lock, std::chrono::milliseconds(kAbortGraceMs), same))
                continue;
            if (handle_) {
                LogAdd(kSource, QStringLiteral("База данных не приняла отмену; соединение закрыто"));
                Cancel(fb_cancel_abort);
            }
            cv_.wait(lock, same);
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::thread thread_;
    bool quit_ = false;
    bool busy_ = false;
    uint64_t call_ = 0;
    int seconds_ = 0;
    const char* what_ = "";
    std::chrono::steady_clock::time_point deadline_{};
    isc_db_handle handle_ = 0;
    std::atomic<bool> stalled_{false};
};

// One watched call of the connection's thread.
class TdmDB::TWatchScope {
public:
    TWatchScope(TdmDB& db, int seconds, const char* what) : watch_(*db.watch_) { watch_.Begin(seconds, what); }
    ~TWatchScope() { watch_.End(); }
    TWatchScope(const TWatchScope&) = delete;
    TWatchScope& operator=(const TWatchScope&) = delete;

private:
    TWatch& watch_;
};

std::tm ToTm(TDateTime dt)
{
    const TDateParts p = DecodeDateTime(dt);
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    tm.tm_isdst = -1;
    return tm;
}

// ---------------------------------------------------------------------------

void UseUtf8CharacterType()
{
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
        return;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "en_US.UTF-8");
}

TDbErrorKind DbErrorKindOf(int sqlCode, long ibErrorCode)
{
    if (sqlCode == -836)
        return TDbErrorKind::Exception;
    if (sqlCode == -803 && (ibErrorCode == isc_no_dup || ibErrorCode == isc_unique_key_violation))
        return TDbErrorKind::UniqueViolation;
    if (sqlCode == -551)
        return TDbErrorKind::Security;
    if (sqlCode == -530 && ibErrorCode == isc_foreign_key)
        return TDbErrorKind::ForeignKey;
    if (sqlCode == -297)
        return TDbErrorKind::Check;
    if (IsLostConnectionCode(ibErrorCode))
        return TDbErrorKind::LostConnection;
    return TDbErrorKind::Other;
}

bool IsLostConnectionCode(long ibErrorCode)
{
    for (const long code : kLostConnectionCodes)
        if (code == ibErrorCode)
            return true;
    return false;
}

QString DbErrorKindText(TDbErrorKind kind)
{
    switch (kind) {
    case TDbErrorKind::NoError: return QStringLiteral("Нет ошибки");
    case TDbErrorKind::Exception: return QStringLiteral("Исключительная ситуация");
    case TDbErrorKind::ForeignKey: return QStringLiteral("Внешний ключ");
    case TDbErrorKind::LostConnection: return QStringLiteral("Потеря соединения");
    case TDbErrorKind::Security: return QStringLiteral("Безопасность");
    case TDbErrorKind::Check: return QStringLiteral("Проверка");
    case TDbErrorKind::UniqueViolation: return QStringLiteral("Нарушение уникальности");
    case TDbErrorKind::Other: break;
    }
    return QStringLiteral("Неизвестен");
}

QString DbErrorReport(const TDbError& e)
{
    const QStringList lines{
        QStringLiteral("Вид ошибки :"),
        DbErrorKindText(e.kind),
        QStringLiteral("Источник :"),
        e.source,
        QStringLiteral("Сообщение :"),
        e.message,
        e.errorText,
        e.serverText,
        e.appText,
        e.sqlText,
        QStringLiteral("SQLCode : ") + QString::number(e.sqlCode),
        QStringLiteral("IBErrorCode : ") + QString::number(e.ibErrorCode),
    };
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

const TDbParams::Entry* TDbParams::Find(const QString& name) const
{
    // The value set last for a name wins.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->name.compare(name, Qt::CaseInsensitive) == 0)
            return &*it;
    return nullptr;
}

TDbParams& TDbParams::Set(const QString& name, Value value)
{
    // Appended without a search: a statement of many rows sets hundreds.
    entries_.push_back({name.toUpper(), std::move(value)});
    return *this;
}

int TDbResult::Column(const QString& name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant TDbResult::Value(size_t row, const QString& column) const
{
    const int c = Column(column);
    if (c < 0 || row >= rows.size() || static_cast<size_t>(c) >= rows[row].size())
        return QVariant();
    return rows[row][static_cast<size_t>(c)];
}

TDateTime DbDateTime(const QVariant& value)
{
    if (value.isNull() || value.typeId() != QMetaType::QDateTime)
        return 0;
    return FromQDateTime(value.toDateTime());
}

TDbLocation DbLocationOf(const QString& database)
{
    const QString name = database.trimmed();
    static const QRegularExpression protocol(QStringLiteral("^(inet[46]?|wnet|xnet)://"),
                                             QRegularExpression::CaseInsensitiveOption);
    // host or host/port before the colon; a drive letter is one character.
    static const QRegularExpression host(QStringLiteral("^[^:/\\\\]{2,}(/[0-9A-Za-z_]+)?:"));
    if (protocol.match(name).hasMatch() || host.match(name).hasMatch())
        return {true, name};
    static const QRegularExpression fileLike(QStringLiteral("[/\\\\]|\\.(fdb|gdb|ib)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (fileLike.match(name).hasMatch())
        return {false, QDir::cleanPath(QDir::current().absoluteFilePath(NormalizePath(name)))};
    return {true, QStringLiteral("localhost:") + name};
}

// A file that is there but does not begin with a database header page
// (page type 1, on-disk structure 10 to 13): overwritten under the engine.
static bool OverwrittenDatabaseFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(20);
    if (head.size() < 20)
        return head.size() > 0;
    const int ods = (uint8_t(head[18]) | uint8_t(head[19]) << 8) & 0x7FFF;
    return head[0] != 1 || ods < 10 || ods > 13;
}

// ---------------------------------------------------------------------------

TdmDB* dmDB() { return theInstance; }
void SetDmDB(TdmDB* db) { theInstance = db; }

TdmDB::TdmDB(const QString& settingsPath) : watch_(std::make_unique<TWatch>())
{
    params_.database = kBuiltinDatabase;
    params_.password = kBuiltinPassword;
    const QString path = settingsPath.isEmpty() ? TSettingsFile::DefaultPath() : settingsPath;
    if (TSettingsFile(path).Exists())
        LoadConnectionSettings(path);
}

TdmDB::~TdmDB()
{
    Disconnect();
    if (theInstance == this)
        theInstance = nullptr;
}

void TdmDB::LoadConnectionSettings(const QString& path)
{
    using namespace settings;
    const TSettingsFile file(path);
    params_.database = file.ReadString(kFirebird, kDatabase, kDefaultDatabase);
    params_.user = file.ReadString(kFirebird, kUserName, kDefaultUserName);
    const QByteArray key = ToCp1251(file.ReadString(kFirebird, kCipherKey, FromCp1251(DefaultCipherKey())));
    if (file.ValueExists(kFirebird, kPassword))
        params_.password = DecodePassword(file.ReadString(kFirebird, kPassword, QString()), key);
    else if (file.ValueExists(kFirebird, kDefaultPassword))
        params_.password = DecodePassword(file.ReadString(kFirebird, kDefaultPassword, QString()), key);
    else
        params_.password = kDefaultMissingPassword;
    params_.charset = QStringLiteral("UTF8");
    const QString library = file.ReadString(kFirebird, kLibrary, params_.library).trimmed();
    if (!library.isEmpty())
        params_.library = library;
    params_.connectTimeout = std::max(0, file.ReadInteger(kFirebird, kConnectTimeout, kDefaultConnectTimeout));
    params_.statementTimeout = std::max(0, file.ReadInteger(kFirebird, kStatementTimeout, kDefaultStatementTimeout));
}

bool TdmDB::Stalled() const { return watch_->Stalled(); }

void TdmDB::Abort() { watch_->Abort(); }

QString TdmDB::Describe() const
{
    const TDbLocation where = DbLocationOf(params_.database);
    QString text = (where.server ? QStringLiteral("server ") : QStringLiteral("embedded ")) + where.name +
                   QStringLiteral(", user ") + params_.user;
    if (!params_.charset.isEmpty())
        text += QStringLiteral(", charset ") + params_.charset;
    return text;
}

bool TdmDB::Connect(bool showError)
{
    if (connected_)
        return true;  // alive, or marked open after failing the liveness test: not reopened here
    DropSession();
    UseSharedEmbeddedEngine();  // before the client library's first use

    const TDbLocation where = DbLocationOf(params_.database);
    std::string service, user, password, charset;
    const bool representable = ConnectValue(where.name, service) && ConnectValue(params_.user, user) &&
                               ConnectValue(params_.password, password) &&
                               (params_.charset.isEmpty() || ConnectValue(params_.charset, charset));
    if (!representable) {
        HandleError(PlainError(QStringLiteral("Параметры подключения содержат недопустимые символы"), QString(),
                               QStringLiteral("Подключение")));
    } else {
        std::string text = "service=" + service + " user=" + user + " password=" + password;
        if (!charset.empty())
            text += " charset=" + charset;
        UseUtf8CharacterType();
        try {
            TWatchScope watched(*this, params_.connectTimeout, "подключение");
            session_ = std::make_unique<soci::session>(soci::firebird, text);
            connected_ = true;
            // The backend of this connection is always the Firebird one.
            watch_->SetHandle(static_cast<soci::firebird_session_backend*>(session_->get_backend())->dbhp_);
        } catch (const soci::soci_error& e) {
            session_.reset();  // a failed open leaves no client handle behind
            HandleError(ToDbError(e, QString(), QStringLiteral("Подключение")));
        }
    }

    QString report;
    if (connected_) {
        report = QStringLiteral("База данных подключена");
    } else {
        report = QStringLiteral("Ошибка подключения к базе данных ") + params_.database +
                 QStringLiteral("\nИмя пользователя : ") + params_.user;
        if (showError && notifier_)
            notifier_(QStringLiteral("Ошибка БД"), report);
    }
    LogAdd(kSource, report);
    return connected_;
}

void TdmDB::Disconnect()
{
    DropSession();
    connected_ = false;
    FlushRepeats();
}

void TdmDB::LogRepeating(const QString& source, const QString& text)
{
    const TDateTime now = Clock().Now();
    const QString key = source + u'\n' + text;
    TRepeat& r = repeats_[key];
    // A clock set back starts a new minute, so that nothing is kept back for long.
    if (r.seen > 0 && now >= r.since && MilliSecondsBetween(r.since, now) < kRepeatSeconds * 1000) {
        if (++r.seen > kRepeatFree) {
            ++r.count;
            return;
        }
        LogAdd(source, text);
        return;
    }
    QString line = text;
    if (r.count > 0)
        line += QStringLiteral("Повторялась ещё %1 раз за минуту\r\n").arg(r.count);
    LogAdd(source, line);
    r = TRepeat{now, 1, 0};
    // Entries that stopped coming are forgotten, so that the map stays small.
    if (repeats_.size() > 64) {
        for (auto it = repeats_.begin(); it != repeats_.end();) {
            if (it->second.count == 0 && MilliSecondsBetween(it->second.since, now) >= kRepeatSeconds * 1000)
                it = repeats_.erase(it);
            else
                ++it;
        }
    }
}

void TdmDB::FlushRepeats()
{
    for (auto& [key, repeat] : repeats_) {
        if (repeat.count == 0)
            continue;
        const qsizetype nl = key.indexOf(u'\n');
        const QString text = key.mid(nl + 1);
        const qsizetype first = text.indexOf(QStringLiteral("\r\n"));
        LogAdd(key.left(nl), QStringLiteral("Повторялась ещё %1 раз: %2").arg(repeat.count).arg(first < 0 ? text : text.left(first)));
        repeat.count = 0;
    }
    repeats_.clear();
}

void TdmDB::DropSession()
{
    TWatchScope watched(*this, params_.statementTimeout, "закрытие соединения");
    prepared_.clear();  // the statements go before their connection
    inTransaction_ = false;
    if (!session_)
        return;
    // End the transaction first: the close commits an open one and would
    // throw from a destructor if that failed.
    bool ended = false;
    try {
        if (session_->is_connected()) {
            session_->commit();
            ended = true;
        }
    } catch (const soci::soci_error&) {
    }
    if (!ended) {
        try {
            session_->rollback();
            ended = true;
        } catch (const soci::soci_error&) {
        }
    }
    watch_->SetHandle(0);  // from here on no cancel reaches the handle
    if (const TDbLocation where = DbLocationOf(params_.database); !where.server && OverwrittenDatabaseFile(where.name))
        fileDamaged_ = true;
    if (!ended || fileDamaged_) {
        // The shared engine cannot close an attachment whose file stopped
        // being a database (it ends the process instead): such a session is
        // left as it is, like one whose transaction cannot be ended.
        fileDamaged_ = false;
        ParkedSessions().push_back(session_.release());
        return;
    }
    try {
        session_.reset();
    } catch (const soci::soci_error&) {
    }
}

soci::session* TdmDB::Session() { return connected_ ? session_.get() : nullptr; }

bool TdmDB::HandleError(const TDbError& error)
{
    LogRepeating(kSource, DbErrorReport(error));
    if (error.ibErrorCode == isc_bad_db_format)
        fileDamaged_ = true;
    if (error.kind == TDbErrorKind::LostConnection) {
        connected_ = false;
        return true;
    }
    return false;
}

TDbResult TdmDB::Select(const QString& source, const QString& sql, const TDbParams& params)
{
    return Run(source, sql, params, false);
}

TDbResult TdmDB::Execute(const QString& source, const QString& sql, const TDbParams& params)
{
    return Run(source, sql, params, true);
}

TDbResult TdmDB::Run(const QString& source, const QString& sql, const TDbParams& params, bool write)
{
    TDbResult result;
    if (!connected_ || !session_) {
        result.errorMessage = QStringLiteral("Нет подключения к базе данных");
        return result;
    }
    const bool ownTransaction = !write && !inTransaction_;

    // A statement kept prepared has its parameter names already.
    const bool keep = write && KeepsPrepared(sql);
    auto found = keep ? prepared_.find(sql) : prepared_.end();
    QStringList parsedNames;
    std::string text;
    if (found == prepared_.end())
        text = PositionalSql(sql, parsedNames);
    const QStringList& names = found != prepared_.end() ? found->second->names : parsedNames;
    std::vector<TBoundValue> bound;
    bound.reserve(static_cast<size_t>(names.size()));
    const std::vector<TDbParams::Entry>& entries = params.Entries();
    for (qsizetype k = 0; k < names.size(); ++k) {
        const QString& name = names[k];
        // Parameters given in the order of the text are found at once.
        const TDbParams::Entry* entry = k < static_cast<qsizetype>(entries.size()) && entries[k].name == name
                                            ? &entries[k]
                                            : params.Find(name);
        if (!entry) {
            const TDbError error = PlainError(QStringLiteral("Нет значения параметра ") + name, source,
                                              QStringLiteral("Выполнение запроса"));
            HandleError(error);
            result.ran = true;
            result.errorSuppressed = true;
            result.errorMessage = error.message;
            result.errorKind = error.kind;
            return result;
        }
        bound.push_back(Bind(entry->value));
    }

    bool failed = false;
    bool abandoned = false;
    // A statement kept prepared runs again with the new values put into its
    // bound storage in place (the client holds pointers to it); a value of
    // another type than before prepares it anew.
    TPrepared* kept = nullptr;
    if (keep) {
        if (auto it = found; it != prepared_.end()) {
            kept = it->second.get();
            bool same = kept->bound.size() == bound.size();
            for (size_t i = 0; same && i < bound.size(); ++i)
                same = kept->bound[i].value.index() == bound[i].value.index();
            if (same) {
                for (size_t i = 0; i < bound.size(); ++i) {
                    kept->bound[i].value = bound[i].value;
                    kept->bound[i].ind = bound[i].ind;
                }
            } else {
                prepared_.erase(it);
                kept = nullptr;
            }
        }
    }
    bool dropKept = false;
    {
        TWatchScope watched(*this, params_.statementTimeout, "выполнение запроса");
        TStatementHolder local;
        TStatementHolder* h = &local;
        soci::row row;
        try {
            session_->begin();
            inTransaction_ = true;
            if (keep && !kept) {
                if (text.empty())
                    text = PositionalSql(sql, parsedNames);
                auto fresh = std::make_unique<TPrepared>();
                fresh->names = parsedNames;
                fresh->bound = std::move(bound);
                kept = fresh.get();
                prepared_[sql] = std::move(fresh);
            }
            if (kept)
                h = &kept->holder;
            if (!h->st) {
                h->st = std::make_unique<soci::statement>(*session_);
                for (TBoundValue& b : kept ? kept->bound : bound)
                    Use(*h->st, b);
                if (!write)
                    h->st->exchange(soci::into(row));
                h->st->alloc();
                h->st->prepare(text);
                h->st->define_and_bind();
            }
            if (write) {
                h->st->execute(true);
                try {
                    result.rowsAffected = h->st->get_affected_rows();
                } catch (const soci::soci_error&) {
                    result.rowsAffected = 0;  // statements that change no rows (DDL) have no count
                }
            } else {
                bool got = h->st->execute(true);
                bool described = false;
                while (got) {
                    if (!described) {
                        for (std::size_t i = 0; i < row.size(); ++i)
                            result.columns << QString::fromStdString(row.get_properties(i).get_name());
                        described = true;
                    }
                    std::vector<QVariant> cells;
                    cells.reserve(row.size());
                    for (std::size_t i = 0; i < row.size(); ++i)
                        cells.push_back(Cell(row, i));
                    result.rows.push_back(std::move(cells));
                    got = h->st->fetch();
                }
            }
        } catch (const soci::soci_error& e) {
            const TDbError error = ToDbError(e, source, QStringLiteral("Выполнение запроса"));
            result.errorMessage = error.message;
            result.errorKind = error.kind;
            result.errorCode = error.ibErrorCode;
            failed = true;
            dropKept = true;
            abandoned = HandleError(error);
        } catch (const std::exception& e) {
            const TDbError error = PlainError(QString::fromStdString(e.what()), source,
                                              QStringLiteral("Выполнение запроса"));
            result.errorMessage = error.message;
            result.errorKind = error.kind;
            failed = true;
            dropKept = true;
            HandleError(error);
        }
    }
    // A statement that failed is prepared anew next time.
    if (dropKept) {
        TWatchScope watched(*this, params_.statementTimeout, "выполнение запроса");
        prepared_.erase(sql);
    }

    if (abandoned) {
        result.rows.clear();
        result.columns.clear();
        return result;  // ran stays false: the statement was abandoned
    }
    result.ran = true;
    if (failed) {
        result.errorSuppressed = true;
        result.rows.clear();
    }
    if (ownTransaction && inTransaction_) {
        if (failed) {
            Rollback();
        } else {
            Commit();
        }
    }
    return result;
}

bool TdmDB::Commit()
{
    if (!inTransaction_ || !connected_ || !session_)
        return false;
    try {
        TWatchScope watched(*this, params_.statementTimeout, "подтверждение транзакции");
        session_->commit();
        inTransaction_ = false;
        return true;
    } catch (const soci::soci_error& e) {
        HandleError(ToDbError(e, QString(), QStringLiteral("Подтверждение транзакции")));
        if (connected_)
            Rollback();
        return false;
    }
}

void TdmDB::Rollback()
{
    if (!inTransaction_ || !session_)
        return;
    try {
        TWatchScope watched(*this, params_.statementTimeout, "откат транзакции");
        session_->rollback();
        inTransaction_ = false;
    } catch (const soci::soci_error& e) {
        HandleError(ToDbError(e, QString(), QStringLiteral("Откат транзакции")));
    }
}
