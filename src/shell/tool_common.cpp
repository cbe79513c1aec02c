/*
 * Shared helpers for the conv-tool subcommands: two process-wide text streams, the error reporters
 * that print a message and return the exit code, and the option parsers. The parsers edit the
 * argument list in place. A subcommand therefore takes its known options first, then passes what
 * is left to UnknownOption or RejectArguments. Every parser stops looking at a bare "--".
 */
#include <QDateTime>

#include "shell/tool_command.h"

QTextStream& ToolOut()
{
    static QTextStream out(stdout);
    return out;
}

QTextStream& ToolErr()
{
    static QTextStream err(stderr);
    return err;
}

// An empty command prints "conv-tool: text", with no space and no name.
int UsageError(const QString& command, const QString& text)
{
    ToolErr() << "conv-tool" << (command.isEmpty() ? QString() : u' ' + command) << ": " << text
              << "\n(conv-tool --help lists the commands)\n";
    ToolErr().flush();
    return kExitUsage;
}

int Failure(const QString& command, const QString& text)
{
    ToolErr() << "conv-tool " << command << ": " << text << "\n";
    ToolErr().flush();
    return kExitFailure;
}

// Only the first occurrence is taken. When the option is absent, the list and *value stay
// unchanged and the result is true. A separate value is taken as it stands, even when it begins
// with a dash.
bool TakeOption(QStringList& args, const QString& name, std::optional<QString>* value, QString* error)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--"))
            break;
        if (args[i] == name) {
            if (i + 1 >= args.size()) {
                *error = name + QStringLiteral(" needs a value");
                return false;
            }
            *value = args[i + 1];
            args.remove(i, 2);
            return true;
        }
        if (args[i].startsWith(name + u'=')) {
            *value = args[i].mid(name.size() + 1);
            args.remove(i);
            return true;
        }
    }
    return true;
}

bool TakeOptionPairs(QStringList& args, const QString& name, std::vector<std::pair<QString, QString>>* values,
                     QString* error)
{
    for (qsizetype i = 0; i < args.size();) {
        if (args[i] == QStringLiteral("--"))
            break;
        if (args[i] != name) {
            ++i;
            continue;
        }
        // Both values must exist. With ["--x", "a"], i is 0 and 2 >= 2, so this fails.
        if (i + 2 >= args.size()) {
            *error = name + QStringLiteral(" needs two values");
            return false;
        }
        values->emplace_back(args[i + 1], args[i + 2]);
        args.remove(i, 3);
    }
    return true;
}

QString UnknownOption(const QStringList& args)
{
    for (const QString& a : args) {
        if (a == QStringLiteral("--"))
            break;
        // A lone "-" does not count as an option.
        if (a.size() > 1 && a.startsWith(u'-'))
            return a;
    }
    return QString();
}

int RejectArguments(const QString& command, const QStringList& args)
{
    if (!UnknownOption(args).isEmpty())
        return UsageError(command, QStringLiteral("unknown option ") + UnknownOption(args));
    if (!args.isEmpty())
        return UsageError(command, QStringLiteral("unexpected argument ") + args[0]);
    return 0;
}

std::optional<TDateTime> ParseToolDateTime(const QString& text)
{
    const QDateTime dt = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The length check holds the trimmed text to exactly the 19 characters of the format.
    if (!dt.isValid() || text.trimmed().size() != 19)
        return std::nullopt;
    return FromQDateTime(dt);
}

