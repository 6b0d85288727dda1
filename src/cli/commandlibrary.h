#pragma once

// The library one command works on: opened as another copy of the program would open it, and
// closed when the command ends.

#include "catalogue.h"
#include "dbengine.h"

#include <QString>
#include <memory>

namespace tw::cli {

// A refusal or failure with the one line that explains it.
struct Refusal {
    QString message;
};

class CommandLibrary {
public:
    enum class Use {
        Read,   // a missing library is refused
        Change, // a missing library is refused
        Fill,   // a missing library is made (add, import)
    };
    // `path` empty: the library the window uses (the "Database" setting).
    CommandLibrary(const QString& path, Use use);
    ~CommandLibrary();
    CommandLibrary(const CommandLibrary&) = delete;
    CommandLibrary& operator=(const CommandLibrary&) = delete;

    Catalogue& catalogue() { return *m_catalogue; }
    dao::Database& database() { return *m_db; }
    const QString& path() const { return m_path; }

    // Refuses the change of a row someone holds, with the holder's name.
    void refuseIfLocked(qint64 rowId, const QString& group, const QString& description);

private:
    QString m_path;
    std::unique_ptr<dao::Database> m_db;
    std::unique_ptr<Catalogue> m_catalogue;
    QString m_userName;
    bool m_userRowAdded = false;
};

// The message of a library error for a command's user.
QString describeError(const std::exception& e, const QString& libraryPath);

} // namespace tw::cli
