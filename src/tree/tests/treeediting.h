#pragma once

// A window fixture with the hands of a user on the tree: key presses, typing into the label
// editor, right-clicks that open the context menu, and drags with the left button.

#include "dbengine.h"
#include "statusbar.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace tw::test {

class TreeEditingTest : public WindowTest {
protected:
    Node selected() const { return tree()->SelectedItem(); }

    QPoint centreOf(const Node& n) const
    {
        tree()->scrollToItem(n.item());
        return tree()->visualItemRect(n.item()).center();
    }

    // A key pressed and released on the tree.
    void key(Qt::Key k)
    {
        QTest::keyClick(tree(), k);
        QApplication::processEvents();
    }

    QLineEdit* labelEditor() const { return qobject_cast<QLineEdit*>(tree()->labelEditor()); }

    // Replaces the text in the open label editor with `text` and presses Enter.
    void typeLabel(const QString& text)
    {
        QLineEdit* ed = labelEditor();
        ASSERT_NE(ed, nullptr) << "no label edit is open";
        QTest::keyClick(ed, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(ed, Qt::Key_Delete);
        QTest::keyClicks(ed, text);
        QTest::keyClick(ed, Qt::Key_Return);
        QApplication::processEvents();
    }

    // F2 on the selected node, then the new name and Enter.
    void renameSelected(const QString& text)
    {
        key(Qt::Key_F2);
        typeLabel(text);
    }

    // Ends an open label edit without a change.
    void escapeLabel()
    {
        if (QLineEdit* ed = labelEditor())
            QTest::keyClick(ed, Qt::Key_Escape);
        QApplication::processEvents();
    }

    // A right-click on `n`; returns the context menu's visible items ("-" for a separator).
    QStringList rightClick(const Node& n)
    {
        const QPoint p = centreOf(n);
        QTest::mousePress(tree()->viewport(), Qt::RightButton, Qt::NoModifier, p);
        QTest::mouseRelease(tree()->viewport(), Qt::RightButton, Qt::NoModifier, p);
        QApplication::processEvents();
        QStringList items;
        if (!menu("mnuTreeviewPopup")->isVisible())
            return items;
        for (QAction* a : menu("mnuTreeviewPopup")->actions())
            if (a->isVisible())
                items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        menu("mnuTreeviewPopup")->hide();
        return items;
    }

    // Presses the left button on `from`, moves to `to` and, unless `release` is false, lets go
    // there. Without a release the drag is left in the air for the test to look at.
    void drag(const Node& from, const QPoint& to, bool release = true)
    {
        const QPoint start = centreOf(from);
        QWidget* vp = tree()->viewport();
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(vp, start + QPoint(0, 3));
        QTest::mouseMove(vp, to);
        QTest::mouseMove(vp, to + QPoint(1, 0));
        if (release)
            QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, to + QPoint(1, 0));
        QApplication::processEvents();
    }
    void drag(const Node& from, const Node& onto, bool release = true)
    {
        drag(from, centreOf(onto), release);
    }

    // Runs one statement on the library through a connection of its own, as another copy of
    // the program would.
    void execOnLibrary(const QString& sql, const QVariantList& params = {})
    {
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        db->Execute(dao::Sql(sql, params));
        db->Close();
    }

    // Makes the library refuse every change of the given kind ("UPDATE", "DELETE") with an
    // engine error, as a damaged or foreign library might. A trigger of the connection the
    // window has open (a library file that holds one is refused at the open).
    void refuseOnLibrary(const QString& change)
    {
        execOnLibrary(QStringLiteral("CREATE TEMP TRIGGER refuse_%1 BEFORE %1 ON \"CodeTable\" BEGIN "
                                     "SELECT RAISE(ABORT, 'refused'); END")
                          .arg(change));
    }

    QStringList messageTexts() const
    {
        QStringList out;
        for (const auto& m : prompts->messages())
            out << m.prompt;
        return out;
    }

    bool reported() const
    {
        for (const auto& m : prompts->messages())
            if (m.title.endsWith(QLatin1String("Application Error")))
                return true;
        return false;
    }
};

} // namespace tw::test
