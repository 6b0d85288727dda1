#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QTabBar;

namespace tw {

// The four preferences the Options dialog shows and sets.
struct OptionValues {
    QString database; // the library's path, exactly as typed or chosen
    bool showWebPage = true;
    bool colourCoding = true;
    bool multiUser = false;
    bool operator==(const OptionValues&) const = default;
};

// The library that ticking multi-user mode fills in: the one in the application folder, found
// by its name without regard to case ("Code.mdb" first); "Code.mdb" there when it has none.
QString ApplicationFolderLibrary(const QString& appFolder);

// The Options dialog. It shows `stored` and hands the values shown to `apply` on Apply (and on
// OK while there are changes not yet applied); where the values are kept and how they take
// effect is the caller's. Cancel and the close box apply nothing.
class frmOptions : public QDialog {
    Q_OBJECT

public:
    using ApplyFn = std::function<void(const OptionValues&)>;
    // `appFolder` is where multi-user mode looks for its library.
    frmOptions(const OptionValues& stored, ApplyFn apply, const QString& appFolder,
               QWidget* owner = nullptr);

    OptionValues values() const; // as the controls show them now

    // Ctrl+Tab (only Ctrl held) selects the next tab, from the last the first. True when the
    // key was taken; every other key is left to the controls.
    bool Form_KeyDown(int keyCode, Qt::KeyboardModifiers shift);
    void tbsOptions_Click();
    void chkMultiUser_Click();
    void txtDatabase_Change();
    void cmdBrowse_Click();
    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

    QTabBar* tbsOptions = nullptr;
    QWidget* picOptions[2] = {nullptr, nullptr};
    QCheckBox* chkShowWebPage = nullptr;
    QCheckBox* chkColourCoding = nullptr;
    QCheckBox* chkMultiUser = nullptr;
    QLabel* lblStatic0 = nullptr;
    QLineEdit* txtDatabase = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdApply = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load(const OptionValues& stored);
    void setLocationEnabled(bool enabled);
    // A server's address with a password in it is refused with the way to give one instead.
    bool refusesPassword();
    QStackedLayout* m_panels = nullptr;
    ApplyFn m_apply;
    QString m_appFolder;
    bool m_loading = false;
};

} // namespace tw
