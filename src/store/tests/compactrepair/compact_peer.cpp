// Another copy of the program that compacts a library, for the tests that kill it midway.
//
//   compact_peer PATH    prints "started", compacts, prints "result N" (0 done, 1 cancelled,
//                        2 failed) and every message it would have shown as "message TEXT"

#include "compactrepair.h"
#include "prompts.h"

#include <QString>
#include <cstdio>

using namespace tw;

namespace {
void say(const QString& line)
{
    std::fputs((line.simplified() + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

// Says each message and answers Cancel (or OK); never waits for anyone.
class ConsolePrompts : public Prompts {
public:
    int MsgBox(const QString& prompt, int flags, const QString&) override
    {
        say(QStringLiteral("message ") + prompt);
        return mb::buttonsOf(flags).back();
    }
    QString OpenFile(const QString&, const QString&, const QString&) override { return {}; }
    QString BrowseFolder(const QString&) override { return {}; }
    bool ChooseFont(FontChoice&) override { return false; }
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    ConsolePrompts prompts;
    say(QStringLiteral("started"));
    const StoreWork r = CompactLibrary(QString::fromLocal8Bit(argv[1]), prompts);
    say(QStringLiteral("result %1").arg(int(r)));
    return 0;
}
