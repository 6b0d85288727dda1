#pragma once

#include <QString>
#include <memory>

class QTemporaryFile;

namespace tw {

// What happens to a file already at the target when an output is moved into place.
enum class Existing { Replace, Refuse };

// A file written under a private temporary name in its target's folder and moved into place
// only when complete: a failed write never leaves a partial file behind and never touches a
// file already there. Errors are raised with the program's numbers: 76 folder not found, 75
// folder not writable or the move refused, 61 a write failed (disk full), 58 the target
// exists (Existing::Refuse).
class OutputFile {
public:
    explicit OutputFile(const QString& target);
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const char* data, qint64 size);
    // Copies up to `size` bytes of the open file `fd` from `offset` on inside the kernel
    // (copy_file_range). Returns how many were copied: fewer, down to 0, where the file
    // systems cannot do it, and the caller writes the rest. Raises 61 when a write fails.
    qint64 copyFrom(int fd, qint64 offset, qint64 size);
    // Moves the written file to the target. Its permissions are those of the file it replaces,
    // else the usual ones for a new file (0666 less the umask).
    void commit(Existing existing);
    QString target() const { return m_target; }

private:
    QString m_target;
    std::unique_ptr<QTemporaryFile> m_file;
};

} // namespace tw
