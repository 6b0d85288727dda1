#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

namespace tw {

class CommandBarControl;
class CommandBarEventSource;
class VBE;
class frmTarnwick;

// The host connection: keeps the IDE instance, puts the "&Tarnwick..." command into the host's
// Tools menu and shows the main window when it is clicked (or at once when started from outside
// the host's menus, connect mode 2).
class Connect : public QObject {
    Q_OBJECT

public:
    static constexpr int ConnectModeExternal = 2;

    explicit Connect(QObject* parent = nullptr);
    ~Connect() override;

    // The host's add-in interface.
    void OnConnection(VBE* vbInst, int connectMode, QObject* addInInst, QVariantList& custom);
    void OnDisconnection(int removeMode, QVariantList& custom);
    void OnStartupComplete(QVariantList& custom);
    void OnAddInsUpdate(QVariantList& custom);

    Q_INVOKABLE void Show();
    Q_INVOKABLE void Hide();
    CommandBarControl* AddToToolsCommandBar(const QString& sCaption);
    CommandBarControl* AddToAddInCommandBar(const QString& sCaption);

    bool FormDisplayed = false;
    CommandBarEventSource* MenuHandler = nullptr;

    // The program-wide main window instance (null before the first Show or after disconnection).
    frmTarnwick* mainWindow() const;

signals:
    // The main window was unloaded (File > Exit, closed, Abort in an error report).
    void windowUnloaded();

private:
    CommandBarControl* addCommand(const QString& barName, const QString& caption, bool toolsMenu);

    QPointer<frmTarnwick> m_window;
    CommandBarControl* m_menuCommand = nullptr;
};

// The IDE instance, kept for the whole connection.
VBE* ideInstance();

} // namespace tw
