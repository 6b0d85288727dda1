/*
 * Tests the package stream that OlePackage builds and the OleContainer widget that holds one. The
 * byte checks read little-endian words with u32At and follow walk, which stops at zero bytes,
 * while fromStream and readLayout read back by the recorded sizes. The container tests embed a
 * 700-byte module that the fixture writes to a temporary folder. They round-trip it through value,
 * setValue and SaveToFile, then drive double-click extraction through a scratch folder. A
 * replaceable opener callback records the file handed to it instead of starting a desktop
 * application.
 */
#include "olecontainer.h"
#include "olepackage.h"
#include "prompts.h"
#include "vberror.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace tw;

namespace {

// Little-endian: the byte at 'at' is the lowest, so the bytes 02 00 00 00 read as 2; at+3 must lie
// inside b.
quint32 u32At(const QByteArray& b, qsizetype at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(b[at + i])) << (8 * i);
    return v;
}

// The extraction walk: the label from offset 34 to its zero, the contents from the byte after
// the tenth zero that follows the label's zero, up to their first zero byte.
struct Walked {
    QByteArray label;
    QByteArray contents;
};

Walked walk(const QByteArray& s)
{
    Walked w;
    qsizetype i = olepkg::LabelOffset;
    while (s[i] != '\0')
        w.label.append(s[i++]);
    // Skips the label's own zero so it is not counted as the first of the ten.
    ++i;
    // The ++i runs after the tenth zero is counted, so i ends one byte past it, on the first byte
    // of the contents.
    for (int zeros = 0; zeros < 10; ++i)
        if (s[i] == '\0')
            ++zeros;
    // Contents stop at their first zero byte, so contents holding a zero come back cut short; the
    // size bound covers contents that end the stream.
    while (i < s.size() && s[i] != '\0')
        w.contents.append(s[i++]);
    return w;
}

// Module text of a given length without zero bytes.
QByteArray moduleText(int size)
{
    // Starts from module header text and pads with comment lines, then left(size) cuts to the
    // exact length; no zero bytes appear, so walk recovers the whole text.
    QByteArray b = "Attribute VB_Name = \"Module1\"\r\nOption Explicit\r\n";
    while (b.size() < size)
        b.append("' line of code that fills the module\r\n");
    return b.left(size);
}

} // namespace

TEST(OlePackage, StreamHasTheHeaderAndTheLayoutTheWalkExpects)
{
    const QByteArray contents = moduleText(1234);
    const QByteArray s =
        OlePackage::fromContents(QStringLiteral("Module1.bas"), contents).toStream();
    EXPECT_EQ(u32At(s, 0), olepkg::OleVersion);
    EXPECT_EQ(u32At(s, 4), 2u);
    // The value 8 equals the length of the eight-byte name that follows, its zero included.
    EXPECT_EQ(u32At(s, 8), 8u);
    EXPECT_EQ(s.mid(12, 8), QByteArray("Package\0", 8));
    EXPECT_EQ(u32At(s, 20), 0u);
    EXPECT_EQ(u32At(s, 24), 0u);
    // Counted from offset 32, this size must exceed the contents and still fit inside the stream.
    const quint32 nativeSize = u32At(s, 28);
    EXPECT_GT(qsizetype(nativeSize), contents.size());
    EXPECT_LE(32 + qsizetype(nativeSize), s.size());
    EXPECT_EQ(quint8(s[32]), 2);
    EXPECT_EQ(quint8(s[33]), 0);
    // The label begins at offset 34, where walk starts; 12 bytes are the 11 characters of
    // "Module1.bas" and their zero.
    EXPECT_EQ(s.mid(34, 12), QByteArray("Module1.bas\0", 12));
    // Source path, the 0x00030000 field, the temporary path's length and the path itself.
    qsizetype at = 46;
    const qsizetype srcEnd = s.indexOf('\0', at);
    // The source path is "C:\" followed by the label.
    EXPECT_EQ(s.mid(at, srcEnd - at), QByteArray("C:\\Module1.bas"));
    at = srcEnd + 1;
    EXPECT_EQ(u32At(s, at), 0x00030000u);
    const quint32 tmpLen = u32At(s, at + 4);
    const QByteArray tmp = s.mid(at + 8, tmpLen);
    EXPECT_TRUE(tmp.endsWith('\0'));
    // The temporary path's length counts its closing zero, and no zero comes before it.
    EXPECT_EQ(tmp.indexOf('\0'), qsizetype(tmpLen) - 1);
    // Steps over the two 4-byte words and the path to reach the contents size.
    at += 8 + tmpLen;
    EXPECT_EQ(u32At(s, at), quint32(contents.size()));
    EXPECT_EQ(s.mid(at + 4, contents.size()), contents);
}

TEST(OlePackage, WalkFindsNameAndContentsForOrdinaryFiles)
{
    struct Case {
        QString name;
        int size;
    };
    // Covers sizes from 257 to 65535 and a 204-character label, so walk is tried on long names and
    // large contents alike.
    const Case cases[] = {{QStringLiteral("Module1.bas"), 257},
                          {QStringLiteral("Form1.frm"), 4000},
                          {QStringLiteral("index.htm"), 65535},
                          {QString(200, u'n') + QStringLiteral(".cls"), 1000}};
    for (const Case& c : cases) {
        const QByteArray contents = moduleText(c.size);
        const Walked w = walk(OlePackage::fromContents(c.name, contents).toStream());
        EXPECT_EQ(w.label, c.name.toUtf8()) << c.size;
        EXPECT_EQ(w.contents, contents) << c.name.toStdString() << " " << c.size;
    }
}

TEST(OlePackage, ReadsBackBySizesEvenWhereTheWalkCannot)
{
    // The length 18 takes in the literal's closing zero; the contents hold several zero bytes, so
    // walk would stop early and only the recorded sizes give them back.
    QByteArray contents("PK\x03\x04\0\0binary\0data", 18);
    const OlePackage p = OlePackage::fromContents(QStringLiteral("a.zip"), contents);
    const auto back = OlePackage::fromStream(p.toStream());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->label, QStringLiteral("a.zip"));
    EXPECT_EQ(back->contents, contents);
    // Text that is not a package gives no value instead of throwing.
    EXPECT_FALSE(OlePackage::fromStream(QByteArray("not a package at all")).has_value());
    QByteArray cut = p.toStream();
    cut.chop(30);
    // A stream shorter than its recorded sizes is rejected the same way.
    EXPECT_FALSE(OlePackage::fromStream(cut).has_value());
}

class ContainerFixture : public ::testing::Test {
protected:
    // Runs before each container test: a fresh temporary folder gets a 700-byte module file, and
    // the folder is removed with the fixture.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("Module1.bas"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(moduleText(700));
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(ContainerFixture, EmptyContainerHoldsNothingAndRefusesToSave)
{
    OleContainer ole;
    EXPECT_EQ(ole.OLEType(), vbOLENone);
    EXPECT_TRUE(ole.value().isNull());
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    EXPECT_THROW(ole.SaveToFile(buf), VbError);
    // The refused save must leave the device untouched.
    EXPECT_EQ(buf.size(), 0);
}

TEST_F(ContainerFixture, CreateEmbedMakesTheBoundValueAndShowsTheFile)
{
    OleContainer ole;
    ole.CreateEmbed(path);
    EXPECT_EQ(ole.OLEType(), vbOLEEmbedded);
    // Embedding a file counts as a change, unlike loading a value with setValue below.
    EXPECT_TRUE(ole.DataChanged());
    const QByteArray stream = ole.value().toByteArray();
    EXPECT_EQ(walk(stream).contents, moduleText(700));
    EXPECT_EQ(ole.shownName(), QStringLiteral("Module1.bas"));
    // The shown size text includes the byte count.
    EXPECT_TRUE(ole.shownSize().contains(QStringLiteral("700")));

    const QString saved = dir.filePath(QStringLiteral("temp.tmp"));
    ole.SaveToFile(saved);
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The saved file holds exactly the bound value's stream.
    EXPECT_EQ(f.readAll(), stream);

    // Loading a record's value is no change; a null value empties the container.
    OleContainer other;
    other.setValue(stream);
    EXPECT_EQ(other.OLEType(), vbOLEEmbedded);
    EXPECT_FALSE(other.DataChanged());
    other.setValue(QVariant());
    EXPECT_EQ(other.OLEType(), vbOLENone);

    // A missing file throws.
    EXPECT_THROW(ole.CreateEmbed(dir.filePath(QStringLiteral("missing.bas"))), VbError);
    EXPECT_EQ(ole.value().toByteArray(), stream); // a failed embed keeps what was there
}

TEST(OlePackage, AStreamBuiltFromAFileEqualsOneBuiltFromItsContents)
{
    QTemporaryDir dir;
    // Sizes 0 and 1, pairs on either side of 256 and 65536, and one large odd size.
    for (const int size : {0, 1, 255, 256, 65535, 65536, 1000003}) {
        QByteArray contents(size, '\0');
        for (int i = 0; i < size; ++i)
            contents[i] = char((i * 7919) >> 3);
        const QString path = dir.filePath(QStringLiteral("File %1.bin").arg(size));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
        f.close();
        // Reading from a file must give the same bytes as building from the contents with the file
        // name as label.
        const QByteArray stream = OlePackage::streamFromFile(path);
        EXPECT_EQ(stream,
                  OlePackage::fromContents(QFileInfo(path).fileName(), contents).toStream());
        const auto layout = OlePackage::readLayout(stream);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->label, QFileInfo(path).fileName());
        EXPECT_EQ(layout->contentsSize, size);
        // contentsOffset must point at the contents, and streamSize must be the whole stream's
        // length.
        EXPECT_EQ(stream.mid(layout->contentsOffset, size), contents);
        EXPECT_EQ(layout->streamSize, stream.size());
    }
    EXPECT_THROW(OlePackage::streamFromFile(dir.filePath(QStringLiteral("missing"))), VbError);
}

TEST_F(ContainerFixture, DoubleClickExtractsTheFileAndHandsItToTheDesktop)
{
    OleContainer ole;
    QTemporaryDir scratch;
    // The opener returns true to report success, and with it no real application is started.
    ole.setScratchFolder(scratch.path());
    QList<QUrl> opened;
    ole.setOpener([&](const QUrl& u) {
        opened << u;
        return true;
    });
    // The widget is sized and shown so that a double-click at (100, 75) lands on it.
    ole.resize(200, 150);
    ole.show();
    QTest::mouseDClick(&ole, Qt::LeftButton, {}, QPoint(100, 75));
    EXPECT_TRUE(opened.isEmpty()); // nothing to open yet
    ole.CreateEmbed(path);
    QTest::mouseDClick(&ole, Qt::LeftButton, {}, QPoint(100, 75));
    ASSERT_EQ(opened.size(), 1);
    // The opener gets a local file named after the label that holds the embedded contents.
    QFile f(opened[0].toLocalFile());
    EXPECT_EQ(QFileInfo(f).fileName(), QStringLiteral("Module1.bas"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), moduleText(700));
}

TEST_F(ContainerFixture, TheFileOpenedIsAPrivateReadOnlyCopyThatGoesWithTheContainer)
{
    QTemporaryDir scratch;
    QStringList opened;
    QString root;
    {
        OleContainer ole;
        ole.setScratchFolder(scratch.path());
        ole.setOpener([&](const QUrl& u) {
            opened << u.toLocalFile();
            return true;
        });
        // A label from a library is a file name: a path in it goes no further than its last part.
        ole.setValue(
            OlePackage::fromContents(QStringLiteral("..\\../../evil.bas"), "x").toStream());
        // openAttachment returns the path it handed to the opener.
        const QString first = ole.openAttachment();
        const QString second = ole.openAttachment();
        ASSERT_EQ(opened, (QStringList{first, second}));
        EXPECT_NE(first, second); // an application may still hold the first one open
        for (const QString& p : opened) {
            EXPECT_EQ(QFileInfo(p).fileName(), QStringLiteral("evil.bas"));
            // Directory parts in the label, with either separator, must not lead outside the
            // scratch folder.
            EXPECT_TRUE(p.startsWith(scratch.path() + QLatin1Char('/')));
            // Mask 0x7077 keeps the owner, group and other permission bits; only ReadOwner may
            // remain, so the copy is read-only and private.
            EXPECT_EQ(QFileInfo(p).permissions() & 0x7077, QFileDevice::ReadOwner);
        }
        // The root is two levels above the file: each open gets its own folder inside it, which is
        // how two copies named evil.bas can both exist.
        root = QFileInfo(QFileInfo(first).absolutePath()).absolutePath();
        // Mask 0x0077 keeps the group and other bits, and all of them must be clear.
        EXPECT_EQ(QFileInfo(root).permissions() & 0x0077, 0); // nobody else may look inside
        EXPECT_TRUE(QFileInfo(root).fileName().startsWith(QLatin1String("tarnwick-open-")));

        // A label of ".." leaves no file name, so opening throws.
        ole.setValue(OlePackage::fromContents(QStringLiteral(".."), "x").toStream());
        EXPECT_THROW(ole.openAttachment(), VbError);
        // An opener that reports failure makes openAttachment throw.
        ole.setOpener([](const QUrl&) { return false; });
        ole.setValue(OlePackage::fromContents(QStringLiteral("ok.txt"), "x").toStream());
        EXPECT_THROW(ole.openAttachment(), VbError);
        // The ".." case threw before reaching the recording opener, and the replacement opener
        // records nothing.
        EXPECT_EQ(opened.size(), 2);
    }
    // Destroying the container removes its private folder.
    EXPECT_FALSE(QFileInfo::exists(root));
}

TEST_F(ContainerFixture, ADoubleClickThatCannotOpenTheFileSaysSo)
{
    // Scripted prompts replace the real message box and record each message, so the failure report
    // can be read back.
    ScriptedPrompts& prompts = useScriptedPrompts();
    OleContainer ole;
    QTemporaryDir scratch;
    ole.setScratchFolder(scratch.path());
    ole.setOpener([](const QUrl&) { return false; });
    ole.resize(200, 150);
    ole.show();
    ole.CreateEmbed(path);
    QTest::mouseDClick(&ole, Qt::LeftButton, {}, QPoint(100, 75));
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_TRUE(prompts.messages()[0].prompt.contains(QStringLiteral("Module1.bas")));
    // The failure is reported once, as an Information message naming the file.
    EXPECT_EQ(prompts.messages()[0].flags, mb::Information);
}
