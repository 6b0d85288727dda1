#pragma once

#include <QLocale>
#include <QStatusBar>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

class QLabel;

namespace tw {

// Panel kinds: text the program sets, or a date or time that keeps itself current.
enum PanelStyle { sbrText = 0, sbrTime = 5, sbrDate = 6 };
// Bar styles: normal shows the panels, simple one text across the whole bar.
enum StatusBarStyle { sbrNormal = 0, sbrSimple = 1 };

class StatusBarPanel {
public:
    QString Key() const { return m_key; }
    int Index() const { return m_index; }
    int Style() const { return m_style; }
    QString Text() const;
    void setText(const QString& text);
    bool Visible() const { return m_visible; }
    void setVisible(bool visible);
    QString ToolTipText() const;
    void setToolTipText(const QString& text);
    QLabel* label() const { return m_label; }

private:
    friend class StatusBarPanels;
    QString m_key;
    int m_index = 0;
    int m_style = sbrText;
    bool m_visible = true;
    QLabel* m_label = nullptr;
    class StatusBarPanels* m_bar = nullptr;
};

// The status bar (sbStatusBar): panels by 1-based index or key, simple or normal style.
class StatusBarPanels : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusBarPanels(QWidget* parent = nullptr);
    ~StatusBarPanels() override;

    // The first panel added stretches; the others take their text's width.
    StatusBarPanel& AddPanel(const QString& key = QString(), int style = sbrText,
                             const QString& text = QString());
    StatusBarPanel& Panels(int index) const;          // raises 35601 when missing
    StatusBarPanel& Panels(const QString& key) const; // raises 35601 when missing
    int PanelCount() const { return int(m_panels.size()); }

    int Style() const { return m_style; }
    void setStyle(int style);
    QString SimpleText() const;
    void setSimpleText(const QString& text);

    // Where a panel lies in the bar's own coordinates (its left edge is where the lock picture
    // goes); an empty rectangle for a hidden panel.
    QRect PanelRect(const QString& key) const;
    int PanelLeft(const QString& key) const { return PanelRect(key).left(); }

    // Writes the date and time panels now (also done by a timer every few seconds).
    void refreshClock();
    // The time panel's format: the locale's short time, without seconds.
    static QString clockFormat(const QLocale& locale);

private:
    friend class StatusBarPanel;
    void applyVisibility();

    std::vector<std::unique_ptr<StatusBarPanel>> m_panels;
    QLabel* m_simple = nullptr;
    int m_style = sbrNormal;
    QTimer m_clock;
};

} // namespace tw
