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

QString printable(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c.category() != QChar::Other_Control) {
            out += c;
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
        } else if (c == QLatin1Char('\r')) {
            out += QLatin1String("\\r");
        } else if (c == QLatin1Char('\t')) {
            out += QLatin1String("\\t");
        } else {
            // The control characters are U+0000 to U+001F and U+007F to U+009F.
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        }
    }
    return out;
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
