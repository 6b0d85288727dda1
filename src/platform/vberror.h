#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <string>

namespace tw {

// Error numbers the program tests, and those the stand-ins raise for failures of their own.
namespace err {
constexpr int32_t ObjectNotSet = 91; // no object / no current row
constexpr int32_t FileNotFound = 53;
constexpr int32_t BadFileName = 52;
constexpr int32_t FileAlreadyExists = 58;
constexpr int32_t FileWriteFailed = 61; // disk full or another write failure
constexpr int32_t PathFileAccess = 75;
constexpr int32_t PathNotFound = 76;
constexpr int32_t DdeNoAnswer = 282;
constexpr int32_t Overflow = 6;
constexpr int32_t InvalidCall = 5;      // an argument out of range
constexpr int32_t ObjectInvalid = 3420; // the object's library was closed
constexpr int32_t TypeMismatch = 13;
constexpr int32_t DuplicateKey = 3022;      // unique index violated
constexpr int32_t InUseExclusive = 3196;    // exclusive open refused: others have the file open
constexpr int32_t OpenedExclusively = 3356; // open refused: another copy holds it exclusively
constexpr int32_t UpdateWithoutEdit = 3020;
constexpr int32_t RecordDeleted = 3167; // the row written is gone
constexpr int32_t RecordChanged = 3197; // the row written is no longer the one that was read
constexpr int32_t LockTakenOver = 3186; // the row's edit lock is no longer the writer's
constexpr int32_t FieldTooSmall = 3163; // a value longer than its field
constexpr int32_t NoCurrentRecord = ObjectNotSet;
constexpr int32_t LibraryNotFound = 3024;
constexpr int32_t DiskFull = 3026;
constexpr int32_t ReadOnlyLibrary = 3027;
constexpr int32_t InvalidPath = 3044;
constexpr int32_t CorruptLibrary = 3049;
constexpr int32_t NoPermission = 3051;
constexpr int32_t DiskOrNetwork = 3043;      // an input/output error: a share or disk gone
constexpr int32_t ServerUnreachable = 3151;  // a library server that cannot be reached
constexpr int32_t SyntaxError = 3075;
constexpr int32_t TableNotFound = 3078;
constexpr int32_t TableExists = 3010;
constexpr int32_t FieldExists = 3191;
constexpr int32_t TargetExists = 3204;
constexpr int32_t RecordLocked = 3260;
constexpr int32_t ItemNotFound = 3265;
constexpr int32_t FieldRequired = 3314;
constexpr int32_t ZeroLengthNotAllowed = 3315;
constexpr int32_t NotALibrary = 3343;
constexpr int32_t EngineError = 3000;
// A library file this program cannot use as it is: code of its own in its schema (triggers,
// views), a table made in a form the program does not read (WITHOUT ROWID).
constexpr int32_t UnsupportedLibrary = 3251;
constexpr int32_t Interrupted = 3059;        // a statement stopped while it ran
constexpr int32_t OperationCancelled = 3059; // the user stopped it (the same stop, asked for)
constexpr int32_t ValueTooLarge = 3035;      // a value beyond what a library can store
constexpr int32_t NotAPackage = 31037;       // stored bytes that are no attached file's package
constexpr int32_t TreeElementNotFound = 35601;
constexpr int32_t TreeKeyNotUnique = 35602;
constexpr int32_t IdeRefusedFile = 50057;
} // namespace err

// The one error type of the program: a number, a description and a source line (0 if none).
class VbError : public std::exception {
public:
    VbError(int32_t number, QString description, int32_t line = 0)
        : m_number(number), m_description(std::move(description)), m_line(line),
          m_what(QStringLiteral("Error %1: %2").arg(number).arg(m_description).toStdString())
    {
    }

    int32_t number() const { return m_number; }
    const QString& description() const { return m_description; }
    int32_t line() const { return m_line; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    int32_t m_number;
    QString m_description;
    int32_t m_line;
    std::string m_what;
};

} // namespace tw
