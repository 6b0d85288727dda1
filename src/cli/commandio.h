#pragma once

// What a command writes: bytes on standard output, one line per message on standard error,
// and JSON arrays written element by element so that long lists need no memory of their own.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace tw::cli {

void writeOut(const QByteArray& bytes);
void writeLine(const QString& text);    // standard output, with a newline
void writeMessage(const QString& text); // standard error, "tarnwick: " and a newline

// A name as a line of text output shows it: control characters (a newline, a tab, ESC and the
// like, which would split the line or reach the terminal as commands) are written as escapes,
// \n \r \t, or \xHH. JSON output needs none of this.
QString printable(const QString& name);

class JsonArrayWriter {
public:
    JsonArrayWriter();
    ~JsonArrayWriter(); // closes the array
    void add(const QJsonObject& object);
    void add(const QString& text);

private:
    void separate();
    bool m_first = true;
};

} // namespace tw::cli
