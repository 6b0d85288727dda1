#pragma once

// Compacting and repairing the library file, for the Tools menu's two commands. The caller
// closes every database of this copy on the library first; both refuse while this copy or any
// other still has it open. Questions and reports go through `prompts`. A library on a server
// is compacted or repaired where it is, by the server, under the same refusals and messages;
// success is told, since no new file shows it.

#include <QString>

namespace tw {

class Prompts;
class StepProgress;

// The in-use message, with Retry and Cancel.
inline constexpr const char* UsersStillConnected =
    "There are users still connected to the database. When all users are off the database you "
    "can retry.";

// The files a compaction uses: beside the library, named after it. The default library
// "Code.mdb" gives "CodeNew.MDB" and "Code.BAK".
struct CompactionFiles {
    QString library; // the library file itself (a symbolic link followed to its file)
    QString target;  // the compacted copy while it is made
    QString backup;  // the library as it was before the last compaction
};
CompactionFiles CompactionFilesFor(const QString& library);

enum class StoreWork { Done, Cancelled, Failed };

// Compacts the library. It is held for this copy alone from the first step to the last, so no
// other copy opens it in between. The compacted copy is written beside it, its entries' locks
// are cleared when nobody is in its user list, and it is synced; the library then becomes the
// backup (replacing an older one) and the copy takes the library's name. Until that last
// rename the library file is not touched, and at every moment a complete library has the
// library's name.
//
// While another copy has the library open: UsersStillConnected with Retry (tries again) and
// Cancel (Cancelled). A compacted copy left over from a compaction that did not finish, or any
// failure, is reported and gives Failed; the library is then as it was.
//
// `progress`, when given, is told every few tens of milliseconds how far the copy has come (in
// bytes of about as many as the library holds); when it says stop, the partial copy is removed
// and the answer is Cancelled, the library as it was.
StoreWork CompactLibrary(const QString& library, Prompts& prompts,
                         StepProgress* progress = nullptr);

// Repairs the library in place (every row still readable is kept), then clears its entries'
// locks when nobody is in its user list. In use: as for CompactLibrary. A repair that fails
// leaves the library as it was; every failure is reported.
StoreWork RepairLibrary(const QString& library, Prompts& prompts);

} // namespace tw
