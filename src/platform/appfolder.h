#pragma once

#include <QString>

namespace tw {

// The application folder: $TARNWICK_HOME when set, else $XDG_DATA_HOME/tarnwick
// (default ~/.local/share/tarnwick). Created on first use.
QString appFolder();

// appFolder() + "/" + name.
QString appPath(const QString& name);

// Copies the start page and other shipped files into the application folder when they are
// missing there. `shippedDataDir` is the folder the program's data was installed or built to.
void installShippedFiles(const QString& shippedDataDir);

} // namespace tw
