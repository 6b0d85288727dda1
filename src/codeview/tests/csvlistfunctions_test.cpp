/*
 * Checks the list helpers and the stored-text converters. GetListField returns the field at a
 * one-based index, or an empty string past the end or with no delimiter. CountListFields counts
 * delimiter finds plus one. Val reads the leading number of a text. The converters turn stored
 * text into booleans and single floats, raising VbError on text they cannot read.
 */
#include "csvlistfunctions.h"
#include "vbconvert.h"
#include "vberror.h"

#include <gtest/gtest.h>

using namespace tw;

TEST(GetListField, Fields)
{
    // Index 1 is the first field, and anything below 1 reads as 1. For "a::b::c::" split by "::",
    // field 3 is "c", and the trailing delimiter opens no fourth field.
    struct Case {
        int index;
        const char* list;
        const char* delimiter;
        const char* expected;
    } cases[] = {
        {1, "-2,15", ",", "-2"},
        {2, "-2,15", ",", "15"},
        {3, "-2,15", ",", ""}, // past the end
        {100, "-2,15", ",", ""},
        {1, "", ",", ""}, // empty list
        {2, "", ",", ""},
        {0, "a,b", ",", "a"}, // 1 or less gives the first field
        {-5, "a,b", ",", "a"},
        {2, "a,b,", ",", "b"}, // trailing delimiter adds no field
        {3, "a,b,", ",", ""},
        {2, "a,,c", ",", ""}, // an empty field inside the list
        {3, "a,,c", ",", "c"},
        {2, "x\"y\"z", "\"", "y"}, // other delimiters
        {3, "one;two;three", ";", "three"},
        {2, "a::b::c", "::", "b"}, // a delimiter of several characters
        {3, "a::b::c::", "::", "c"},
        {1, "a,b", "", ""}, // no delimiter to split on
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetListField(c.index, QString::fromUtf8(c.list), QString::fromUtf8(c.delimiter)),
                  QString::fromUtf8(c.expected))
            << c.index << " of \"" << c.list << "\" by \"" << c.delimiter << "\"";
    }
    EXPECT_EQ(GetListField(2, QStringLiteral("0,42")), QStringLiteral("42")); // "," by default
}

TEST(CountListFields, Counts)
{
    // Unlike GetListField, a trailing delimiter counts here, so "a,b," gives 3. An empty list or
    // delimiter gives -1, not 0. For ",,," split by ",,", the finds are at 0 and 1 and the search
    // from 2 finds nothing, so two finds make 3 fields.
    struct Case {
        const char* list;
        const char* delimiter;
        int expected;
    } cases[] = {
        {"", ",", -1}, // empty list
        {"abc", ",", 1},       {"a,b", ",", 2},
        {"a,b,", ",", 3},                                      // a trailing delimiter counts
        {",", ",", 2},         {"  x = \"a\"\"b\" ", "\"", 5}, // four quotes: an even number
        {"s = \"it", "\"", 2}, {"a;b;c", ";", 3},
        {",,,", ",,", 3}, // the search goes on one character after each find
        {"a,b", "", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CountListFields(QString::fromUtf8(c.list), QString::fromUtf8(c.delimiter)),
                  c.expected)
            << "\"" << c.list << "\" by \"" << c.delimiter << "\"";
    }
    EXPECT_EQ(CountListFields(QStringLiteral("1,2,3")), 3);
}

TEST(VbConvert, LeadingNumber)
{
    // Val ignores spaces, so "1 000" is 1000. It stops where the number ends, so "12abc" is 12 and
    // "-1.5e" is -1.5. Text that starts with no digit or sign, such as "x1", gives 0 rather than
    // an error.
    struct Case {
        const char* text;
        double expected;
    } cases[] = {{"-2", -2}, {"15", 15},      {"", 0},         {"  7", 7}, {"12abc", 12},
                 {"x1", 0},  {"1 000", 1000}, {"-1.5e", -1.5}, {"+3", 3}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Val(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(VbConvert, StoredBooleansAndSizes)
{
    EXPECT_TRUE(TextToBool(QStringLiteral("True")));
    EXPECT_TRUE(TextToBool(QStringLiteral("true")));
    EXPECT_FALSE(TextToBool(QStringLiteral("False")));
    EXPECT_TRUE(TextToBool(QStringLiteral("-1")));
    EXPECT_FALSE(TextToBool(QStringLiteral("0")));
    // A partial word or an empty text raises a type-mismatch VbError instead of reading as False.
    for (const char* bad : {"", "yes", "Tru"}) {
        try {
            TextToBool(QString::fromUtf8(bad));
            ADD_FAILURE() << "no error for " << bad;
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), err::TypeMismatch);
        }
    }
    EXPECT_FLOAT_EQ(TextToSingle(QStringLiteral("10.5")), 10.5f);
    EXPECT_FLOAT_EQ(TextToSingle(QStringLiteral(" 12 ")), 12.0f);
    // Unlike Val, a word or a null string raises VbError rather than giving 0.
    EXPECT_THROW(TextToSingle(QStringLiteral("big")), VbError);
    EXPECT_THROW(TextToSingle(QString()), VbError);
    // Whole values print with no decimal part, and the 8.25 round trip reads back the same float.
    EXPECT_EQ(SingleToText(10.0f), QStringLiteral("10"));
    EXPECT_EQ(SingleToText(10.5f), QStringLiteral("10.5"));
    EXPECT_FLOAT_EQ(TextToSingle(SingleToText(8.25f)), 8.25f);
}
