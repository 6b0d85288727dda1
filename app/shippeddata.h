#pragma once

#include <QString>

namespace tw {

// The folder holding the files the program ships for its application folder (the start page):
// the install data folder next to an installed program, found relative to the executable so an
// install under any prefix or DESTDIR works, or the folder the build staged them in for the
// program run from its build tree. Empty when neither holds them.
QString shippedDataDir();

} // namespace tw
