#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <memory>

namespace tw {

// The maker's home page, opened by Help > "Pellacor On The &Web" > "Pellacor Home Page".
inline constexpr char PellacorHomePage[] = "https://www.pellacor.example/";

// How an address reaches a browser: the desktop's default browser first (it asks a running
// browser), then a browser program started from its command line.
class BrowserLauncher {
public:
    virtual ~BrowserLauncher() = default;
    // Hands the address to the desktop's default browser; false when nothing took it.
    virtual bool openUrl(const QUrl& url) = 0;
    // Starts a program detached; false when it could not be started.
    virtual bool startProgram(const QString& program, const QStringList& arguments) = 0;
};

// QDesktopServices and QProcess.
class DesktopBrowserLauncher : public BrowserLauncher {
public:
    bool openUrl(const QUrl& url) override;
    bool startProgram(const QString& program, const QStringList& arguments) override;
};

// The process-wide launcher (DesktopBrowserLauncher until replaced).
BrowserLauncher& browserLauncher();
void setBrowserLauncher(std::unique_ptr<BrowserLauncher> launcher);

// A string value of the registry stand-in: "" when the key or value is missing or the value
// is not a string.
QString QueryRegistryValue(uint32_t root, const QString& subKey, const QString& valueName);

// Opens `url` in the user's browser. The desktop's default browser is asked first; when none
// answers, the browser command of "http\shell\open\command" (registry, classes root) is
// started, with "%1" standing for the address where it has one, and the desktop is asked again
// up to six times: seven tries at most. When no browser takes the address the user is told so,
// with the address. Handles its own errors (the error report, "StartWebBrowser:ConnectW3").
void ConnectW3(const QString& url);

// Help > "Pellacor On The &Web" > "Pellacor Home Page".
void mnuHelpWebHome_Click();

} // namespace tw
