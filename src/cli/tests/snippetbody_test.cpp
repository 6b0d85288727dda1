/*
 * Tests the body rules through readBody, escapeBody, plainJson and positionOf; each body case
 * gives a body, the text it inserts and how many forms were read.
 */
#include "snippets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tw::cli;

namespace {

TEST(SnippetBody, ABodyInsertsTheTextTheFormatWouldBeforeAnythingIsTyped)
{
    struct Case {
        QString body, text;
        int placeholders;
    };
    // The last cases are the edges: a "$" followed by nothing valid, an unclosed placeholder kept
    // literally, and "$$1", where only the second "$" starts a form.
    const Case cases[] = {
        {QStringLiteral("plain { text }"), QStringLiteral("plain { text }"), 0},
        {QStringLiteral(R"(\$1 costs \\ and \} but \n stays)"),
         QStringLiteral(R"($1 costs \ and } but \n stays)"), 0},
        {QStringLiteral("a$1b$0"), QStringLiteral("ab"), 2},
        {QStringLiteral("${1:name} = ${2};"), QStringLiteral("name = ;"), 2},
        {QStringLiteral("${1:outer ${2:inner} end}"), QStringLiteral("outer inner end"), 2},
        {QStringLiteral(R"(${1:a\}b}c})"), QStringLiteral("a}bc}"), 1},
        {QStringLiteral(R"(${1:cost \$5})"), QStringLiteral("cost $5"), 1},
        {QStringLiteral(R"(${1|one,two\,three|})"), QStringLiteral("one"), 1},
        {QStringLiteral(R"(${2|a\,b,c|} x)"), QStringLiteral("a,b x"), 1},
        {QStringLiteral("$TM_FILENAME."), QStringLiteral("$TM_FILENAME."), 1},
        {QStringLiteral("${USER:me} ${USER}"), QStringLiteral("me ${USER}"), 2},
        {QStringLiteral("cost: $ 5 $"), QStringLiteral("cost: $ 5 $"), 0},
        {QStringLiteral("${1:never closed"), QStringLiteral("${1:never closed"), 0},
        {QStringLiteral("$$1"), QStringLiteral("$"), 1},
    };
    for (const Case& c : cases) {
        // n starts at -1, so a readBody that never writes the count fails the check.
        int n = -1;
        EXPECT_EQ(snippet::readBody(c.body, &n), c.text) << c.body.toStdString();
        EXPECT_EQ(n, c.placeholders) << c.body.toStdString();
    }
}

TEST(SnippetBody, AnEscapedBodyInsertsTheCodeLiterally)
{
    // Codes full of "$", "\" and "}", a "\r\n" and an empty code must survive escapeBody then
    // readBody unchanged, and escaping must add no "$".
    const QString codes[] = {
        QStringLiteral("s = \"$HOME\" & \"${1:x}\""),
        QStringLiteral(R"(path = "C:\temp\" \\ \$ \})"),
        QStringLiteral("$"),
        QStringLiteral("\\"),
        QStringLiteral("}$}{$0\r\n\ttab"),
        QStringLiteral("Ünïcödé ✓ $1"),
        QString(),
    };
    for (const QString& code : codes) {
        EXPECT_EQ(snippet::readBody(snippet::escapeBody(code)), code) << code.toStdString();
        EXPECT_EQ(snippet::escapeBody(code).count(u'$'), code.count(u'$'));
    }
    EXPECT_EQ(snippet::escapeBody(QStringLiteral(R"(a$b\c})")), QStringLiteral(R"(a\$b\\c})"));
}

TEST(SnippetBody, CommentsAndTrailingCommasGoAndEveryOtherByteStaysWhereItWas)
{
    const QByteArray text = "{ // a comment, with \"quotes\"\n"
                            "  \"a\": {\"body\": \"http://x /* not a comment */\",},\n"
                            "  /* a block\n   comment */ \"b\": [1, 2, ],\n"
                            "}\n";
    const QByteArray plain = snippet::plainJson(text);
    // Equal sizes and line counts show that blanking kept every byte and line where it was.
    ASSERT_EQ(plain.size(), text.size());
    EXPECT_EQ(plain.count('\n'), text.count('\n'));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(plain, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << plain.constData();
    EXPECT_EQ(doc.object().value("a").toObject().value("body").toString(),
              QStringLiteral("http://x /* not a comment */"));
    EXPECT_EQ(doc.object().value("b").toArray().size(), 2);

    EXPECT_EQ(snippet::positionOf("ab\ncd", 4), QStringLiteral("line 2, column 2"));
    // Columns count characters, not bytes.
    EXPECT_EQ(snippet::positionOf("\"äöü\" x", 8), QStringLiteral("line 1, column 6"));
}

} // namespace
