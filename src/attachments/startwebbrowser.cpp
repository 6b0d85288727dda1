/*
 * Opens an address in a browser through a replaceable process-wide launcher. The desktop's default
 * handler is asked first. When it declines, the browser command from the registry's http open
 * command is started once, and the desktop is then asked again a bounded number of times. Every
 * failure ends in a message to the user that names the address, and exceptions become the
 * program's error report.
 */
#include "startwebbrowser.h"

#include "errortrapping.h"
#include "prompts.h"
#include "registry.h"

#include <QDesktopServices>
#include <QProcess>

namespace tw {

namespace {

// A function-local static, so the default launcher is built on first use; browserLauncher and
// setBrowserLauncher both go through this one slot.
std::unique_ptr<BrowserLauncher>& launcherSlot()
{
    static std::unique_ptr<BrowserLauncher> launcher = std::make_unique<DesktopBrowserLauncher>();
    return launcher;
}

constexpr int kMostTries = 5; // retries after the browser was started, counted as the old code did

void tellNotOpened(const QString& url)
{
    MsgBox(QStringLiteral("No web browser could be reached to open %1.\r\n\r\n"
                          "Please open that address in your browser yourself.")
               .arg(url),
           mb::Information);
}

} // namespace

bool DesktopBrowserLauncher::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool DesktopBrowserLauncher::startProgram(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

BrowserLauncher& browserLauncher()
{
    return *launcherSlot();
}

void setBrowserLauncher(std::unique_ptr<BrowserLauncher> launcher)
{
    // Null puts a fresh default launcher back instead of leaving the slot empty, so
    // browserLauncher never dereferences null.
    launcherSlot() = launcher ? std::move(launcher) : std::make_unique<DesktopBrowserLauncher>();
}

QString QueryRegistryValue(uint32_t root, const QString& subKey, const QString& valueName)
{
    const auto value = reg::QueryValue(reg::RootKey(root), subKey, valueName);
    if (!value || value->type != reg::REG_SZ)
        return QString();
    return value->text;
}

void ConnectW3(const QString& url)
{
    try {
        BrowserLauncher& launcher = browserLauncher();
        const QUrl address = QUrl::fromUserInput(url);
        const QString command = QueryRegistryValue(
            reg::HKEY_CLASSES_ROOT, QStringLiteral("http\\shell\\open\\command"), QString());
        // 0 means the browser program has not been started yet; after it starts, tries runs from 1
        // to 6, so openUrl is called once before it and six times after it: seven calls at most.
        int tries = 0;
        while (!launcher.openUrl(address)) {
            // No browser answered.
            if (tries == 0) {
                QStringList args = QProcess::splitCommand(command);
                if (args.isEmpty()) {
                    tellNotOpened(url);
                    return;
                }
                bool handedOver = false;
                // Every argument holding "%1" gets the address. A command without "%1" is started
                // bare, and the desktop is asked again.
                for (QString& a : args)
                    if (a.contains(QLatin1String("%1"))) {
                        a.replace(QLatin1String("%1"), url);
                        handedOver = true;
                    }
                const QString program = args.takeFirst();
                if (!launcher.startProgram(program, args)) {
                    tellNotOpened(url);
                    return;
                }
                if (handedOver) // the browser was started with the address itself
                    return;
                tries = 1;
            } else if (tries <= kMostTries) {
                ++tries;
            } else {
                tellNotOpened(url);
                return;
            }
        }
    } catch (const std::exception& ex) {
        const VbError e = toVbError(ex);
        // Only errors with a positive number are reported; any others end silently.
        if (e.number() > 0)
            ReportError(QStringLiteral("StartWebBrowser:ConnectW3"), e);
    }
}

void mnuHelpWebHome_Click()
{
    ConnectW3(QString::fromLatin1(PellacorHomePage));
}

} // namespace tw
