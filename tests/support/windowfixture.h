#pragma once

// A main window on a library of its own: a temporary application folder and settings folder,
// scripted prompts, and a small library built from rows given by the test. The test reaches
// the window's widgets and actions by their object names, as a user reaches them by sight.

#include "codeviewcontroller.h"
#include "dbengine.h"
#include "frmtarnwick.h"
#include "keyedtoolbar.h"
#include "nodekind.h"
#include "prompts.h"
#include "recordlock.h"
#include "richtextbox.h"
#include "session.h"
#include "settings.h"
#include "statusbar.h"
#include "temphome.h"
#include "treecontroller.h"
#include "treeview.h"
#include "views.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

// Readable QString values in failure messages (defined once for the test headers that share it).
#ifndef TW_TEST_QSTRING_PRINTTO
#define TW_TEST_QSTRING_PRINTTO
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
#endif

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

// A child of `parent` by its object name; a test fails when there is none.
template <typename T> T* findNamed(const QObject& parent, const char* name)
{
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no " << name;
    return found;
}
inline QAction* actionIn(const QObject& window, const char* name)
{
    return findNamed<QAction>(window, name);
}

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
    // "Group|Entry" of every entry the tree shows, in its order.
    QStringList shownEntries() const;
    QString statusText() const;

    // The window's widgets and actions, by name.
    template <typename T = QWidget> T* widget(const char* name) const
    {
        return findNamed<T>(*w, name);
    }
    QAction* action(const char* name) const { return actionIn(*w, name); }
    QMenu* menu(const char* name) const { return widget<QMenu>(name); }
    TreeView* tree() const { return widget<TreeView>("tvTreeView"); }
    RichTextBox* txtFields() const { return widget<RichTextBox>("txtFields"); }
    KeyedToolBar* toolbar() const { return widget<KeyedToolBar>("Toolbar1"); }
    ToolbarButton& button(const QString& key) const { return toolbar()->Buttons(key); }
    StatusBarPanels* statusBar() const { return widget<StatusBarPanels>("sbStatusBar"); }

    std::unique_ptr<TempHome> home;
    ScriptedPrompts* prompts = nullptr;
    frmTarnwick* w = nullptr;
};

} // namespace tw::test
