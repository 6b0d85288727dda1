// `tarnwick import-jet` through the real program on the old-format fixtures: every column type
// they hold compared with an independent reading (mdb-export, run here), OLE Object values,
// a library of the old program with the choices for names the library holds, the code page of
// a Jet 3 file, and bad input, which leaves the library as it was.

#include "commandfixture.h"
#include "oldformatfixture.h"
#include "olepackage.h"

#include <QDateTime>
#include <QFile>
#include <map>
#include <optional>

using namespace tw;
using namespace tw::test;

namespace {

// A table as mdb-export reads it: the text of each value, nothing for null.
struct Reading {
    // Header names in the order mdb-export wrote them; row values are indexed by these positions.
    QStringList columns;
    // One vector per record, each as long as columns (checked below); nullopt where mdb-export
    // wrote the null marker, so a null and an empty text stay apart.
    std::vector<std::vector<std::optional<QString>>> rows;

    // Gives -1 for a name the table lacks; callers assert the result is not negative before
    // indexing a row with it.
    int column(const QString& name) const { return int(columns.indexOf(name)); }
};

// Passed to mdb-export as its null text and compared against every field, so it must be a
// character that real values never hold.
const QString kNull = QStringLiteral("\x1d");

// Runs mdb-export with no quoting, single control characters as field and record separators,
// binary as hex and both date kinds in yyyy-MM-dd HH:mm:ss, the form the import's codes are
// compared in.
Reading independentReading(const QString& file, const QString& table)
{
    const Outcome r = runProgram(
        QStringLiteral("mdb-export"),
        {QStringLiteral("-Q"), QStringLiteral("-d"), QStringLiteral("\x1f"), QStringLiteral("-R"),
         QStringLiteral("\x1e"), QStringLiteral("-0"), kNull, QStringLiteral("-b"),
         QStringLiteral("hex"), QStringLiteral("-D"), QStringLiteral("%Y-%m-%d %H:%M:%S"),
         QStringLiteral("-T"), QStringLiteral("%Y-%m-%d %H:%M:%S"), file, table});
    // An expectation rather than an assertion because the function returns a value; on failure the
    // reading usually comes back empty and the caller's check for rows stops the test.
    EXPECT_EQ(r.status, 0) << r;
    Reading reading;
    // The output ends with a record separator, so the split leaves an empty last piece, which is
    // dropped here.
    QStringList records = QString::fromUtf8(r.out).split(QLatin1Char('\x1e'));
    if (!records.isEmpty() && records.last().isEmpty())
        records.removeLast();
    // No output at all gives a reading with neither columns nor rows.
    if (records.isEmpty())
        return reading;
    // The first record is the header.
    reading.columns = records.takeFirst().split(QLatin1Char('\x1f'));
    for (const QString& record : records) {
        std::vector<std::optional<QString>> row;
        for (const QString& v : record.split(QLatin1Char('\x1f')))
            row.push_back(v == kNull ? std::nullopt : std::optional<QString>(v));
        // A separator inside a value would show up as a row of the wrong length.
        EXPECT_EQ(row.size(), size_t(reading.columns.size())) << record.toStdString();
        reading.rows.push_back(row);
    }
    return reading;
}

// The entries of one group by name.
std::map<QString, EntryRow> groupOf(const std::vector<EntryRow>& rows, const QString& group)
{
    // Keyed by description, so of two entries with one name in the group, the later one wins;
    // callers compare sizes to catch that.
    std::map<QString, EntryRow> byName;
    for (const EntryRow& r : rows)
        if (r.group == group)
            byName[r.description] = r;
    return byName;
}

// Every test here works on nwind.mdb; SetUp records its SHA-256 and TearDown checks it again, so
// any test that wrote to the fixture fails.
class JetImportTest : public CommandTest {
protected:
    // The base class's SetUp runs first, since work() and the library depend on it.
    void SetUp() override
    {
        CommandTest::SetUp();
        nwind = oldFormatFixture("nwind.mdb");
        nwindSum = sha256Of(nwind);
    }
    // Runs after each test body, including those that skipped for want of fixtures.
    void TearDown() override
    {
        // The fixtures are only ever read.
        if (!nwind.isEmpty()) {
            // Checked only when SetUp found the fixture, since an empty path has no hash to
            // compare.
            EXPECT_EQ(sha256Of(nwind), nwindSum);
        }
    }

    QString nwind;
    QByteArray nwindSum;
};

// Each column of each case gets a library of its own, mapped as key=name and column=code, and
// every row's code is compared with mdb-export's text for the same cell.
TEST_F(JetImportTest, EveryColumnTypeComesInAsTheIndependentReadingShowsIt)
{
    TW_REQUIRE_OLD_FORMAT_FIXTURES();
    struct Case {
        const char* file;
        QString table;
        QString key;         // a column for the entries' names
        QStringList columns; // each read into the code of a library of its own
        const char* format;  // what the summary says of the file
        QString groupKey;    // a column for the groups, where the names alone are not unique
    };
    // Order Details repeats OrderID across products, so it maps ProductID to the group; every
    // other case puts all rows in one group named after the table.
    const Case cases[] = {
        {"nwind.mdb",
         QStringLiteral("Umsätze"),
         QStringLiteral("OrderID"),
         {"CustomerID", "EmployeeID", "OrderDate", "ShippedDate", "Freight", "ShipName",
          "ShipAddress", "ShipCity", "ShipRegion"},
         "(Jet 3, text read as CP1252)",
         {}},
        {"nwind.mdb",
         QStringLiteral("Categories"),
         QStringLiteral("CategoryName"),
         {"CategoryID", "Description"},
         "(Jet 3, text read as CP1252)",
         {}},
        {"nwind.mdb",
         QStringLiteral("Employees"),
         QStringLiteral("EmployeeID"),
         {"LastName", "BirthDate", "Address", "Notes", "ReportsTo"},
         "(Jet 3, text read as CP1252)",
         {}},
        {"DateTestDatabase.mdb",
         QStringLiteral("DateTest"),
         QStringLiteral("IDCol"),
         {"DateTimeCol", "DateCol", "TimeCol", "LongTextCol", "ShortTextCol"},
         "(Jet 4, text read as UTF-16)",
         {}},
        {"ASampleDatabase.accdb",
         QStringLiteral("Asset Items"),
         QStringLiteral("Asset No"),
         {"Make", "Acquired", "Cost", "Warranty", "Comments"},
         "(ACE 12, text read as UTF-16)",
         {}},
        {"nwind.mdb",
         QStringLiteral("Products"),
         QStringLiteral("ProductName"),
         {"UnitPrice", "UnitsInStock", "Discontinued", "QuantityPerUnit"},
         "(Jet 3, text read as CP1252)",
         {}},
        {"nwind.mdb",
         QStringLiteral("Order Details"),
         QStringLiteral("OrderID"),
         {"Quantity", "Discount", "UnitPrice"},
         "(Jet 3, text read as CP1252)",
         QStringLiteral("ProductID")},
    };
    // Numbers the libraries library-1.mdb, library-2.mdb and so on across all cases, so no import
    // lands in a library already filled.
    int libraries = 0;
    for (const Case& c : cases) {
        const QString file = oldFormatFixture(c.file);
        // The hash before reading; checked after the case, showing that neither mdb-export nor the
        // import wrote to the file.
        const QByteArray before = sha256Of(file);
        const Reading reading = independentReading(file, c.table);
        ASSERT_FALSE(reading.rows.empty()) << c.file;
        const int key = reading.column(c.key);
        ASSERT_GE(key, 0);
        // -1 means no group column: the group is the table name, passed with --group.
        const int groupAt = c.groupKey.isEmpty() ? -1 : reading.column(c.groupKey);
        for (const QString& column : c.columns) {
            SCOPED_TRACE(QStringLiteral("%1 / %2 / %3").arg(c.file, c.table, column).toStdString());
            const QString lib = work(QStringLiteral("library-%1.mdb").arg(++libraries));
            // For Categories/Description this gives "CategoryName=name,Description=code"; for
            // Order Details/Quantity, "OrderID=name,Quantity=code,ProductID=group".
            const QString map =
                c.key + QStringLiteral("=name,") + column + QStringLiteral("=code") +
                (c.groupKey.isEmpty() ? QString()
                                      : QLatin1Char(',') + c.groupKey + QStringLiteral("=group"));
            QStringList args{
                QStringLiteral("--library"), lib,     QStringLiteral("import-jet"), file,
                QStringLiteral("--table"),   c.table, QStringLiteral("--map"),      map};
            // --group is given only without a group column; a group from both a column and a
            // constant is refused (status 2) in the bad-input test.
            if (c.groupKey.isEmpty())
                args << QStringLiteral("--group") << c.table;
            const Outcome r = tarnwick(args);
            ASSERT_EQ(r.status, 0) << r;
            EXPECT_TRUE(r.out.contains(c.format)) << r;
            // Keyed by (group, name): two rows with one key would collapse into one entry, so the
            // size check below also proves the keys unique.
            std::map<std::pair<QString, QString>, QVariant> entries;
            for (const EntryRow& e : rowsOf(lib))
                entries[{e.group, e.description}] = e.code;
            ASSERT_EQ(entries.size(), reading.rows.size());
            const int at = reading.column(column);
            ASSERT_GE(at, 0);
            for (const auto& row : reading.rows) {
                // Looks up the same group the import was given: the table name, or the row's value
                // in the group column.
                const QString group = groupAt < 0 ? c.table : *row[size_t(groupAt)];
                const auto found = entries.find({group, *row[size_t(key)]});
                ASSERT_NE(found, entries.end()) << row[size_t(key)]->toStdString();
                const QVariant& code = found->second;
                const std::optional<QString>& expected = row[size_t(at)];
                // A null cell must come in as a null code, not as empty text.
                if (!expected) {
                    EXPECT_TRUE(code.isNull()) << code.toString().toStdString();
                } else if (expected->startsWith(QLatin1String("1900-01-00"))) {
                    // libmdb writes a date outside the years its conversion takes (before
                    // 30 December 1899, or far on) as day 0; this import reads the stored
                    // date itself, and the row's own text says which it is.
                    const QDateTime date = QDateTime::fromString(
                        code.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                    // The code must still parse in the format mdb-export was asked for, only with
                    // the real year.
                    ASSERT_TRUE(date.isValid()) << code.toString().toStdString();
                    // Only the DateTest fixture holds such dates; its LongTextCol tells which kind
                    // of date each row holds.
                    const QString says =
                        *row[size_t(reading.column(QStringLiteral("LongTextCol")))];
                    if (says.startsWith(QLatin1String("Year 9999")))
                        EXPECT_GT(date.date().year(), 4000) << code.toString().toStdString();
                    else if (says.startsWith(QLatin1String("Pre-1000")))
                        EXPECT_LT(date.date().year(), 1000) << code.toString().toStdString();
                    else
                        EXPECT_LT(date.date(), QDate(1899, 12, 30))
                            << code.toString().toStdString();
                } else {
                    // Every other value must be present and equal mdb-export's text exactly.
                    EXPECT_FALSE(code.isNull());
                    EXPECT_EQ(code.toString(), *expected);
                }
            }
        }
        // The fixture after all its columns were imported, compared with the hash taken before.
        EXPECT_EQ(sha256Of(file), before) << c.file;
    }
}

// Pictures stored as OLE Object values come in as attachments holding the bytes as stored, with
// the memo column as the code.
TEST_F(JetImportTest, AnOleObjectIsAttachedAsItsStoredBytesWhenItWrapsNoFile)
{
    TW_REQUIRE_OLD_FORMAT_FIXTURES();
    struct Case {
        // The map for the import and the three columns it names, looked up again in the
        // independent reading.
        QString table, map;
        QString name, picture, memo;
    };
    const Case cases[] = {
        {QStringLiteral("Categories"),
         QStringLiteral("CategoryName=name,Picture=attachment,Description=code"),
         QStringLiteral("CategoryName"), QStringLiteral("Picture"), QStringLiteral("Description")},
        {QStringLiteral("Employees"), QStringLiteral("LastName=name,Photo=attachment,Notes=code"),
         QStringLiteral("LastName"), QStringLiteral("Photo"), QStringLiteral("Notes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        const Outcome r =
            tarnwick({QStringLiteral("--library"), library, QStringLiteral("import-jet"), nwind,
                      QStringLiteral("--table"), c.table, QStringLiteral("--map"), c.map,
                      QStringLiteral("--group"), c.table});
        ASSERT_EQ(r.status, 0) << r;
        const Reading reading = independentReading(nwind, c.table);
        // Every row of both tables counts as an OLE value without a wrapped file, so the summary's
        // number equals the reading's row count.
        EXPECT_TRUE(r.out.contains(QStringLiteral("%1 OLE Object values hold no wrapped file")
                                       .arg(reading.rows.size())
                                       .toUtf8()))
            << r;
        const auto entries = groupOf(rowsOf(library), c.table);
        // Equal sizes also prove the names unique in the table, since groupOf keeps one entry per
        // name.
        ASSERT_EQ(entries.size(), reading.rows.size());
        for (const auto& row : reading.rows) {
            const QString name = *row[size_t(reading.column(c.name))];
            const EntryRow& e = entries.at(name);
            // The picture's bytes exactly as stored, under a name that says what they are.
            const auto package = OlePackage::fromStream(e.package.toByteArray());
            ASSERT_TRUE(package.has_value()) << name.toStdString();
            // mdb-export wrote the OLE column as hex (-b hex), which is decoded back into the
            // stored bytes.
            const QByteArray stored =
                QByteArray::fromHex(row[size_t(reading.column(c.picture))]->toLatin1());
            // Guards against two empty values comparing equal and passing.
            EXPECT_GT(stored.size(), 1000);
            EXPECT_EQ(package->contents, stored) << name.toStdString();
            // (A "/" in the name, as in "Grains/Cereals", would make a folder of it.)
            const QString fileName = QString(name).replace(u'/', u'_') + QStringLiteral(".ole");
            // The same name is checked both as the package's label and as the entry's file name.
            EXPECT_EQ(package->label, fileName);
            EXPECT_EQ(e.fileName.toString(), fileName);
            // The memo beside it, byte for byte (line breaks and all).
            EXPECT_EQ(e.code.toString(), *row[size_t(reading.column(c.memo))]);
        }
    }
}

// A library written in the old program's format comes in with no options at all, then again with
// each choice for names the library already holds.
TEST_F(JetImportTest, ALibraryOfTheOldProgramComesInWithTheChoicesForNamesItHolds)
{
    TW_REQUIRE_OLD_FORMAT_FIXTURES();
    const QString old = work(QStringLiteral("Old Code.mdb"));
    // The fixture of 91 rows is written fresh into the work folder, and its hash is kept to show
    // it is only read.
    ASSERT_TRUE(writeOldFormatLibrary(old));
    const QByteArray sum = sha256Of(old);
    const Reading reading = independentReading(old, QStringLiteral("CodeTable"));
    ASSERT_EQ(reading.rows.size(), 91u);
    const int group = reading.column(QStringLiteral("Group"));
    const int name = reading.column(QStringLiteral("Description"));
    const int code = reading.column(QStringLiteral("Code"));

    // Nothing but the file: the old program's table and fields.
    Outcome r = tarnwick({QStringLiteral("import-jet"), old});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.out.startsWith("Imported 91 of the 91 rows of table \"CodeTable\"")) << r;
    EXPECT_TRUE(r.out.contains("91 added, 0 replaced, 0 added under a new name; skipped 0")) << r;
    // Without --library the import goes into the test's default library.
    std::vector<EntryRow> rows = rowsOf(library);
    ASSERT_EQ(rows.size(), 91u);
    std::map<std::pair<QString, QString>, QVariant> byKey;
    for (const EntryRow& e : rows) {
        byKey[{e.group, e.description}] = e.code;
        // Each imported entry has ColourCode set and no package, the old table having no
        // attachment.
        EXPECT_TRUE(e.colourCode);
        EXPECT_TRUE(e.package.isNull());
    }
    bool sawAccent = false;
    for (const auto& row : reading.rows) {
        const auto found = byKey.find({*row[size_t(group)], *row[size_t(name)]});
        ASSERT_NE(found, byKey.end()) << row[size_t(name)]->toStdString();
        EXPECT_EQ(found->second.toString(), *row[size_t(code)]);
        sawAccent = sawAccent || row[size_t(code)]->contains(QStringLiteral("é"));
    }
    EXPECT_TRUE(sawAccent); // "México D.F.": the code page was read

    // Again: every name is held now.
    r = tarnwick({QStringLiteral("import-jet"), old});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.out.contains("0 added, 0 replaced, 0 added under a new name; skipped 91")) << r;
    // One message per row, numbered from 1.
    EXPECT_EQ(r.err.count("the library holds an entry of that name"), 91) << r;
    EXPECT_TRUE(r.err.contains("(row 1)")) << r;
    EXPECT_EQ(rowsOf(library).size(), 91u);

    // With rename, each held name gets " (2)" added, doubling the library to 182 entries.
    r = tarnwick({QStringLiteral("import-jet"), old, QStringLiteral("--existing"),
                  QStringLiteral("rename")});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.out.contains("0 added, 0 replaced, 91 added under a new name")) << r;
    rows = rowsOf(library);
    ASSERT_EQ(rows.size(), 182u);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const EntryRow& e) { return e.description.endsWith(" (2)"); }),
              91);

    // With replace the count stays 182: the 91 original names are overwritten in place and the
    // renamed ones are left alone.
    r = tarnwick({QStringLiteral("import-jet"), old, QStringLiteral("--existing"),
                  QStringLiteral("replace")});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.out.contains("0 added, 91 replaced")) << r;
    EXPECT_EQ(rowsOf(library).size(), 182u);

    EXPECT_EQ(sha256Of(old), sum); // the old library is only read
}

// nwind.mdb is read as CP1252 unless --encoding names another code page, which then applies to
// table names as well as to values.
TEST_F(JetImportTest, TheCodePageOfAJet3FileIsTheOneAssumedUnlessNamed)
{
    TW_REQUIRE_OLD_FORMAT_FIXTURES();
    // Read as CP437, the same bytes are other letters: the table's name too.
    Outcome r =
        tarnwick({QStringLiteral("import-jet"), nwind, QStringLiteral("--table"),
                  QStringLiteral("Umsätze"), QStringLiteral("--encoding"), QStringLiteral("CP437"),
                  QStringLiteral("--map"), QStringLiteral("OrderID=name,ShipCity=code"),
                  QStringLiteral("--group"), QStringLiteral("Orders")});
    // Under CP437 no table carries the CP1252 spelling, so the import fails with status 1, and the
    // error lists the names as read under CP437.
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QStringLiteral("UmsΣtze"))) << r;
    // Given the CP437 spelling of the table's name, the same import succeeds.
    r = tarnwick({QStringLiteral("import-jet"), nwind, QStringLiteral("--table"),
                  QStringLiteral("UmsΣtze"), QStringLiteral("--encoding"), QStringLiteral("CP437"),
                  QStringLiteral("--map"), QStringLiteral("OrderID=name,ShipCity=code"),
                  QStringLiteral("--group"), QStringLiteral("Orders")});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.out.contains("(Jet 3, text read as CP437)")) << r;
    const auto entries = groupOf(rowsOf(library), QStringLiteral("Orders"));
    // Order 10332's city shows the same change of letters in a value.
    EXPECT_EQ(entries.at(QStringLiteral("10332")).code.toString(), QStringLiteral("MontrΘal"));

    // An unknown code page is refused with status 1, and the message names it.
    r = tarnwick({QStringLiteral("import-jet"), nwind, QStringLiteral("--encoding"),
                  QStringLiteral("NO-SUCH-CODE-PAGE")});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.err.contains("NO-SUCH-CODE-PAGE")) << r;
}

// Each case must fail with its status and messages while the library keeps its one entry
// unchanged; that holds even for cases refused only at row 2.
TEST_F(JetImportTest, BadInputIsRefusedByFileTableAndRowAndNothingComesIn)
{
    TW_REQUIRE_OLD_FORMAT_FIXTURES();
    // The one entry checked after every case.
    EntryRow kept;
    kept.group = QStringLiteral("Kept");
    kept.description = QStringLiteral("Entry");
    kept.code = QStringLiteral("as it was");
    makeLibrary(library, {kept});

    // The fixture's bytes, from which the damaged copies below are cut.
    QFile in(nwind);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray whole = in.readAll();
    // Writes bytes to a file in the work folder and returns its path; a short write fails the
    // expectation.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(work(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return f.fileName();
    };
    // The first 1,200,000 bytes; the case expects it refused as cut short from the file alone.
    const QString notWholePages = write(QStringLiteral("cut.mdb"), whole.left(1200000));
    // Drops the last 800 pages of 2048 bytes; this copy is expected to fail once the table is
    // read, with "beyond EOF" as well as "cut short".
    const QString lastPagesGone =
        write(QStringLiteral("short.mdb"), whole.left(whole.size() - 800 * 2048));
    // A text file with the old file extension.
    const QString text = write(QStringLiteral("notes.mdb"), "Dim a As Integer\r\n");
    // An old-format library, for the case that maps Group as a column while also giving --group.
    const QString old = work(QStringLiteral("Old.mdb"));
    ASSERT_TRUE(writeOldFormatLibrary(old));

    // status is 1 for input refused while reading and 2 for arguments refused before any file is
    // read; says lists texts that must all appear in the error output.
    struct Case {
        const char* what;
        QStringList args;
        int status;
        QStringList says;
    };
    const QString umsaetze = QStringLiteral("Umsätze");
    const Case cases[] = {
        {"a file cut short", {notWholePages}, 1, {notWholePages, "cut short"}},
        {"a file whose last pages are gone",
         {lastPagesGone, "--table", umsaetze, "--map", "OrderID=name", "--group", "G"},
         1,
         {lastPagesGone, "cut short", "beyond EOF"}},
        {"a foreign file", {text}, 1, {text, "not a database file of the old format"}},
        {"a library of this program", {library}, 1, {"not a database file of the old format"}},
        {"a missing table", {nwind}, 1, {nwind, "has no table CodeTable", "Categories"}},
        {"a map naming a missing column",
         {nwind, "--table", "Categories", "--map", "Title=name", "--group", "G"},
         1,
         {nwind, "Categories", "has no column \"Title\"", "CategoryName"}},
        {"a name over the library's limit, on a later row",
         {nwind, "--table", "Employees", "--map", "Notes=name", "--group", "G"},
         1,
         {nwind, "table Employees, row 2", "\"Notes\"", "255"}},
        {"an empty name on a later row",
         {nwind, "--table", umsaetze, "--map", "ShipRegion=name", "--group", "G"},
         1,
         {nwind, umsaetze + ", row 2", "\"ShipRegion\"", "empty"}},
        {"an OLE Object as code",
         {nwind, "--table", "Categories", "--map", "CategoryName=name,Picture=code", "--group",
          "G"},
         1,
         {"Picture", "OLE"}},
        {"a group from a column and a constant",
         {old, "--map", "Description=name,Group=group", "--group", "G"},
         2,
         {"--group"}},
        {"a map without the names",
         {nwind, "--table", "Categories", "--map", "Description=code", "--group", "G"},
         2,
         {"COLUMN=name"}},
        {"a map to no field",
         {nwind, "--table", "Categories", "--map", "CategoryName=title"},
         2,
         {"title"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No --library, so every case targets the library that holds the kept entry.
        const Outcome r = tarnwick(QStringList{QStringLiteral("import-jet")} + c.args);
        EXPECT_EQ(r.status, c.status) << r;
        const QString err = QString::fromUtf8(r.err);
        for (const QString& s : c.says)
            EXPECT_TRUE(err.contains(s)) << "missing: " << s.toStdString() << "\n" << r;
        if (c.status == 1) {
            // Matched without its first letter so that "Nothing" and "nothing" both pass.
            EXPECT_TRUE(err.contains(QStringLiteral("othing was imported"))) << r;
        }
        // After every case, failures on a later row included, the library still holds only the
        // kept entry with its code unchanged.
        const std::vector<EntryRow> rows = rowsOf(library);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].code.toString(), QStringLiteral("as it was"));
    }
}

} // namespace
