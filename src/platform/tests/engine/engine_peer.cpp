// Another copy of the program, for the engine tests: holds a library open, writes to it, or
// tries to open it as another user, and says what happened on stdout.
//
//   engine_peer hold PATH shared|exclusive   prints "ready" (or "error N"), waits for a line
//   engine_peer try PATH shared|exclusive [--as-nobody]   prints "ok" or "error N"
//   engine_peer writer PATH COUNT            commits rows one by one, printing "committed I"
//   engine_peer writing PATH -               holds a write transaction open: prints "ready",
//                                            waits for a line, then commits
//   engine_peer exec PATH SQL [VALUE...]     runs one statement with the values bound (text),
//                                            printing "changed N"

#include "dbengine.h"

#include <QString>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

using namespace tw;
using namespace tw::dao;

namespace {
void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const std::string cmd = argv[1];
    const QString path = QString::fromLocal8Bit(argv[2]);
    const std::string mode = argv[3];
    try {
        if (cmd == "hold") {
            auto db = DBEngine::OpenDatabase(path, mode == "exclusive");
            say("ready");
            std::string line;
            std::getline(std::cin, line);
            db->Close();
            return 0;
        }
        if (cmd == "try") {
            if (argc > 4 && std::string(argv[4]) == "--as-nobody" && geteuid() == 0) {
                // Permissions mean nothing to root: become an ordinary user first.
                if (setgid(65534) != 0 || setuid(65534) != 0) {
                    say("cannot drop privileges");
                    return 3;
                }
            }
            auto db = DBEngine::OpenDatabase(path, mode == "exclusive");
            say("ok");
            return 0;
        }
        if (cmd == "writing") {
            auto db = DBEngine::OpenDatabase(path, false);
            db->BeginTrans();
            db->Execute(Sql("UPDATE \"CodeTable\" SET \"FileName\" = \"FileName\""));
            say("ready");
            std::string line;
            std::getline(std::cin, line);
            db->CommitTrans();
            db->Close();
            return 0;
        }
        if (cmd == "exec") {
            auto db = DBEngine::OpenDatabase(path, false);
            QVariantList values;
            for (int i = 4; i < argc; ++i)
                values << QString::fromLocal8Bit(argv[i]);
            const qint64 n = db->Execute(Sql(QString::fromLocal8Bit(argv[3]), values));
            say("changed " + std::to_string(n));
            db->Close();
            return 0;
        }
        if (cmd == "writer") {
            auto db = DBEngine::OpenDatabase(path, false);
            const int count = std::stoi(mode);
            const QString code = QStringLiteral("' a line of code\nDim x As Long\n").repeated(40);
            for (int i = 0; i < count; ++i) {
                db->BeginTrans();
                db->Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", "
                                "\"Code\") VALUES (?, ?, ?)",
                                {QStringLiteral("Writer"), QStringLiteral("Entry %1").arg(i),
                                 code + QString::number(i)}));
                if (i > 0)
                    db->Execute(Sql(
                        "UPDATE \"CodeTable\" SET \"FileName\" = ? WHERE "
                        "\"Description\" = ?",
                        {QStringLiteral("f%1.bas").arg(i), QStringLiteral("Entry %1").arg(i - 1)}));
                db->CommitTrans();
                say("committed " + std::to_string(i));
            }
            say("done");
            return 0;
        }
    } catch (const VbError& e) {
        say("error " + std::to_string(e.number()) + " " + e.description().toStdString());
        return 1;
    }
    return 2;
}
