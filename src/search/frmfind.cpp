/*
 * Builds the Find dialog and runs OK's handler inside cmdOk_Click while the dialog is still modal,
 * so the dialog itself decides how it closes. m_running and m_stopRequested are shared between
 * cmdOk_Click and the reject override. While the handler runs, reject only sets the stop flag, and
 * cmdOk_Click reads that flag after the handler returns to close with Rejected or Accepted.
 */
#include "frmfind.h"

#include "selecttext.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

frmFind::frmFind(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmFind"));
    setWindowTitle(QStringLiteral("Find"));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Find What?"), this);
    FindText = new QLineEdit(this);
    cmdOk = new QPushButton(QStringLiteral("OK"), this);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    Label2 = new QLabel(QStringLiteral("This will select all records containing the text"), this);
    Label3 = new QLabel(QStringLiteral("entered above."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    FindText->setObjectName(QStringLiteral("FindText"));
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3->setObjectName(QStringLiteral("Label3"));
    FindText->setMinimumWidth(260);

    // Enter anywhere in the dialog is OK; Esc is Cancel (QDialog's own rule for Esc).
    cmdOk->setDefault(true);
    // With the focus on Cancel, Enter still presses OK rather than Cancel.
    cmdCancel->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(FindText, 1, 0);
    grid->addWidget(cmdOk, 0, 1);
    grid->addWidget(cmdCancel, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(Label2);
    layout->addWidget(Label3);
    // Pins the dialog to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    selectAllOnFocus(FindText);
    connect(cmdOk, &QPushButton::clicked, this, &frmFind::cmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmFind::cmdCancel_Click);
    FindText->setFocus();
}

QString frmFind::findText() const
{
    return FindText->text();
}

void frmFind::cmdOk_Click()
{
    // An OK that arrives while its own handler is still running is ignored.
    if (m_running)
        return;
    cmdOk->setEnabled(false);
    FindText->setEnabled(false);
    setCursor(Qt::BusyCursor);
    m_running = true;
    // Cleared before each run, so a Cancel left over from an earlier run cannot close this one.
    m_stopRequested = false;
    if (m_onOk)
        m_onOk(FindText->text());
    m_running = false;
    unsetCursor();
    // A Cancel heard during the handler closes the dialog with Rejected even though the handler
    // ran.
    if (m_stopRequested)
        QDialog::reject();
    else
        accept();
}

void frmFind::cmdCancel_Click()
{
    reject();
}

void frmFind::reject()
{
    // Esc, the close box and Cancel all arrive here; when no handler is running, this is a plain
    // close with Rejected.
    if (!m_running) {
        QDialog::reject();
        return;
    }
    // The find stops at its next slice; the dialog closes when it has.
    m_stopRequested = true;
    // Further Cancels while the find winds down change nothing.
    cmdCancel->setEnabled(false);
}

} // namespace tw
