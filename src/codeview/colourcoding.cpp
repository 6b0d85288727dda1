#include "colourcoding.h"

#include "csvlistfunctions.h"
#include "errortrapping.h"
#include "richtextbox.h"
#include "settings.h"
#include "views.h"

#include <QFontDatabase>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace tw {

namespace {
const QString kSource = QStringLiteral("frmTarnwick:ReApplyColourCoding");

// The editor's one line-end character stands for the carriage return that ends a comment;
// the set of line-start characters keeps both, as text from elsewhere may carry either.
const QString kLineEnd = QStringLiteral("\n");
const QString kLineStartChars = QStringLiteral("\r\n");
const QString kQuote = QStringLiteral("\"");
const QString kCommentMark = QStringLiteral("'");

int listNumber(int index, const QString& list)
{
    return int(std::lround(Val(GetListField(index, list))));
}
} // namespace

QString FindNextComment(RichTextBox& txt, const QString& findWhat, int start, int endPos)
{
    const int found = txt.Find(findWhat, start, endPos, rtf::NoHighlight);
    if (found == -1)
        return QStringLiteral("-1,-1");
    txt.setSelStart(found);
    txt.Span(kLineStartChars, false, true);
    const int quotes = CountListFields(txt.SelText(), kQuote); // -1 for an empty line start
    if ((quotes - 1) % 2 != 0)
        return QStringLiteral("-2,%1").arg(found);
    return QStringLiteral("0,%1").arg(found);
}

namespace {

// One run of the recolouring, written as a list of steps so that the error report's Retry and
// Ignore can act on a single step. A step returns the index of the step to run next; Ignore
// takes the step's `next`, the one that follows it in reading order (a loop's last step goes
// back to the loop's test, as it would after any other step of the loop).
class Recolouring {
public:
    Recolouring(RichTextBox& txt, ColourCodingWindow& window, bool showEditor)
        : m_txt(&txt), m_window(window), m_show(showEditor)
    {
    }

    void run();

private:
    std::vector<Step> steps();
    void beginBatch();
    void endBatch();
    void cleanUpAfterAbort();

    QPointer<RichTextBox> m_txt;
    ColourCodingWindow& m_window;
    bool m_show;
    bool m_batching = false;
    bool m_selectionSaved = false;
    int m_savedStart = 0;
    int m_savedLength = 0;
    QString m_list;
    int m_p = -1;
};

void Recolouring::beginBatch()
{
    if (!m_batching && m_txt) {
        m_txt->beginBatch();
        m_batching = true;
    }
}

void Recolouring::endBatch()
{
    if (m_batching && m_txt)
        m_txt->endBatch();
    m_batching = false;
}

std::vector<Step> Recolouring::steps()
{
    RichTextBox& txt = *m_txt;
    enum {
        SetBusy,
        BlankView,
        BusyPointer,
        EmptyText,
        SaveSelection,
        AllBlack,
        ApplyFont,
        ColouringOn,
        StartList,
        LoopTest,
        FindComment,
        TakePosition,
        CommentTest,
        ColourComment,
        NextFrom,
        RestoreSelection,
        CodeView,
        Finish,
        Done
    };
    return {
        /* SetBusy */ {[this] {
                           m_window.setColouringBusy(true);
                           return BlankView;
                       },
                       BlankView},
        /* BlankView */
        {[this] {
             if (m_show)
                 m_window.SwitchView(view::Blank);
             return BusyPointer;
         },
         BusyPointer},
        /* BusyPointer */
        {[this] {
             m_window.setBusyPointer(true);
             return EmptyText;
         },
         EmptyText},
        /* EmptyText */
        {[&txt] { return txt.Text().isEmpty() ? int(CodeView) : int(SaveSelection); },
         SaveSelection},
        /* SaveSelection */
        {[this, &txt] {
             beginBatch(); // one relayout for all that follows
             m_savedStart = txt.SelStart();
             m_savedLength = txt.SelLength();
             m_selectionSaved = true;
             return AllBlack;
         },
         AllBlack},
        /* AllBlack */
        {[&txt] {
             txt.setSelStart(0);
             txt.setSelLength(int(txt.Text().size()));
             txt.setSelColor(VbBlack);
             return ApplyFont;
         },
         ApplyFont},
        /* ApplyFont */
        {[&txt] {
             // The editor's own font is the user's too, so that text typed into an empty
             // entry or on a new last line has it.
             // A stored value that is not one is reported below, where it is handed over.
             QFont base = TextFontOf(std::nullopt);
             IgnoreErrors("ReApplyColourCoding: the editor's font",
                          [&] { base = TextFontOf(StoredTextFont()); });
             if (txt.font() != base)
                 txt.setFont(base);
             if (!settings::FontName.read().trimmed().isEmpty()) {
                 // Each value is read as it is handed over: a bad one stops the step there.
                 txt.setSelFontName(settings::FontName.read().trimmed());
                 txt.setSelBold(settings::FontBold.read());
                 txt.setSelItalic(settings::FontItalic.read());
                 txt.setSelFontSize(settings::FontSize.read());
             }
             return ColouringOn;
         },
         ColouringOn},
        /* ColouringOn */
        {[this] {
             return m_window.ColourCodingOn() && m_window.RecordColourCoded()
                        ? int(StartList)
                        : int(RestoreSelection);
         },
         StartList},
        /* StartList */
        {[this] {
             m_list = QStringLiteral("-2,-1");
             return LoopTest;
         },
         LoopTest},
        /* LoopTest */
        {[this] { return listNumber(1, m_list) == -2 ? int(FindComment) : int(TakePosition); },
         FindComment},
        /* FindComment */
        {[this, &txt] {
             m_list = FindNextComment(txt, kCommentMark, listNumber(2, m_list) + 1);
             return LoopTest;
         },
         LoopTest},
        /* TakePosition */
        {[this] {
             m_p = listNumber(2, m_list);
             return CommentTest;
         },
         CommentTest},
        /* CommentTest */
        {[this] { return m_p > -1 ? int(ColourComment) : int(RestoreSelection); }, ColourComment},
        /* ColourComment */
        {[this, &txt] {
             int end = txt.Find(kLineEnd, m_p, -1, rtf::NoHighlight);
             if (end == -1)
                 end = int(txt.Text().size()); // a last line without a line end
             txt.setSelStart(m_p);
             txt.setSelLength(end - m_p);
             txt.setSelColor(VbDarkGreen);
             return NextFrom;
         },
         NextFrom},
        /* NextFrom */
        {[this, &txt] {
             // The next search starts after the comment's end, so apostrophes inside it are
             // never looked at.
             m_list = QStringLiteral("-2,%1").arg(m_p + txt.SelLength());
             return LoopTest;
         },
         LoopTest},
        /* RestoreSelection */
        {[this, &txt] {
             txt.setSelStart(m_savedStart);
             txt.setSelLength(m_savedLength);
             endBatch();
             return CodeView;
         },
         CodeView},
        /* CodeView */
        {[this, &txt] {
             if (m_show) {
                 m_window.SwitchView(view::Code);
                 txt.setFocus();
             }
             return Finish;
         },
         Finish},
        /* Finish */
        {[this] {
             m_window.setColouringBusy(false);
             m_window.setBusyPointer(false);
             return Done;
         },
         Done},
    };
}

void Recolouring::run()
{
    const bool finished = RunStepList(steps(), [this](const VbError& error) {
        // The report lets the window paint: finish the batch so that it sees a settled editor.
        const bool wasBatching = m_batching;
        endBatch();
        const int answer = m_window.ReportError(kSource, error);
        if (!m_txt) // the editor went away while the report was up
            return mb::Cancel;
        if ((answer == mb::Retry || answer == mb::Ignore) && wasBatching)
            beginBatch();
        return answer;
    });
    if (!finished && m_txt)
        cleanUpAfterAbort();
}

void Recolouring::cleanUpAfterAbort()
{
    // Each of these is tried on its own: the routine is ending and reports nothing more.
    auto attempt = [](const std::function<void()>& f) {
        try {
            f();
        } catch (...) {
        }
    };
    if (m_txt && m_selectionSaved) {
        attempt([this] {
            m_txt->setSelStart(m_savedStart);
            m_txt->setSelLength(m_savedLength);
        });
    }
    if (m_show && m_txt)
        attempt([this] { m_window.SwitchView(view::Code); });
    attempt([this] { m_window.setColouringBusy(false); });
    attempt([this] { m_window.setBusyPointer(false); });
}

} // namespace

void ReApplyColourCoding(RichTextBox& txt, ColourCodingWindow& window, bool showEditor)
{
    Recolouring(txt, window, showEditor).run();
}

void RecolourLines(RichTextBox& txt, int from, int to)
{
    QTextDocument* doc = txt.document();
    QTextBlock block = doc->findBlock(std::max(0, from));
    QTextBlock last = doc->findBlock(std::max(from, to));
    if (!block.isValid())
        block = doc->lastBlock();
    if (!last.isValid())
        last = doc->lastBlock();
    QTextCharFormat black;
    black.setForeground(colorFromVb(VbBlack));
    QTextCharFormat green;
    green.setForeground(colorFromVb(VbDarkGreen));
    QTextCursor c(doc);
    c.joinPreviousEditBlock();
    for (;; block = block.next()) {
        const QString line = block.text();
        // A comment mark counts where an even number of double quotes stands before it.
        qsizetype comment = -1;
        bool inString = false;
        for (qsizetype i = 0; i < line.size() && comment < 0; ++i) {
            if (line[i] == QLatin1Char('"'))
                inString = !inString;
            else if (line[i] == QLatin1Char('\'') && !inString)
                comment = i;
        }
        const int start = block.position();
        const int end = start + int(line.size());
        c.setPosition(start);
        c.setPosition(end, QTextCursor::KeepAnchor);
        c.mergeCharFormat(black);
        if (comment >= 0) {
            c.setPosition(start + int(comment));
            c.setPosition(end, QTextCursor::KeepAnchor);
            c.mergeCharFormat(green);
        }
        if (block == last || !block.next().isValid())
            break;
    }
    c.endEditBlock();
}

bool ColourCodingSetting()
{
    return settings::ColourCoding.read();
}

std::optional<TextFont> StoredTextFont()
{
    const QString name = settings::FontName.read().trimmed();
    if (name.isEmpty())
        return std::nullopt;
    TextFont f;
    f.name = name;
    f.bold = settings::FontBold.read();
    f.italic = settings::FontItalic.read();
    f.size = settings::FontSize.read();
    return f;
}

QFont TextFontOf(const std::optional<TextFont>& font)
{
    if (!font)
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QFont f(font->name);
    f.setBold(font->bold);
    f.setItalic(font->italic);
    if (font->size > 0)
        f.setPointSizeF(font->size);
    return f;
}

void SaveTextFont(const TextFont& font)
{
    if (font.name.trimmed().isEmpty())
        return;
    settings::FontName.write(font.name);
    settings::FontBold.write(font.bold);
    settings::FontItalic.write(font.italic);
    settings::FontSize.write(font.size);
}

} // namespace tw
