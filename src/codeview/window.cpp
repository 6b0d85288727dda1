// The main window's side of the code view: colour-coding switches and menus, the text font
// command, the edit commands (Cut, Copy, Paste, Undo, Find), the toolbar's dispatch and the
// editor's own events.

#include "colourcoding.h"
#include "errortrapping.h"
#include "frmtarnwick.h"
#include "keyedtoolbar.h"
#include "olecontainer.h"
#include "prompts.h"
#include "richtextbox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

namespace tw {

namespace {
// What the recolouring needs of the window.
class WindowColouring : public ColourCodingWindow {
public:
    explicit WindowColouring(frmTarnwick& w) : m_w(w) {}
    void SwitchView(int v) override { m_w.SwitchView(v); }
    void setBusyPointer(bool busy) override { m_w.setMousePointer(busy ? 13 : 0); }
    bool ColourCodingOn() const override { return m_w.ColourCodingOn; }
    bool RecordColourCoded() const override { return m_w.RecordColourCoded; }
    void setColouringBusy(bool busy) override { m_w.ColouringBusy = busy; }
    int ReportError(const QString& source, const VbError& error) override
    {
        return tw::ReportError(source, error);
    }

private:
    frmTarnwick& m_w;
};

// Events the window takes from Qt's own handling:
// - hiding the window (the host's Hide, a minimised window) hands the editor's changes to the
//   row at once, so a program ended while hidden loses nothing;
// - Ctrl+K in the editor is Re-apply Colour Coding, not the editor's own "delete to the end of
//   the line", also while the command is disabled.
class WindowEvents : public QObject {
public:
    explicit WindowEvents(frmTarnwick& w) : QObject(&w), m_w(w)
    {
        w.installEventFilter(this);
        w.txtFields->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_w && event->type() == QEvent::Hide) {
            IgnoreErrors("frmTarnwick (window)", [this] { m_w.Data1.UpdateRecord(); });
        } else if (watched == m_w.txtFields && (event->type() == QEvent::ShortcutOverride ||
                                                event->type() == QEvent::KeyPress)) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_K && key->modifiers() == Qt::ControlModifier)
                return true; // left to the menu's shortcut
        }
        return false;
    }

private:
    frmTarnwick& m_w;
};

bool clipboardHasText()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}
} // namespace

void frmTarnwick::ReApplyColourCoding(bool showEditor)
{
    WindowColouring window(*this);
    tw::ReApplyColourCoding(*txtFields, window, showEditor);
}

void frmTarnwick::UpdateColourCoding()
{
    ColourCodingOn = ColourCodingSetting();
    dao::Recordset* rs = Data1.Recordset();
    if (!rs || !Data1.hasBoundRow())
        throw VbError(err::ObjectNotSet, QStringLiteral("No current record."));
    mnuRecordColour->setChecked(rs->Fields(QStringLiteral("ColourCode")).toBool());
    if (ColourCodingOn) {
        const bool mine = RecordIsMine();
        mnuPopupReApplyColour->setEnabled(mine);
        mnuToolsReApplyColour->setEnabled(mine);
        mnuRecordColour->setEnabled(mine);
        RecordColourCoded = mnuRecordColour->isChecked();
        if (!RecordColourCoded) {
            mnuPopupReApplyColour->setEnabled(false);
            mnuToolsReApplyColour->setEnabled(false);
        }
    } else {
        mnuPopupReApplyColour->setEnabled(false);
        mnuToolsReApplyColour->setEnabled(false);
        mnuRecordColour->setEnabled(false);
        RecordColourCoded = false;
    }
    if (!txtFields->Text().isEmpty() && oleField2->OLEType() == vbOLENone && RecordIsMine())
        ReApplyColourCoding(false);
}

void frmTarnwick::mnuRecordColour_Click()
{
    // QAction has already inverted the check mark.
    dao::Recordset* rs = Data1.Recordset();
    if (!rs || !Data1.hasBoundRow()) {
        mnuRecordColour->setChecked(!mnuRecordColour->isChecked());
        return;
    }
    RecordColourCoded = mnuRecordColour->isChecked();
    rs->SetBookmark(*Data1.boundRow());
    rs->Edit();
    rs->SetField(QStringLiteral("ColourCode"), RecordColourCoded);
    rs->Update();
    UpdateColourCoding();
}

void frmTarnwick::mnuToolsReApplyColour_Click()
{
    ReApplyColourCoding(true);
    SaveCurrentRecord();
}

void frmTarnwick::mnuToolsFont_Click()
{
    // Any failure ends the command without a message.
    IgnoreErrors("frmTarnwick (window)", [this] {
        FontChoice choice;
        if (const auto stored = StoredTextFont()) {
            choice.name = stored->name;
            choice.bold = stored->bold;
            choice.italic = stored->italic;
            choice.size = stored->size;
        }
        if (!prompts().ChooseFont(choice))
            return;
        if (!choice.name.trimmed().isEmpty())
            SaveTextFont(TextFont{choice.name, choice.bold, choice.italic, float(choice.size)});
        if (!txtFields->Text().isEmpty() && oleField2->OLEType() == vbOLENone && RecordIsMine())
            ReApplyColourCoding(true);
    });
}

void frmTarnwick::SetEditCommands()
{
    const bool editorShown = !txtFields->isHidden();
    if (editorShown) {
        const bool paste = clipboardHasText() && RecordIsMine();
        mnuEditPaste->setEnabled(paste);
        mnuPopupPaste->setEnabled(paste);
        Toolbar1->Buttons(QStringLiteral("tbrPaste")).setEnabled(paste);
        const bool selection = txtFields->SelLength() > 0;
        const bool cut = selection && RecordIsMine();
        mnuEditCopy->setEnabled(selection);
        mnuPopupCopy->setEnabled(selection);
        Toolbar1->Buttons(QStringLiteral("tbrCopy")).setEnabled(selection);
        mnuEditCut->setEnabled(cut);
        mnuPopupCut->setEnabled(cut);
        Toolbar1->Buttons(QStringLiteral("tbrCut")).setEnabled(cut);
    } else {
        for (QAction* a :
             {mnuEditCopy, mnuEditCut, mnuEditPaste, mnuPopupCopy, mnuPopupCut, mnuPopupPaste})
            a->setEnabled(false);
        for (const char* key : {"tbrCopy", "tbrCut", "tbrPaste"})
            Toolbar1->Buttons(QString::fromLatin1(key)).setEnabled(false);
    }
}

void frmTarnwick::EditCopy()
{
    QClipboard* cb = QGuiApplication::clipboard();
    cb->clear();
    cb->setText(txtFields->SelText());
}

void frmTarnwick::EditCut()
{
    EditCopy();
    txtFields->setSelText(QString());
}

void frmTarnwick::EditPaste()
{
    if (txtFields->Tag == QLatin1String("Pasted")) {
        txtFields->Tag.clear();
        return;
    }
    txtFields->setSelText(QGuiApplication::clipboard()->text());
}

void frmTarnwick::EditUndo()
{
    // The widget with the focus undoes its own last change, as if Ctrl+Z were pressed there.
    QWidget* target = QApplication::focusWidget();
    if (!target)
        return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"));
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

void frmTarnwick::mnuEditFind_Click()
{
    // The Find dialog arrives with the search feature; until then the command has no dialog to
    // show.
}

void frmTarnwick::Toolbar1_ButtonClick(const QString& key)
{
    const QString k = key.toLower();
    if (k == QLatin1String("tbrnew"))
        mnuFileNew_Click();
    else if (k == QLatin1String("tbrdelete"))
        mnuFileDelete_Click();
    else if (k == QLatin1String("tbrinsertfile"))
        mnuFileAttach_Click();
    else if (k == QLatin1String("tbraddtoproject"))
        mnuFileAddToProject_Click();
    else if (k == QLatin1String("tbrcut"))
        EditCut();
    else if (k == QLatin1String("tbrcopy"))
        EditCopy();
    else if (k == QLatin1String("tbrpaste"))
        EditPaste();
    else if (k == QLatin1String("tbrundo"))
        EditUndo();
    else if (k == QLatin1String("tbrfind"))
        mnuEditFind_Click();
}

void frmTarnwick::txtFields_Change()
{
    if (ColouringBusy)
        return;
    auto& button = Toolbar1->Buttons(QStringLiteral("tbrInsertFile"));
    button.setToolTipText(QStringLiteral("Insert File"));
    const bool empty = txtFields->Text().isEmpty();
    button.setEnabled(empty);
    mnuFileAttach->setEnabled(empty);
}

void frmTarnwick::txtFields_KeyDown(int keyCode, int shift)
{
    if (keyCode != 86 || !(shift & 2))
        return;
    txtFields->Tag = QStringLiteral("Pasted");
    // The key is also the Paste command's shortcut: the command runs for the same key press,
    // finds the mark and clears it, and the editor pastes by itself.
    if (mnuEditPaste->isEnabled())
        EditPaste();
}

void frmTarnwick::txtFields_MouseUp(int button, int /*shift*/, int /*x*/, int /*y*/)
{
    txtFields_GotFocus();
    SetEditCommands();
    // The menu opens with the states of this release, not of the one before.
    if (button == 2)
        mnuPopup->popup(QCursor::pos());
}

void frmTarnwick::txtFields_GotFocus()
{
    // While the editor has the focus, Tab types a tab into the code instead of moving on. The
    // other controls keep their own Tab order, so losing the focus has nothing to undo.
    txtFields->setTabChangesFocus(false);
}

void frmTarnwick::mnuFileAttach_Click()
{
    // Attaching files arrives with the attachments feature.
}

void frmTarnwick::mnuFileAddToProject_Click()
{
    // Adding to the project and saving to disk arrive with the attachments feature.
}

void frmTarnwick::wireCodeView()
{
    new WindowEvents(*this);
    connect(txtFields, &RichTextBox::Change, this, [this] { txtFields_Change(); });
    connect(txtFields, &RichTextBox::KeyDown, this,
            [this](int key, int shift) { txtFields_KeyDown(key, shift); });
    connect(txtFields, &RichTextBox::GotFocus, this, [this] { txtFields_GotFocus(); });
    connect(txtFields, &RichTextBox::MouseUp, this,
            [this](int b, int s, int x, int y) { txtFields_MouseUp(b, s, x, y); });

    const auto command = [this](QAction* action, const char* source, void (frmTarnwick::*fn)()) {
        connect(action, &QAction::triggered, this, [this, source, fn] {
            Guarded(QString::fromLatin1(source), [&] { (this->*fn)(); });
        });
    };
    command(mnuRecordColour, "frmTarnwick:mnuRecordColour_Click",
            &frmTarnwick::mnuRecordColour_Click);
    command(mnuToolsReApplyColour, "frmTarnwick:mnuToolsReApplyColour_Click",
            &frmTarnwick::mnuToolsReApplyColour_Click);
    command(mnuPopupReApplyColour, "frmTarnwick:mnuPopupReApplyColour_Click",
            &frmTarnwick::mnuToolsReApplyColour_Click);
    command(mnuToolsFont, "frmTarnwick:mnuToolsFont_Click", &frmTarnwick::mnuToolsFont_Click);
    command(mnuPopupFont, "frmTarnwick:mnuPopupFont_Click", &frmTarnwick::mnuToolsFont_Click);
    command(mnuEditCut, "frmTarnwick:mnuEditCut_Click", &frmTarnwick::EditCut);
    command(mnuPopupCut, "frmTarnwick:mnuPopupCut_Click", &frmTarnwick::EditCut);
    command(mnuEditCopy, "frmTarnwick:mnuEditCopy_Click", &frmTarnwick::EditCopy);
    command(mnuPopupCopy, "frmTarnwick:mnuPopupCopy_Click", &frmTarnwick::EditCopy);
    command(mnuEditPaste, "frmTarnwick:mnuEditPaste_Click", &frmTarnwick::EditPaste);
    command(mnuPopupPaste, "frmTarnwick:mnuPopupPaste_Click", &frmTarnwick::EditPaste);
    command(mnuEditUndo, "frmTarnwick:mnuEditUndo_Click", &frmTarnwick::EditUndo);
    command(mnuEditFind, "frmTarnwick:mnuEditFind_Click", &frmTarnwick::mnuEditFind_Click);
    command(mnuPopupFind, "frmTarnwick:mnuPopupFind_Click", &frmTarnwick::mnuEditFind_Click);
    command(mnuFileAttach, "frmTarnwick:mnuFileAttach_Click", &frmTarnwick::mnuFileAttach_Click);
    command(mnuFileAddToProject, "frmTarnwick:mnuFileAddToProject_Click",
            &frmTarnwick::mnuFileAddToProject_Click);
    connect(Toolbar1, &KeyedToolBar::ButtonClick, this, [this](const QString& key) {
        Guarded(QStringLiteral("frmTarnwick:Toolbar1_ButtonClick"),
                [&] { Toolbar1_ButtonClick(key); });
    });
}

} // namespace tw
