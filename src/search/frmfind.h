#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tw {

// The Find dialog: asks for the text to find. OK (the default button, Enter) runs the OK
// handler while the dialog is still up, OK and the text disabled and its pointer busy, then
// closes with Accepted; Cancel (Esc, the close box) closes with Rejected and runs nothing.
// While the handler runs, Cancel (Esc, the close box) asks it to stop (stopRequested); the
// dialog then closes with Rejected once the handler has returned.
class frmFind : public QDialog {
    Q_OBJECT

public:
    explicit frmFind(QWidget* owner = nullptr);

    // The work of OK, given the find text as typed. It must not throw: report its own errors.
    void setOkHandler(std::function<void(const QString&)> handler) { m_onOk = std::move(handler); }
    QString findText() const;

    void cmdOk_Click();
    void cmdCancel_Click();
    // Cancel was asked for while the OK handler ran.
    bool stopRequested() const { return m_stopRequested; }
    void reject() override;

    QLabel* Label1 = nullptr;
    QLineEdit* FindText = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;

private:
    std::function<void(const QString&)> m_onOk;
    bool m_running = false;
    bool m_stopRequested = false;
};

} // namespace tw
