#pragma once

#include "vbinput.h"

#include <QString>
#include <QTextCursor>
#include <QTextEdit>
#include <QVariant>
#include <cstdint>
#include <vector>

class QTextCharFormat;

namespace tw {

// Colours as the program stores them: 32-bit values with red in the low byte (0x00BBGGRR).
inline constexpr uint32_t VbBlack = 0x000000;
inline constexpr uint32_t VbDarkGreen = 0x008000;
QColor colorFromVb(uint32_t vbColor);
uint32_t vbFromColor(const QColor& color);

// Options of RichTextBox::Find, by their old numbers.
namespace rtf {
inline constexpr int WholeWord = 2;
inline constexpr int MatchCase = 4;
inline constexpr int NoHighlight = 8;
} // namespace rtf

// Key codes, shift bits and buttons of KeyDown and MouseUp are the old controls' numbers
// (vbinput.h).

// The code editor: a rich-text box over QTextEdit, laid out line by line (richtextbox_layout.h).
//
// Text model: the editor holds plain text with one line-end character, "\n"; a position counts
// one character per line end and runs from 0. The stored value (setValue/value) may use CR LF:
// the style of the loaded value is remembered and an edited text is given back in that style,
// while a value the user did not change is given back exactly as it was loaded.
//
// Colours and fonts live only in the editor; setting them never counts as a change of the text
// (no Change signal, DataChanged untouched), and never as a step of the undo history: the
// editor keeps a history of text changes only (Ctrl+Z, Ctrl+Shift+Z / Ctrl+Y), in which a run of
// typed characters, or of characters deleted one by one, is one step, as the toolkit groups
// them; a line end is a step of its own.
class RichTextBox : public QTextEdit {
    Q_OBJECT
public:
    explicit RichTextBox(QWidget* parent = nullptr);
    ~RichTextBox() override;

    // The whole text, "\n" for each line end. Cached: repeated calls while the text is
    // unchanged do not copy the document.
    const QString& Text() const;
    // Replaces the whole text; counts as an edit (DataChanged is set).
    void setText(const QString& text);

    // Data binding to the Code field: a null value shows as empty text. Loading clears
    // DataChanged and the undo history.
    QVariant value() const;
    void setValue(const QVariant& value);
    bool DataChanged() const { return m_dataChanged; }
    void setDataChanged(bool changed) { m_dataChanged = changed; }

    int SelStart() const;
    void setSelStart(int pos);
    int SelLength() const;
    void setSelLength(int length);
    QString SelText() const;
    void setSelText(const QString& text);

    // Attributes of the selection (of the first selected character; with no selection, of the
    // character before the insertion point). Setters apply to the whole selection.
    uint32_t SelColor() const;
    void setSelColor(uint32_t vbColor);
    QString SelFontName() const;
    void setSelFontName(const QString& name);
    bool SelBold() const;
    void setSelBold(bool bold);
    bool SelItalic() const;
    void setSelItalic(bool italic);
    double SelFontSize() const;
    void setSelFontSize(double points);

    // Searches the text for `text` from `start` up to `end` (-1: the end of the text). Without
    // rtf::NoHighlight the found text is selected. Returns the position found or -1.
    int Find(const QString& text, int start = 0, int end = -1, int options = 0);
    // Extends the selection from the insertion point over the characters that are (negate:
    // are not) in `charset`, forward or backward.
    void Span(const QString& charset, bool forward = true, bool negate = false);

    bool Locked() const { return isReadOnly(); }
    void setLocked(bool locked);
    // The width at which lines wrap, in twips (15 a pixel); 0 wraps at the editor's width.
    double RightMargin() const { return m_rightMargin; }
    void setRightMargin(double twips);

    QString Tag;

    // Many selection and format changes as one: the widget's cursor, layout and undo history see
    // one change at the end. Batches nest; the selection is the same as without a batch.
    void beginBatch();
    void endBatch();

    // Character attributes at a position, for callers that inspect the result (a line end
    // reports the attributes of the next line's first character).
    QTextCharFormat charFormatAt(int pos) const;

    // The text changes' history: takes back (puts back) the last step, as Ctrl+Z (Ctrl+Y)
    // does. Each counts as an edit (TextEdited, Change). Nothing happens in a locked editor.
    void undoEdit();
    void redoEdit();
    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }

signals:
    void Change();
    // The user's edit behind a Change: `added` characters from `pos` replaced `removed` ones.
    void TextEdited(int pos, int removed, int added);
    void KeyDown(int keyCode, int shift);
    void GotFocus();
    void LostFocus();
    void MouseUp(int button, int shift, int x, int y);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    QTextCursor currentCursor() const;
    void putCursor(const QTextCursor& c);
    void select(int start, int length);
    void mergeSelFormat(const QTextCharFormat& fmt);
    void onContentsChange(int pos, int removed, int added);
    void loadPlainText(const QString& text);
    void applyRightMargin();
    void restoreScroll(int value);
    void cancelScrollRestore();

    // One step of the history: at `pos`, `removed` was replaced by `added`.
    struct EditStep {
        enum class Kind { Typing, Deleting, Other };
        int pos = 0;
        QString removed;
        QString added;
        Kind kind = Kind::Other;
    };
    void recordEdit(int pos, const QString& removed, const QString& added);
    void forgetHistory();
    // Replaces `length` characters at `pos` by `text` as a step taken back or put back.
    void replaceForHistory(int pos, int length, const QString& text);

    mutable QString m_text;
    mutable bool m_textValid = false;
    QVariant m_original;  // the value as loaded
    QString m_loadedText; // the editor's text right after loading
    bool m_crlf = true;   // line-end style of the stored value
    bool m_dataChanged = false;
    int m_quiet = 0; // > 0 while we change formats or load: not a user edit
    int m_batchDepth = 0;
    std::vector<EditStep> m_undo;
    std::vector<EditStep> m_redo;
    QTextCursor m_batchCursor;
    int m_batchScroll = 0;
    int m_batchTopPos = 0;
    int m_batchTopOffset = 0;
    QMetaObject::Connection m_scrollRestore;
    double m_rightMargin = 0;
};

} // namespace tw
