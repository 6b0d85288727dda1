// The attachments in the main window: attaching through the menu and the tool bar, files dragged
// from the file manager onto the code editor, saving and adding to the project by the
// command's caption, attached web pages in the window's web view, the attachment panel, the web
// link, and a library built this way read back after a restart.

#include "attachmentscontroller.h"
#include "findcontroller.h"
#include "htmlview.h"
#include "olecontainer.h"
#include "olepackage.h"
#include "startwebbrowser.h"
#include "vbide.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace tw;
using namespace tw::test;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Bytes of every value, zeros among them, as pictures and archives hold.
QByteArray binary(int size, int seed)
{
    // Each byte is (i * 7 + seed) % 256; since 7 and 256 share no factor, every run of 256 bytes
    // holds each value once, zero included. For example, seed 3 gives 3, 10, 17 for i = 0, 1, 2.
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) % 256);
    return b;
}

// The attached file as the library holds it: the package's name and contents.
struct Stored {
    // Read from the FileName column, while label and contents come from the package parsed out of
    // the OLEModule column.
    QString fileName;
    QString label;
    QByteArray contents;
    // The raw Code column, so a test can read it as text after an attach has cleared it.
    QVariant code;
};

// Lets the window's events run until `done` holds or `ms` have passed.
bool waitUntil(const std::function<bool()>& done, int ms)
{
    // Polls every 20 ms through QTest::qWait, which runs the event loop so the window can make
    // progress. It returns true at once if `done` already holds, and false once `ms` have passed
    // without it holding.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Drag data as a file manager sends it: the files' addresses in text/uri-list (CR LF after
// each), and their paths as plain text beside them.
QMimeData* fileDrag(const QStringList& paths)
{
    // The caller owns the returned object; dragOntoEditor takes it over. With two paths the
    // uri-list is "<url a>\r\n<url b>\r\n" and the text is the two paths on two lines.
    auto* data = new QMimeData;
    QByteArray list;
    QStringList plain;
    for (const QString& p : paths) {
        list += QUrl::fromLocalFile(p).toEncoded() + "\r\n";
        plain << p;
    }
    data->setData(QStringLiteral("text/uri-list"), list);
    data->setText(plain.join(u'\n'));
    return data;
}

class AttachWindowTest : public WindowTest {
protected:
    // Stops the test before any makeFile if the temporary folder could not be made, since every
    // file a test writes lives there.
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(files.isValid());
    }
    // Puts a desktop launcher back after the window is gone. A RecordingLauncher holds a reference
    // to a list local to its test, and it must not outlive that list.
    void TearDown() override
    {
        WindowTest::TearDown();
        setBrowserLauncher(std::make_unique<DesktopBrowserLauncher>());
    }

    // `name` may hold sub-folders such as "in/logo.png"; writeBytes makes them first.
    QString makeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        writeBytes(path, bytes);
        return path;
    }
    QString folder(const QString& name)
    {
        const QString path = files.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // The library is written before the window opens, so the window loads exactly these rows.
    void open(const std::vector<Row>& rows)
    {
        makeLibrary(home->libraryPath(), rows);
        openWindow();
    }
    // Reads the entry found by group and description straight from the library file, not from the
    // window. If the OLEModule column holds no package, label and contents stay empty. A test that
    // compares the label to the file name therefore fails rather than passing on an empty file.
    Stored stored(const char* group, const char* description) const
    {
        const QString path = home->libraryPath();
        const QString g = QString::fromUtf8(group), d = QString::fromUtf8(description);
        Stored s;
        s.fileName = libraryField(path, g, d, QStringLiteral("FileName")).toString();
        s.code = libraryField(path, g, d, QStringLiteral("Code"));
        if (const auto p = OlePackage::fromStream(
                libraryField(path, g, d, QStringLiteral("OLEModule")).toByteArray())) {
            s.label = p->label;
            s.contents = p->contents;
        }
        return s;
    }
    // Clicks a tool button as the user does.
    void clickButton(const QString& key)
    {
        // Clicks the widget the tool bar made for the action, so the click takes the user's path.
        // processEvents then lets any work the click posted run before the caller checks.
        QWidget* b = toolbar()->widgetForAction(button(key).action());
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        QApplication::processEvents();
    }
    // The attachment panel, the web view and the file-name label are found by object name in the
    // window.
    OleContainer* panel() const { return widget<OleContainer>("oleField2"); }
    QWebEngineView* web() const { return widget<QWebEngineView>("WebBrowser"); }
    QString shownFileName() const { return widget<QLabel>("OriginalFileName")->text(); }

    // A drag of `data` over the code editor and, when it is taken, its drop; returns whether
    // the editor took the drag. The drop's own work runs once the drag has ended.
    bool dragOntoEditor(QMimeData* data)
    {
        // Deletes the drag data on every return; the events only borrow it.
        std::unique_ptr<QMimeData> owned(data);
        // Each event goes to the editor's viewport at its centre, in the order enter, move, drop,
        // as a real drag sends them. Returning at either refusal is how a test sees the editor
        // decline a drag.
        QWidget* target = txtFields()->viewport();
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data,
                              Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, enter.possibleActions(), data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        if (!move.isAccepted()) {
            // A refused move ends with a leave event, so the editor drops its drag state as it
            // would when the pointer moves away.
            QDragLeaveEvent leave;
            QApplication::sendEvent(target, &leave);
            return false;
        }
        // The drop uses the action the editor chose while handling the move.
        QDropEvent drop(QPointF(at), move.dropAction(), data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        // Two rounds of events let work posted by the drop run before the caller reads the library
        // or the window.
        QApplication::processEvents();
        QApplication::processEvents();
        return drop.isAccepted();
    }

    // Deleted, with everything the tests wrote into it, when the fixture ends. It is declared
    // before `vbe`, so the project object is destroyed first.
    QTemporaryDir files;
    std::unique_ptr<VBE> vbe; // the host's project, once a test gives the window one
};

// ---- Attach, save, add to the project, and a restart ------------------------------------------

TEST_F(AttachWindowTest, FilesAttachedFromMenuAndToolBarComeBackTheSameAfterARestart)
{
    // Four empty entries, one per kind of file attached below.
    open({{"Files", "Module", QVariant(), {}, {}},
          {"Files", "Picture", QVariant(), {}, {}},
          {"Files", "Archive", QVariant(), {}, {}},
          {"Files", "Notes", QVariant(), {}, {}}});
    // `image` is the icon the entry's node should get: a code module for the .bas file, and the
    // generic one for the rest.
    struct Attached {
        const char* entry;
        QString name;
        QByteArray bytes;
        const char* image;
        bool throughToolBar;
    };
    // A text module, a 70000-byte binary, a binary that starts with a fixed header, and an empty
    // file. Half go through the menu and half through the tool bar.
    const std::vector<Attached> attached = {
        {"Module", QStringLiteral("Module1.bas"),
         "Attribute VB_Name = \"Module1\"\r\nSub Main()\r\nEnd Sub\r\n", "VBOLECodeModule", false},
        {"Picture", QStringLiteral("logo.png"), binary(70000, 3), "App", true},
        {"Archive", QStringLiteral("code.zip"), "PK\x03\x04" + binary(4096, 11), "App", false},
        {"Notes", QStringLiteral("empty.txt"), QByteArray(), "App", true},
    };
    for (const Attached& a : attached) {
        SCOPED_TRACE(a.entry);
        // Node keys are the group followed by the description, e.g. "FilesModule".
        const Node n = node(QStringLiteral("Files") + QString::fromUtf8(a.entry));
        click(n);
        ASSERT_TRUE(action("mnuFileAttach")->isEnabled());
        ASSERT_TRUE(button("tbrInsertFile").Enabled());
        // The file dialog's answer is queued before the command runs, since the command asks for
        // the file while it runs.
        prompts->answerOpenFile(makeFile(QStringLiteral("in/") + a.name, a.bytes));
        if (a.throughToolBar)
            clickButton(QStringLiteral("tbrInsertFile"));
        else
            action("mnuFileAttach")->trigger();

        // Stored at once, with its name, and shown as an attachment.
        const Stored s = stored("Files", a.entry);
        EXPECT_EQ(s.fileName, a.name);
        EXPECT_EQ(s.label, a.name);
        // Compared with `==` so a mismatch of 70000 bytes is not printed.
        EXPECT_TRUE(s.contents == a.bytes);
        EXPECT_EQ(w->currentView(), view::Attachment);
        EXPECT_EQ(panel()->shownName(), a.name);
        EXPECT_EQ(n.Image(), QString::fromUtf8(a.image));
        EXPECT_TRUE(action("mnuFileAddToProject")->isEnabled());
    }
    EXPECT_TRUE(prompts->messages().empty());

    // The program starts again on the same library; each file is saved back, the module also
    // added to the project.
    closeWindow();
    // A project file is written under proj/, so a module added to the project lands in that
    // folder.
    vbe = std::make_unique<VBE>(makeFile(QStringLiteral("proj/App.vbp"), "Type=Exe\r\n"));
    openWindow();
    // The host is given after the window opens; before it, the add-to-project command has no
    // project to add to.
    w->setHost(vbe.get(), nullptr);
    const QString saveTo = folder(QStringLiteral("saved"));
    for (const Attached& a : attached) {
        SCOPED_TRACE(a.entry);
        const Node n = node(QStringLiteral("Files") + QString::fromUtf8(a.entry));
        EXPECT_EQ(n.Image(), QString::fromUtf8(a.image)); // from the library, as loaded
        click(n);
        EXPECT_EQ(panel()->shownName(), a.name);
        // The caption depends on the attached file's kind: a .bas file is offered to the project,
        // and every other file is saved to a folder.
        if (a.name.endsWith(QLatin1String(".bas"))) {
            EXPECT_EQ(action("mnuFileAddToProject")->text(),
                      QStringLiteral("Add File To Current &Project"));
            clickButton(QStringLiteral("tbrAddToProject"));
            // Adding copies the module into the project's folder under its own name and lists it
            // among the project's files.
            EXPECT_TRUE(readBytes(files.filePath(QStringLiteral("proj/") + a.name)) == a.bytes);
            EXPECT_EQ(vbe->ActiveVBProject()->VBComponents().files(),
                      (QStringList{files.filePath(QStringLiteral("proj/Module1.bas"))}));
        } else {
            EXPECT_EQ(action("mnuFileAddToProject")->text(),
                      QStringLiteral("&Save File To Disk..."));
            prompts->answerBrowseFolder(saveTo);
            action("mnuFileAddToProject")->trigger();
            // readBytes gives "<unreadable>" for a missing file, so the empty notes file is only
            // matched if it was really written.
            EXPECT_TRUE(readBytes(QDir(saveTo).filePath(a.name)) == a.bytes);
        }
    }
    EXPECT_TRUE(prompts->messages().empty());
    // Three files are expected: picture, archive and notes. The module went to the project folder
    // instead. Hidden files are counted too, so any extra file written there shows.
    EXPECT_EQ(QDir(saveTo).entryList(QDir::Files | QDir::Hidden).size(), 3);
    // The wait cursor set during the commands is back to the default.
    EXPECT_EQ(w->mousePointer(), 0);
    EXPECT_EQ(statusText(), QStringLiteral("4 Records in the database"));
}

TEST_F(AttachWindowTest, AnAttachTheLibraryRefusesIsReportedAndChangesNothing)
{
    // "Other" has code, so it survives as the one entry the library still lists.
    open({{"G", "Empty", QVariant(), {}, {}}, {"G", "Other", QStringLiteral("x"), {}, {}}});
    click(node(QStringLiteral("GEmpty")));
    // Another copy deletes the entry while it is shown.
    {
        // A separate connection deletes the shown row while the window still displays it.
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        db->Execute(dao::Sql(QStringLiteral("DELETE FROM \"CodeTable\" WHERE \"Description\" = ?"),
                             {QStringLiteral("Empty")}));
        db->Close();
    }
    // Queued as the reply to the message box the attach raises.
    prompts->answerMsgBox(mb::Ignore);
    prompts->answerOpenFile(makeFile(QStringLiteral("a.bas"), "a"));
    action("mnuFileAttach")->trigger();
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_TRUE(prompts->messages()[0].prompt.contains(QLatin1String("deleted by another user")));
    EXPECT_EQ(panel()->OLEType(), int(vbOLENone));
    EXPECT_FALSE(panel()->DataChanged());
    // The failed attach neither brought back the deleted entry nor touched the other one.
    EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"G|Other"}));
}

TEST_F(AttachWindowTest, TheCommandsCaptionChoosesBetweenProjectAndFolder)
{
    // Both entries already hold an attached file, so no attach is needed before adding or saving.
    open({{"G", "Form", QVariant(), "Form1.frm", "VERSION 5.00"},
          {"G", "Text", QVariant(), "readme.txt", "read me"}});
    vbe = std::make_unique<VBE>(makeFile(QStringLiteral("p/P.vbp"), "Type=Exe\r\n"));
    w->setHost(vbe.get(), nullptr);

    click(node(QStringLiteral("GForm")));
    // A form file goes to the project with no folder asked for, copied into the project's folder
    // p/.
    action("mnuFileAddToProject")->trigger();
    EXPECT_EQ(vbe->ActiveVBProject()->VBComponents().files(),
              (QStringList{files.filePath(QStringLiteral("p/Form1.frm"))}));
    EXPECT_TRUE(prompts->calls().empty()); // no folder asked for

    click(node(QStringLiteral("GText")));
    // A text file asks for a folder instead, and the answer is queued first.
    prompts->answerBrowseFolder(folder(QStringLiteral("out")));
    clickButton(QStringLiteral("tbrAddToProject"));
    ASSERT_EQ(prompts->calls().size(), 1u);
    EXPECT_EQ(prompts->calls()[0].prompt, QStringLiteral("Save File To Where?"));
    EXPECT_EQ(readBytes(files.filePath(QStringLiteral("out/readme.txt"))), QByteArray("read me"));
    // Saving to a folder leaves the project's file list at the one form.
    EXPECT_EQ(vbe->ActiveVBProject()->VBComponents().files().size(), 1);
}

// ---- Files dragged from the file manager -------------------------------------------------------

TEST_F(AttachWindowTest, OneFileDroppedOnAnEmptyEntryIsAttachedWithoutAQuestion)
{
    open({{"G", "Empty", QVariant(), {}, {}}});
    click(node(QStringLiteral("GEmpty")));
    // An entry with no code and no file shows the code editor, which is where the drop lands.
    ASSERT_EQ(w->currentView(), view::Code);
    const QByteArray bytes = binary(3000, 5);
    EXPECT_TRUE(dragOntoEditor(fileDrag({makeFile(QStringLiteral("Class1.cls"), bytes)})));

    EXPECT_TRUE(prompts->messages().empty());
    const Stored s = stored("G", "Empty");
    EXPECT_EQ(s.fileName, QStringLiteral("Class1.cls"));
    EXPECT_TRUE(s.contents == bytes);
    EXPECT_EQ(w->currentView(), view::Attachment);
    // The .cls file gets the code-module icon, as the .bas files do.
    EXPECT_EQ(node(QStringLiteral("GEmpty")).Image(), QStringLiteral("VBOLECodeModule"));
    EXPECT_EQ(action("mnuFileAddToProject")->text(),
              QStringLiteral("Add File To Current &Project"));
    // The drop attached the file and did not paste the file's address into the editor as text.
    EXPECT_TRUE(txtFields()->Text().isEmpty());
}

TEST_F(AttachWindowTest, DroppingOnCodeAsksAndNoKeepsTheTypingWhileYesReplacesIt)
{
    open({{"G", "Code", QStringLiteral("Sub A()\r\nEnd Sub"), {}, {}},
          {"G", "Other", QStringLiteral("other"), {}, {}}});
    const QString file = makeFile(QStringLiteral("Module2.bas"), "Attribute VB_Name");
    click(node(QStringLiteral("GCode")));
    // Ctrl+End moves to the end of the code, so the typing is appended after "End Sub".
    txtFields()->setFocus();
    QTest::keyClick(txtFields(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(txtFields(), "' typed");
    ASSERT_TRUE(txtFields()->DataChanged());

    // No: nothing changes, and what was typed still reaches the row when the user moves on.
    prompts->answerMsgBox(mb::No);
    EXPECT_TRUE(dragOntoEditor(fileDrag({file})));
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->messages()[0].prompt,
              QStringLiteral("You already have code in this item, continuing will replace the "
                             "existing code with the new module.\r\nAre you sure you want to "
                             "replace the current code?"));
    EXPECT_EQ(panel()->OLEType(), int(vbOLENone));
    EXPECT_EQ(w->currentView(), view::Code);
    // Leaving the entry writes the typed code to the row; the next line checks the exact joined
    // text.
    click(node(QStringLiteral("GOther")));
    EXPECT_EQ(stored("G", "Code").code.toString(), QStringLiteral("Sub A()\r\nEnd Sub' typed"));
    EXPECT_TRUE(stored("G", "Code").fileName.isEmpty());

    // Yes: the file takes the code's place at once, in the library too, and the code that was
    // shown (typed into again) never comes back.
    click(node(QStringLiteral("GCode")));
    // The editor is made dirty again, so the check below shows Yes discards the typing instead of
    // saving it later.
    QTest::keyClicks(txtFields(), "X");
    prompts->answerMsgBox(mb::Yes);
    EXPECT_TRUE(dragOntoEditor(fileDrag({file})));
    Stored s = stored("G", "Code");
    EXPECT_EQ(s.code.toString(), QString());
    EXPECT_EQ(s.fileName, QStringLiteral("Module2.bas"));
    EXPECT_EQ(s.contents, QByteArray("Attribute VB_Name"));
    EXPECT_TRUE(txtFields()->Text().isEmpty());
    // With the editor no longer marked changed, leaving the entry cannot write the old code back
    // over the file, which the round trip below confirms.
    EXPECT_FALSE(txtFields()->DataChanged());
    EXPECT_EQ(w->currentView(), view::Attachment);
    click(node(QStringLiteral("GOther")));
    click(node(QStringLiteral("GCode")));
    s = stored("G", "Code");
    EXPECT_EQ(s.code.toString(), QString());
    EXPECT_EQ(s.fileName, QStringLiteral("Module2.bas"));
    EXPECT_EQ(w->currentView(), view::Attachment);
    EXPECT_EQ(panel()->shownName(), QStringLiteral("Module2.bas"));
}

// The question before replacing code, in the real message box: Esc and the close box answer
// No (the code stays), and only the Yes button replaces it.
TEST_F(AttachWindowTest, TheRealReplaceCodeBoxKeepsTheCodeOnEscAndTheCloseBox)
{
    open({{"G", "Code", QStringLiteral("Sub A()\r\nEnd Sub"), {}, {}}});
    const QString file = makeFile(QStringLiteral("Module3.bas"), "Attribute VB_Name");
    click(node(QStringLiteral("GCode")));
    // Swaps in real prompts, so a real modal QMessageBox appears during the drop.
    setPrompts(std::make_unique<QtPrompts>());
    struct Case {
        const char* how;
        std::function<void(QMessageBox*)> answer;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"Esc", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
        {"close box", [](QMessageBox* box) { box->close(); }, false},
        {"Yes", [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        QString shown;
        // The drop blocks inside the box's own event loop until it is answered, so a timer running
        // in that loop finds and answers the box. The timer has no parent; QPointer turns null
        // once deleteLater has removed it, so the delete below then does nothing.
        QPointer<QTimer> timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The timer may fire before the box exists or is shown; it waits for a visible box.
            if (!box || !box->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            shown = box->text();
            // The box offers exactly two buttons, so Esc and the close box must map to the one
            // that is not Yes.
            EXPECT_EQ(box->buttons().size(), 2);
            c.answer(box);
        });
        timer->start();
        EXPECT_TRUE(dragOntoEditor(fileDrag({file})));
        EXPECT_TRUE(waitUntil([&] { return !shown.isEmpty(); }, 30000));
        EXPECT_TRUE(shown.startsWith(QLatin1String("You already have code in this item")));
        // Lets the work the drop posted after the answer finish before the library is read.
        QApplication::processEvents();
        const Stored s = stored("G", "Code");
        EXPECT_EQ(s.fileName.isEmpty(), !c.replaced);
        EXPECT_EQ(s.code.toString().isEmpty(), c.replaced);
        EXPECT_EQ(w->currentView(), c.replaced ? view::Attachment : view::Code);
        delete timer.data();
    }
    // Scripted prompts are restored, so the rest of the test and the teardown do not meet a real
    // box.
    prompts = &useScriptedPrompts();
}

TEST_F(AttachWindowTest, TwoFilesOrTextOnlyAreNotAttached)
{
    open({{"G", "Empty", QVariant(), {}, {}}});
    click(node(QStringLiteral("GEmpty")));
    const QString a = makeFile(QStringLiteral("a.bas"), "a");
    const QString b = makeFile(QStringLiteral("b.txt"), "b");

    // Two files dragged together are accepted by the editor but then refused with a message.
    EXPECT_TRUE(dragOntoEditor(fileDrag({a, b})));
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->messages()[0].prompt,
              QStringLiteral("Too many files. You can only drag 1 file into an item."));
    EXPECT_EQ(panel()->OLEType(), int(vbOLENone));
    EXPECT_TRUE(stored("G", "Empty").fileName.isEmpty());
    EXPECT_TRUE(txtFields()->Text().isEmpty()); // the addresses were not pasted either

    // Text dragged from another program is the editor's own: it is typed in, nothing attached.
    auto* text = new QMimeData;
    text->setText(QStringLiteral("Dim x As Long"));
    EXPECT_TRUE(dragOntoEditor(text));
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("Dim x As Long"));
    EXPECT_EQ(panel()->OLEType(), int(vbOLENone));
    // Still the one message from the two-file drag, so the text drop raised none.
    EXPECT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(w->currentView(), view::Code);
}

TEST_F(AttachWindowTest, AnEntryAnotherUserHoldsRefusesADroppedFile)
{
    // The shared-library setting is on, and the row is marked as held by another user name before
    // the window opens.
    settings::MultiUser.write(true);
    makeLibrary(home->libraryPath(), {{"G", "Held", QVariant(), {}, {}}});
    {
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        db->Execute(dao::Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = ?, "
                                            "\"MultiUserName\" = ?"),
                             {true, QStringLiteral("ALICE")}));
        db->Close();
    }
    openWindow();
    click(node(QStringLiteral("GHeld")));
    // Another user holds the entry, as the lock check finds it.
    w->recordLock().lockRead(true);
    ASSERT_FALSE(w->recordLock().RecordIsMine());

    // The editor refuses the drag itself, so nothing is dropped and no question is asked.
    EXPECT_FALSE(dragOntoEditor(fileDrag({makeFile(QStringLiteral("a.bas"), "a")})));
    EXPECT_EQ(panel()->OLEType(), int(vbOLENone));
    EXPECT_TRUE(stored("G", "Held").fileName.isEmpty());
    EXPECT_TRUE(stored("G", "Held").contents.isEmpty());
    EXPECT_TRUE(prompts->messages().empty());
}

// ---- Web pages, the panel, the web link --------------------------------------------------------

TEST_F(AttachWindowTest, AttachedWebPagesAreShownInTheWebViewAndOtherFilesAreNot)
{
    // The web-page check ignores case ("page.HTM") and goes by the file name, not the contents:
    // notes.txt holds HTML yet is not shown as a page.
    open({{"Web", "Upper", QVariant(), "page.HTM", "<html><body>first page</body></html>"},
          {"Web", "Index", QVariant(), "index.html", "<html><body>second page</body></html>"},
          {"Web", "Notes", QVariant(), "notes.txt", "<html><body>not a page</body></html>"}});
    QWebEngineView* browser = web();

    struct Case {
        const char* key;
        const char* name;
        const char* text;
    };
    QStringList pageFiles;
    for (const Case c : {Case{"WebUpper", "page.HTM", "first page"},
                         Case{"WebIndex", "index.html", "second page"}}) {
        SCOPED_TRACE(c.key);
        // The spy is made before the click, so a load that finishes quickly is not missed.
        QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
        click(node(QString::fromLatin1(c.key)));
        EXPECT_EQ(w->currentView(), view::HtmlAttachment);
        EXPECT_FALSE(browser->isHidden());
        EXPECT_FALSE(widget("FilenameBox")->isHidden());
        EXPECT_EQ(shownFileName(), QString::fromLatin1(c.name));
        EXPECT_EQ(action("mnuFileAddToProject")->text(), QStringLiteral("&Save File To Disk..."));
        // Waits for a load that succeeded: the last loadFinished carried true.
        ASSERT_TRUE(
            waitUntil([&] { return !loaded.isEmpty() && loaded.last().at(0).toBool(); }, 60000));
        // The window's web view shows only what a page needs.
        ASSERT_NE(dynamic_cast<AttachmentWebPage*>(browser->page()), nullptr);
        EXPECT_FALSE(
            browser->page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
        pageFiles << w->attachmentsController().htmlPagePath();
        EXPECT_EQ(browser->url(), QUrl::fromLocalFile(pageFiles.last()));
        QString text;
        // toPlainText answers later through the callback, so the text is polled for.
        browser->page()->toPlainText([&](const QString& t) { text = t; });
        EXPECT_TRUE(waitUntil([&] { return !text.isEmpty(); }, 30000));
        EXPECT_EQ(text, QString::fromLatin1(c.text));
    }
    // One page file of this window's, in the application folder, replaced by each page.
    EXPECT_EQ(pageFiles[0], pageFiles[1]);
    EXPECT_EQ(QFileInfo(pageFiles[0]).absolutePath(), QDir(home->appFolder()).absolutePath());
    EXPECT_TRUE(readBytes(pageFiles[1]).contains("second page"));

    click(node(QStringLiteral("WebNotes")));
    EXPECT_EQ(w->currentView(), view::Attachment);
    EXPECT_TRUE(browser->isHidden());
    EXPECT_TRUE(widget("FilenameBox")->isHidden());
    // Showing a file that is not a page leaves the last page file as it was.
    EXPECT_TRUE(readBytes(pageFiles[1]).contains("second page"));
}

// A web page attached from the menu or dropped onto the editor is shown as the page at once,
// without selecting another entry and this one again.
TEST_F(AttachWindowTest, AnAttachedWebPageIsShownAsThePageAtOnce)
{
    open({{"Web", "ByMenu", QVariant(), {}, {}}, {"Web", "ByDrop", QVariant(), {}, {}}});
    QWebEngineView* browser = web();
    const QString page =
        makeFile(QStringLiteral("guide.htm"), "<html><body>attached just now</body></html>");
    struct Case {
        const char* key;
        bool dropped;
    };
    for (const Case c : {Case{"WebByMenu", false}, Case{"WebByDrop", true}}) {
        SCOPED_TRACE(c.key);
        click(node(QString::fromLatin1(c.key)));
        // Empty entries show the code editor until something is attached.
        ASSERT_EQ(w->currentView(), view::Code);
        // The spy is made after selecting the entry, so only a load caused by the attach counts.
        QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
        if (c.dropped) {
            EXPECT_TRUE(dragOntoEditor(fileDrag({page})));
        } else {
            prompts->answerOpenFile(page);
            action("mnuFileAttach")->trigger();
        }
        EXPECT_EQ(w->currentView(), view::HtmlAttachment);
        EXPECT_FALSE(browser->isHidden());
        // The panel and the web view are not shown together.
        EXPECT_TRUE(panel()->isHidden());
        EXPECT_EQ(shownFileName(), QStringLiteral("guide.htm"));
        ASSERT_TRUE(
            waitUntil([&] { return !loaded.isEmpty() && loaded.last().at(0).toBool(); }, 60000));
        QString text;
        browser->page()->toPlainText([&](const QString& t) { text = t; });
        EXPECT_TRUE(waitUntil([&] { return !text.isEmpty(); }, 30000));
        EXPECT_EQ(text, QStringLiteral("attached just now"));
    }
    EXPECT_TRUE(prompts->messages().empty());
}

// A deleted entry's web page is gone from the web view and from the application folder: a find
// and Clear Find Results after the delete do not bring it back.
TEST_F(AttachWindowTest, ADeletedEntrysPageIsGoneFromTheViewAndTheDisk)
{
    open({{"Web", "Page", QVariant(), "page.htm", "<html><body>doomed page</body></html>"},
          {"Web", "Other", QStringLiteral("x = 1"), {}, {}}});
    QWebEngineView* browser = web();
    QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
    click(node(QStringLiteral("WebPage")));
    // Any finished load will do here; the page only has to have been written and opened.
    ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); }, 60000));
    const QString page = w->attachmentsController().htmlPagePath();
    ASSERT_TRUE(QFileInfo::exists(page));

    // The reply to the delete confirmation.
    prompts->answerMsgBox(mb::Yes);
    action("mnuFileDelete")->trigger();
    // Only "Other" remains under the group's node.
    ASSERT_EQ(childTexts(node(QStringLiteral("GroupWeb"))), QStringList{"Other"});
    EXPECT_FALSE(QFileInfo::exists(page));
    EXPECT_TRUE(waitUntil([&] { return browser->url() != QUrl::fromLocalFile(page); }, 30000));
    // A find and then clearing it reload the tree, and that must not write the deleted page again.
    w->findController().RunFind(QStringLiteral("x"));
    action("mnuEditClearFind")->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(page));
    EXPECT_NE(browser->url(), QUrl::fromLocalFile(page));
    // A blank page gives empty text, so a marker tells "not read yet" apart from an empty answer.
    QString text = QStringLiteral("<not read>");
    browser->page()->toPlainText([&](const QString& t) { text = t; });
    EXPECT_TRUE(waitUntil([&] { return text != QStringLiteral("<not read>"); }, 30000));
    EXPECT_FALSE(text.contains(QStringLiteral("doomed page")));
}

TEST_F(AttachWindowTest, ThePanelShowsTheFileAndADoubleClickOpensACopy)
{
    const QByteArray bytes = binary(1234, 9);
    open({{"G", "Pic", QVariant(), "shot.png", bytes}});
    click(node(QStringLiteral("GPic")));
    OleContainer* p = panel();
    EXPECT_FALSE(p->isHidden());
    EXPECT_EQ(p->shownName(), QStringLiteral("shot.png"));
    // The size uses the locale's digit grouping, e.g. "1,234 bytes" in an English locale.
    EXPECT_EQ(p->shownSize(), QStringLiteral("%1 bytes").arg(QLocale().toString(1234)));
    QUrl opened;
    // Replaces the opener so no real application starts. It records the address it was given and
    // reports success.
    p->setOpener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    QTest::mouseDClick(p, Qt::LeftButton, Qt::NoModifier, p->rect().center());
    ASSERT_TRUE(opened.isLocalFile());
    EXPECT_EQ(QFileInfo(opened.toLocalFile()).fileName(), QStringLiteral("shot.png"));
    // The double-click wrote a copy of the attachment, under its own name and with the same bytes.
    EXPECT_TRUE(readBytes(opened.toLocalFile()) == bytes);
    EXPECT_TRUE(prompts->messages().empty());

    // No application to open it with: the user is told.
    p->setOpener([](const QUrl&) { return false; });
    QTest::mouseDClick(p, Qt::LeftButton, Qt::NoModifier, p->rect().center());
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_TRUE(prompts->messages()[0].prompt.contains(QLatin1String("shot.png")));
}

// Records each address instead of starting a browser. It holds a reference to the caller's list,
// which must outlive it; the fixture's teardown replaces it for that reason.
class RecordingLauncher : public BrowserLauncher {
public:
    explicit RecordingLauncher(QList<QUrl>& opened) : m_opened(opened) {}
    bool openUrl(const QUrl& url) override
    {
        m_opened << url;
        return true;
    }
    // Starting a program is not expected here and always reports failure.
    bool startProgram(const QString&, const QStringList&) override { return false; }

private:
    QList<QUrl>& m_opened;
};

TEST_F(AttachWindowTest, TheHomePageItemOpensTheMakersPageInTheBrowser)
{
    QList<QUrl> opened;
    setBrowserLauncher(std::make_unique<RecordingLauncher>(opened));
    open({});
    action("mnuHelpWebHome")->trigger();
    // Exactly one address was opened, the home-page constant, and no message was shown.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QString::fromLatin1(PellacorHomePage))}));
    EXPECT_TRUE(prompts->messages().empty());
}


// Another copy deleted the entry shown here and made a new one, which SQLite gave the same row
// id: a file attached here reaches neither. The user is told plainly (no error report), the
// panel stays as it was, and the other copy's entry keeps what it holds.
TEST_F(AttachWindowTest, AFileAttachedToAnEntryAnotherCopyReplacedReachesNoRow)
{
    // A gets the first row id and B the second, as the rows are written in order.
    open({{"G", "A", QStringLiteral("code of A"), {}, {}}, {"G", "B", QVariant(), {}, {}}});
    click(node(QStringLiteral("GB")));
    ASSERT_TRUE(action("mnuFileAttach")->isEnabled());
    {
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        // B goes away and NEW is written by a separate connection while the window still shows B.
        db->Execute(dao::Sql(QStringLiteral("DELETE FROM \"CodeTable\" WHERE \"Description\" = ?"),
                             {QStringLiteral("B")}));
        db->Execute(dao::Sql(QStringLiteral("INSERT INTO \"CodeTable\" (\"Group\", "
                                            "\"Description\", \"Code\") VALUES (?, ?, ?)"),
                             {QStringLiteral("G"), QStringLiteral("NEW"),
                              QStringLiteral("work of the other copy")}));
        auto rs = db->OpenRecordset(
            dao::Sql(QStringLiteral("SELECT rowid AS R FROM \"CodeTable\" WHERE "
                                    "\"Description\" = ?"),
                     {QStringLiteral("NEW")}),
            dao::dbOpenSnapshot);
        // With B gone, A's id is the largest left, so SQLite's usual choice of one more than the
        // largest gives NEW the id B had. The assert stops the test if it did not.
        ASSERT_EQ(rs->Fields(QStringLiteral("R")).toLongLong(), 2) << "the id was not reused";
        rs->Close();
        db->Close();
    }
    prompts->answerOpenFile(makeFile(QStringLiteral("b.bas"), "b"));
    action("mnuFileAttach")->trigger();
    ASSERT_EQ(prompts->messages().size(), 1u);
    // A plain warning with only an OK button, not an error report.
    EXPECT_EQ(prompts->messages()[0].flags, mb::OKOnly | mb::Exclamation);
    EXPECT_TRUE(prompts->messages()[0].prompt.contains(
        QLatin1String("renamed or deleted by another user")))
        << prompts->messages()[0].prompt.toStdString();
    EXPECT_EQ(panel()->OLEType(), int(vbOLENone));
    // NEW keeps its code, and neither a file name nor a package was written into it.
    EXPECT_EQ(libraryField(home->libraryPath(), "G", "NEW", "Code").toString(),
              QStringLiteral("work of the other copy"));
    EXPECT_TRUE(libraryField(home->libraryPath(), "G", "NEW", "FileName").isNull());
    EXPECT_TRUE(libraryField(home->libraryPath(), "G", "NEW", "OLEModule").isNull());
}

} // namespace
