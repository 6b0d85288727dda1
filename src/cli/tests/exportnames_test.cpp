/*
 * Tests the file-name encoding for entries written to disk. encodeFileName must yield names with
 * no "/" and no leading dot, and decodeFileName must give them back and refuse anything the
 * encoder would not write. diskFileName must fit 255 UTF-8 bytes while keeping the suffix and
 * distinct names.
 */
#include "exportnames.h"

#include <gtest/gtest.h>

using namespace tw::cli;

TEST(ExportNames, HostileNamesBecomePlainFileNamesAndComeBack)
{
    struct Case {
        QString name;
        QString encoded;
    };
    // Escapes are "%" and two upper-case hex digits. A leading dot, a trailing dot or space, and
    // the first letter of a case-insensitive match of the index file name are escaped; the "../x"
    // expectation is "%2E.%2Fx" once remove() drops the "/".
    const Case cases[] = {
        {QStringLiteral("Plain name"), QStringLiteral("Plain name")},
        {QStringLiteral("../x"), QStringLiteral("%2E./%2Fx").remove(u'/')},
        {QStringLiteral("."), QStringLiteral("%2E")},
        {QStringLiteral(".."), QStringLiteral("%2E%2E")},
        {QStringLiteral(".hidden"), QStringLiteral("%2Ehidden")},
        {QStringLiteral("a/b\\c"), QStringLiteral("a%2Fb%5Cc")},
        {QStringLiteral("100%"), QStringLiteral("100%25")},
        {QStringLiteral("what?*<>:\"|"), QStringLiteral("what%3F%2A%3C%3E%3A%22%7C")},
        {QStringLiteral(" lead and trail. "), QStringLiteral("%20lead and trail.%20")},
        {QStringLiteral("ends."), QStringLiteral("ends%2E")},
        {QStringLiteral("tab\there\nnew"), QStringLiteral("tab%09here%0Anew")},
        {QStringLiteral("Grüße 𝄞"), QStringLiteral("Grüße 𝄞")},
        {QStringLiteral("tarnwick-index.jsonl"), QStringLiteral("%74arnwick-index.jsonl")},
        {QStringLiteral("TARNWICK-INDEX.JSONL"), QStringLiteral("%54ARNWICK-INDEX.JSONL")},
    };
    for (const Case& c : cases) {
        const QString encoded = encodeFileName(c.name);
        EXPECT_EQ(encoded, c.encoded) << c.name.toStdString();
        EXPECT_FALSE(encoded.contains(u'/')) << c.name.toStdString();
        EXPECT_FALSE(encoded.startsWith(u'.')) << c.name.toStdString();
        EXPECT_EQ(decodeFileName(encoded), c.name) << c.name.toStdString();
    }
}

TEST(ExportNames, OnlyTheEncodersOwnFormDecodes)
{
    // Lower-case hex, a cut escape, a bare "/", a leading dot and a trailing "%" are all refused.
    for (const char* notEncoded : {"%2", "%zz", "%2e", "a/b", ".x", "50%", "x%2Fy%"})
        EXPECT_FALSE(decodeFileName(QString::fromUtf8(notEncoded)).has_value()) << notEncoded;
    // "%41" is "A", which is written as itself: it is not the encoder's form of anything.
    EXPECT_FALSE(decodeFileName(QStringLiteral("%41")).has_value());
}

TEST(ExportNames, LongNamesAreCutToTheFileSystemsLimitAndStayDistinct)
{
    // 250 "é" take 500 UTF-8 bytes, so both names must be cut, and the cut names must still differ
    // though only their last characters did.
    const QString longA = QString(250, u'é') + QStringLiteral("A");
    const QString longB = QString(250, u'é') + QStringLiteral("B");
    const QString a = diskFileName(longA, QStringLiteral(".files"));
    const QString b = diskFileName(longB, QStringLiteral(".files"));
    EXPECT_LE(a.toUtf8().size(), 255);
    EXPECT_TRUE(a.endsWith(QStringLiteral(".files")));
    EXPECT_NE(a, b);
    const QString escapes = diskFileName(QString(200, u'/'), QStringLiteral(".txt"));
    EXPECT_LE(escapes.toUtf8().size(), 255);
    // Cut between escapes, never inside one.
    EXPECT_TRUE(escapes.section(u'~', 0, 0).size() % 3 == 0) << escapes.toStdString();
    EXPECT_EQ(diskFileName(QStringLiteral("short"), QStringLiteral(".txt")),
              QStringLiteral("short.txt"));
}
