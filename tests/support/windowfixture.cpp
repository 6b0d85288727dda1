/*
 * Builds and reads small libraries for tests, and drives the main window over them. makeLibrary
 * writes rows into a freshly created and upgraded library, while libraryEntries, libraryField and
 * userRows each open the file, read it and close it again, so they can run between window actions.
 * WindowTest makes the temporary home before any window exists and closes the window before that
 * home goes. Tree helpers count nodes and children from 1.
 */
#include "windowfixture.h"

#include "appfolder.h"
#include "catalogue.h"
#include "olepackage.h"
#include "schema.h"
#include "settings.h"
#include "statusbar.h"

#include <QApplication>
#include <QFile>
#include <QTest>

namespace tw::test {

void makeLibrary(const QString& path, const std::vector<Row>& rows)
{
    // Removing the file first means the library starts empty even when one already sits at path.
    QFile::remove(path);
    CreateNewLibrary(path);
    UpgradeDatabase(path);
    auto db = dao::DBEngine::OpenDatabase(path);
    db->BeginTrans(); // one sync for all the rows
    auto rs = db->OpenRecordset(QStringLiteral("CodeTable"), dao::dbOpenDynaset);
    for (const Row& r : rows) {
        rs->AddNew();
        rs->SetField(QStringLiteral("Group"), r.group);
        rs->SetField(QStringLiteral("Description"), r.description);
        rs->SetField(QStringLiteral("Code"), r.code);
        // A row with an empty file name gets neither FileName nor OLEModule, and the attachment
        // bytes are packaged under that name.
        if (!r.fileName.isEmpty()) {
            rs->SetField(QStringLiteral("FileName"), r.fileName);
            rs->SetField(QStringLiteral("OLEModule"),
                         OlePackage::fromContents(r.fileName, r.attachment).toStream());
        }
        rs->SetField(QStringLiteral("ColourCode"), r.colourCode);
        rs->Update();
    }
    rs->Close();
    db->CommitTrans();
    db->Close();
}

QStringList libraryEntries(const QString& path)
{
    QStringList out;
    auto db = dao::DBEngine::OpenDatabase(path);
    auto rs = db->OpenRecordset(
        QStringLiteral("SELECT \"Group\", \"Description\" FROM \"CodeTable\" ORDER BY \"Group\", "
                       "\"Description\""),
        dao::dbOpenForwardOnly);
    for (; !rs->Eof(); rs->MoveNext())
        out << rs->Fields(QStringLiteral("Group")).toString() + QLatin1Char('|') +
                   rs->Fields(QStringLiteral("Description")).toString();
    rs->Close();
    db->Close();
    return out;
}

QVariant libraryField(const QString& path, const QString& group, const QString& description,
                      const QString& field)
{
    auto db = dao::DBEngine::OpenDatabase(path);
    auto rs = db->OpenRecordset(
        dao::Sql(QStringLiteral("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ? AND "
                                "\"Description\" = ?"),
                 {group, description}),
        dao::dbOpenSnapshot);
    QVariant v;
    // With no matching row, v stays a null QVariant.
    if (!rs->Eof())
        v = rs->Fields(field);
    rs->Close();
    db->Close();
    return v;
}

int userRows(const QString& path)
{
    auto db = dao::DBEngine::OpenDatabase(path);
    const int n = Catalogue(*db).countUsers();
    db->Close();
    return n;
}

void WindowTest::SetUp()
{
    home = std::make_unique<TempHome>();
    // Prompts are scripted before any window opens, and the start page is turned off once the
    // temporary home exists.
    prompts = &useScriptedPrompts();
    settings::ShowWebPage.writeText(QStringLiteral("0"));
}

void WindowTest::TearDown()
{
    // The window is closed before the home is reset, because its default library lives in that
    // folder.
    closeWindow();
    home.reset();
}

frmTarnwick& WindowTest::openWindow()
{
    // Opening again replaces any current window, so a test holds at most one.
    closeWindow();
    w = new frmTarnwick();
    w->Load();
    // Letting events run here lets work queued during Load finish before the test looks at the
    // window.
    QApplication::processEvents();
    return *w;
}

void WindowTest::closeWindow()
{
    if (!w)
        return;
    w->Unload();
    delete w;
    w = nullptr;
}

Node WindowTest::node(const QString& key) const
{
    return tree()->findNode(key);
}

Node WindowTest::root() const
{
    // An empty tree gives a null Node, and otherwise the root is node 1.
    return tree()->Count() ? tree()->Nodes(1) : Node();
}

void WindowTest::click(const Node& n)
{
    TreeView* tv = tree();
    // Scrolling first puts the row inside the viewport, so the click at its centre lands on it.
    tv->scrollToItem(n.item());
    const QRect r = tv->visualItemRect(n.item());
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QApplication::processEvents();
}

QStringList WindowTest::childTexts(const Node& n) const
{
    QStringList out;
    for (int i = 1; i <= n.Children(); ++i)
        out << n.Child(i).Text();
    return out;
}

QStringList WindowTest::shownEntries() const
{
    QStringList out;
    const Node r = root();
    // Only two levels are read: the groups under the root, then their entries. For example, group
    // "Tools" with entries "grep" and "sed" gives "Tools|grep" and "Tools|sed".
    for (int g = 1; r && g <= r.Children(); ++g) {
        const Node group = r.Child(g);
        for (int e = 1; e <= group.Children(); ++e)
            out << group.Text() + QLatin1Char('|') + group.Child(e).Text();
    }
    return out;
}

QString WindowTest::statusText() const
{
    // Panels count from 1, so this is the first panel.
    return statusBar()->Panels(1).Text();
}

} // namespace tw::test
