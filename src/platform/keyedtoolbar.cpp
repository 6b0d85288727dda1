/*
 * A toolbar whose buttons are QActions reached by a case-folded key. Each button is wrapped in a
 * ToolbarButton that keeps its key, tooltip and image key and takes its icon from the image list
 * the toolbar shares with it. AddButton makes the action, connects its trigger to ButtonClick
 * carrying the key as given, and records that key in insertion order for keys() and ButtonCount().
 * Failures are raised as VbError with the tree error codes.
 */
#include "keyedtoolbar.h"

#include "imagelists.h"
#include "vberror.h"

#include <QAction>

namespace tw {

ToolbarButton::ToolbarButton(QAction* action, QString key, QString imageKey,
                             const ImageList* images)
    : m_action(action), m_key(std::move(key)), m_images(images)
{
    // The image key goes through setImage, so an unknown key raises here just as a later change
    // would.
    setImage(imageKey);
}

bool ToolbarButton::Enabled() const
{
    return m_action->isEnabled();
}
void ToolbarButton::setEnabled(bool enabled)
{
    m_action->setEnabled(enabled);
}

void ToolbarButton::setToolTipText(const QString& text)
{
    m_toolTip = text;
    m_action->setToolTip(text);
    m_action->setText(text); // also what assistive tools read
}

void ToolbarButton::setImage(const QString& imageKey)
{
    // An empty key clears the icon and needs no image list.
    if (imageKey.isEmpty()) {
        m_action->setIcon(QIcon());
    } else {
        if (!m_images)
            throw VbError(err::TreeElementNotFound,
                          QStringLiteral("Element not found: the toolbar has no image list"));
        m_action->setIcon(m_images->Item(imageKey)); // raises 35601 for an unknown key
    }
    // Stored only after the icon was set, so a raise keeps the old key.
    m_imageKey = imageKey;
}

KeyedToolBar::KeyedToolBar(const ImageList* images, QWidget* parent)
    : QToolBar(parent), m_images(images)
{
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(16, 16));
}

KeyedToolBar::~KeyedToolBar() = default;

ToolbarButton& KeyedToolBar::AddButton(const QString& key, const QString& imageKey,
                                       const QString& toolTip)
{
    // Lookups use the folded key, so "Save" and "SAVE" collide. The key as given is kept for the
    // action's name, ButtonClick and m_order.
    const QString folded = key.toCaseFolded();
    if (m_buttons.contains(folded))
        throw VbError(err::TreeKeyNotUnique,
                      QStringLiteral("Key is not unique in collection: \"%1\"").arg(key));
    auto* action = new QAction(this);
    action->setObjectName(key);
    auto button = std::make_shared<ToolbarButton>(action, key, imageKey, m_images);
    button->setToolTipText(toolTip);
    addAction(action);
    // The lambda copies the key, so ButtonClick reports the spelling used when the button was
    // added.
    connect(action, &QAction::triggered, this, [this, key] { emit ButtonClick(key); });
    m_buttons.insert(folded, button);
    m_order.append(key);
    return *button;
}

void KeyedToolBar::AddSeparator()
{
    // Separators are not entered in m_buttons or m_order, so ButtonCount and keys() cover buttons
    // only.
    addSeparator();
}

ToolbarButton& KeyedToolBar::Buttons(const QString& key) const
{
    auto it = m_buttons.constFind(key.toCaseFolded());
    if (it == m_buttons.constEnd())
        throw VbError(err::TreeElementNotFound,
                      QStringLiteral("Element not found: no button with the key \"%1\"").arg(key));
    // The reference points into the button held by m_buttons and stays valid while the toolbar
    // keeps it.
    return *it.value();
}

bool KeyedToolBar::hasButton(const QString& key) const
{
    return m_buttons.contains(key.toCaseFolded());
}

void KeyedToolBar::click(const QString& key)
{
    Buttons(key).action()->trigger(); // a disabled button does nothing, as for the user
}

} // namespace tw
