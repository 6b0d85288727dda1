#pragma once

// A main window on a library of its own: a temporary application folder and settings folder,
// scripted prompts, and a small library built from rows given by the test.

#include "dbengine.h"
#include "frmtarnwick.h"
#include "prompts.h"
#include "settings.h"
#include "temphome.h"

#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace tw::test {

// One row of CodeTable for a fixture.
struct Row {
    QString group;
    QString description;
    QVariant code;         // null: no code
    QString fileName;      // attachment's name; empty: no attachment
    QByteArray attachment; // the file's contents when fileName is set
    bool colourCode = true;
};

// Makes (or overwrites) a library at `path` holding `rows`, upgraded to the current schema.
void makeLibrary(const QString& path, const std::vector<Row>& rows);

// Reads every row of CodeTable as "Group|Description" in store order by group and name.
QStringList libraryEntries(const QString& path);
// Reads one field of one entry (null when there is no such row).
QVariant libraryField(const QString& path, const QString& group, const QString& description,
                      const QString& field);
// Number of rows in UserList.
int userRows(const QString& path);

// A window fixture: temp home, scripted prompts, no start page (unless a test turns it on).
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the window and runs its load sequence on the default library.
    frmTarnwick& openWindow();
    // Unloads and deletes the window.
    void closeWindow();

    Node node(const QString& key) const;
    Node root() const;
    // Clicks a node as the user would (a real mouse click on its row).
    void click(const Node& n);
    QStringList childTexts(const Node& n) const;
    QString statusText() const;

    std::unique_ptr<TempHome> home;
    ScriptedPrompts* prompts = nullptr;
    frmTarnwick* w = nullptr;
};

} // namespace tw::test
