/*
 * Connects the program to a host IDE and opens its main window from there. OnConnection stores the
 * IDE in a file-level pointer that ideInstance also returns. In external connect mode it shows the
 * window at once; otherwise it adds a Tools menu command whose Click calls Show. Show creates the
 * window lazily, hands it the host and loads or re-shows it. When the window reports itself
 * unloaded it is dropped, so the next Show builds a new one. OnDisconnection removes the command,
 * unloads the window and deletes it, each step guarded on its own.
 */
#include "connect.h"

#include "appfolder.h"
#include "errortrapping.h"
#include "frmtarnwick.h"
#include "imagelists.h"
#include "prompts.h"
#include "vbide.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>

namespace tw {

namespace {
// Shared by every Connect in the process, so the most recent OnConnection wins. OnDisconnection
// does not reset it.
VBE* g_ide = nullptr;
}

VBE* ideInstance()
{
    return g_ide;
}

Connect::Connect(QObject* parent) : QObject(parent) {}

frmTarnwick* Connect::mainWindow() const
{
    return m_window.data();
}

// QPointer turns null once the window has been destroyed elsewhere, so only a still-living window
// is deleted here.
Connect::~Connect()
{
    if (m_window)
        delete m_window.data();
}

void Connect::OnConnection(VBE* vbInst, int connectMode, QObject* /*addInInst*/,
                           QVariantList& /*custom*/)
{
    try {
        // Set first because both Show (through setHost) and addCommand read g_ide.
        g_ide = vbInst;
        if (connectMode == ConnectModeExternal) {
            Show();
            return;
        }
        m_menuCommand = AddToToolsCommandBar(QStringLiteral("&Tarnwick..."));
        // If addCommand returned nullptr, that null control is what gets passed to
        // CommandBarEvents here.
        MenuHandler = g_ide->Events().CommandBarEvents(m_menuCommand);
        connect(MenuHandler, &CommandBarEventSource::Click, this,
                [this](CommandBarControl*, bool&, bool&) { Show(); });
    } catch (const std::exception& ex) {
        // A failure while connecting is shown as a message box instead of escaping to the host.
        prompts().MsgBox(toVbError(ex).description(), mb::OKOnly, QString());
    }
}

void Connect::OnDisconnection(int /*removeMode*/, QVariantList& /*custom*/)
{
    // The three steps are guarded separately, so a failure deleting the menu command still lets
    // the window be unloaded and released.
    IgnoreErrors("Connect:OnDisconnection: deleting the menu command", [this] {
        if (m_menuCommand)
            m_menuCommand->Delete();
        m_menuCommand = nullptr;
    });
    IgnoreErrors("Connect:OnDisconnection: unloading the window", [this] {
        if (m_window)
            m_window->Unload();
    });
    IgnoreErrors("Connect:OnDisconnection: releasing the window", [this] {
        if (m_window)
            delete m_window.data();
        // Unload may already have nulled m_window through the unloaded handler, which is why each
        // step checks it again.
        m_window = nullptr;
    });
}

void Connect::OnStartupComplete(QVariantList& /*custom*/) {}

void Connect::OnAddInsUpdate(QVariantList& /*custom*/) {}

void Connect::Show()
{
    IgnoreErrors("Connect:Show: creating the window", [this] {
        if (!m_window) {
            // The window is created only on the first Show, or on the first Show after an unload.
            m_window = new frmTarnwick();
            // An unloaded window is let go; the next Show loads a new one.
            connect(m_window, &frmTarnwick::unloaded, this, [this] {
                // deleteLater defers destruction to the event loop, so the window is not destroyed
                // while its own unloaded emission is still running.
                if (m_window)
                    m_window->deleteLater();
                m_window = nullptr;
                emit windowUnloaded();
            });
        }
    });
    // Called on every Show, so even a reused window gets the current g_ide.
    IgnoreErrors("Connect:Show: handing over the host", [this] { m_window->setHost(g_ide, this); });
    // Set before loading, so it reads true even when the load step fails and its error is ignored.
    FormDisplayed = true;
    IgnoreErrors("Connect:Show: loading the window", [this] {
        // The first Show loads the window; a later Show on a hidden but still loaded window only
        // makes it visible.
        if (!m_window->isLoaded())
            m_window->Load();
        else
            m_window->show();
    });
}

void Connect::Hide()
{
    // Hiding keeps the window loaded, so the next Show only shows it.
    FormDisplayed = false;
    IgnoreErrors("Connect:Hide", [this] {
        if (m_window)
            m_window->hide();
    });
}

CommandBarControl* Connect::AddToToolsCommandBar(const QString& sCaption)
{
    return addCommand(QStringLiteral("Tools"), sCaption, true);
}

CommandBarControl* Connect::AddToAddInCommandBar(const QString& sCaption)
{
    return addCommand(QStringLiteral("Add-Ins"), sCaption, false);
}

CommandBarControl* Connect::addCommand(const QString& barName, const QString& caption,
                                       bool toolsMenu)
{
    try {
        CommandBar* bar = g_ide->CommandBars(barName);
        // A host without this bar gets no command, and the caller receives nullptr.
        if (!bar)
            return nullptr;
        // On Tools, Add(1, 3) puts the command at the third position, the tests find it there with
        // a group separator before it; Add(1) on Add-Ins appends it at the end.
        CommandBarControl* control = toolsMenu ? bar->Controls().Add(1, 3) : bar->Controls().Add(1);
        if (toolsMenu)
            control->setBeginGroup(true);
        control->setCaption(caption);
        // The command's picture goes through a file and the clipboard, as the host expects.
        const QString iconPath = appPath(QStringLiteral("Icon.bmp"));
        // Saving Icon.bmp in the app folder overwrites any earlier copy, and setting the clipboard
        // replaces whatever the user had on it.
        programIcon().pixmap(16, 16).toImage().save(iconPath, "BMP");
        QImage picture(iconPath);
        QGuiApplication::clipboard()->setImage(picture);
        control->PasteFace();
        return control;
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace tw
