// Writes the benchmark libraries into the build folder (each once; later runs reuse them).
//
//   bench_libraries [ENTRIES...]   default: 100000 1000000

#include "benchlibrary.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

using namespace tw::bench;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (const QString& a : app.arguments().mid(1))
        sizes << a.toInt();
    if (sizes.isEmpty())
        sizes = {Entries, MillionEntries};
    for (int n : sizes) {
        ensureLibrary(libraryPath(n), n);
        std::printf("%s\n", qPrintable(libraryPath(n)));
    }
    return 0;
}
