#include "commandio.h"

#include "librarysets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

namespace tw::cli {

void writeOut(const QByteArray& bytes)
{
    if (!bytes.isEmpty())
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void writeLine(const QString& text)
{
    writeOut(text.toUtf8() + '\n');
}

void writeMessage(const QString& text)
{
    std::fflush(stdout);
    // A password in a library's name given on the command line is never echoed.
    const QByteArray line =
        QByteArrayLiteral("tarnwick: ") + dao::maskPasswords(text).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

JsonArrayWriter::JsonArrayWriter()
{
    writeOut("[");
}

JsonArrayWriter::~JsonArrayWriter()
{
    writeOut(m_first ? "]\n" : "\n]\n");
}

void JsonArrayWriter::separate()
{
    writeOut(m_first ? "\n" : ",\n");
    m_first = false;
}

void JsonArrayWriter::add(const QJsonObject& object)
{
    separate();
    writeOut(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void JsonArrayWriter::add(const QString& text)
{
    separate();
    // A one-element array is the smallest document that holds a string; its brackets go.
    const QByteArray doc = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    writeOut(doc.mid(1, doc.size() - 2));
}

} // namespace tw::cli
