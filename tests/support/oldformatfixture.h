#pragma once

// The old-format database files the tests read: public files kept outside the project (see
// the folder's README). A test that needs them skips, with that reason, when they are absent.

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace tw::test {

inline QString oldFormatFixtures()
{
    const QByteArray named = qgetenv("TARNWICK_JET_FIXTURES");
    return named.isEmpty() ? QStringLiteral(TW_JET_FIXTURES) : QString::fromLocal8Bit(named);
}

// The path of one fixture file; empty when the folder is absent.
inline QString oldFormatFixture(const char* name)
{
    const QString path = oldFormatFixtures() + QLatin1Char('/') + QLatin1String(name);
    return QFile::exists(path) ? path : QString();
}

#define TW_REQUIRE_OLD_FORMAT_FIXTURES()                                                           \
    do {                                                                                           \
        if (tw::test::oldFormatFixture("nwind.mdb").isEmpty())                                     \
            GTEST_SKIP() << "the old-format fixtures are not at "                                  \
                         << tw::test::oldFormatFixtures().toStdString()                            \
                         << " (they are kept outside the project)";                                \
    } while (0)

inline QByteArray sha256Of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// A library of the old program made from the Jet 3 fixture: its table Customers renamed
// CodeTable, and three of its columns renamed as that table's are (CompanyName to Description,
// City to Code, Phone to Group; names of the same length, changed in place in the table's
// definition and in the catalogue's row). Every other byte is the fixture's. Returns false
// (with a test failure) when the fixture is not the file these offsets were found in.
inline bool writeOldFormatLibrary(const QString& path)
{
    QFile in(oldFormatFixture("nwind.mdb"));
    if (!in.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read the Jet 3 fixture";
        return false;
    }
    QByteArray bytes = in.readAll();
    struct Patch {
        qsizetype at;
        QByteArray from, to;
    };
    const Patch patches[] = {
        {0x164d73, "Customers", "CodeTable"},
        {0x26924,
         "\x0b"
         "CompanyName",
         "\x0b"
         "Description"},
        {0x26970, "\x05Phone", "\x05Group"},
        {0x26951,
         "\x04"
         "City",
         "\x04"
         "Code"},
    };
    for (const Patch& p : patches) {
        if (bytes.mid(p.at, p.from.size()) != p.from) {
            ADD_FAILURE() << "the Jet 3 fixture is not the expected file (offset " << p.at << ")";
            return false;
        }
        bytes.replace(p.at, p.to.size(), p.to);
    }
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.flush();
}

} // namespace tw::test
