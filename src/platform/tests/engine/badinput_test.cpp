/*
 * Checks that opening bad input fails with the expected error number and a description, and never
 * changes the file. A good library is built first, and damaged copies are made from its bytes.
 * Each copy is opened both shared and exclusive, and the file is then compared byte for byte.
 * Missing, folder and empty paths are checked next, then read-only cases through a peer process.
 */
#include "enginetestutil.h"

#include <QFileInfo>

using namespace tw;
using namespace tw::dao;
using namespace tw::dao::testutil;

namespace {

// Each bad file gives its own number and a description, and is left exactly as it was.
TEST(BadInput, EachBadFileHasItsOwnErrorAndStaysUntouched)
{
    QTemporaryDir dir;
    const QString good = newLibrary(dir);
    {
        auto db = DBEngine::OpenDatabase(good);
        // 200 entries of 1000 characters each make the file larger than 40000 bytes, so half of it
        // and bytes 100 to 4095 both lie inside the file.
        for (int i = 0; i < 200; ++i)
            addEntry(*db, "G", QString::number(i), QString("code ").repeated(200));
    }
    const QByteArray library = fileBytes(good);
    ASSERT_GT(library.size(), 40000);

    QByteArray damagedSchema = library;
    // The first 100 bytes are kept as they were.
    for (int i = 100; i < 4096; ++i)
        damagedSchema[i] = char(0xA5); // the table list on the first page

    struct Case {
        const char* name;
        QByteArray bytes;
        int expected;
    };
    const Case cases[] = {
        {"empty.mdb", QByteArray(), err::NotALibrary},
        {"notes.mdb", QByteArray("These are my notes, not a library.\n").repeated(50),
         err::NotALibrary},
        {"truncated.mdb", library.left(library.size() / 2), err::CorruptLibrary},
        {"damaged.mdb", damagedSchema, err::CorruptLibrary},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        writeBytes(path, c.bytes);
        // The shared and the exclusive open must both fail, with the same error.
        for (bool exclusive : {false, true}) {
            try {
                DBEngine::OpenDatabase(path, exclusive);
                ADD_FAILURE() << c.name << " was opened";
            } catch (const VbError& e) {
                EXPECT_EQ(e.number(), c.expected) << c.name;
                EXPECT_FALSE(e.description().isEmpty());
            }
        }
        // After both attempts the bytes are unchanged, and no lock or journal file is left beside
        // the file.
        EXPECT_EQ(fileBytes(path), c.bytes) << c.name;
        EXPECT_FALSE(QFileInfo::exists(path + ".lck")) << c.name;
        EXPECT_FALSE(QFileInfo::exists(path + "-journal")) << c.name;
    }

    EXPECT_EQ(errorOf([&] { DBEngine::OpenDatabase(dir.filePath("missing.mdb")); }),
              err::LibraryNotFound);
    EXPECT_EQ(errorOf([&] { DBEngine::OpenDatabase(dir.filePath("no/such/folder/Code.mdb")); }),
              err::InvalidPath);
    // A path that names a folder gives NotALibrary, not LibraryNotFound.
    EXPECT_EQ(errorOf([&] { DBEngine::OpenDatabase(dir.path()); }), err::NotALibrary);
    EXPECT_EQ(errorOf([&] { DBEngine::OpenDatabase(""); }), err::InvalidPath);
    EXPECT_EQ(fileBytes(good), library);
}

TEST(BadInput, ReadOnlyFileOrFolderIs3051)
{
    QTemporaryDir dir;
    // Other users may enter the temporary folder but not write to it, so the peer running as an
    // ordinary user can reach the shared folder.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther);
    const QString sub = dir.filePath("shared");
    QDir().mkpath(sub);
    const QString path = newLibrary(dir, "shared/Code.mdb");
    const QByteArray before = fileBytes(path);
    const auto readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto folder = readable | QFileDevice::ExeOwner | QFileDevice::ExeOther;

    // Read-only file in a writable folder, then a writable file in a read-only folder. As the
    // superuser ignores permissions, the peer tries the open as an ordinary user.
    QFile::setPermissions(sub, folder | QFileDevice::WriteOwner | QFileDevice::WriteOther);
    QFile::setPermissions(path, readable);
    EXPECT_TRUE(runPeer({"try", path, "shared", "--as-nobody"}).startsWith("error 3051"));
    QFile::setPermissions(sub, folder);
    QFile::setPermissions(path, readable | QFileDevice::WriteOwner | QFileDevice::WriteOther);
    EXPECT_TRUE(runPeer({"try", path, "shared", "--as-nobody"}).startsWith("error 3051"));
    // Write permission goes back to the owner so the folder's contents can be removed at the end.
    QFile::setPermissions(sub, folder | QFileDevice::WriteOwner);
    EXPECT_EQ(fileBytes(path), before);
}

} // namespace
