/*
 * Turns the running user's account name, taken from the password database or else from USER, into
 * the program's user name: a blank name, or one longer than 24 characters such as 25 letters,
 * becomes "Unknown".
 */
#include "username.h"

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tw {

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
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found)
        name = QString::fromLocal8Bit(found->pw_name);
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
    return UserNameFromLogOn(name);
}

} // namespace tw
