/*
 * Implements a status bar whose panels are QLabels owned by the bar, addressed by 1-based index or
 * by a key compared without case, plus one stretching label that is shown alone in simple style.
 * AddPanel links each panel back to the bar, so a panel's setVisible can have applyVisibility
 * recompute every label from the bar style and each panel's own flag. Date and time panels are
 * written by refreshClock, once when they are added and then on each tick of a 5-second timer.
 */
#include "statusbar.h"

#include "vberror.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>

namespace tw {

QString StatusBarPanel::Text() const
{
    return m_label->text();
}
void StatusBarPanel::setText(const QString& text)
{
    m_label->setText(text);
}

void StatusBarPanel::setVisible(bool visible)
{
    m_visible = visible;
    m_bar->applyVisibility();
}

QString StatusBarPanel::ToolTipText() const
{
    return m_label->toolTip();
}
void StatusBarPanel::setToolTipText(const QString& text)
{
    m_label->setToolTip(text);
}

StatusBarPanels::StatusBarPanels(QWidget* parent) : QStatusBar(parent)
{
    setSizeGripEnabled(true);
    m_simple = new QLabel(this);
    m_simple->setObjectName(QStringLiteral("simpleText"));
    addWidget(m_simple, 1);
    m_simple->hide();
    m_clock.setInterval(5000);
    connect(&m_clock, &QTimer::timeout, this, &StatusBarPanels::refreshClock);
}

StatusBarPanels::~StatusBarPanels() = default;

StatusBarPanel& StatusBarPanels::AddPanel(const QString& key, int style, const QString& text)
{
    // Keys clash regardless of case; empty keys are not checked, so several panels may have none.
    if (!key.isEmpty()) {
        for (const auto& p : m_panels)
            if (p->m_key.compare(key, Qt::CaseInsensitive) == 0)
                throw VbError(err::TreeKeyNotUnique,
                              QStringLiteral("Key is not unique in collection: \"%1\"").arg(key));
    }
    auto panel = std::make_unique<StatusBarPanel>();
    panel->m_key = key;
    // The index is the position the panel takes, counted from 1: the third panel gets 3, and
    // without a key its object name becomes panel3.
    panel->m_index = int(m_panels.size()) + 1;
    panel->m_style = style;
    panel->m_bar = this;
    panel->m_label = new QLabel(text, this);
    panel->m_label->setObjectName(key.isEmpty() ? QStringLiteral("panel%1").arg(panel->m_index)
                                                : key);
    panel->m_label->setFrameShape(QFrame::StyledPanel);
    panel->m_label->setFrameShadow(QFrame::Sunken);
    panel->m_label->setMargin(1);
    // The first panel takes the spare width; the rest keep to their contents on the right.
    if (m_panels.empty())
        addWidget(panel->m_label, 1);
    else
        addPermanentWidget(panel->m_label, 0);
    m_panels.push_back(std::move(panel));
    // A new date or time panel is written at once rather than after up to 5 seconds.
    if (style == sbrDate || style == sbrTime) {
        refreshClock();
        m_clock.start();
    }
    applyVisibility();
    // The reference stays valid as more panels are added, since the vector holds unique_ptrs and
    // growing it moves only the pointers.
    return *m_panels.back();
}

StatusBarPanel& StatusBarPanels::Panels(int index) const
{
    // Counting from 1, index 0 and anything above PanelCount() throw.
    if (index < 1 || index > int(m_panels.size()))
        throw VbError(err::TreeElementNotFound,
                      QStringLiteral("Element not found: no panel %1").arg(index));
    return *m_panels[size_t(index - 1)];
}

StatusBarPanel& StatusBarPanels::Panels(const QString& key) const
{
    for (const auto& p : m_panels)
        if (!key.isEmpty() && p->m_key.compare(key, Qt::CaseInsensitive) == 0)
            return *p;
    throw VbError(err::TreeElementNotFound,
                  QStringLiteral("Element not found: no panel with the key \"%1\"").arg(key));
}

void StatusBarPanels::setStyle(int style)
{
    // Any value other than sbrSimple is taken as normal.
    m_style = style == sbrSimple ? sbrSimple : sbrNormal;
    applyVisibility();
}

QString StatusBarPanels::SimpleText() const
{
    return m_simple->text();
}
void StatusBarPanels::setSimpleText(const QString& text)
{
    m_simple->setText(text);
}

void StatusBarPanels::applyVisibility()
{
    // The simple label shows only in simple style; a panel's label shows only in normal style and
    // when its own flag is set.
    const bool simple = m_style == sbrSimple;
    m_simple->setVisible(simple);
    for (const auto& p : m_panels)
        p->m_label->setVisible(!simple && p->m_visible);
}

QRect StatusBarPanels::PanelRect(const QString& key) const
{
    const StatusBarPanel& p = Panels(key);
    // An unknown key has already thrown from Panels.
    if (m_style == sbrSimple || !p.m_visible)
        return QRect();
    return p.m_label->geometry();
}

// The locale's short time without seconds: the clock is refreshed every few seconds only.
QString StatusBarPanels::clockFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Removes the seconds field with its ':' or '.' and any fraction after it: "h:mm:ss AP"
    // becomes "h:mm AP", and trimming drops a space left at either end.
    static const QRegularExpression seconds(QStringLiteral("[:.]?s+(\\.z+)?"));
    format.remove(seconds);
    return format.trimmed();
}

void StatusBarPanels::refreshClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    // Text panels are left alone; date and time panels get the current locale's short date or a
    // time in clockFormat.
    for (const auto& p : m_panels) {
        if (p->m_style == sbrDate)
            p->m_label->setText(locale.toString(now.date(), QLocale::ShortFormat));
        else if (p->m_style == sbrTime)
            p->m_label->setText(locale.toString(now.time(), clockFormat(locale)));
    }
}

} // namespace tw
