// Times attaching, showing and saving a 50 MB file against copying it with cp on the same disk,
// and the memory each step takes at its peak beside the file's size. Every step runs through
// the attachment commands with the real OLE container and a real library file:
//   attach    File > Attach File: the file read into the container and stored in the library
//   show      the entry selected again: its package read from the library into the container
//   as page   the page extracted for the web view (ShowHTMLAttachment, the view itself left out)
//   save      Save File To Disk into a folder
// The attach and show steps are split into the container's part and the library's part; the
// library's part is set beside the same write and read on a bare SQLite connection with the
// library's settings (rollback journal, synchronous=FULL), and cp beside cp with an fsync.
#include "attachmentscontroller.h"
#include "dbengine.h"
#include "olecontainer.h"
#include "prompts.h"
#include "schema.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>
#include <vector>

using namespace tw;

namespace {

constexpr qint64 FileSize = 50LL * 1024 * 1024;
constexpr int Runs = 5;

// kB from /proc/self/status.
qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

struct Step {
    double bestMs = 1e300;
    double peakAboveMb = 0; // the highest resident memory during the step, above where it began
};

// Runs `work` `Runs` times after `prepare`; the best time and the largest peak.
Step measure(const std::function<void()>& prepare, const std::function<void()>& work)
{
    Step s;
    for (int i = 0; i < Runs; ++i) {
        prepare();
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        QElapsedTimer t;
        t.start();
        work();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const qint64 peak = statusKb("VmHWM:");
        s.bestMs = std::min(s.bestMs, ms);
        s.peakAboveMb = std::max(s.peakAboveMb, double(peak - before) / 1024.0);
    }
    return s;
}

class BenchWindow : public AttachmentsWindow {
public:
    explicit BenchWindow(dao::Database& db) : m_db(db) {}
    void clearEntry()
    {
        m_db.Execute(dao::Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"OLEModule\" = NULL, "
                                             "\"FileName\" = NULL")));
        ole.setValue(QVariant());
        fileName.clear();
    }
    void ShowStatus(const QString&) override {}
    void setBusyPointer(bool) override {}
    OleContainer& oleField2() override { return ole; }
    QString currentFileName() override { return fileName; }
    QString editorText() override { return QString(); }
    bool RecordIsMine() override { return true; }
    // One bound UPDATE of the entry's row, as the library's catalogue writes it.
    void storeAttachment(const QString& name, bool) override
    {
        m_db.Execute(
            dao::Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"FileName\" = ?, "
                                    "\"OLEModule\" = ? WHERE \"Group\" = ? AND "
                                    "\"Description\" = ?"),
                     {name, ole.value(), QStringLiteral("Bench"), QStringLiteral("Big file")}));
        ole.setDataChanged(false);
        fileName = name;
    }
    // The same through a dynaset's Edit and Update, which reads the row back afterwards.
    void storeThroughDynaset(const QString& name)
    {
        auto rs = row();
        rs->Edit();
        rs->SetField(QStringLiteral("FileName"), name);
        rs->SetField(QStringLiteral("OLEModule"), ole.value());
        rs->Update();
        rs->Close();
        ole.setDataChanged(false);
        fileName = name;
    }
    // What the data control does when the entry is selected.
    void loadEntry()
    {
        auto rs = row();
        ole.setValue(rs->Fields(QStringLiteral("OLEModule")));
        fileName = rs->Fields(QStringLiteral("FileName")).toString();
        rs->Close();
    }
    void setOriginalFileName(const QString&) override {}
    void setSelectedNodeImage(const QString&) override {}
    QString addToProjectCaption() override { return QStringLiteral("&Save File To Disk..."); }
    void ShowCurrentNode() override {}
    void SwitchView(int) override {}
    void navigateWebView(const QUrl&) override {}
    VBProject* ActiveVBProject() override { return nullptr; }
    int ReportError(const QString& source, const VbError& e) override
    {
        std::fprintf(stderr, "%s: error %d: %s\n", qPrintable(source), e.number(),
                     qPrintable(e.description()));
        std::exit(1);
    }

    OleContainer ole;
    QString fileName;

private:
    std::unique_ptr<dao::Recordset> row()
    {
        return m_db.OpenRecordset(
            dao::Sql(QStringLiteral("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ? AND "
                                    "\"Description\" = ?"),
                     {QStringLiteral("Bench"), QStringLiteral("Big file")}),
            dao::dbOpenDynaset);
    }
    dao::Database& m_db;
};

void print(const char* name, const Step& s, double cpMs)
{
    std::printf("%-26s %8.1f ms  %5.2fx cp   peak +%6.1f MB  %4.2fx the file\n", name, s.bestMs,
                s.bestMs / cpMs, s.peakAboveMb, s.peakAboveMb * 1024 * 1024 / double(FileSize));
}

// The same blob written and read on a bare SQLite connection to a library of its own.
class BareLibrary {
public:
    explicit BareLibrary(const QString& path)
    {
        CreateNewLibrary(path);
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(m_db,
                     "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; "
                     "INSERT INTO \"CodeTable\" (\"Group\", \"Description\") VALUES ('B', 'E');",
                     nullptr, nullptr, nullptr);
    }
    ~BareLibrary() { sqlite3_close(m_db); }
    void clear()
    {
        sqlite3_exec(m_db, "UPDATE \"CodeTable\" SET \"OLEModule\" = NULL", nullptr, nullptr,
                     nullptr);
    }
    void write(const QByteArray& b)
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_db, "UPDATE \"CodeTable\" SET \"OLEModule\" = ?", -1, &st, nullptr);
        sqlite3_bind_blob64(st, 1, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_finalize(st);
    }
    QByteArray read()
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT \"OLEModule\" FROM \"CodeTable\"", -1, &st, nullptr);
        QByteArray out;
        if (sqlite3_step(st) == SQLITE_ROW)
            out = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                             sqlite3_column_bytes(st, 0));
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3* m_db = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The folder to work in (the disk measured): the first argument, else the temporary folder.
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir work(base + QStringLiteral("/attach-bench-XXXXXX"));
    qputenv("TARNWICK_HOME", work.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toLocal8Bit());
    QApplication app(argc, argv);
    ScriptedPrompts& prompts = useScriptedPrompts();

    // A 50 MB file of mixed bytes, zeros among them.
    const QString source = work.filePath(QStringLiteral("big.htm"));
    {
        QByteArray bytes(FileSize, '\0');
        quint32 x = 2463534242u;
        for (qint64 i = 0; i < FileSize; i += 4) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            bytes[i] = char(x);
            bytes[i + 1] = char(x >> 8);
        }
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    const QString library = work.filePath(QStringLiteral("Code.mdb"));
    CreateNewLibrary(library);
    UpgradeDatabase(library);
    auto db = dao::DBEngine::OpenDatabase(library);
    db->Execute(dao::Sql(QStringLiteral("INSERT INTO \"CodeTable\" (\"Group\", \"Description\") "
                                        "VALUES (?, ?)"),
                         {QStringLiteral("Bench"), QStringLiteral("Big file")}));
    BenchWindow window(*db);
    BareLibrary bare(work.filePath(QStringLiteral("Bare.mdb")));
    AttachmentsController controller(window);
    const QString copyTo = work.filePath(QStringLiteral("copy.htm"));
    const QString saveTo = work.filePath(QStringLiteral("saved"));
    QDir().mkpath(saveTo);

    std::printf("file %lld MB in %s, %d runs each (best time, highest peak)\n", FileSize >> 20,
                qPrintable(work.path()), Runs);
    std::printf("resident at start: %.1f MB\n", double(statusKb("VmRSS:")) / 1024);

    const Step cp = measure([&] { QFile::remove(copyTo); },
                            [&] {
                                QProcess::execute(QStringLiteral("cp"), {source, copyTo});
                            });
    std::printf("%-26s %8.1f ms\n", "cp", cp.bestMs);
    const Step cpSync = measure(
        [&] { QFile::remove(copyTo); },
        [&] {
            QProcess::execute(QStringLiteral("dd"),
                              {QStringLiteral("if=") + source, QStringLiteral("of=") + copyTo,
                               QStringLiteral("bs=1M"), QStringLiteral("conv=fsync"),
                               QStringLiteral("status=none")});
        });
    std::printf("%-26s %8.1f ms\n", "cp with fsync (dd)", cpSync.bestMs);

    // The least any step that holds the file in memory costs: reading it into new memory.
    const Step floor = measure([] {},
                               [&] {
                                   QFile f(source);
                                   f.open(QIODevice::ReadOnly);
                                   const QByteArray all = f.readAll();
                               });
    print("read into memory (floor)", floor, cp.bestMs);

    // Attach into an entry that has no attachment yet, as File > Attach File does.
    print("attach",
          measure([&] { window.clearEntry(); },
                  [&] {
                      prompts.answerOpenFile(source);
                      controller.mnuFileAttach_Click();
                  }),
          cp.bestMs);
    print("  into the container",
          measure([&] { window.clearEntry(); }, [&] { window.ole.CreateEmbed(source); }),
          cp.bestMs);
    print("  into the library",
          measure(
              [&] {
                  window.clearEntry();
                  window.ole.CreateEmbed(source);
              },
              [&] { window.storeAttachment(QStringLiteral("big.htm"), false); }),
          cp.bestMs);
    print("  (through a dynaset)",
          measure(
              [&] {
                  window.clearEntry();
                  window.ole.CreateEmbed(source);
              },
              [&] { window.storeThroughDynaset(QStringLiteral("big.htm")); }),
          cp.bestMs);
    window.clearEntry();
    prompts.answerOpenFile(source);
    controller.mnuFileAttach_Click();
    const QByteArray stream = window.ole.value().toByteArray();
    print("  bare SQLite write", measure([&] { bare.clear(); }, [&] { bare.write(stream); }),
          cp.bestMs);

    print("show", measure([&] { window.ole.setValue(QVariant()); }, [&] { window.loadEntry(); }),
          cp.bestMs);
    print("  bare SQLite read", measure([] {}, [&] { bare.read(); }), cp.bestMs);
    print("as page", measure([] {}, [&] { controller.ShowHTMLAttachment(); }), cp.bestMs);
    print("save",
          measure([&] { QFile::remove(QDir(saveTo).filePath("big.htm")); },
                  [&] {
                      prompts.answerBrowseFolder(saveTo);
                      controller.SaveOLEFileToDisk();
                  }),
          cp.bestMs);

    QFile a(source), b(QDir(saveTo).filePath(QStringLiteral("big.htm")));
    a.open(QIODevice::ReadOnly);
    b.open(QIODevice::ReadOnly);
    std::printf("saved file identical: %s\n", a.readAll() == b.readAll() ? "yes" : "NO");
    std::printf("process peak resident: %.1f MB\n", double(statusKb("VmHWM:")) / 1024);
    return 0;
}
