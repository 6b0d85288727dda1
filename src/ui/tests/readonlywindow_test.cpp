// A library this user may only read, in the window: a file he cannot write (or whose folder he
// cannot), or a role on a server with SELECT only. It opens read-only in either mode: the tree
// and the entries shown, the editor and every command that would change the library off, the
// status bar saying so, nothing written, and the library left to other copies.

#include "backendtestutil.h"
#include "settingsstore.h"
#include "windowfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <unistd.h>

using namespace tw;
using namespace tw::test;
using tw::dao::testutil::Backend;
using tw::dao::testutil::LibraryPlace;
using tw::dao::testutil::RawServer;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Folders from `path` up to the temporary folder that holds it, readable by everybody (and
// writable by their owner only).
void openToReaders(const QString& path)
{
    const QString top = QDir::cleanPath(QDir::tempPath());
    for (QString p = QDir::cleanPath(path); p.startsWith(top + u'/'); p = QFileInfo(p).path())
        QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                     QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther);
}

// While it lives, the process acts as an unprivileged user (nobody) when it runs as root, for
// whom the library file and its folder (root's) can be read but not written.
class AsReader {
public:
    AsReader() : m_switched(::geteuid() == 0 && ::setegid(65534) == 0 && ::seteuid(65534) == 0) {}
    ~AsReader()
    {
        if (m_switched && (::seteuid(0) != 0 || ::setegid(0) != 0))
            std::abort(); // the rest of the run would not be what it claims to be
    }

private:
    bool m_switched;
};

const std::vector<Row> kRows = {
    {"Strings", "Trim both", QStringLiteral("s = Trim$(s) ' both sides"), {}, {}},
    {"Strings", "Pad", QStringLiteral("s = Space$(4) & s"), {}, {}},
    {"Files", "Notes", QVariant(), "notes.txt", "some notes"},
};

class ReadOnlyWindowTest : public WindowTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (!place.available())
            GTEST_SKIP() << "no test server (run the tests through ctest)";
        lib = place.name(QStringLiteral("Shared.mdb"));
        makeLibrary(lib, kRows);
        if (place.isServer()) {
            // A role that may read the library's tables and nothing more.
            role = QStringLiteral("tw_reader_%1").arg(::getpid());
            RawServer admin(place.database(QStringLiteral("Shared.mdb")));
            for (const QString& sql :
                 {QStringLiteral("CREATE ROLE %1 LOGIN"),
                  QStringLiteral("GRANT USAGE ON SCHEMA public TO %1"),
                  QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1")})
                ASSERT_TRUE(admin.exec(sql.arg(role)).isEmpty()) << sql.toStdString();
            name = lib + QStringLiteral("&user=") + role;
        } else {
            if (::geteuid() != 0) {
                ASSERT_EQ(::access(QFile::encodeName(lib).constData(), W_OK), -1)
                    << "run as root, or on a library file this user cannot write";
            }
            name = lib;
        }
        settings::Database.write(name);
        settings::MultiUser.write(false);
        if (!place.isServer()) {
            // The settings and the application folder readable by the reader; the library and
            // its folder stay root's.
            openToReaders(home->appFolder());
            openToReaders(QFileInfo(settingsFilePath()).absolutePath());
            openToReaders(QFileInfo(lib).absolutePath());
            QFile::setPermissions(settingsFilePath(),
                                  QFile::permissions(settingsFilePath()) | QFileDevice::ReadOther);
        }
    }
    void TearDown() override
    {
        closeWindow();
        if (!role.isEmpty()) {
            RawServer admin(place.database(QStringLiteral("Shared.mdb")));
            admin.exec(QStringLiteral("DROP OWNED BY %1").arg(role));
            RawServer(QStringLiteral("postgres")).exec(QStringLiteral("DROP ROLE %1").arg(role));
        }
        WindowTest::TearDown();
    }
    void openAsReader()
    {
        if (place.isServer()) { // the reader is the role named in the library's name
            openWindow();
            return;
        }
        AsReader reader;
        openWindow();
    }
    bool offered(const char* item) const { return action(item)->isEnabled(); }

    LibraryPlace place{GetParam()};
    QString lib;  // the library, as its owner reaches it
    QString name; // the library, as the reader names it
    QString role;
};

TEST_P(ReadOnlyWindowTest, OpensReadOnlyInEitherModeAndChangesNothing)
{
    const QByteArray before = place.isServer() ? QByteArray() : fileBytes(lib);
    for (const bool multiUser : {false, true}) {
        SCOPED_TRACE(multiUser ? "multi-user mode" : "single-user mode");
        settings::MultiUser.write(multiUser);
        openAsReader();
        ASSERT_TRUE(w->session().isOpen())
            << (prompts->messages().empty() ? std::string()
                                            : prompts->messages().back().prompt.toStdString());
        EXPECT_TRUE(w->session().readOnly());
        EXPECT_EQ(shownEntries(), (QStringList{"Files|Notes", "Strings|Pad", "Strings|Trim both"}));
        EXPECT_TRUE(statusText().contains(QStringLiteral("read-only")))
            << statusText().toStdString();
        // Not held to this copy, not in the user list: another copy opens it beside.
        EXPECT_EQ(userRows(lib), 0);
        EXPECT_NO_THROW(dao::DBEngine::OpenDatabase(lib, false)->Close());
        EXPECT_FALSE(offered("mnuFileNew")); // the root: no new group
        EXPECT_FALSE(offered("mnuToolsCompact"));
        EXPECT_FALSE(offered("mnuToolsRepair"));
        EXPECT_TRUE(offered("mnuEditFind"));
        EXPECT_TRUE(offered("mnuToolsOptions"));

        click(node(QStringLiteral("GroupStrings")));
        EXPECT_FALSE(offered("mnuFileNew"));
        EXPECT_FALSE(offered("mnuFileDelete"));

        // An entry is shown, coloured, and cannot be typed into or changed.
        click(node(QStringLiteral("StringsTrim both")));
        EXPECT_EQ(w->currentView(), view::Code);
        EXPECT_EQ(txtFields()->Text(), QStringLiteral("s = Trim$(s) ' both sides"));
        EXPECT_TRUE(txtFields()->Locked());
        EXPECT_EQ(txtFields()->charFormatAt(14).foreground().color(), colorFromVb(VbDarkGreen));
        txtFields()->setFocus();
        QTest::keyClicks(txtFields(), QStringLiteral("typed"));
        QTest::keyClick(txtFields(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(txtFields()->Text(), QStringLiteral("s = Trim$(s) ' both sides"));
        for (const char* item : {"mnuFileNew", "mnuFileDelete", "mnuFileAttach", "mnuEditPaste",
                                 "mnuRecordColour", "mnuToolsReApplyColour"})
            EXPECT_FALSE(offered(item)) << item;
        EXPECT_FALSE(button(QStringLiteral("tbrDelete")).Enabled());
        // The Delete key, a label edit and a drag change nothing either.
        w->treeController().tvTreeView_KeyUp(46, 0);
        bool cancel = false;
        w->treeController().tvTreeView_BeforeLabelEdit(cancel);
        EXPECT_TRUE(cancel);
        // An attachment can still be read.
        click(node(QStringLiteral("FilesNotes")));
        EXPECT_EQ(w->currentView(), view::Attachment);
        EXPECT_TRUE(offered("mnuFileAddToProject")); // save to disk
        EXPECT_FALSE(offered("mnuFileDelete"));

        EXPECT_EQ(shownEntries(), (QStringList{"Files|Notes", "Strings|Pad", "Strings|Trim both"}));
        EXPECT_TRUE(prompts->messages().empty())
            << prompts->messages().front().prompt.toStdString();
        closeWindow();
        EXPECT_EQ(userRows(lib), 0);
        EXPECT_FALSE(libraryField(lib, "Strings", "Trim both", "MultiUserLocked").toBool());
        EXPECT_EQ(libraryField(lib, "Strings", "Trim both", "Code"),
                  QVariant(QStringLiteral("s = Trim$(s) ' both sides")));
        if (!place.isServer()) {
            EXPECT_EQ(fileBytes(lib), before); // not a byte written
        }
    }
}

// The same library, for a user who may write it, opens as before: held in single-user mode,
// the editor open.
TEST_P(ReadOnlyWindowTest, AUserWhoMayWriteItOpensItForWriting)
{
    settings::Database.write(lib);
    settings::MultiUser.write(false);
    openWindow();
    ASSERT_TRUE(w->session().isOpen());
    EXPECT_FALSE(w->session().readOnly());
    EXPECT_FALSE(statusText().contains(QStringLiteral("read-only")));
    EXPECT_TRUE(offered("mnuFileNew"));
    click(node(QStringLiteral("StringsPad")));
    EXPECT_FALSE(txtFields()->Locked());
    EXPECT_TRUE(offered("mnuFileDelete"));
}

TW_BOTH_BACKENDS(ReadOnlyWindowTest);

} // namespace
