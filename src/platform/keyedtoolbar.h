#pragma once

#include <QHash>
#include <QString>
#include <QToolBar>
#include <memory>

class QAction;

namespace tw {

class ImageList;

// One button of a KeyedToolBar, reached by its key.
class ToolbarButton {
public:
    ToolbarButton(QAction* action, QString key, QString imageKey, const ImageList* images);

    QString Key() const { return m_key; }
    bool Enabled() const;
    void setEnabled(bool enabled);
    QString ToolTipText() const { return m_toolTip; }
    void setToolTipText(const QString& text);
    QString Image() const { return m_imageKey; }
    // An image key of the toolbar's image list; an unknown key raises 35601.
    void setImage(const QString& imageKey);
    QAction* action() const { return m_action; }

private:
    friend class KeyedToolBar;
    QAction* m_action;
    QString m_key;
    QString m_imageKey;
    QString m_toolTip;
    const ImageList* m_images;
};

// The tool bar (Toolbar1): buttons by key, pictures from an image list, ButtonClick(key).
class KeyedToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit KeyedToolBar(const ImageList* images, QWidget* parent = nullptr);
    ~KeyedToolBar() override;

    // Raises 35602 when the key is taken and 35601 for an unknown image key.
    ToolbarButton& AddButton(const QString& key, const QString& imageKey,
                             const QString& toolTip = QString());
    void AddSeparator();
    // Raises 35601 for an unknown key. Keys are compared without regard to letter case.
    ToolbarButton& Buttons(const QString& key) const;
    bool hasButton(const QString& key) const;
    int ButtonCount() const { return int(m_order.size()); }
    QStringList keys() const { return m_order; }
    // Clicks a button as the user would (tests, and keyboard equivalents).
    void click(const QString& key);

signals:
    void ButtonClick(const QString& key);

private:
    const ImageList* m_images;
    QHash<QString, std::shared_ptr<ToolbarButton>> m_buttons; // by case-folded key
    QStringList m_order;
};

} // namespace tw
