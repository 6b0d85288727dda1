#include "frmoptions.h"

#include "dbengine.h"
#include "errortrapping.h"
#include "librarysets.h"
#include "prompts.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTabBar>
#include <QVBoxLayout>

namespace tw {

QString ApplicationFolderLibrary(const QString& appFolder)
{
    const QDir folder(appFolder);
    const QString preferred = QStringLiteral("Code.mdb");
    if (QFileInfo(folder.filePath(preferred)).isFile())
        return folder.filePath(preferred);
    // File names are case-sensitive here: fill in the library that is really there.
    const QStringList files = folder.entryList(QDir::Files, QDir::Name);
    for (const QString& name : files)
        if (name.compare(preferred, Qt::CaseInsensitive) == 0)
            return folder.filePath(name);
    return folder.filePath(preferred);
}

namespace {
bool typesSomething(const QKeyEvent& key)
{
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    default:
        return !key.text().isEmpty();
    }
}
} // namespace

frmOptions::frmOptions(const OptionValues& stored, ApplyFn apply, const QString& appFolder,
                       QWidget* owner)
    // A fixed tool window: a title and a close box only, and no entry in the task bar.
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      m_apply(std::move(apply)), m_appFolder(appFolder)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options"));
    setModal(true);

    tbsOptions = new QTabBar(this);
    tbsOptions->setObjectName(QStringLiteral("tbsOptions"));
    tbsOptions->addTab(QStringLiteral("General"));
    tbsOptions->setTabData(0, QStringLiteral("General"));
    tbsOptions->addTab(QStringLiteral("Multi User"));
    tbsOptions->setTabData(1, QStringLiteral("Database"));

    // The panels lie one above the other, the dialog sized for the larger; the tab picks which.
    auto* panels = new QWidget(this);
    m_panels = new QStackedLayout(panels);
    for (int i = 0; i < 2; ++i) {
        picOptions[i] = new QWidget(panels);
        picOptions[i]->setObjectName(QStringLiteral("picOptions%1").arg(i));
        m_panels->addWidget(picOptions[i]);
    }

    chkShowWebPage =
        new QCheckBox(QStringLiteral("&Show Web Page as startup screen"), picOptions[0]);
    chkColourCoding =
        new QCheckBox(QStringLiteral("&Enable colour coding of comments"), picOptions[0]);
    auto* general = new QVBoxLayout(picOptions[0]);
    general->addWidget(chkShowWebPage);
    general->addWidget(chkColourCoding);
    general->addStretch();

    chkMultiUser = new QCheckBox(QStringLiteral("&Enable Multi User Mode"), picOptions[1]);
    lblStatic0 = new QLabel(QStringLiteral("&Database Location:"), picOptions[1]);
    txtDatabase = new QLineEdit(picOptions[1]);
    cmdBrowse = new QPushButton(QStringLiteral("&Browse..."), picOptions[1]);
    lblStatic0->setBuddy(txtDatabase);
    txtDatabase->setMinimumWidth(320);
    auto* multi = new QVBoxLayout(picOptions[1]);
    multi->addWidget(chkMultiUser);
    multi->addWidget(lblStatic0);
    auto* location = new QHBoxLayout;
    location->addWidget(txtDatabase, 1);
    location->addWidget(cmdBrowse);
    multi->addLayout(location);
    multi->addStretch();

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdApply = new QPushButton(QStringLiteral("Apply"), this);
    // Enter is OK wherever the focus is (Browse must never be the default); Esc is Cancel.
    cmdOK->setDefault(true);
    for (QPushButton* b : {cmdCancel, cmdApply, cmdBrowse})
        b->setAutoDefault(false);

    chkShowWebPage->setObjectName(QStringLiteral("chkShowWebPage"));
    chkColourCoding->setObjectName(QStringLiteral("chkColourCoding"));
    chkMultiUser->setObjectName(QStringLiteral("chkMultiUser"));
    lblStatic0->setObjectName(QStringLiteral("lblStatic0"));
    txtDatabase->setObjectName(QStringLiteral("txtDatabase"));
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdApply->setObjectName(QStringLiteral("cmdApply"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdApply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tbsOptions);
    layout->addWidget(panels);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(tbsOptions, &QTabBar::currentChanged, this, &frmOptions::tbsOptions_Click);
    for (QCheckBox* c : {chkShowWebPage, chkColourCoding})
        connect(c, &QCheckBox::clicked, this, [this] { cmdApply->setEnabled(true); });
    connect(chkMultiUser, &QCheckBox::clicked, this, &frmOptions::chkMultiUser_Click);
    connect(txtDatabase, &QLineEdit::textChanged, this, &frmOptions::txtDatabase_Change);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmOptions::cmdBrowse_Click);
    connect(cmdApply, &QPushButton::clicked, this, &frmOptions::cmdApply_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmOptions::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmOptions::cmdCancel_Click);

    // The form sees key presses before its controls.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);

    Form_Load(stored);
    // Keys work from the moment the dialog is up (Ctrl+Tab, Enter, Esc, the access keys).
    chkShowWebPage->setFocus();
}

void frmOptions::Form_Load(const OptionValues& stored)
{
    m_loading = true;
    txtDatabase->setText(stored.database);
    chkShowWebPage->setChecked(stored.showWebPage);
    chkColourCoding->setChecked(stored.colourCoding);
    chkMultiUser->setChecked(stored.multiUser);
    setLocationEnabled(stored.multiUser);
    m_loading = false;
    cmdApply->setEnabled(false);
    tbsOptions_Click();
}

OptionValues frmOptions::values() const
{
    return {txtDatabase->text(), chkShowWebPage->isChecked(), chkColourCoding->isChecked(),
            chkMultiUser->isChecked()};
}

void frmOptions::setLocationEnabled(bool enabled)
{
    lblStatic0->setEnabled(enabled);
    txtDatabase->setEnabled(enabled);
    cmdBrowse->setEnabled(enabled);
}

bool frmOptions::Form_KeyDown(int keyCode, Qt::KeyboardModifiers shift)
{
    if (keyCode != Qt::Key_Tab || (shift & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return false;
    tbsOptions->setCurrentIndex((tbsOptions->currentIndex() + 1) % tbsOptions->count());
    return true;
}

bool frmOptions::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (Form_KeyDown(key->key(), key->modifiers()))
            return true;
        // Any key typed on a General check box counts as a change, Backspace and Delete as
        // much as a letter (Enter, Esc and Tab belong to the dialog; a key that types nothing,
        // an arrow or Shift alone, is no change).
        if ((watched == chkShowWebPage || watched == chkColourCoding) && typesSomething(*key))
            cmdApply->setEnabled(true);
    }
    return QDialog::eventFilter(watched, event);
}

void frmOptions::tbsOptions_Click()
{
    // Shows the selected tab's panel in front and hides the other.
    m_panels->setCurrentIndex(std::max(0, tbsOptions->currentIndex()));
}

void frmOptions::chkMultiUser_Click()
{
    const bool on = chkMultiUser->isChecked();
    setLocationEnabled(on);
    if (on)
        txtDatabase->setText(ApplicationFolderLibrary(m_appFolder));
    cmdApply->setEnabled(true);
}

void frmOptions::txtDatabase_Change()
{
    // The path stays as typed: file names are case-sensitive here.
    if (!m_loading)
        cmdApply->setEnabled(true);
}

void frmOptions::cmdBrowse_Click()
{
    Guarded(QStringLiteral("frmOptions:cmdBrowse_Click"), [this] {
        // A library on a server is no file to start from: the dialog opens in the application
        // folder, and a file chosen there replaces the server's name.
        const QString typed = txtDatabase->text();
        const QString start = dao::DBEngine::IsServerName(typed.trimmed()) ? m_appFolder : typed;
        const QString chosen = prompts().OpenFile(
            QStringLiteral("Browse For Tarnwick"),
            QStringLiteral("Tarnwick Files (Code.mdb);;All Files (*)"), start);
        if (!chosen.isEmpty())
            txtDatabase->setText(chosen);
    });
}

bool frmOptions::refusesPassword()
{
    const QString typed = txtDatabase->text().trimmed();
    if (!dao::hasPassword(typed))
        return false;
    prompts().MsgBox(
        QStringLiteral("The library's address holds a password, and Tarnwick does not keep "
                       "passwords in its settings, where anyone who can read them would find "
                       "it.\r\n\r\nRemove the password from the address and put it in your "
                       "password file, ~/.pgpass (one line: host:port:database:user:password, "
                       "readable by you alone), or in the PGPASSWORD environment variable of the "
                       "program."),
        mb::OKOnly | mb::Exclamation, QStringLiteral("Options"));
    txtDatabase->setFocus();
    return true;
}

void frmOptions::cmdApply_Click()
{
    if (refusesPassword())
        return;
    Guarded(QStringLiteral("frmOptions:cmdApply_Click"), [this] {
        if (m_apply)
            m_apply(values());
    });
    cmdApply->setEnabled(false);
}

void frmOptions::cmdOK_Click()
{
    if (refusesPassword())
        return; // nothing is stored, and the dialog stays for the address to be mended
    if (cmdApply->isEnabled())
        cmdApply_Click();
    accept();
}

void frmOptions::cmdCancel_Click()
{
    reject();
}

} // namespace tw
