#pragma once

#include <QDialog>

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;

namespace tw {

class Prompts;

// What the About dialog shows of the main window.
struct AboutInfo {
    bool multiUser = false;
    int usersLoggedOn = 0; // the user list's count, shown in multi-user mode
};

// The program's version record, as the About dialog shows it.
QString ProductDescription();
QString LegalTrademarks();

// Starts the system-information tool that the registry names ("PATH" under
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Shared Tools\MSINFO, else the folder "MSINFO" under
// ...\Shared Tools Location followed by "MSINFO32.EXE"); when there is none, or it does not
// start, shows "System Information Is Unavailable At This Time". Returns whether one started.
bool StartSysInfo(Prompts& prompts);

// The About dialog: title, version, description, the library's mode and users, System Info.
class frmAbout : public QDialog {
    Q_OBJECT

public:
    explicit frmAbout(const AboutInfo& info, QWidget* owner = nullptr);

    void cmdOK_Click();
    void cmdSysInfo_Click();

    QLabel* picIcon = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblDescription = nullptr;
    QGroupBox* fraMultiUser = nullptr;
    QLabel* lblMode = nullptr;
    QLabel* lblUsers = nullptr;
    QLabel* lblDisclaimer = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdSysInfo = nullptr;
    QFrame* Line1 = nullptr;
    QFrame* Line2 = nullptr;

private:
    void Form_Load(const AboutInfo& info);
};

} // namespace tw
