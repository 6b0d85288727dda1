/*
 * Dispatches a command line. Leading --library options are read, and the next word is looked up
 * among the command specs. Its options are parsed with QCommandLineParser and the number of
 * positional arguments is checked against the spec's bounds, after which the spec's run function
 * receives an Invocation. Errors become exit status 1 or 2, with the reason on standard error.
 * isCommand uses the same scan to tell a command from a line that opens the window.
 */
#include "commandline.h"

#include "commandio.h"
#include "commandlibrary.h"
#include "commands.h"

#include <QCommandLineParser>

namespace tw::cli {

namespace {

const QString kLibrary = QStringLiteral("library");

// Leading "--library PATH" (or "--library=PATH") before the command's name.
qsizetype commandIndex(const QStringList& args, QString* library = nullptr)
{
    // For [--library, a.db, list] the result is 2 with library a.db; a final --library with no
    // value stops the scan at itself.
    qsizetype i = 0;
    while (i < args.size()) {
        if (args[i] == QLatin1String("--library") && i + 1 < args.size()) {
            if (library)
                *library = args[i + 1];
            i += 2;
        } else if (args[i].startsWith(QLatin1String("--library="))) {
            if (library)
                *library = args[i].mid(10);
            ++i;
        } else {
            break;
        }
    }
    return i;
}

QString helpText(const CommandSpec& spec)
{
    // Option names are padded to 24 columns so the descriptions line up.
    QString text = QStringLiteral("Usage: tarnwick %1 [options]\n\n%2\n\nOptions:\n")
                       .arg(QLatin1String(spec.synopsis), QLatin1String(spec.description));
    auto line = [&](const QString& names, const QString& what) {
        text += QStringLiteral("  %1%2\n").arg(names.leftJustified(24), what);
    };
    for (const OptionSpec& o : spec.options)
        line(QStringLiteral("%1--%2%3")
                 .arg(o.shortName ? QStringLiteral("-%1, ").arg(QLatin1String(o.shortName))
                                  : QString(),
                      QLatin1String(o.name),
                      o.valueName ? QStringLiteral(" ") + QLatin1String(o.valueName) : QString()),
             QLatin1String(o.description));
    line(QStringLiteral("--library PATH"),
         QStringLiteral("The library to use (default: the one the window uses)."));
    line(QStringLiteral("-h, --help"), QStringLiteral("Shows this help."));
    text += QStringLiteral("\nExit status: 0 done, 1 refused or failed (the reason on standard "
                           "error), 2 bad usage.\n");
    return text;
}

int badUsage(const QString& problem, const char* command)
{
    writeMessage(problem);
    // Points to the command's own help when one is known, and to the general help otherwise.
    writeMessage(command ? QStringLiteral("Try 'tarnwick %1 --help'.").arg(QLatin1String(command))
                         : QStringLiteral("Try 'tarnwick help'."));
    return BadUsage;
}

} // namespace

bool isCommand(const QStringList& args)
{
    const qsizetype i = commandIndex(args);
    // A first word starting with '-' after the library options is an option for the window, not a
    // command.
    return i < args.size() && !args[i].startsWith(QLatin1Char('-'));
}

QString commandSummary()
{
    QString text = QStringLiteral("Commands (no display needed; 'tarnwick COMMAND --help' for "
                                  "each):\n");
    for (const CommandSpec& spec : commandSpecs())
        text += QStringLiteral("  %1%2\n")
                    .arg(QString::fromLatin1(spec.synopsis).leftJustified(40),
                         QLatin1String(spec.summary));
    return text;
}

int run(const QStringList& args)
{
    QString library;
    const qsizetype at = commandIndex(args, &library);
    if (at >= args.size())
        return badUsage(QStringLiteral("No command was given."), nullptr);
    const QString name = args[at];
    // "help" with a known command prints that command's help; anything else prints the general
    // usage and the summary, and both return Success.
    if (name == QLatin1String("help")) {
        if (at + 1 < args.size())
            if (const CommandSpec* spec = findCommand(args[at + 1])) {
                writeOut(helpText(*spec).toUtf8());
                return Success;
            }
        writeOut(QStringLiteral("Usage: tarnwick [--library PATH] COMMAND [options] [arguments]\n"
                                "       tarnwick [--project PATH]   (opens the window)\n\n")
                     .toUtf8() +
                 commandSummary().toUtf8());
        return Success;
    }
    const CommandSpec* spec = findCommand(name);
    if (!spec)
        return badUsage(QStringLiteral("There is no command %1.").arg(name), nullptr);

    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("help"));
    const QCommandLineOption libraryOption(kLibrary, QStringLiteral("library"),
                                           QStringLiteral("PATH"));
    parser.addOption(help);
    parser.addOption(libraryOption);
    for (const OptionSpec& o : spec->options) {
        QStringList names{QLatin1String(o.name)};
        if (o.shortName)
            names.prepend(QLatin1String(o.shortName));
        parser.addOption(o.valueName ? QCommandLineOption(names, QLatin1String(o.description),
                                                          QLatin1String(o.valueName))
                                     : QCommandLineOption(names, QLatin1String(o.description)));
    }
    // parse() treats the first element as the program name, so a placeholder goes first, and the
    // command name itself is left out.
    if (!parser.parse(QStringList{QStringLiteral("tarnwick")} + args.mid(at + 1)))
        return badUsage(parser.errorText(), spec->name);
    if (parser.isSet(help)) {
        writeOut(helpText(*spec).toUtf8());
        return Success;
    }
    const QStringList positional = parser.positionalArguments();
    // Too few or too many positional arguments print the synopsis as the problem, with exit status
    // BadUsage.
    if (positional.size() < spec->minArgs || positional.size() > spec->maxArgs)
        return badUsage(QStringLiteral("Usage: tarnwick %1").arg(QLatin1String(spec->synopsis)),
                        spec->name);
    // A --library given after the command overrides one given before it.
    if (parser.isSet(libraryOption))
        library = parser.value(libraryOption);

    Invocation call{parser, positional, library};
    try {
        const int status = spec->run(call);
        // Written out here because a successful run returns without going through writeMessage,
        // which flushes standard output itself.
        std::fflush(stdout);
        return status;
    } catch (const UsageError& e) {
        return badUsage(e.message, spec->name);
    } catch (const Refusal& r) {
        writeMessage(r.message);
        return Failed;
    } catch (const std::exception& e) {
        writeMessage(describeError(e, library));
        return Failed;
    }
}

} // namespace tw::cli
