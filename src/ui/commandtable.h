#pragma once

// The window's command table: each command gathers the menu item, the pop-up item and the tool
// button that run it, so that they share one handler and one enabled state.

#include "commandstates.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <vector>

class QAction;

namespace tw {

class KeyedToolBar;

class CommandTable : public CommandStates {
public:
    explicit CommandTable(KeyedToolBar& toolbar);

    // Adds a command: its menu and pop-up items (either may be null), the tool button's key
    // (or empty) and its handler. Each item runs the handler as its own event handler, guarded
    // under its own name ("frmTarnwick:mnuEditCut_Click"). The command takes the state of its
    // first item (of the tool button when it has no item).
    void add(Cmd command, QAction* menuItem, QAction* popupItem, const QString& toolButton,
             std::function<void()> handler = {});

    // The tool bar's ButtonClick: the command of that button runs (an unknown key, nothing).
    void runToolButton(const QString& key);

    bool isEnabled(Cmd command) const override;
    void setEnabled(Cmd command, bool enabled) override;
    void setToolTip(Cmd command, const QString& text) override;
    void setCaption(Cmd command, const QString& caption) override;
    void setImage(Cmd command, const QString& imageKey) override;
    bool isChecked(Cmd command) const override;
    void setChecked(Cmd command, bool checked) override;

private:
    struct Entry {
        QList<QAction*> items; // menu item and pop-up item
        QString toolButton;
        std::function<void()> handler;
        bool enabled = true;
    };
    Entry& entry(Cmd command);
    const Entry& entry(Cmd command) const;
    void run(Cmd command);

    KeyedToolBar& m_toolbar;
    QHash<int, Entry> m_entries;
    QHash<QString, Cmd> m_byButton; // case-folded key
};

} // namespace tw
