// The code view: colour-coding switches and menus, the text font command, the edit commands
// (Cut, Copy, Paste, Undo) and the editor's own events.

#include "codeviewcontroller.h"

#include "commandstates.h"
#include "errortrapping.h"
#include "olecontainer.h"
#include "prompts.h"
#include "recordlock.h"
#include "richtextbox.h"
#include "session.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>

namespace tw {

namespace {
// Ctrl+K in the editor is Re-apply Colour Coding, not the editor's own "delete to the end of
// the line", also while the command is disabled.
class EditorKeys : public QObject {
public:
    explicit EditorKeys(RichTextBox& editor) : QObject(&editor) { editor.installEventFilter(this); }
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_K && key->modifiers() == Qt::ControlModifier)
                return true; // left to the menu's shortcut
        }
        return false;
    }
};

bool clipboardHasText()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}
} // namespace

CodeViewController::CodeViewController(CodeViewWindow& window, LibrarySession& session,
                                       RecordLock& lock)
    : m_window(window), m_session(session), m_lock(lock),
      m_editorKeys(new EditorKeys(window.txtFields()))
{
    // Code is read in columns: the system's fixed-pitch font until the user chooses one, and
    // lines wrap between words only.
    RichTextBox& txt = window.txtFields();
    QFont font = TextFontOf(std::nullopt);
    IgnoreErrors("CodeViewController: the stored text font",
                 [&] { font = TextFontOf(StoredTextFont()); });
    txt.setFont(font);
    txt.setWordWrapMode(QTextOption::WordWrap);
    // Comments are coloured as they are typed: the lines an edit touched, once it is done.
    QObject::connect(&txt, &RichTextBox::TextEdited, &txt, [this](int pos, int, int added) {
        if (!m_colourCodingOn || !m_recordColourCoded || m_colouringBusy)
            return;
        const bool waiting = m_recolourFrom >= 0;
        m_recolourFrom = waiting ? std::min(m_recolourFrom, pos) : pos;
        m_recolourTo = waiting ? std::max(m_recolourTo, pos + added) : pos + added;
        if (waiting)
            return;
        QTimer::singleShot(0, &m_window.txtFields(), [this] {
            const int from = m_recolourFrom, to = m_recolourTo;
            m_recolourFrom = m_recolourTo = -1;
            if (m_colourCodingOn && m_recordColourCoded && !m_colouringBusy)
                IgnoreErrors("CodeViewController: colouring the lines typed",
                             [&] { RecolourLines(m_window.txtFields(), from, to); });
        });
    });
}

CodeViewController::~CodeViewController() = default;

void CodeViewController::SwitchView(int view)
{
    m_window.SwitchView(view);
}

void CodeViewController::setBusyPointer(bool busy)
{
    m_window.setMousePointer(busy ? 13 : 0);
}

int CodeViewController::ReportError(const QString& source, const VbError& error)
{
    return tw::ReportError(source, error);
}

void CodeViewController::ReApplyColourCoding(bool showEditor)
{
    tw::ReApplyColourCoding(m_window.txtFields(), *this, showEditor);
}

void CodeViewController::UpdateColourCoding()
{
    m_colourCodingOn = ColourCodingSetting();
    const DataControl& data = m_session.Data1();
    dao::Recordset* rs = data.Recordset();
    CommandStates& c = m_window.commands();
    if (!rs || !data.hasBoundRow()) {
        // No entry shown: neither switch applies to anything.
        c.setEnabled(Cmd::ReApplyColour, false);
        c.setEnabled(Cmd::RecordColour, false);
        m_recordColourCoded = false;
        throw VbError(err::ObjectNotSet, QStringLiteral("No current record."));
    }
    c.setChecked(Cmd::RecordColour, rs->Fields(QStringLiteral("ColourCode")).toBool());
    if (m_colourCodingOn) {
        const bool mine = m_lock.RecordIsMine();
        c.setEnabled(Cmd::ReApplyColour, mine);
        c.setEnabled(Cmd::RecordColour, mine);
        m_recordColourCoded = c.isChecked(Cmd::RecordColour);
        if (!m_recordColourCoded)
            c.setEnabled(Cmd::ReApplyColour, false);
    } else {
        c.setEnabled(Cmd::ReApplyColour, false);
        c.setEnabled(Cmd::RecordColour, false);
        m_recordColourCoded = false;
    }
    // An entry of a library opened read-only is coloured for reading (the colours are never
    // saved); one another user holds is shown as it is.
    if (!m_window.txtFields().Text().isEmpty() && m_window.oleField2().OLEType() == vbOLENone &&
        (m_lock.RecordIsMine() || m_session.readOnly()))
        ReApplyColourCoding(false);
}

void CodeViewController::mnuRecordColour_Click()
{
    // The menu item has already inverted its check mark.
    CommandStates& c = m_window.commands();
    DataControl& data = m_session.Data1();
    dao::Recordset* rs = data.Recordset();
    // An entry another user holds keeps its setting (the item is off for it; a state left
    // over from before the lock was read changes nothing either).
    if (!rs || !data.hasBoundRow() || !m_lock.RecordIsMine()) {
        c.setChecked(Cmd::RecordColour, !c.isChecked(Cmd::RecordColour));
        return;
    }
    m_recordColourCoded = c.isChecked(Cmd::RecordColour);
    data.setBoundField(QStringLiteral("ColourCode"), m_recordColourCoded);
    UpdateColourCoding();
}

void CodeViewController::mnuToolsReApplyColour_Click()
{
    // Only the code of an entry shown is recoloured: the editor never comes up without a row.
    if (!m_lock.RecordIsMine() || !m_session.Data1().hasBoundRow() ||
        m_window.txtFields().isHidden() || m_window.oleField2().OLEType() != vbOLENone)
        return;
    ReApplyColourCoding(true);
    m_session.SaveCurrentRecord();
}

void CodeViewController::mnuToolsFont_Click()
{
    // Any failure ends the command without a message.
    IgnoreErrors("CodeViewController:mnuToolsFont_Click", [this] {
        RichTextBox& txt = m_window.txtFields();
        FontChoice choice;
        const auto stored = StoredTextFont();
        if (stored) {
            choice.name = stored->name;
            choice.bold = stored->bold;
            choice.italic = stored->italic;
            choice.size = stored->size;
        } else {
            // The dialog starts at the font the code is shown in (the fixed-pitch one), as the
            // face the system really drew it with.
            const QFontInfo inUse(txt.font());
            choice.name = inUse.family();
            choice.bold = inUse.bold();
            choice.italic = inUse.italic();
            choice.size = inUse.pointSizeF();
        }
        // A cancelled dialog stores the font it was preset with again (a stored font only: a
        // cancel chooses nothing new); either way the code view comes back in the stored font,
        // with the focus.
        const bool chosen = prompts().ChooseFont(choice);
        if ((chosen || stored) && !choice.name.trimmed().isEmpty())
            SaveTextFont(TextFont{choice.name, choice.bold, choice.italic, float(choice.size)});
        txt.setFont(TextFontOf(StoredTextFont())); // text typed from now on has it too
        if (!txt.Text().isEmpty() && m_window.oleField2().OLEType() == vbOLENone &&
            m_lock.RecordIsMine())
            ReApplyColourCoding(true);
        else if (!txt.isHidden())
            txt.setFocus();
    });
}

void CodeViewController::SetEditCommands()
{
    RichTextBox& txt = m_window.txtFields();
    CommandStates& c = m_window.commands();
    if (!txt.isHidden()) {
        c.setEnabled(Cmd::Paste, clipboardHasText() && m_lock.RecordIsMine());
        const bool selection = txt.SelLength() > 0;
        c.setEnabled(Cmd::Copy, selection);
        c.setEnabled(Cmd::Cut, selection && m_lock.RecordIsMine());
    } else {
        for (Cmd command : {Cmd::Copy, Cmd::Cut, Cmd::Paste})
            c.setEnabled(command, false);
    }
}

void CodeViewController::EditCopy()
{
    QClipboard* cb = QGuiApplication::clipboard();
    cb->clear();
    cb->setText(m_window.txtFields().SelText());
}

void CodeViewController::EditCut()
{
    // Cut and Paste change the entry: never one that another user holds.
    if (!m_lock.RecordIsMine())
        return;
    EditCopy();
    m_window.txtFields().setSelText(QString());
}

void CodeViewController::EditPaste()
{
    RichTextBox& txt = m_window.txtFields();
    if (txt.Tag == QLatin1String("Pasted")) {
        txt.Tag.clear();
        return;
    }
    if (!m_lock.RecordIsMine())
        return;
    txt.setSelText(QGuiApplication::clipboard()->text());
}

void CodeViewController::EditUndo()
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

void CodeViewController::txtFields_Change()
{
    if (m_colouringBusy)
        return;
    CommandStates& c = m_window.commands();
    c.setToolTip(Cmd::InsertFile, QStringLiteral("Insert File"));
    c.setEnabled(Cmd::InsertFile, m_window.txtFields().Text().isEmpty());
}

void CodeViewController::txtFields_KeyDown(int keyCode, int shift)
{
    if (keyCode != 86 || !(shift & 2))
        return;
    m_window.txtFields().Tag = QStringLiteral("Pasted");
    // The key is also the Paste command's shortcut: the command runs for the same key press,
    // finds the mark and clears it, and the editor pastes by itself.
    if (m_window.commands().isEnabled(Cmd::Paste))
        EditPaste();
}

void CodeViewController::txtFields_MouseUp(int button, int /*shift*/, int /*x*/, int /*y*/)
{
    txtFields_GotFocus();
    SetEditCommands();
    // The menu opens with the states of this release, not of the one before.
    if (button == 2)
        m_window.popupEditMenu();
}

void CodeViewController::txtFields_GotFocus()
{
    // While the editor has the focus, Tab types a tab into the code instead of moving on. The
    // other controls keep their own Tab order, so losing the focus has nothing to undo.
    m_window.txtFields().setTabChangesFocus(false);
}

} // namespace tw
