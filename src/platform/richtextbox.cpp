#include "richtextbox.h"

#include "richtextbox_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <algorithm>

namespace tw {

QColor colorFromVb(uint32_t vbColor)
{
    return QColor(int(vbColor & 0xFF), int((vbColor >> 8) & 0xFF), int((vbColor >> 16) & 0xFF));
}

uint32_t vbFromColor(const QColor& color)
{
    return uint32_t(color.red()) | (uint32_t(color.green()) << 8) | (uint32_t(color.blue()) << 16);
}

namespace {

// The document separates blocks with U+2029 and Shift+Enter lines with U+2028; both are one
// line end of the editor's text.
QString toEditorText(QString raw)
{
    for (QChar& c : raw) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    }
    return raw;
}
} // namespace

RichTextBox::RichTextBox(QWidget* parent) : QTextEdit(parent)
{
    // Code is plain text: pasted or dropped rich text arrives as its text.
    setAcceptRichText(false);
    // The editor keeps its own history of text changes (see undoEdit): the document's would
    // record every recolouring as a step of its own between the user's keystrokes.
    document()->setUndoRedoEnabled(false);
    // Laid out line by line: a keystroke costs the same in a long entry as in a short one.
    document()->setDocumentLayout(new LineLayout(document()));
    connect(document(), &QTextDocument::contentsChange, this, &RichTextBox::onContentsChange);
}

RichTextBox::~RichTextBox() = default;

const QString& RichTextBox::Text() const
{
    if (!m_textValid) {
        m_text = toEditorText(document()->toRawText());
        m_textValid = true;
    }
    return m_text;
}

void RichTextBox::loadPlainText(const QString& text)
{
    cancelScrollRestore();
    ++m_quiet;
    // Emptying first makes the new text a fresh document: it is laid out lazily, a screenful
    // first, and takes none of the old text's colour or font. The widget's own load puts the
    // insertion point at the start without measuring where it was.
    document()->clear();
    setPlainText(text);
    --m_quiet;
    m_textValid = false;
}

void RichTextBox::setText(const QString& text)
{
    const QString before = Text();
    loadPlainText(text);
    recordEdit(0, before, Text());
    m_dataChanged = true;
    emit TextEdited(0, 0, int(Text().size()));
    emit Change();
}

QVariant RichTextBox::value() const
{
    if (!m_dataChanged || Text() == m_loadedText)
        return m_original;
    QString t = Text();
    if (m_crlf)
        t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return t;
}

void RichTextBox::setValue(const QVariant& value)
{
    m_original = value;
    const QString s = value.isNull() ? QString() : value.toString();
    // A value with bare line feeds keeps them; anything else (CR LF, or no line end yet) is
    // given back with CR LF, the form code is kept in.
    m_crlf = !(s.contains(QLatin1Char('\n')) && !s.contains(QLatin1String("\r\n")));
    loadPlainText(s);
    m_loadedText = Text();
    m_dataChanged = false;
    forgetHistory();
    emit Change();
}

void RichTextBox::onContentsChange(int pos, int removed, int added)
{
    // The cached text follows each change by the characters it replaced, so that Text() stays
    // cheap while the user types. The document reports format changes (a recolouring) as a
    // removal and an insertion of the same characters: those change no text.
    bool textChanged = true;
    bool known = false; // the change is known exactly (for the history)
    int start = pos;
    QString gone, now;
    if (m_textValid) {
        const qsizetype oldLength = m_text.size();
        const int newLength = document()->characterCount() - 1; // without the closing mark
        start = std::min(pos, newLength);
        // Past the text's end lies only the document's closing paragraph mark.
        const qsizetype goneLength =
            std::clamp<qsizetype>(removed, 0, oldLength - std::min<qsizetype>(start, oldLength));
        const int come = std::clamp(added, 0, newLength - start);
        const bool large = come > 65536 && come > newLength / 4;
        if (start > oldLength || (large && m_quiet > 0)) {
            m_textValid = false; // a large change: made again when asked for
        } else {
            QTextCursor c(document());
            c.setPosition(start);
            c.setPosition(start + come, QTextCursor::KeepAnchor);
            now = toEditorText(c.selectedText());
            gone = m_text.sliced(start, goneLength);
            known = true;
            if (goneLength == come && gone == now)
                textChanged = false;
            else if (large)
                m_textValid = false;
            else
                m_text.replace(start, goneLength, now);
        }
    }
    if (!textChanged || m_quiet > 0)
        return;
    if (known)
        recordEdit(start, gone, now);
    else
        forgetHistory(); // a change the history cannot take back
    m_dataChanged = true;
    emit TextEdited(pos, removed, added);
    emit Change();
}

void RichTextBox::recordEdit(int pos, const QString& removed, const QString& added)
{
    using Kind = EditStep::Kind;
    const QChar lineEnd = QLatin1Char('\n');
    Kind kind = Kind::Other;
    if (removed.isEmpty() && added.size() == 1 && added[0] != lineEnd)
        kind = Kind::Typing;
    else if (added.isEmpty() && removed.size() == 1 && removed[0] != lineEnd)
        kind = Kind::Deleting;
    m_redo.clear();
    if (!m_undo.empty() && kind != Kind::Other && m_undo.back().kind == kind) {
        EditStep& last = m_undo.back();
        if (kind == Kind::Typing && last.pos + last.added.size() == pos) {
            last.added += added;
            return;
        }
        if (kind == Kind::Deleting && pos + 1 == last.pos) { // Backspace
            last.removed.prepend(removed);
            last.pos = pos;
            return;
        }
        if (kind == Kind::Deleting && pos == last.pos) { // Delete
            last.removed += removed;
            return;
        }
    }
    m_undo.push_back({pos, removed, added, kind});
}

void RichTextBox::forgetHistory()
{
    m_undo.clear();
    m_redo.clear();
}

void RichTextBox::replaceForHistory(int pos, int length, const QString& text)
{
    cancelScrollRestore();
    QTextCursor c(document());
    c.setPosition(pos);
    c.setPosition(pos + length, QTextCursor::KeepAnchor);
    ++m_quiet;
    c.insertText(text);
    --m_quiet;
    setTextCursor(c);
    ensureCursorVisible();
    m_dataChanged = true;
    emit TextEdited(pos, length, int(text.size()));
    emit Change();
}

void RichTextBox::undoEdit()
{
    if (m_undo.empty() || isReadOnly() || m_batchDepth > 0)
        return;
    const EditStep step = m_undo.back();
    m_undo.pop_back();
    replaceForHistory(step.pos, int(step.added.size()), step.removed);
    m_redo.push_back(step);
}

void RichTextBox::redoEdit()
{
    if (m_redo.empty() || isReadOnly() || m_batchDepth > 0)
        return;
    EditStep step = m_redo.back();
    m_redo.pop_back();
    replaceForHistory(step.pos, int(step.removed.size()), step.added);
    step.kind = EditStep::Kind::Other; // typing after it starts a step of its own
    m_undo.push_back(step);
}

QTextCursor RichTextBox::currentCursor() const
{
    return m_batchDepth > 0 ? m_batchCursor : textCursor();
}

void RichTextBox::putCursor(const QTextCursor& c)
{
    if (m_batchDepth > 0)
        m_batchCursor = c;
    else
        setTextCursor(c);
}

void RichTextBox::select(int start, int length)
{
    const int len = int(Text().size());
    start = std::clamp(start, 0, len);
    length = std::clamp(length, 0, len - start);
    QTextCursor c = currentCursor();
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    putCursor(c);
}

int RichTextBox::SelStart() const
{
    return currentCursor().selectionStart();
}

void RichTextBox::setSelStart(int pos)
{
    select(pos, 0);
}

int RichTextBox::SelLength() const
{
    const QTextCursor c = currentCursor();
    return c.selectionEnd() - c.selectionStart();
}

void RichTextBox::setSelLength(int length)
{
    select(SelStart(), length);
}

QString RichTextBox::SelText() const
{
    const QTextCursor c = currentCursor();
    return Text().mid(c.selectionStart(), c.selectionEnd() - c.selectionStart());
}

void RichTextBox::setSelText(const QString& text)
{
    QTextCursor c = currentCursor();
    const int from = c.selectionStart();
    const int removed = c.selectionEnd() - from;
    const QString before = SelText();
    ++m_quiet;
    c.insertText(text);
    --m_quiet;
    putCursor(c);
    recordEdit(from, before, Text().mid(from, c.position() - from));
    m_dataChanged = true;
    emit TextEdited(from, removed, c.position() - from);
    emit Change();
}

QTextCharFormat RichTextBox::charFormatAt(int pos) const
{
    QTextCursor c(document());
    c.setPosition(std::clamp(pos + 1, 0, document()->characterCount() - 1));
    return c.charFormat();
}

namespace {
// The first selected character's format, or that before the insertion point.
QTextCharFormat selFormat(QTextCursor c)
{
    if (c.hasSelection()) {
        const int start = c.selectionStart();
        c.clearSelection();
        c.setPosition(start + 1);
    }
    return c.charFormat();
}
} // namespace

void RichTextBox::mergeSelFormat(const QTextCharFormat& fmt)
{
    QTextCursor c = currentCursor();
    ++m_quiet;
    c.mergeCharFormat(fmt);
    --m_quiet;
    putCursor(c);
}

uint32_t RichTextBox::SelColor() const
{
    const QTextCharFormat f = selFormat(currentCursor());
    return f.hasProperty(QTextFormat::ForegroundBrush) ? vbFromColor(f.foreground().color())
                                                       : vbFromColor(palette().text().color());
}

void RichTextBox::setSelColor(uint32_t vbColor)
{
    QTextCharFormat f;
    f.setForeground(colorFromVb(vbColor));
    mergeSelFormat(f);
}

QString RichTextBox::SelFontName() const
{
    const QTextCharFormat f = selFormat(currentCursor());
    const QStringList families = f.fontFamilies().toStringList();
    return families.isEmpty() ? font().family() : families.first();
}

void RichTextBox::setSelFontName(const QString& name)
{
    QTextCharFormat f;
    f.setFontFamilies({name});
    mergeSelFormat(f);
}

bool RichTextBox::SelBold() const
{
    const QTextCharFormat f = selFormat(currentCursor());
    return f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() >= QFont::Bold : font().bold();
}

void RichTextBox::setSelBold(bool bold)
{
    QTextCharFormat f;
    f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    mergeSelFormat(f);
}

bool RichTextBox::SelItalic() const
{
    const QTextCharFormat f = selFormat(currentCursor());
    return f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : font().italic();
}

void RichTextBox::setSelItalic(bool italic)
{
    QTextCharFormat f;
    f.setFontItalic(italic);
    mergeSelFormat(f);
}

double RichTextBox::SelFontSize() const
{
    const QTextCharFormat f = selFormat(currentCursor());
    return f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : font().pointSizeF();
}

void RichTextBox::setSelFontSize(double points)
{
    if (points <= 0)
        return; // no such font size; the old control ignored it too
    QTextCharFormat f;
    f.setFontPointSize(points);
    mergeSelFormat(f);
}

int RichTextBox::Find(const QString& text, int start, int end, int options)
{
    const QString& t = Text();
    const int len = int(t.size());
    start = std::max(start, 0);
    const int stop = (end < 0 || end > len) ? len : end; // a match must end by here
    if (text.isEmpty() || start >= stop)
        return -1;
    const Qt::CaseSensitivity cs =
        (options & rtf::MatchCase) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    auto isWord = [&](int i) {
        return i >= 0 && i < len && (t.at(i).isLetterOrNumber() || t.at(i) == QLatin1Char('_'));
    };
    int from = start;
    for (;;) {
        const int pos = int(t.indexOf(text, from, cs));
        if (pos < 0 || pos + int(text.size()) > stop)
            return -1;
        if (!(options & rtf::WholeWord) || (!isWord(pos - 1) && !isWord(pos + int(text.size())))) {
            if (!(options & rtf::NoHighlight))
                select(pos, int(text.size()));
            return pos;
        }
        from = pos + 1;
    }
}

void RichTextBox::Span(const QString& charset, bool forward, bool negate)
{
    const QString& t = Text();
    const QTextCursor c = currentCursor();
    const int s = c.selectionStart();
    const int e = c.selectionEnd();
    auto spans = [&](QChar ch) { return charset.contains(ch) != negate; };
    if (forward) {
        int r = e;
        while (r < int(t.size()) && spans(t.at(r)))
            ++r;
        select(s, r - s);
    } else {
        int q = s;
        while (q > 0 && spans(t.at(q - 1)))
            --q;
        select(q, e - q);
    }
}

void RichTextBox::setLocked(bool locked)
{
    setReadOnly(locked);
    if (locked) // a locked entry's code can still be selected and copied with the keyboard
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void RichTextBox::setRightMargin(double twips)
{
    m_rightMargin = twips;
    applyRightMargin();
}

void RichTextBox::applyRightMargin()
{
    const int px = int(m_rightMargin / 15.0);
    if (px <= 0) {
        setLineWrapMode(QTextEdit::WidgetWidth);
    } else {
        setLineWrapMode(QTextEdit::FixedPixelWidth);
        setLineWrapColumnOrWidth(px);
    }
}

void RichTextBox::beginBatch()
{
    if (m_batchDepth++ > 0)
        return;
    m_batchCursor = textCursor();
    QTextDocument* doc = document();
    // The layout hears of the batch's changes once, at its end: the view then goes back to the
    // line that was at its top.
    m_batchScroll = verticalScrollBar()->value();
    m_batchTopPos = cursorForPosition(QPoint(0, 0)).position();
    m_batchTopOffset =
        m_batchScroll -
        int(doc->documentLayout()->blockBoundingRect(doc->findBlock(m_batchTopPos)).top());
    ++m_quiet;
    m_batchCursor.beginEditBlock();
}

void RichTextBox::endBatch()
{
    if (m_batchDepth == 0 || --m_batchDepth > 0)
        return;
    m_batchCursor.endEditBlock();
    --m_quiet;
    QTextDocument* doc = document();
    const int scroll =
        int(doc->documentLayout()->blockBoundingRect(doc->findBlock(m_batchTopPos)).top()) +
        m_batchTopOffset;
    // Handing over an unchanged cursor would still measure it, which can mean laying out the
    // text up to it.
    if (m_batchCursor != textCursor())
        setTextCursor(m_batchCursor);
    restoreScroll(scroll);
}

void RichTextBox::restoreScroll(int value)
{
    // The layout catches up a piece at a time; the scroll range grows with it. Put the view back
    // once the range reaches it, unless the user has moved it first.
    cancelScrollRestore();
    QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() >= value) {
        bar->setValue(value);
        return;
    }
    bar->setValue(value);
    m_scrollRestore = connect(bar, &QScrollBar::rangeChanged, this, [this, value](int, int max) {
        if (max >= value) {
            cancelScrollRestore();
            verticalScrollBar()->setValue(value);
        }
    });
}

void RichTextBox::cancelScrollRestore()
{
    if (m_scrollRestore)
        disconnect(m_scrollRestore);
    m_scrollRestore = {};
}

void RichTextBox::mousePressEvent(QMouseEvent* e)
{
    cancelScrollRestore();
    QTextEdit::mousePressEvent(e);
}

void RichTextBox::wheelEvent(QWheelEvent* e)
{
    cancelScrollRestore();
    QTextEdit::wheelEvent(e);
}

void RichTextBox::keyPressEvent(QKeyEvent* e)
{
    cancelScrollRestore();
    emit KeyDown(vbKeyCode(e->key()), vbShift(e->modifiers()));
    // The editor's own history, not the document's (see undoEdit).
    if (e->matches(QKeySequence::Undo)) {
        undoEdit();
        e->accept();
        return;
    }
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (e->matches(QKeySequence::Redo) || (e->key() == Qt::Key_Y && mods == Qt::ControlModifier) ||
        (e->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
        redoEdit();
        e->accept();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

void RichTextBox::focusInEvent(QFocusEvent* e)
{
    QTextEdit::focusInEvent(e);
    if (e->reason() != Qt::PopupFocusReason) // back from our own context menu
        emit GotFocus();
}

void RichTextBox::focusOutEvent(QFocusEvent* e)
{
    QTextEdit::focusOutEvent(e);
    if (e->reason() != Qt::PopupFocusReason)
        emit LostFocus();
}

void RichTextBox::mouseReleaseEvent(QMouseEvent* e)
{
    QTextEdit::mouseReleaseEvent(e);
    int button = 0;
    if (e->button() == Qt::LeftButton)
        button = vb::LeftButton;
    else if (e->button() == Qt::RightButton)
        button = vb::RightButton;
    else if (e->button() == Qt::MiddleButton)
        button = vb::MiddleButton;
    const QPoint p = e->position().toPoint();
    emit MouseUp(button, vbShift(e->modifiers()), p.x() * 15, p.y() * 15);
}

void RichTextBox::contextMenuEvent(QContextMenuEvent* e)
{
    // The window shows its own menu on MouseUp with the right button.
    e->accept();
}

} // namespace tw
