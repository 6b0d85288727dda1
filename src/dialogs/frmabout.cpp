/*
 * Builds the modal About dialog and the System Info launcher it offers. The constructor creates,
 * names and lays out every widget, wires the two buttons, and then fills the texts through
 * Form_Load from the AboutInfo the caller passes in. The library's mode is always shown, and the
 * user count only in multi-user mode. System Info goes through StartSysInfo, which reads the
 * tool's location from the registry and starts it as a separate process, so the dialog never waits
 * for it.
 */
#include "frmabout.h"

#include "errortrapping.h"
#include "imagelists.h"
#include "prompts.h"
#include "registry.h"

#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

QString ProductDescription()
{
    return QStringLiteral("A library of reusable source code: groups of code entries and "
                          "attached files, found by their text, shared by a team if you wish.");
}

QString LegalTrademarks()
{
    return QStringLiteral("this program is provided as it is, without any warranty. Keep a "
                          "backup of your library.");
}

namespace {
// Splits the stored value as a command line: the first word is the program and the rest are its
// arguments. A value that yields no words returns false without starting anything.
bool startCommandLine(const QString& commandLine)
{
    QStringList args = QProcess::splitCommand(commandLine);
    if (args.isEmpty())
        return false;
    const QString program = args.takeFirst();
    return QProcess::startDetached(program, args);
}
} // namespace

bool StartSysInfo(Prompts& prompts)
{
    QString value;
    bool started = false;
    // The first key holds a whole command line. The second key is read only when the first is not
    // found, and its value is a folder, not a command. When the first key is found but its command
    // fails to start, the second key is not tried.
    if (GetKeyValue(reg::HKEY_LOCAL_MACHINE,
                    QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                    QStringLiteral("PATH"), value)) {
        started = startCommandLine(value);
    } else if (GetKeyValue(reg::HKEY_LOCAL_MACHINE,
                           QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location"),
                           QStringLiteral("MSINFO"), value)) {
        const QString tool = value + QStringLiteral("/MSINFO32.EXE");
        // Starts the tool only when that path names an existing file; otherwise started stays
        // false and the message below appears.
        if (QFileInfo(tool).isFile())
            started = QProcess::startDetached(tool, {});
    }
    if (!started)
        prompts.MsgBox(QStringLiteral("System Information Is Unavailable At This Time"),
                       mb::OKOnly);
    return started;
}

frmAbout::frmAbout(const AboutInfo& info, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About MyApp")); // replaced on load
    setModal(true);

    picIcon = new QLabel(this);
    picIcon->setPixmap(programIcon().pixmap(32, 32));
    lblTitle = new QLabel(this);
    QFont big = lblTitle->font();
    // The title is bold and half as large again as the label's default, so an 8-point default
    // becomes 12 points.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    lblTitle->setFont(big);
    lblVersion = new QLabel(this);
    lblDescription = new QLabel(this);
    lblDescription->setWordWrap(true);
    fraMultiUser = new QGroupBox(this);
    lblMode = new QLabel(QStringLiteral("Single User Mode"), fraMultiUser);
    lblUsers = new QLabel(QStringLiteral("Users Logged On:"), fraMultiUser);
    auto* frame = new QVBoxLayout(fraMultiUser);
    frame->addWidget(lblMode);
    frame->addWidget(lblUsers);
    lblDisclaimer = new QLabel(this);
    lblDisclaimer->setWordWrap(true);
    Line1 = new QFrame(this);
    Line2 = new QFrame(this);
    for (QFrame* line : {Line1, Line2}) {
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
    }
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    // With auto-default off, Enter still goes to OK even while System Info has the focus.
    cmdSysInfo->setAutoDefault(false);

    const std::pair<QWidget*, const char*> names[] = {{picIcon, "picIcon"},
                                                      {lblTitle, "lblTitle"},
                                                      {lblVersion, "lblVersion"},
                                                      {lblDescription, "lblDescription"},
                                                      {fraMultiUser, "fraMultiUser"},
                                                      {lblMode, "lblMode"},
                                                      {lblUsers, "lblUsers"},
                                                      {lblDisclaimer, "lblDisclaimer"},
                                                      {cmdOK, "cmdOK"},
                                                      {cmdSysInfo, "cmdSysInfo"}};
    // Gives each widget an object name, so it can be found by name with findChild.
    for (const auto& [w, name] : names)
        w->setObjectName(QString::fromLatin1(name));

    auto* text = new QVBoxLayout;
    text->addWidget(lblTitle);
    text->addWidget(lblVersion);
    text->addWidget(lblDescription);
    text->addWidget(fraMultiUser);
    auto* top = new QHBoxLayout;
    top->addWidget(picIcon, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblDisclaimer, 1);
    bottom->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Line1);
    layout->addWidget(Line2);
    layout->addLayout(bottom);
    setMinimumWidth(460);
    // The fixed size constraint makes the dialog take its layout's size, and the user cannot
    // resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);
    // Runs last, once every label it writes exists and the buttons are connected.
    Form_Load(info);
}

void frmAbout::Form_Load(const AboutInfo& info)
{
    lblMode->setText(info.multiUser ? QStringLiteral("Multi User Mode")
                                    : QStringLiteral("Single User Mode"));
    // In single-user mode the count line is hidden, so its default of 0 is never seen. In
    // multi-user mode with 3 users it reads "Users Logged On: 3".
    lblUsers->setVisible(info.multiUser);
    if (info.multiUser)
        lblUsers->setText(QStringLiteral("Users Logged On: ") +
                          QString::number(info.usersLoggedOn));
    setWindowTitle(QStringLiteral("About ") + appTitle());
    const ProgramVersion v = programVersion();
    // Shows major, minor and revision joined by dots: a version of 2, 1 and 7 reads "Version
    // 2.1.7".
    lblVersion->setText(
        QStringLiteral("Version %1.%2.%3").arg(v.major).arg(v.minor).arg(v.revision));
    lblTitle->setText(appTitle());
    lblDescription->setText(ProductDescription());
    lblDisclaimer->setText(QStringLiteral("Warning: ") + LegalTrademarks());
    // OK is the default button and, as the only way out, also answers Esc (QDialog's reject).
    cmdOK->setDefault(true);
}

void frmAbout::cmdOK_Click()
{
    accept();
}

void frmAbout::cmdSysInfo_Click()
{
    // The result is not used here, because StartSysInfo already shows its own message when nothing
    // starts.
    StartSysInfo(prompts());
}

} // namespace tw
