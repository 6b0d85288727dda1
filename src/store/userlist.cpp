/*
 * Keeps the "UserList" table of connected users and clears the lock fields of "CodeTable" only
 * while that list is empty. The reset runs either through an open database or by opening the
 * library by path, which fails while another process holds it. Counting never throws, removal
 * swallows its errors, and adding lets them through. The user's name comes from the system
 * account, with USER as the fallback.
 */
#include "userlist.h"

#include "schema.h"

#include <limits>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tw {

using namespace dao;

int CountUsers(Database& db)
{
    try {
        auto rs =
            db.OpenRecordset(Sql("SELECT COUNT(\"UserName\") AS RecordCount FROM \"UserList\""),
                             dbOpenForwardOnly, dbForwardOnly);
        // COUNT of "UserName" skips rows whose name is null, and the result is clamped to the
        // largest int.
        const qint64 n = rs->Fields(QStringLiteral("RecordCount")).toLongLong();
        rs->Close();
        return int(std::min<qint64>(n, std::numeric_limits<int>::max()));
    } catch (...) {
        // A missing table or any other failure counts as nobody listed, so ResetAllLocks then goes
        // ahead with the update.
        return 0;
    }
}

void ResetAllLocks(Database& db)
{
    // Only rows whose lock fields are not already clear; the upgrade's partial index finds them
    // without reading the others.
    if (CountUsers(db) == 0)
        db.Execute(Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = ?, "
                                      "\"MultiUserName\" = ? WHERE ") +
                           lockedRowsCondition(),
                       {false, QStringLiteral("")}));
    // The table list is refreshed whether or not the update ran.
    db.RefreshTableDefs();
}

void AddUserToList(Database& db, const QString& user)
{
    auto rs = db.OpenRecordset(Sql("UserList"), dbOpenDynaset, dbAppendOnly);
    rs->AddNew();
    rs->SetField(QStringLiteral("UserName"), user);
    rs->Update();
    rs->Close();
}

void RemoveUserFromList(Database& db, const QString& user)
{
    try {
        auto rs = db.OpenRecordset(Sql("SELECT * FROM \"UserList\" WHERE \"UserName\" = ?", {user}),
                                   dbOpenDynaset);
        // Only the first matching row is deleted, so a name listed twice is still listed once.
        if (!rs->Eof())
            rs->Delete();
        rs->Close();
    } catch (...) {
        // Leaving is never stopped by the user list.
    }
}

bool ResetLocksIfAlone(const QString& path)
{
    try {
        auto db = DBEngine::OpenDatabase(path, true);
        ResetAllLocks(*db);
        db->Close();
        return true;
    } catch (...) {
        return false;
    }
}

QString UserNameFromLogOn(const QString& logOnName)
{
    constexpr int BufferSize = 25; // the terminator takes one place
    if (logOnName.size() > BufferSize - 1 || logOnName.trimmed().isEmpty())
        return QStringLiteral("Unknown");
    return logOnName;
}

QString GetNetworkUserName()
{
    QString name;
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // getpwuid_r reports success with a 0 result and a non-null found; if either fails, name stays
    // empty and USER is used.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found)
        name = QString::fromLocal8Bit(found->pw_name);
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
    return UserNameFromLogOn(name);
}

} // namespace tw
