// init-db, encode-password, set-password.
#include <QFileInfo>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "config/paths.h"
#include "shell/tool_command.h"
#include "storage/crypto_pc1.h"
#include "storage/datamoduledb.h"
#include "storage/db_schema.h"
#include "storage/settings_file.h"

namespace {

// The cipher key of this installation's settings file.
QByteArray CipherKey()
{
    // Reads the key from the settings file, falling back to the built-in default. The text goes
    // through cp1251 both ways, so the key bytes are the cp1251 encoding of what the file holds.
    const TSettingsFile file;
    return ToCp1251(file.ReadString(settings::kFirebird, settings::kCipherKey, FromCp1251(DefaultCipherKey())));
}

// True only when converting to cp1251 and back gives the same text. Any character the code page
// cannot represent makes it false.
bool IsCp1251(const QString& text) { return FromCp1251(ToCp1251(text)) == text; }

void ShowOnStderr(const QString& caption, const QString& text)
{
    ToolErr() << caption << ": " << text << "\n";
    ToolErr().flush();
}

}  // namespace

int ToolInitDb(const QStringList& args)
{
    const QString cmd = QStringLiteral("init-db");
    if (const int rc = RejectArguments(cmd, args))
        return rc;

    TdmDB db;
    db.SetNotifier(ShowOnStderr);
    bool exists = false;
    QString error;
    // exists tells whether the database was already there. It only changes the wording of the
    // first output line.
    if (!CreateDatabase(db.Params(), &exists, &error))
        return Failure(cmd, QStringLiteral("cannot create the database ") + db.Params().database + QStringLiteral(": ") +
                                error);
    if (!db.Connect(true))
        return Failure(cmd, QStringLiteral("cannot open the database ") + db.Params().database);
    QStringList created;
    // created collects the tables and indexes the schema step had to add. An empty list means
    // nothing was missing.
    if (!ApplySchema(db, &created, &error))
        return Failure(cmd, error);
    ToolOut() << "database " << db.Describe() << (exists ? "" : " created") << "\n";
    if (created.isEmpty())
        ToolOut() << "every table and index is in place\n";
    for (const QString& name : created)
        ToolOut() << "created " << name << "\n";
    return kExitOk;
}

int ToolEncodePassword(const QStringList& args)
{
    const QString cmd = QStringLiteral("encode-password");
    QStringList rest = args;
    // A leading "--" is dropped so that a text beginning with a dash can be encoded. Without it,
    // any dash-led argument is rejected as an unknown option.
    if (!rest.isEmpty() && rest[0] == QStringLiteral("--"))
        rest.removeFirst();
    else if (!UnknownOption(rest).isEmpty())
        return UsageError(cmd, QStringLiteral("unknown option ") + UnknownOption(rest) +
                                   QStringLiteral(" (put -- before a text that begins with -)"));
    // Exactly one argument must remain, so a text with spaces has to arrive as one quoted
    // argument.
    if (rest.size() != 1)
        return UsageError(cmd, QStringLiteral("give exactly one TEXT"));
    if (!IsCp1251(rest[0]))
        return UsageError(cmd, QStringLiteral("the text has characters outside code page 1251"));
    ToolOut() << EncodePassword(rest[0], CipherKey()) << "\n";
    return kExitOk;
}

int ToolSetPassword(const QStringList& args)
{
    const QString cmd = QStringLiteral("set-password");
    if (!UnknownOption(args).isEmpty())
        return UsageError(cmd, QStringLiteral("unknown option ") + UnknownOption(args));
    if (!args.isEmpty())
        return UsageError(cmd, QStringLiteral("the password is read from standard input, not from the command line"));

    // These steps run only on a terminal. The prompt goes to stderr and echo is switched off, so
    // the typed password does not show. Piped input is read as it comes.
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        ToolErr() << "Password: ";
        ToolErr().flush();
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    // The saved terminal settings are restored before any check below can return. The newline
    // stands in for the Enter that was not echoed.
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        ToolErr() << "\n";
        ToolErr().flush();
    }
    if (!got)
        return Failure(cmd, QStringLiteral("no password on standard input"));
    // Strips the carriage return from a line ended by CRLF.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // fromStdString decodes the bytes as UTF-8.
    const QString password = QString::fromStdString(line);
    if (!IsCp1251(password))
        return UsageError(cmd, QStringLiteral("the password has characters outside code page 1251"));

    TSettingsFile file;
    // Only the encoded form is written, under the same cipher key that encode-password uses.
    if (!file.WriteString(settings::kFirebird, settings::kPassword, EncodePassword(password, CipherKey())))
        return Failure(cmd, QStringLiteral("cannot write ") + QFileInfo(file.Path()).absoluteFilePath());
    ToolOut() << "password stored in " << QFileInfo(file.Path()).absoluteFilePath() << "\n";
    return kExitOk;
}
