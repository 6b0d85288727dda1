#pragma once

// Helpers shared by the attachment tests: temporary homes, files and folder snapshots, the
// sizes every extraction must survive, and real write failures (a folder this process may not
// write, a file-size limit that makes a write fail as a full disk does).

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <ostream>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace tw::test {

// Temporary application and settings folders for this process while it lives.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString appFolder() const { return m_app.path(); }

private:
    QTemporaryDir m_app;
    QTemporaryDir m_config;
    QByteArray m_oldHome, m_oldConfig;
};

// The sizes extraction is checked at: around every boundary a byte-walking reader could trip on.
std::vector<qsizetype> extractionSizes();
// Contents of `size` bytes; binary ones hold zero bytes at the start, in the middle and at the
// end, and every byte value.
QByteArray contentsOf(qsizetype size, bool binary);

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);

// Every file under `folder` (hidden ones too) with its bytes, by path relative to it.
QMap<QString, QByteArray> snapshot(const QString& folder);

// Makes a folder (and the temporary folders above it) readable by everybody, so that an
// unprivileged identity can reach it.
void openToAll(const QString& path);

// While it lives, the process creates files as an unprivileged user (nobody) when it runs as
// root, which ignores folder permissions; otherwise it changes nothing.
class AsUnprivileged {
public:
    AsUnprivileged();
    ~AsUnprivileged();

private:
    bool m_switched = false;
};

// While it lives, no file this process writes may grow past `bytes`: a larger write fails as
// on a full disk (EFBIG; the signal that would end the process is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();

private:
    unsigned long long m_old = 0;
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace tw::test
