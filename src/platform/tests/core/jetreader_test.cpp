// The old engine's files: recognised by their first page, their tables and rows read through
// libmdb, and OLE Object values told apart (a wrapped file, or another object).

#include "jetoleobject.h"
#include "jetreader.h"
#include "jetsignature.h"
#include "oldformatfixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tw;
using namespace tw::jet;

namespace {

// Little-endian: 0x0102 becomes the bytes 02 01.
QByteArray u16(quint16 v)
{
    return QByteArray(1, char(v & 0xff)) + char(v >> 8);
}

// A table's object header as the engine stores it in front of the OLE 1.0 stream.
QByteArray objectHeader(const QByteArray& name, const QByteArray& cls)
{
    // Both strings end in a null byte, and size is the 20 fixed header bytes plus the strings:
    // "Package" twice gives 20 + 16 = 36.
    const QByteArray strings = name + '\0' + cls + '\0';
    const quint16 size = quint16(20 + strings.size());
    // Eight 16-bit fields and 4 bytes of 0xff make the 20 fixed bytes, so the name starts at
    // offset 20 and the class right after the name's null byte.
    QByteArray h = u16(0x1C15) + u16(size) + u16(2) + u16(0) + u16(quint16(name.size() + 1)) +
                   u16(quint16(cls.size() + 1)) + u16(20) + u16(quint16(20 + name.size() + 1)) +
                   QByteArray(4, '\xff');
    return h + strings;
}

TEST(JetSignature, OnlyTheOldEnginesFilesAreRecognised)
{
    TW_REQUIRE_OLD_FORMAT_FIXTURES();
    EXPECT_EQ(jetFormatOf(test::oldFormatFixture("nwind.mdb")), QStringLiteral("Jet 3"));
    EXPECT_EQ(jetFormatOf(test::oldFormatFixture("DateTestDatabase.mdb")), QStringLiteral("Jet 4"));
    EXPECT_EQ(jetFormatOf(test::oldFormatFixture("ASampleDatabase.accdb")),
              QStringLiteral("ACE 12"));
    QTemporaryDir dir;
    auto file = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // Another format's header, an empty file, a file too short, plain text, a path that does not
    // exist and a directory must each give an empty format name.
    for (const QString& path :
         {file("library.mdb", QByteArray("SQLite format 3\0", 16) + QByteArray(4000, '\0')),
          file("empty.mdb", {}), file("short.mdb", QByteArray("\x00\x01\x00\x00Standard Jet", 16)),
          file("text.mdb", "Standard Jet DB, as text"), dir.filePath("missing.mdb"), dir.path()})
        EXPECT_EQ(jetFormatOf(path), QString()) << path.toStdString();
}

TEST(JetOleObject, AWrappedFileIsTheFileAndAnyOtherObjectIsNot)
{
    const OlePackage original = OlePackage::fromContents(QStringLiteral("Module1.bas"),
                                                         QByteArray("Attribute VB_Name\r\n"));
    const QByteArray stream = original.toStream();
    // A file is found whether the value has the table's object header in front or is the bare
    // stream, and writing it again gives the same stream.
    for (const QByteArray& value : {objectHeader("Package", "Package") + stream, stream}) {
        const auto package = packageOfOleObject(value);
        ASSERT_TRUE(package.has_value());
        EXPECT_EQ(package->label, QStringLiteral("Module1.bas"));
        EXPECT_EQ(package->contents, original.contents);
        EXPECT_EQ(package->toStream(), stream);
    }
    // A picture of a paint program: an embedded object of another class.
    QByteArray picture = QByteArray::fromHex("0105000002000000070000005042727573680000000000"
                                             "0000000004000000424d0000");
    // The header names a class other than a package, so nothing is returned.
    EXPECT_FALSE(packageOfOleObject(objectHeader("Bitmap Image", "Paint.Picture") + picture));
    // A header that claims more than the value holds.
    QByteArray lying = objectHeader("Package", "Package") + stream;
    // Bytes 2 and 3 hold the header's size field; 0x7fff is far more than the value holds.
    lying[2] = '\xff';
    lying[3] = '\x7f';
    EXPECT_FALSE(packageOfOleObject(lying));
    EXPECT_FALSE(packageOfOleObject(QByteArray()));
}

TEST(JetReader, TablesAndRowsAreReadAsTheFileDeclaresThem)
{
    TW_REQUIRE_OLD_FORMAT_FIXTURES();
    File file(test::oldFormatFixture("nwind.mdb"));
    EXPECT_EQ(file.format(), QStringLiteral("Jet 3"));
    EXPECT_EQ(file.encoding(), QStringLiteral("CP1252"));
    // User tables come in the order listed, with system tables left out.
    EXPECT_EQ(file.tables(),
              (QStringList{"Order Details", "Orders", "Products", "Shippers", "Categories",
                           "Customers", "Employees", "Suppliers", QStringLiteral("Umsätze")}));
    // System tables cannot be opened, and names must match exactly apart from case, so a trailing
    // space fails.
    EXPECT_THROW(file.table(QStringLiteral("MSysObjects")), JetError);
    EXPECT_THROW(file.table(QStringLiteral("Categories ")), JetError);
    EXPECT_EQ(file.table(QStringLiteral("categories"))->name(), QStringLiteral("Categories"));

    auto categories = file.table(QStringLiteral("Categories"));
    ASSERT_EQ(categories->columns().size(), 4u);
    EXPECT_EQ(categories->columns()[2].kind, Kind::Memo);
    EXPECT_EQ(categories->columns()[3].kind, Kind::Ole);
    // Column indexes count from 0 and match without case; an unknown name gives -1.
    EXPECT_EQ(categories->columnIndex(QStringLiteral("picture")), 3);
    EXPECT_EQ(categories->columnIndex(QStringLiteral("Photo")), -1);
    qint64 seen = 0;
    // Only columns 1 and 3 are read, and v holds them in that order; rows are numbered from 1.
    categories->forEachRow({1, 3}, [&](qint64 row, const std::vector<Value>& v) {
        EXPECT_EQ(row, ++seen);
        EXPECT_FALSE(v[0].text.isEmpty());
        // The pictures are no wrapped files.
        EXPECT_FALSE(packageOfOleObject(v[1].bytes).has_value());
        return true;
    });
    EXPECT_EQ(seen, categories->rowCount());
    EXPECT_EQ(seen, 8);
    // A visit that stops ends the reading there.
    seen = 0;
    // The visitor returns false on its third call, so exactly three rows are visited.
    categories->forEachRow({0}, [&](qint64, const std::vector<Value>&) { return ++seen < 3; });
    EXPECT_EQ(seen, 3);
}

} // namespace
