/*
 * Keeps, for each command, its menu and pop-up actions and a tool-button key, so one handler and
 * one enabled state serve all of them. add stores the entry and indexes the button key case-folded
 * for runToolButton. It then pushes the starting state out through setEnabled and connects each
 * action to run. Each setter looks the entry up and writes only to the controls that have that
 * property. A command must be added before any getter or setter names it.
 */
#include "commandtable.h"

#include "errortrapping.h"
#include "keyedtoolbar.h"

#include <QAction>

namespace tw {

CommandTable::CommandTable(KeyedToolBar& toolbar) : m_toolbar(toolbar) {}

void CommandTable::add(Cmd command, QAction* menuItem, QAction* popupItem,
                       const QString& toolButton, std::function<void()> handler)
{
    Entry e;
    for (QAction* item : {menuItem, popupItem})
        if (item)
            e.items << item;
    e.toolButton = toolButton;
    e.handler = std::move(handler);
    e.enabled =
        !e.items.isEmpty() ? e.items.first()->isEnabled() : m_toolbar.Buttons(toolButton).Enabled();
    // A second add for the same command replaces the whole entry.
    m_entries.insert(int(command), e);
    if (!toolButton.isEmpty())
        m_byButton.insert(toolButton.toCaseFolded(), command);
    setEnabled(command, e.enabled);
    // Each item runs the command as its own event handler, named after it.
    for (QAction* item : std::as_const(m_entries[int(command)].items))
        QObject::connect(item, &QAction::triggered, item, [this, command, item] {
            Guarded(QStringLiteral("frmTarnwick:") + item->objectName() + QStringLiteral("_Click"),
                    [&] { run(command); });
        });
}

void CommandTable::run(Cmd command)
{
    const Entry& e = entry(command);
    if (e.handler)
        e.handler();
}

void CommandTable::runToolButton(const QString& key)
{
    // Both sides are case-folded, so "TBRCUT" reaches the command added as "tbrCut".
    const auto it = m_byButton.constFind(key.toCaseFolded());
    if (it != m_byButton.constEnd())
        run(*it);
}

CommandTable::Entry& CommandTable::entry(Cmd command)
{
    auto it = m_entries.find(int(command));
    Q_ASSERT(it != m_entries.end());
    return *it;
}

const CommandTable::Entry& CommandTable::entry(Cmd command) const
{
    auto it = m_entries.constFind(int(command));
    Q_ASSERT(it != m_entries.constEnd());
    return *it;
}

bool CommandTable::isEnabled(Cmd command) const
{
    return entry(command).enabled;
}

void CommandTable::setEnabled(Cmd command, bool enabled)
{
    Entry& e = entry(command);
    e.enabled = enabled;
    for (QAction* item : std::as_const(e.items))
        item->setEnabled(enabled);
    if (!e.toolButton.isEmpty())
        m_toolbar.Buttons(e.toolButton).setEnabled(enabled);
}

void CommandTable::setToolTip(Cmd command, const QString& text)
{
    const Entry& e = entry(command);
    if (!e.toolButton.isEmpty())
        m_toolbar.Buttons(e.toolButton).setToolTipText(text);
}

void CommandTable::setCaption(Cmd command, const QString& caption)
{
    const Entry& e = entry(command);
    if (!e.items.isEmpty())
        e.items.first()->setText(caption);
}

void CommandTable::setImage(Cmd command, const QString& imageKey)
{
    const Entry& e = entry(command);
    if (!e.toolButton.isEmpty())
        m_toolbar.Buttons(e.toolButton).setImage(imageKey);
}

bool CommandTable::isChecked(Cmd command) const
{
    const Entry& e = entry(command);
    // A command with only a tool button is never reported checked.
    return !e.items.isEmpty() && e.items.first()->isChecked();
}

void CommandTable::setChecked(Cmd command, bool checked)
{
    for (QAction* item : std::as_const(entry(command).items))
        item->setChecked(checked);
}

} // namespace tw
