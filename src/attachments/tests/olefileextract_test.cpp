/*
 * Tests the functions that read saved package objects. ExtractFile writes the packaged file into a
 * folder, GetPackageFileName reads its label, AttachmentFileName picks an entry's attachment name,
 * and ScratchPackage holds a private temporary file. Each test saves a package built by
 * OlePackage::fromContents to one source file in a temporary directory, calls the function, then
 * compares folder snapshots. The cases cover round trips at many sizes, given names, labels
 * holding paths, refusal to replace, file modes, damaged sources, unwritable folders and writes
 * cut short.
 */
#include "attachtestutil.h"
#include "errorof.h"
#include "olefileextract.h"
#include "olepackage.h"
#include "vberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tw;
using namespace tw::test;

namespace {

class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        out = dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
        source = dir.filePath(QStringLiteral("saved.obj"));
    }
    // A saved package object of a file, as the container writes it.
    void savePackage(const QString& label, const QByteArray& contents)
    {
        // Overwrites the same source file each time, so a loop reuses one path.
        writeBytes(source, OlePackage::fromContents(label, contents).toStream());
    }

    // The temporary home supplies the application folder that scratch files are checked against.
    TempHome home;
    QTemporaryDir dir;
    QString out;
    QString source;
};

} // namespace

TEST_F(ExtractTest, EveryFileComesBackByteForByteUnderItsLabel)
{
    // Every size from extractionSizes is tried with both text-like and binary contents.
    for (const bool binary : {false, true}) {
        for (const qsizetype size : extractionSizes()) {
            const QByteArray contents = contentsOf(size, binary);
            savePackage(QStringLiteral("Module1.bas"), contents);
            QString name;
            // An empty name asks for the package label, which comes back in name.
            ExtractFile(source, out, name);
            EXPECT_EQ(name, QStringLiteral("Module1.bas"));
            const QByteArray back = readBytes(QDir(out).filePath(name));
            EXPECT_EQ(back.size(), size) << "binary " << binary;
            EXPECT_TRUE(back == contents) << "size " << size << " binary " << binary;
        }
    }
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(snapshot(out).keys(), QStringList{QStringLiteral("Module1.bas")});
}

TEST_F(ExtractTest, AGivenNameIsWrittenAndTheFolderMayEndInASeparator)
{
    const QByteArray contents = contentsOf(4000, true);
    savePackage(QStringLiteral("Module1.bas"), contents);
    QString name = QStringLiteral("Other.txt");
    // A trailing separator on the folder gives the same target as a folder without one.
    ExtractFile(source, out + QLatin1Char('/'), name);
    EXPECT_EQ(name, QStringLiteral("Other.txt"));
    EXPECT_EQ(readBytes(QDir(out).filePath(QStringLiteral("Other.txt"))), contents);
    // The given name wins over the label again, and the second extraction replaces Other.txt
    // rather than adding a file beside it.
    name = QStringLiteral("Other.txt");
    savePackage(QStringLiteral("Module1.bas"), "second");
    ExtractFile(source, out, name); // the same file, replaced
    EXPECT_EQ(readBytes(QDir(out).filePath(QStringLiteral("Other.txt"))), QByteArray("second"));
    EXPECT_EQ(snapshot(out).size(), 1);
}

TEST_F(ExtractTest, LabelIsReadAsStoredAndNamesMayHoldAnyCharacter)
{
    savePackage(QStringLiteral("Ünïcode name, with 'quotes'.bas"), "x");
    QString label = QStringLiteral("previous value");
    // The label replaces whatever the argument held, and accented letters, commas and quotes come
    // back unchanged.
    GetPackageFileName(source, label);
    EXPECT_EQ(label, QStringLiteral("Ünïcode name, with 'quotes'.bas"));
    QString name;
    ExtractFile(source, out, name);
    EXPECT_EQ(readBytes(QDir(out).filePath(label)), QByteArray("x"));
}

TEST_F(ExtractTest, APathInTheLibraryWritesOnlyIntoTheFolderGiven)
{
    const QString sub = QDir(out).filePath(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkpath(sub));
    const auto before = snapshot(dir.path());
    // A relative path, an absolute path and a backslash path all reduce to their last part, which
    // is written into sub and nowhere else.
    for (const QString& label : {QStringLiteral("../escape.bas"), QStringLiteral("/etc/escape.bas"),
                                 QStringLiteral("..\\..\\escape.bas")}) {
        savePackage(label, "evil");
        QString name;
        ExtractFile(source, sub, name);
        EXPECT_EQ(name, QStringLiteral("escape.bas")) << label.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/etc/escape.bas")));
    auto after = snapshot(dir.path());
    // Each savePackage rewrites saved.obj, so it is left out of both sides of the comparison.
    after.remove(QStringLiteral("saved.obj"));
    auto expected = before;
    expected.remove(QStringLiteral("saved.obj"));
    expected.insert(QStringLiteral("out/sub/escape.bas"), "evil");
    EXPECT_EQ(after, expected);

    // Labels with no file-name part at all are refused with BadFileName, and name stays empty.
    for (const QString& label :
         {QStringLiteral("."), QStringLiteral(".."), QString(), QStringLiteral("a/")}) {
        savePackage(label, "evil");
        QString name;
        EXPECT_EQ(test::errorOf([&] { ExtractFile(source, sub, name); }), err::BadFileName)
            << label.toStdString();
        EXPECT_TRUE(name.isEmpty());
    }
    // The out folder still holds only the one file written earlier into sub.
    EXPECT_EQ(snapshot(out).size(), 1);
}

TEST_F(ExtractTest, RefusingToReplaceLeavesTheFileThereUntouched)
{
    const QString target = QDir(out).filePath(QStringLiteral("Module1.bas"));
    writeBytes(target, "the user's own module");
    savePackage(QStringLiteral("Module1.bas"), "from the library");
    QString name;
    // With Existing::Refuse, an existing target raises FileAlreadyExists and keeps its contents.
    EXPECT_EQ(test::errorOf([&] { ExtractFile(source, out, name, Existing::Refuse); }),
              err::FileAlreadyExists);
    EXPECT_EQ(snapshot(out), (QMap<QString, QByteArray>{{"Module1.bas", "the user's own module"}}));
}

TEST_F(ExtractTest, ANewFileGetsTheUsualPermissionsAReplacedOneKeepsItsOwn)
{
    savePackage(QStringLiteral("a.txt"), "x");
    QString name;
    ExtractFile(source, out, name);
    // umask can only be read by setting it, so a throwaway value goes in and the old one is put
    // back; with a mask of 022, a new file is expected to have mode 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QDir(out).filePath(name)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    const QString kept = QDir(out).filePath(QStringLiteral("b.txt"));
    writeBytes(kept, "old");
    // The replaced file keeps its 0640 mode rather than taking the new-file mode.
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    name = QStringLiteral("b.txt");
    ExtractFile(source, out, name);
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(readBytes(kept), QByteArray("x"));
}

TEST_F(ExtractTest, BadSourcesRaiseAndWriteNothing)
{
    QString name;
    EXPECT_EQ(test::errorOf([&] { ExtractFile(dir.filePath("missing.obj"), out, name); }),
              err::FileNotFound);
    // Text that is not a package is refused by both readers with NotAPackage.
    writeBytes(source, "not a package at all, just some text");
    EXPECT_EQ(test::errorOf([&] { ExtractFile(source, out, name); }), NotAPackage);
    EXPECT_EQ(test::errorOf([&] { GetPackageFileName(source, name); }), NotAPackage);
    // Cut short inside the contents: the sizes it declares say so before anything is written.
    QByteArray cut =
        OlePackage::fromContents(QStringLiteral("a.bin"), contentsOf(5000, true)).toStream();
    // Cutting 100 bytes from a 5000-byte content leaves the stream shorter than its declared
    // sizes, which is caught before any output is written.
    cut.truncate(cut.size() - 100);
    writeBytes(source, cut);
    EXPECT_EQ(test::errorOf([&] { ExtractFile(source, out, name); }), NotAPackage);
    EXPECT_TRUE(snapshot(out).isEmpty());
    EXPECT_TRUE(name.isEmpty());
}

TEST_F(ExtractTest, AFolderThatCannotBeWrittenIsReportedAndLeftAsItWas)
{
    savePackage(QStringLiteral("Module1.bas"), contentsOf(1000, false));
    // openToAll lets the unprivileged user reach the files. The out folder keeps read and search
    // access but loses write access, so it can be listed but nothing can be created in it.
    openToAll(dir.path());
    QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    openToAll(out);
    QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                   QFileDevice::ReadOther | QFileDevice::ExeOther);
    QString name;
    int error = 0;
    {
        // The lowered identity lasts only for this block, so the permissions can be restored
        // afterwards.
        AsUnprivileged nobody;
        error = test::errorOf([&] { ExtractFile(source, out, name); });
    }
    // Write access comes back so that the snapshot and the removal of the temporary directory can
    // work.
    openToAll(out);
    EXPECT_EQ(error, err::PathFileAccess);
    EXPECT_TRUE(snapshot(out).isEmpty());
    // A folder that does not exist gives PathNotFound instead.
    EXPECT_EQ(test::errorOf([&] { ExtractFile(source, out + "/no such folder", name); }),
              err::PathNotFound);
}

TEST_F(ExtractTest, AWriteThatFailsPartWayLeavesNoPartialFile)
{
    const QString target = QDir(out).filePath(QStringLiteral("big.bin"));
    writeBytes(target, "what was there before");
    savePackage(QStringLiteral("big.bin"), contentsOf(2 * 1024 * 1024, true));
    QString name;
    int error = 0;
    {
        // The 256 KiB limit stops the 2 MiB write part way, and the old target must survive
        // intact.
        FileSizeLimit full(256 * 1024);
        error = test::errorOf([&] { ExtractFile(source, out, name); });
    }
    EXPECT_EQ(error, err::FileWriteFailed);
    EXPECT_EQ(snapshot(out), (QMap<QString, QByteArray>{{"big.bin", "what was there before"}}));
}

TEST_F(ExtractTest, AttachmentFileNameComesFromTheFieldElseThePackage)
{
    const QByteArray stream =
        OlePackage::fromContents(QStringLiteral("Label.bas"), "code").toStream();
    // Code in the entry wins over both names.
    EXPECT_EQ(AttachmentFileName(QStringLiteral("Sub Main()"), QStringLiteral("Field.bas"), stream),
              QString()); // an entry with code has no attachment
    EXPECT_EQ(AttachmentFileName(QString(), QStringLiteral("Field.bas"), "not even a package"),
              QStringLiteral("Field.bas")); // the field is enough; the package is not read
    EXPECT_EQ(AttachmentFileName(QString(), QString(), stream), QStringLiteral("Label.bas"));
    // An empty or damaged stream gives an empty name instead of an error.
    EXPECT_EQ(AttachmentFileName(QString(), QString(), QByteArray()), QString());
    EXPECT_EQ(AttachmentFileName(QString(), QString(), "damaged"), QString());
}

TEST_F(ExtractTest, TheScratchFileIsPrivateAndGoesAfterEachUseAlsoAfterAFailure)
{
    const QByteArray stream =
        OlePackage::fromContents(QStringLiteral("Module1.bas"), "code").toStream();
    // Each scratch file gets its contents from this callback, which writes the saved stream to the
    // path it is given.
    const auto save = [&](const QString& path) { writeBytes(path, stream); };
    QString first;
    {
        // Two scratch packages alive at once must have different paths in the application folder.
        ScratchPackage a(save);
        ScratchPackage b(save);
        first = a.path();
        EXPECT_NE(a.path(), b.path()); // two at once never share a file
        EXPECT_EQ(QFileInfo(a.path()).absolutePath(),
                  QFileInfo(home.appFolder()).absoluteFilePath());
        EXPECT_TRUE(QFileInfo(a.path()).fileName().startsWith(QLatin1String("temp-")));
        EXPECT_NE(QFileInfo(a.path()).fileName(), QStringLiteral("temp.tmp"));
        EXPECT_EQ(QFileInfo(a.path()).permissions() & 0x0077, 0); // nobody else may look
        QString name;
        GetPackageFileName(a.path(), name);
        EXPECT_EQ(name, QStringLiteral("Module1.bas"));
    }
    EXPECT_FALSE(QFileInfo::exists(first));
    // When the callback throws after writing, the constructor passes the error on and still leaves
    // no file behind.
    EXPECT_THROW(ScratchPackage([](const QString& path) {
                     writeBytes(path, "half");
                     throw VbError(31004, QStringLiteral("no object"));
                 }),
                 VbError);
    EXPECT_TRUE(snapshot(home.appFolder()).isEmpty());
}
