// Compacting the 100,000-entry library with the Tools menu's procedure against the sqlite3
// shell's VACUUM INTO of the same file (which neither syncs its copy nor keeps a backup).
//
//   compact_bench [LIBRARY]   uses LIBRARY when it exists, else generates one in a temp folder;
//                             the library is compacted in place (its backup lands beside it)

#include "benchlibrary.h"
#include "compactrepair.h"
#include "prompts.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

using namespace tw;
using namespace tw::bench;

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath("Code.mdb");
    ensureLibrary(path);
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        std::printf("the sqlite3 shell is not installed (apt-get install sqlite3)\n");
        return 2;
    }
    const QString copy = QFileInfo(path).absolutePath() + QStringLiteral("/vacuum-into.db");
    const CompactionFiles files = CompactionFilesFor(path);
    const qint64 size = QFileInfo(path).size();

    ScriptedPrompts prompts;
    int failures = 0;
    const auto ours = [&] {
        if (CompactLibrary(path, prompts) != StoreWork::Done)
            ++failures;
    };
    const auto bare = [&] {
        QFile::remove(copy);
        QProcess p;
        p.start(shell, {path, QStringLiteral("VACUUM INTO '%1'").arg(copy)});
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            ++failures;
    };
    // Warm the cache once with each, then alternate so both see the same machine.
    ours();
    bare();
    double bestOurs = 1e100, bestBare = 1e100;
    for (int run = 0; run < 3; ++run) {
        bestOurs = std::min(bestOurs, bestOf(1, ours));
        bestBare = std::min(bestBare, bestOf(1, bare));
    }
    QFile::remove(copy);

    std::printf("library %.0f MB, compacted %.0f MB, backup %.0f MB\n", size / 1e6,
                QFileInfo(path).size() / 1e6, QFileInfo(files.backup).size() / 1e6);
    std::printf("%-34s ours %9.1f ms   sqlite3 VACUUM INTO %9.1f ms   ratio %.2fx (goal <= 1.5)\n",
                "compact", bestOurs, bestBare, bestOurs / bestBare);
    if (failures || !prompts.messages().empty())
        std::printf("failures: %d, messages: %zu\n", failures, prompts.messages().size());
    return failures ? 1 : 0;
}
