#include "compactlibrary.h"
#include "compactrepair.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

using namespace tw;
using namespace tw::compacttest;

namespace {

// Another copy compacts the library and is killed with SIGKILL at a moment chosen by `killNow`
// (or not at all when it finishes first). Whatever the moment, the library's name holds a whole
// library with every row, the program opens it, a changed library left the old one as the
// backup, and the next compaction either reports a leftover copy or works.
TEST(CompactKilled, TheLibraryIsWholeWheneverTheCompactingCopyDies)
{
    QTemporaryDir dir;
    const QString pristine = dir.filePath("pristine.mdb");
    makeLibrary(pristine, 3000, 1000);
    const QByteArray original = fileBytes(pristine);
    const QStringList rows = libraryRows(pristine, false);
    const QString work = dir.filePath("work");
    const QString lib = work + "/Code.mdb";
    const QString target = work + "/CodeNew.MDB";
    const QString backup = work + "/Code.BAK";

    QElapsedTimer clock;
    const auto after = [&](int ms) { return [&, ms] { return clock.elapsed() >= ms; }; };
    const struct {
        const char* name;
        std::function<bool()> killNow;
    } moments[] = {
        {"as it starts", after(0)},
        {"when the copy appears", [&] { return QFileInfo::exists(target); }},
        {"while the copy is written",
         [&] { return QFileInfo(target).size() > qint64(original.size() / 8); }},
        {"while the copy's locks are cleared", [&] { return QFileInfo::exists(target + ".lck"); }},
        {"once the backup is there",
         [&] {
             return QFileInfo::exists(backup) ||
                    QFileInfo::exists(work + "/.Code.BAK.tarnwick-part");
         }},
        {"after 50 ms", after(50)},
        {"after 200 ms", after(200)},
        {"after 600 ms", after(600)},
    };
    int killedBeforeTheEnd = 0;
    for (const auto& m : moments) {
        SCOPED_TRACE(m.name);
        QDir(work).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(work));
        ASSERT_TRUE(QFile::copy(pristine, lib));

        QProcess copy;
        copy.start(QStringLiteral(TW_COMPACT_PEER), {lib});
        ASSERT_TRUE(copy.waitForReadyRead(30000));
        ASSERT_EQ(copy.readLine().trimmed(), "started");
        clock.start();
        bool killed = false;
        while (copy.state() == QProcess::Running && clock.elapsed() < 60000) {
            if (m.killNow()) {
                copy.kill(); // SIGKILL
                killed = true;
                break;
            }
            QThread::usleep(100);
            copy.waitForReadyRead(0); // notices the end of the process
        }
        if (copy.state() != QProcess::NotRunning) {
            ASSERT_TRUE(copy.waitForFinished(30000));
        }
        const QString output = QString::fromUtf8(copy.readAll());
        killed = killed && !output.contains("result");
        killedBeforeTheEnd += killed && fileBytes(lib) == original;

        std::printf("  %-36s %s\n", m.name,
                    !killed                      ? "finished first"
                    : fileBytes(lib) == original ? "killed: library not yet replaced"
                    : QFileInfo::exists(target)  ? "killed: library replaced, copy left"
                                                 : "killed: library replaced");
        ASSERT_TRUE(QFileInfo::exists(lib));
        EXPECT_EQ(compacttest::integrity(lib), "ok");
        EXPECT_EQ(libraryRows(lib, false), rows);
        if (fileBytes(lib) != original) {
            EXPECT_LT(QFileInfo(lib).size(), original.size()); // the compacted copy
            EXPECT_EQ(fileBytes(backup), original);
        }
        if (!killed) {
            EXPECT_TRUE(output.contains("result 0")) << output.toStdString();
        }

        // The next compaction: a leftover copy is reported, and once it is gone all works.
        ScriptedPrompts prompts;
        const QByteArray now = fileBytes(lib);
        if (QFileInfo::exists(target)) {
            EXPECT_EQ(CompactLibrary(lib, prompts), StoreWork::Failed);
            ASSERT_EQ(prompts.messages().size(), 1u);
            EXPECT_TRUE(prompts.lastMessage()->prompt.contains("left over"));
            EXPECT_EQ(fileBytes(lib), now);
            QFile::remove(target);
            prompts.clear();
        }
        EXPECT_EQ(CompactLibrary(lib, prompts), StoreWork::Done);
        EXPECT_EQ(fileBytes(backup), now);
        EXPECT_EQ(libraryRows(lib, false), rows);
        EXPECT_EQ(QDir(work).entryList(QDir::Files | QDir::Hidden),
                  QStringList({"Code.BAK", "Code.mdb", "Code.mdb.lck"}));
    }
    EXPECT_GT(killedBeforeTheEnd, 0) << "no kill landed before the library was replaced";
}

} // namespace
