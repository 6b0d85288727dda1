#pragma once

#include <QString>

namespace tw {

// Keeps a file that is about to be replaced under a private name beside it (a second link to
// the same bytes, or a copy where the file system has no links), so that the replacement can
// be undone. The kept file is removed only by release(), after the replacement has done its
// work, or consumed by restore(); if neither succeeds it stays where it is, so the old bytes are
// never lost. Raises 75 when the file cannot be kept.
class KeptFile {
public:
    explicit KeptFile(const QString& path);
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

    // Puts the kept file back in its place, replacing whatever is there now.
    bool restore();
    // The replacement stands: the kept file goes.
    void release();
    QString keptPath() const { return m_kept; }

private:
    QString m_path;
    QString m_kept;
};

} // namespace tw
