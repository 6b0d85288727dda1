#pragma once

// The command line: `tarnwick <command> ...` reads and changes a library without a window or a
// display, through the same engine, presence rules, record locks and catalogue as the window.

#include <QStringList>

namespace tw::cli {

// Exit status of a command.
enum Status : int {
    Success = 0,
    Failed = 1,   // refused or failed: one line on standard error says why
    BadUsage = 2, // the command line itself is wrong
};

// True when the arguments (without the program name) name a command: the window opens only
// when they do not.
bool isCommand(const QStringList& args);

// Runs the command the arguments name and returns its exit status. Output goes to standard
// output, messages to standard error; nothing asks the user anything.
int run(const QStringList& args);

// The commands, for the program's own --help.
QString commandSummary();

} // namespace tw::cli
