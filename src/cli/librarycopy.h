#pragma once

// `tarnwick copy SOURCE TARGET`: a whole library copied into another, between a file and a
// server in either direction (or file to file, server to server).

#include <QString>

namespace tw::cli {

struct CopyCount {
    qint64 entries = 0;
    qint64 replaced = 0; // entries the target held before (with replaceTarget)
};

// Copies every entry of SOURCE (group, name, code, attached file and its name, colour coding)
// byte for byte into TARGET, in one transaction on the target: all of them, or on any error
// none. The target is made when it is a missing file or an empty database on a server, and
// held for this command alone while it runs. A target that already holds entries is refused
// unless `replaceTarget`, which deletes them in the same transaction. The entries' edit locks
// are not copied (they belong to windows on the source). Raises Refusal with the reason.
CopyCount copyLibrary(const QString& source, const QString& target, bool replaceTarget);

} // namespace tw::cli
