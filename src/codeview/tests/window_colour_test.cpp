// Comment colouring in the main window: the per-entry switch and its menus, the global
// setting, Re-apply (Ctrl+K) and the text font command.

#include "colourcoding.h"
#include "richtextbox.h"
#include "settings.h"
#include "settingsstore.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QTest>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTimer>

using namespace tw;
using namespace tw::test;

namespace {

// Position 7 lies inside the comment after the mark. Text() shows the \r\n break as \n, so the
// second line starts at 12 and position 13 is the space after y.
const QString kCode = QStringLiteral("x = 1 ' one\r\ny = 2");

// Fixture over a library of one group holding two code entries, coloured on and off, and an entry
// with no code that opens in the attachment view.
class ColourMenusTest : public WindowTest {
protected:
    void openLibrary()
    {
        // The first two rows end with the colour flag. The third row has no code and carries
        // notes.txt in the fields the code rows leave empty.
        makeLibrary(home->libraryPath(), {{"G", "On", kCode, {}, {}, true},
                                          {"G", "Off", kCode, {}, {}, false},
                                          {"G", "File", QVariant(), "notes.txt", "n"}});
        openWindow();
    }
    QColor colourAt(int pos) const { return txtFields()->charFormatAt(pos).foreground().color(); }
    // True only if the first line's comment was coloured; the black code around it is checked on
    // its own.
    bool commentGreen() const { return colourAt(7) == colorFromVb(VbDarkGreen); }
    QVariant storedFlag(const char* description) const
    {
        // Reads the row's ColourCode column from the library at its path, so it sees what was
        // written rather than what the window holds.
        return libraryField(home->libraryPath(), "G", QString::fromLatin1(description),
                            "ColourCode");
    }
};

TEST_F(ColourMenusTest, CheckMarkAndMenusFollowTheEntrysFlag)
{
    openLibrary();
    click(node("GOn"));
    // All three items follow the entry's own flag: the check mark shows it, and both Re-apply
    // items are on only while the entry is coloured.
    EXPECT_TRUE(action("mnuRecordColour")->isChecked());
    EXPECT_TRUE(action("mnuRecordColour")->isEnabled());
    EXPECT_TRUE(action("mnuToolsReApplyColour")->isEnabled());
    EXPECT_TRUE(action("mnuPopupReApplyColour")->isEnabled());
    EXPECT_TRUE(commentGreen());
    EXPECT_EQ(colourAt(0), colorFromVb(VbBlack));
    EXPECT_EQ(colourAt(13), colorFromVb(VbBlack)); // the next line

    click(node("GOff"));
    EXPECT_FALSE(action("mnuRecordColour")->isChecked());
    EXPECT_TRUE(action("mnuRecordColour")->isEnabled());
    EXPECT_FALSE(action("mnuToolsReApplyColour")->isEnabled());
    EXPECT_FALSE(action("mnuPopupReApplyColour")->isEnabled());
    EXPECT_FALSE(commentGreen());
    // Switching to an uncoloured entry leaves no colouring pass running.
    EXPECT_FALSE(w->codeViewController().ColouringBusy());
}

TEST_F(ColourMenusTest, TogglingWritesTheFlagAndRecolours)
{
    openLibrary();
    click(node("GOff"));
    // Turning the switch on writes only ColourCode, recolours the shown text at once and turns
    // Re-apply on.
    action("mnuRecordColour")->trigger();
    EXPECT_TRUE(action("mnuRecordColour")->isChecked());
    EXPECT_EQ(storedFlag("Off"), QVariant(true));
    EXPECT_TRUE(w->codeViewController().RecordColourCoded());
    EXPECT_TRUE(action("mnuToolsReApplyColour")->isEnabled());
    EXPECT_TRUE(commentGreen());
    // Only the flag was written: the code is as it was.
    EXPECT_EQ(libraryField(home->libraryPath(), "G", "Off", "Code"), QVariant(kCode));

    action("mnuRecordColour")->trigger();
    EXPECT_EQ(storedFlag("Off"), QVariant(false));
    EXPECT_FALSE(commentGreen());
    EXPECT_EQ(storedFlag("On"), QVariant(true)); // no other row touched

    // Shown again later, the entry keeps what was chosen.
    click(node("GOn"));
    // Leaving and re-showing the entry reads the flag back from its row, so the clear mark shows
    // the second toggle was stored.
    click(node("GOff"));
    EXPECT_FALSE(action("mnuRecordColour")->isChecked());
}

TEST_F(ColourMenusTest, GlobalSettingOffDisablesAllThreeAndLeavesCommentsBlack)
{
    // With the global setting off, the entry's own flag is still shown but cannot be changed. The
    // controller reports the record as not coloured even though its row says true.
    settings::ColourCoding.writeText(QStringLiteral("0"));
    openLibrary();
    click(node("GOn"));
    EXPECT_TRUE(action("mnuRecordColour")->isChecked()); // the entry's own flag, shown
    EXPECT_FALSE(action("mnuRecordColour")->isEnabled());
    EXPECT_FALSE(action("mnuToolsReApplyColour")->isEnabled());
    EXPECT_FALSE(action("mnuPopupReApplyColour")->isEnabled());
    EXPECT_FALSE(w->codeViewController().RecordColourCoded());
    EXPECT_FALSE(commentGreen());
    // Ctrl+K belongs to the disabled command: the editor does not take it for its own.
    w->activateWindow();
    txtFields()->setFocus();
    // With the caret at 2 inside the first line, any edit the editor made for the key would change
    // Text() or set DataChanged.
    txtFields()->setSelStart(2);
    QTest::keyClick(txtFields(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("x = 1 ' one\ny = 2"));
    EXPECT_FALSE(txtFields()->DataChanged());
}

TEST_F(ColourMenusTest, CtrlKRecoloursTypedCommentsAndSavesTheCode)
{
    openLibrary();
    click(node("GOn"));
    w->activateWindow();
    txtFields()->setFocus();
    QTest::keyClick(txtFields(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(txtFields(), QStringLiteral(" ' two"));
    // The text is now "x = 1 ' one\ny = 2 ' two", 23 characters long, so position 20 is the t of
    // the typed two.
    const int typed = int(txtFields()->Text().size()) - 3;
    txtFields()->setSelStart(2);
    QTest::keyClick(txtFields(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(txtFields()->charFormatAt(typed).foreground().color(), colorFromVb(VbDarkGreen));
    EXPECT_EQ(txtFields()->SelStart(), 2); // the insertion point is kept
    EXPECT_EQ(w->currentView(), view::Code);
    EXPECT_TRUE(txtFields()->hasFocus());
    EXPECT_FALSE(w->codeViewController().ColouringBusy());
    // The row gets the typed text back with its \r\n break, although the editor shows \n.
    EXPECT_EQ(libraryField(home->libraryPath(), "G", "On", "Code"),
              QVariant(kCode + QStringLiteral(" ' two")));
}

TEST_F(ColourMenusTest, TextFontIsStoredAndApplied)
{
    openLibrary();
    click(node("GOn"));
    // Queues the answer the scripted prompts give the next font dialog: name, bold, italic and
    // size.
    prompts->answerChooseFont(FontChoice{QStringLiteral("DejaVu Sans Mono"), true, false, 14});
    action("mnuToolsFont")->trigger();
    // Each font attribute is stored as text under its own key; the "missing" default would show a
    // key that was never written.
    const auto font = [](const char* key) {
        return GetSetting(QStringLiteral("Tarnwick"), QStringLiteral("Text Font"),
                          QString::fromLatin1(key), QStringLiteral("missing"));
    };
    EXPECT_EQ(font("Name"), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(font("Bold"), QStringLiteral("True"));
    EXPECT_EQ(font("Italic"), QStringLiteral("False"));
    EXPECT_EQ(font("Size"), QStringLiteral("14"));
    // Selecting one character lets the Sel getters report the font the code is drawn in.
    txtFields()->setSelStart(0);
    txtFields()->setSelLength(1);
    EXPECT_EQ(txtFields()->SelFontName(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_TRUE(txtFields()->SelBold());
    EXPECT_DOUBLE_EQ(txtFields()->SelFontSize(), 14.0);
    EXPECT_TRUE(commentGreen());
    EXPECT_EQ(w->currentView(), view::Code);

    // A cancelled dialog changes nothing; an attachment is not recoloured.
    action("mnuPopupFont")->trigger();
    // The queue is empty by now, so the popup's dialog counts as cancelled and the stored name
    // stays.
    EXPECT_EQ(font("Name"), QStringLiteral("DejaVu Sans Mono"));
    click(node("GFile"));
    prompts->answerChooseFont(FontChoice{QStringLiteral("DejaVu Serif"), false, true, 9});
    // On an attachment the choice is still stored, but the view stays on the attachment.
    action("mnuToolsFont")->trigger();
    EXPECT_EQ(font("Name"), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(w->currentView(), view::Attachment);
}

// The font a character is drawn in: its own attributes over the editor's font.
QFont drawnFont(const RichTextBox& txt, int pos)
{
    // resolve fills in the attributes the character's format leaves unset from the document's
    // default font.
    return txt.charFormatAt(pos).font().resolve(txt.document()->defaultFont());
}

TEST_F(ColourMenusTest, TheTextFontIsTheWholeEditorsNewTextIncluded)
{
    makeLibrary(home->libraryPath(), {{"G", "Empty", QVariant(), {}, {}, true},
                                      {"G", "On", kCode, {}, {}, true}});
    openWindow();
    // No font chosen: the system's fixed-pitch font, and no wrapping inside words.
    EXPECT_EQ(txtFields()->document()->defaultFont().family(),
              QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    // WordWrap breaks lines only at word boundaries.
    EXPECT_EQ(txtFields()->wordWrapMode(), QTextOption::WordWrap);

    click(node("GOn"));
    prompts->answerChooseFont(FontChoice{QStringLiteral("DejaVu Serif"), true, false, 15});
    action("mnuToolsFont")->trigger();
    const auto expectChosen = [&](int pos, const char* what) {
        SCOPED_TRACE(what);
        const QFont f = drawnFont(*txtFields(), pos);
        EXPECT_EQ(f.family(), QStringLiteral("DejaVu Serif"));
        EXPECT_TRUE(f.bold());
        EXPECT_DOUBLE_EQ(f.pointSizeF(), 15.0);
    };
    expectChosen(0, "the code shown");
    // Typed on a new last line, and into an empty entry.
    w->activateWindow();
    txtFields()->setFocus();
    QTest::keyClick(txtFields(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(txtFields(), Qt::Key_Return);
    QTest::keyClicks(txtFields(), QStringLiteral("z = 3"));
    // Two from the end is the space before 3 on the newly typed line.
    expectChosen(int(txtFields()->Text().size()) - 2, "a new last line");
    click(node("GEmpty"));
    txtFields()->setFocus();
    QTest::keyClicks(txtFields(), QStringLiteral("new"));
    // Position 1 is the e of "new", typed into the entry that had no code.
    expectChosen(1, "an empty entry");
}

TEST_F(ColourMenusTest, CommentsAreColouredAsTheyAreTyped)
{
    openLibrary();
    click(node("GOn"));
    w->activateWindow();
    txtFields()->setFocus();
    const auto typeLine = [&](const QString& line) {
        QTest::keyClick(txtFields(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(txtFields(), Qt::Key_Return);
        QTest::keyClicks(txtFields(), line);
        QApplication::processEvents();
        // Each line is typed at the very end, so it starts at the text's length less the line's
        // length.
        return int(txtFields()->Text().size()) - int(line.size()); // where the line starts
    };
    const QColor green = colorFromVb(VbDarkGreen), black = colorFromVb(VbBlack);

    int at = typeLine(QStringLiteral("' typed comment"));
    // at + 3 is the y of typed.
    EXPECT_EQ(colourAt(at + 3), green);
    // The next line, typed after a comment, is code again.
    at = typeLine(QStringLiteral("z = 3"));
    EXPECT_EQ(colourAt(at), black);
    EXPECT_EQ(colourAt(at + 4), black);
    // A mark inside a string is no comment; the one after the string is.
    at = typeLine(QStringLiteral("s = \"it's\" ' note"));
    // at + 7 is the apostrophe in "it's", and at + 13 is the n of note.
    EXPECT_EQ(colourAt(at + 7), black);
    EXPECT_EQ(colourAt(at + 13), green);
    // Deleting the mark makes the rest of its line code again.
    txtFields()->setSelStart(at + 11);
    QTest::keyClick(txtFields(), Qt::Key_Delete);
    QApplication::processEvents();
    EXPECT_EQ(colourAt(at + 13), black);
    EXPECT_TRUE(commentGreen()); // lines not touched keep their colours
    EXPECT_TRUE(txtFields()->DataChanged());

    // An entry coloured off stays black.
    click(node("GOff"));
    txtFields()->setFocus();
    at = typeLine(QStringLiteral("' not coloured"));
    EXPECT_EQ(colourAt(at + 3), black);
}

TEST_F(ColourMenusTest, ACancelledTextFontDialogBringsTheCodeViewBackWithTheFocus)
{
    openLibrary();
    click(node("GOn"));
    prompts->answerChooseFont(FontChoice{QStringLiteral("DejaVu Sans Mono"), false, true, 11});
    // The first choice stores an italic font, which the cancelled second dialog must leave in
    // place.
    action("mnuToolsFont")->trigger();
    w->activateWindow();
    tree()->setFocus();
    // Moving the focus away first means the later hasFocus check shows the focus was brought back.
    ASSERT_FALSE(txtFields()->hasFocus());

    action("mnuToolsFont")->trigger(); // the queue is empty: the dialog is cancelled
    EXPECT_EQ(prompts->calls().back().kind, ScriptedPrompts::Kind::ChooseFont);
    EXPECT_EQ(GetSetting(QStringLiteral("Tarnwick"), QStringLiteral("Text Font"),
                         QStringLiteral("Name"), QString()),
              QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(w->currentView(), view::Code);
    EXPECT_TRUE(txtFields()->hasFocus());
    // The italic from the earlier choice is still drawn: the cancel neither reset nor replaced the
    // font.
    EXPECT_TRUE(drawnFont(*txtFields(), 0).italic());
}

// The real font dialog starts at the font the code is shown in: the fixed-pitch one while none
// was chosen (and Esc then stores nothing), the stored one after a choice.
TEST_F(ColourMenusTest, TheRealFontDialogStartsAtTheFontInUse)
{
    openLibrary();
    click(node("GOn"));
    // The real prompts open a modal QFontDialog, so the timer below runs inside the dialog's own
    // event loop.
    setPrompts(std::make_unique<QtPrompts>());
    const auto dialogFont = [this](const char* item) {
        QFont shown;
        bool seen = false;
        QTimer timer;
        timer.setInterval(20);
        // Polls for the dialog, reads its starting font once and closes it with Escape. seen stops
        // later ticks that fire before the dialog is gone from reading or pressing again.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || seen)
                return;
            seen = true;
            shown = dialog->currentFont();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        timer.start();
        action(item)->trigger();
        // If seen stayed false the dialog never showed, and shown would be a default font.
        EXPECT_TRUE(seen);
        return shown;
    };
    const QString nameStored = QStringLiteral("Name");
    const auto storedName = [&] {
        return GetSetting(QStringLiteral("Tarnwick"), QStringLiteral("Text Font"), nameStored,
                          QString());
    };

    // QFontInfo gives the family actually in use, which can differ from the one requested.
    const QFontInfo fixed(txtFields()->font());
    ASSERT_EQ(fixed.family(),
              QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family());
    const QFont first = dialogFont("mnuToolsFont");
    EXPECT_EQ(first.family(), fixed.family());
    EXPECT_DOUBLE_EQ(first.pointSizeF(), fixed.pointSizeF());
    // The dialog must not fall back to the application's font.
    EXPECT_NE(first.family(), QFontInfo(QApplication::font()).family());
    EXPECT_EQ(storedName(), QString()); // Esc chose nothing

    // The font is stored directly, so the popup's dialog has to take its starting font from the
    // store.
    SaveTextFont(TextFont{QStringLiteral("DejaVu Serif"), true, false, 15});
    const QFont second = dialogFont("mnuPopupFont");
    EXPECT_EQ(second.family(), QStringLiteral("DejaVu Serif"));
    EXPECT_TRUE(second.bold());
    EXPECT_DOUBLE_EQ(second.pointSizeF(), 15.0);
    EXPECT_EQ(storedName(), QStringLiteral("DejaVu Serif"));
    // Puts scripted prompts back and points the fixture's prompts at them again.
    prompts = &useScriptedPrompts();
}

} // namespace
