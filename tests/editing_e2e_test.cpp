// A small library built by hand in the window, as a person would: two groups, entries typed
// in, one renamed, one moved by dragging, one deleted; then the window is closed and a new one
// opened on the same library, which shows everything as it was left.

#include "richtextbox.h"
#include "statusbar.h"
#include "windowfixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

class EditingByHandTest : public WindowTest {
protected:
    QPoint centreOf(const Node& n) const
    {
        tree()->scrollToItem(n.item());
        return tree()->visualItemRect(n.item()).center();
    }

    void typeLabel(const QString& text)
    {
        auto* ed = qobject_cast<QLineEdit*>(tree()->labelEditor());
        ASSERT_NE(ed, nullptr);
        QTest::keyClick(ed, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(ed, text);
        QTest::keyClick(ed, Qt::Key_Return);
        QApplication::processEvents();
    }

    // File > New on the node clicked first, then the name typed into the label.
    void newUnder(const Node& where, const QString& name)
    {
        click(where);
        action("mnuFileNew")->trigger();
        typeLabel(name);
    }

    void typeCode(const QString& code)
    {
        txtFields()->setFocus();
        QTest::keyClicks(txtFields(), code);
    }
};

TEST_F(EditingByHandTest, LibraryBuiltInTheWindowIsThereAfterARestart)
{
    openWindow(); // a new, empty library

    newUnder(root(), QStringLiteral("Strings"));
    newUnder(root(), QStringLiteral("Files"));
    ASSERT_EQ(childTexts(root()), (QStringList{"Files", "Strings"}));

    newUnder(node("GroupStrings"), QStringLiteral("Trim"));
    typeCode(QStringLiteral("Function Trim2(s)"));
    newUnder(node("GroupStrings"), QStringLiteral("Pad"));
    typeCode(QStringLiteral("' pads a string"));
    newUnder(node("GroupStrings"), QStringLiteral("Scratch"));
    newUnder(node("GroupFiles"), QStringLiteral("Exists"));
    typeCode(QStringLiteral("Dir$(p)"));

    // Rename Pad with F2.
    click(node("StringsPad"));
    QTest::keyClick(tree(), Qt::Key_F2);
    typeLabel(QStringLiteral("PadLeft"));

    // Drag Trim to Files.
    click(node("StringsTrim"));
    const QPoint from = centreOf(node("StringsTrim"));
    const QPoint to = centreOf(node("GroupFiles"));
    QTest::mousePress(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(tree()->viewport(), from + QPoint(0, 4));
    QTest::mouseMove(tree()->viewport(), to);
    QTest::mouseRelease(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    QApplication::processEvents();

    // Delete Scratch with the Delete key.
    click(node("StringsScratch"));
    prompts->answerMsgBox(mb::Yes);
    QTest::keyClick(tree(), Qt::Key_Delete);
    QApplication::processEvents();

    EXPECT_EQ(statusText(), QStringLiteral("3 Records in the database"));
    EXPECT_EQ(prompts->messages().size(), 1u); // the one question
    closeWindow();

    openWindow();
    EXPECT_EQ(childTexts(root()), (QStringList{"Files", "Strings"}));
    EXPECT_EQ(childTexts(node("GroupFiles")), (QStringList{"Exists", "Trim"}));
    EXPECT_EQ(childTexts(node("GroupStrings")), (QStringList{"PadLeft"}));
    EXPECT_EQ(statusText(), QStringLiteral("3 Records in the database"));
    const struct {
        const char* key;
        const char* code;
    } shown[] = {{"FilesTrim", "Function Trim2(s)"},
                 {"StringsPadLeft", "' pads a string"},
                 {"FilesExists", "Dir$(p)"}};
    for (const auto& s : shown) {
        click(node(QString::fromLatin1(s.key)));
        EXPECT_EQ(txtFields()->Text(), QString::fromLatin1(s.code)) << s.key;
    }
    EXPECT_EQ(libraryEntries(home->libraryPath()),
              (QStringList{"Files|Exists", "Files|Trim", "Strings|PadLeft"}));
}

} // namespace
