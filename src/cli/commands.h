#pragma once

// The commands of the command line: their names, arguments and options, and their bodies.

#include "exchange.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <vector>

namespace tw::cli {

struct OptionSpec {
    const char* name;
    const char* valueName; // nullptr for a switch
    const char* description;
    const char* shortName = nullptr; // a one-letter name beside the long one, if any
};

// One run of a command: its parsed options and arguments, and the --library given (empty:
// the configured one).
struct Invocation {
    const QCommandLineParser& parser;
    QStringList args;
    QString library;

    bool isSet(const char* option) const { return parser.isSet(QLatin1String(option)); }
    QString value(const char* option) const { return parser.value(QLatin1String(option)); }
};

// A wrong use found once the command runs (an option's value, an empty name): exit status 2.
struct UsageError {
    QString message;
};

struct CommandSpec {
    const char* name;
    const char* synopsis;
    const char* summary;
    const char* description;
    std::vector<OptionSpec> options;
    int minArgs;
    int maxArgs;
    int (*run)(const Invocation&);
};

const std::vector<CommandSpec>& commandSpecs();
const CommandSpec* findCommand(const QString& name);

// The --existing option of the commands that import (skip when it is not given).
Existing existingChoice(const Invocation& call);

} // namespace tw::cli
