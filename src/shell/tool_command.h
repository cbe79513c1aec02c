#pragma once
// The subcommands of conv-tool and what they share: output streams, exit
// codes, option parsing. Every subcommand gets the arguments after its name
// and runs in the working directory already chosen with -C.
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>
#include <utility>
#include <vector>

#include "config/datetime.h"

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the work failed: missing project, unreachable database
constexpr int kExitUsage = 2;    // the command line is wrong

QTextStream& ToolOut();
QTextStream& ToolErr();

// "conv-tool <command>: <text>" on stderr; return the exit code.
int UsageError(const QString& command, const QString& text);
int Failure(const QString& command, const QString& text);

// Removes "--name VALUE" or "--name=VALUE" from args. False (with error set)
// when the option is there without a value.
bool TakeOption(QStringList& args, const QString& name, std::optional<QString>* value, QString* error);
// Removes every "--name A B" from args, in order. False (with error set)
// when one of them lacks its two values.
bool TakeOptionPairs(QStringList& args, const QString& name, std::vector<std::pair<QString, QString>>* values,
                     QString* error);
// The first argument that looks like an option ("-x", "--x"), or empty.
QString UnknownOption(const QStringList& args);
// For a command that takes no arguments: the usage error of the first
// option or argument given, 0 when there is none.
int RejectArguments(const QString& command, const QStringList& args);

// "YYYY-MM-DD HH:MM:SS", nothing else.
std::optional<TDateTime> ParseToolDateTime(const QString& text);

int ToolInitDb(const QStringList& args);
int ToolEncodePassword(const QStringList& args);
int ToolSetPassword(const QStringList& args);
int ToolCollect(const QStringList& args);
int ToolSimulate(const QStringList& args);
int ToolReport(const QStringList& args);
int ToolSpool(const QStringList& args);
int ToolTerminalSim(const QStringList& args);
