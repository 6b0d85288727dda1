// One copy of the program's main window, driven line by line over standard input, for the tests
// and the benchmark of record locks between real processes. The library, its mode and the
// folders come from the environment (TARNWICK_HOME, XDG_CONFIG_HOME), as for the program.
//
// Commands (one a line; each answers one line):
//   click KEY            a real mouse click on the node (KEY "-" is the root)  -> ok US
//   clickat US KEY       the same at that wall-clock time (microseconds)        -> ok US
//   collapse KEY         the node folded                                         -> ok
//   type TEXT            keys typed at the end of the editor                            -> ok
//   f2                   F2 on the tree: does a label edit start?               -> editing 0|1
//   rename TEXT          F2, the new name typed, Enter                          -> ok
//   new TEXT             File > New on the selected group, the name typed, Enter -> ok
//   delete YES|NO        the Delete command, answering its question             -> ok
//   paste TEXT           TEXT on the clipboard, then Ctrl+V in the editor       -> ok
//   unlock YES|NO        Remove Record Lock (when offered), answering it        -> offered 0|1
//   refreshgroup KEY     a right click on the group, then Refresh Group          -> ok
//   clipboard            the clipboard's text, percent-encoded                 -> clipboard TEXT
//   users                the number of users About shows                       -> users N
//   save                 Tools > Re-apply Colour Coding (saves the entry shown) -> ok
//   waitheld MS          lets events run until this window holds the entry      -> held US | timeout
//   waitgone MS          until the poll has shown the entry's group instead     -> gone | timeout
//   state                -> state byOther=.. pic=.. tip=.. paneltip=.. readonly=.. timer=..
//                           row=.. selected=.. text=.. (texts percent-encoded)
//   lastmessage          the last message box's text, percent-encoded          -> message TEXT
//   quit                 unloads the window normally and ends                  -> bye
// US is the wall-clock time in microseconds: when the mouse button went down, or when a tick
// took the lock.

#include "errortrapping.h"
#include "frmtarnwick.h"
#include "prompts.h"
#include "recordlock.h"
#include "richtextbox.h"
#include "session.h"
#include "statusbar.h"
#include "treeview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

using namespace tw;

namespace {

qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QString enc(const QString& s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

void reply(const QString& line)
{
    std::cout << line.toStdString() << std::endl;
}

class Peer {
public:
    Peer() : m_prompts(useScriptedPrompts())
    {
        m_w = new frmTarnwick();
        m_w->Load();
        QApplication::processEvents();
        // After the window's own handler: a tick that took the lock is noted at once.
        auto* timer = m_w->findChild<QTimer*>(QStringLiteral("tmrMultiUser"));
        QObject::connect(timer, &QTimer::timeout, [this] {
            if (!m_w->recordLock().LockedByOther() && m_takenUs == 0)
                m_takenUs = nowUs();
            m_waiting = m_w->recordLock().LockedByOther();
        });
        // The lock may also be taken outside a tick (on a change of the library file): a fine
        // look at the lock notes that moment too.
        m_look.setInterval(2);
        QObject::connect(&m_look, &QTimer::timeout, [this] {
            const bool byOther = m_w->recordLock().LockedByOther();
            if (m_waiting && !byOther && m_takenUs == 0)
                m_takenUs = nowUs();
            m_waiting = byOther;
        });
        m_look.start();
        reply(QStringLiteral("ready ") + enc(m_w->recordLock().holder()));
    }

    void run(const QString& line)
    {
        const QString cmd = line.section(QLatin1Char(' '), 0, 0);
        const QString arg = line.section(QLatin1Char(' '), 1);
        if (cmd == QLatin1String("click")) {
            reply(QStringLiteral("ok %1").arg(click(arg)));
        } else if (cmd == QLatin1String("clickat")) {
            const qint64 at = arg.section(QLatin1Char(' '), 0, 0).toLongLong();
            while (nowUs() < at)
                QThread::usleep(std::max<qint64>(1, std::min<qint64>(at - nowUs(), 2000)));
            reply(QStringLiteral("ok %1").arg(click(arg.section(QLatin1Char(' '), 1))));
        } else if (cmd == QLatin1String("collapse")) {
            // A click on the node's expander, as a person folds it.
            TreeView* tv = tree();
            const QRect r = tv->visualItemRect(tv->findNode(arg).item());
            QTest::mouseClick(tv->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(r.left() - tv->indentation() / 2, r.center().y()));
            QApplication::processEvents();
            reply(QStringLiteral("ok"));
        } else if (cmd == QLatin1String("type")) {
            txt()->setFocus();
            QTest::keyClick(txt(), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(txt(), arg);
            QApplication::processEvents();
            reply(QStringLiteral("ok"));
        } else if (cmd == QLatin1String("f2")) {
            tree()->setFocus();
            QTest::keyClick(tree(), Qt::Key_F2);
            QApplication::processEvents();
            const bool editing = tree()->isEditingLabel();
            if (editing)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QApplication::processEvents();
            reply(QStringLiteral("editing %1").arg(editing ? 1 : 0));
        } else if (cmd == QLatin1String("rename")) {
            tree()->setFocus();
            QTest::keyClick(tree(), Qt::Key_F2);
            QApplication::processEvents();
            if (QWidget* editor = QApplication::focusWidget(); tree()->isEditingLabel() && editor) {
                QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(editor, arg);
                QTest::keyClick(editor, Qt::Key_Return);
            }
            QApplication::processEvents();
            reply(QStringLiteral("ok"));
        } else if (cmd == QLatin1String("new")) {
            action("mnuFileNew")->trigger();
            QApplication::processEvents();
            if (QWidget* editor = QApplication::focusWidget(); tree()->isEditingLabel() && editor) {
                QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(editor, arg);
                QTest::keyClick(editor, Qt::Key_Return);
            }
            QApplication::processEvents();
            reply(QStringLiteral("ok"));
        } else if (cmd == QLatin1String("delete")) {
            m_prompts.answerMsgBox(arg == QLatin1String("YES") ? mb::Yes : mb::No);
            action("mnuFileDelete")->setEnabled(true); // the command's own refusal is what counts
            action("mnuFileDelete")->trigger();
            QApplication::processEvents();
            reply(QStringLiteral("ok"));
        } else if (cmd == QLatin1String("paste")) {
            QGuiApplication::clipboard()->setText(arg);
            txt()->setFocus();
            QTest::keyClick(txt(), Qt::Key_V, Qt::ControlModifier);
            QApplication::processEvents();
            reply(QStringLiteral("ok"));
        } else if (cmd == QLatin1String("unlock")) {
            const bool offered = m_w->recordLock().RemoveRecordLockOffered();
            if (offered) {
                m_prompts.answerMsgBox(arg == QLatin1String("YES") ? mb::Yes : mb::No);
                action("mnuTreeviewPopupUnlock")->trigger();
                QApplication::processEvents();
            }
            reply(QStringLiteral("offered %1").arg(offered ? 1 : 0));
        } else if (cmd == QLatin1String("refreshgroup")) {
            TreeView* tv = tree();
            const Node group = tv->findNode(arg);
            const QRect r = tv->visualItemRect(group.item());
            QTest::mouseClick(tv->viewport(), Qt::RightButton, Qt::NoModifier, r.center());
            QApplication::processEvents();
            action("mnuTreeviewPopupRefresh")->trigger();
            if (auto* menu = m_w->findChild<QMenu*>(QStringLiteral("mnuTreeviewPopup")))
                menu->hide();
            QApplication::processEvents();
            reply(QStringLiteral("ok"));
        } else if (cmd == QLatin1String("save")) {
            action("mnuToolsReApplyColour")->trigger();
            QApplication::processEvents();
            reply(QStringLiteral("ok"));
        } else if (cmd == QLatin1String("clipboard")) {
            reply(QStringLiteral("clipboard ") + enc(QGuiApplication::clipboard()->text()));
        } else if (cmd == QLatin1String("users")) {
            reply(QStringLiteral("users %1").arg(m_w->session().CountUsers()));
        } else if (cmd == QLatin1String("waitheld")) {
            QElapsedTimer t;
            t.start();
            while (m_w->recordLock().LockedByOther() && t.elapsed() < arg.toInt())
                QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            50);
            if (m_w->recordLock().LockedByOther())
                reply(QStringLiteral("timeout"));
            else
                reply(QStringLiteral("held %1").arg(m_takenUs ? m_takenUs : nowUs()));
            m_takenUs = 0;
            m_waiting = m_w->recordLock().LockedByOther(); // this take is told: not again
        } else if (cmd == QLatin1String("waitgone")) {
            QElapsedTimer t;
            t.start();
            auto shownGroup = [this] { return tree()->SelectedItem().Level() == 1; };
            while (!shownGroup() && t.elapsed() < arg.toInt())
                QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            50);
            reply(shownGroup() ? QStringLiteral("gone") : QStringLiteral("timeout"));
        } else if (cmd == QLatin1String("state")) {
            RecordLock& lock = m_w->recordLock();
            auto* pic = m_w->findChild<QLabel*>(QStringLiteral("picLocked"));
            auto* img = m_w->findChild<QLabel*>(QStringLiteral("imgLocked"));
            auto* bar = m_w->findChild<StatusBarPanels*>(QStringLiteral("sbStatusBar"));
            auto* timer = m_w->findChild<QTimer*>(QStringLiteral("tmrMultiUser"));
            const Node sel = tree()->SelectedItem();
            reply(QStringLiteral("state byOther=%1 pic=%2 tip=%3 paneltip=%4 readonly=%5 timer=%6 "
                                 "row=%7 selected=%8 text=%9")
                      .arg(lock.LockedByOther() ? 1 : 0)
                      .arg(pic->isVisible() ? 1 : 0)
                      .arg(enc(img->toolTip()))
                      .arg(enc(bar->Panels(QStringLiteral("Locked")).ToolTipText()))
                      .arg(txt()->Locked() ? 1 : 0)
                      .arg(timer->isActive() ? 1 : 0)
                      .arg(lock.lockedRow())
                      .arg(enc(!sel ? QStringLiteral("(none)")
                                    : sel.Level() == 0 ? QStringLiteral("(root)")
                                                       : sel.Key()))
                      .arg(enc(txt()->Text())));
        } else if (cmd == QLatin1String("lastmessage")) {
            const auto* m = m_prompts.lastMessage();
            reply(QStringLiteral("message ") + enc(m ? m->prompt : QString()));
        } else if (cmd == QLatin1String("quit")) {
            m_look.stop();
            m_w->Unload();
            delete m_w;
            reply(QStringLiteral("bye"));
            QApplication::exit(0);
        } else {
            reply(QStringLiteral("unknown ") + cmd);
        }
    }

private:
    TreeView* tree() const { return m_w->findChild<TreeView*>(QStringLiteral("tvTreeView")); }
    RichTextBox* txt() const { return m_w->findChild<RichTextBox*>(QStringLiteral("txtFields")); }
    QAction* action(const char* name) const
    {
        return m_w->findChild<QAction*>(QString::fromLatin1(name));
    }
    // Returns the time the mouse button went down.
    qint64 click(const QString& key)
    {
        TreeView* tv = tree();
        Node n = key == QLatin1String("-") ? tv->Nodes(1) : tv->findNode(key);
        if (!n) {
            // An entry not yet made: its group is opened first.
            for (int i = 1; i <= tv->Count() && !n; ++i)
                if (tv->Nodes(i).Level() == 1 && key.startsWith(tv->Nodes(i).Text())) {
                    tv->Nodes(i).setExpanded(true);
                    n = tv->findNode(key);
                }
        }
        if (!n)
            return nowUs();
        if (Node p = n.Parent())
            p.setExpanded(true);
        tv->scrollToItem(n.item());
        const QRect r = tv->visualItemRect(n.item());
        // Two clicks in quick succession would be one double click, as for a person.
        if (m_lastClick.isValid() && m_lastClick.elapsed() <= QApplication::doubleClickInterval())
            QTest::qWait(QApplication::doubleClickInterval() - int(m_lastClick.elapsed()) + 20);
        const qint64 at = nowUs();
        QTest::mouseClick(tv->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        m_lastClick.start();
        QApplication::processEvents();
        return at;
    }

    ScriptedPrompts& m_prompts;
    frmTarnwick* m_w = nullptr;
    qint64 m_takenUs = 0;
    QElapsedTimer m_lastClick;
    QTimer m_look;
    bool m_waiting = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    GuardedApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Peer peer;
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            peer.run(QStringLiteral("quit"));
            return;
        }
        pending.append(buf, size_t(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            const QString line = QString::fromUtf8(pending.substr(0, nl)).trimmed();
            pending.erase(0, nl + 1);
            if (!line.isEmpty())
                peer.run(line);
        }
    });
    return app.exec();
}
