/*
 * Shows message boxes, file and folder pickers and a font dialog through Qt, or answers them from
 * queued scripted answers while recording each call, all behind one process-wide Prompts object. A
 * message box's flags work in three fields: the low three bits choose the button set, the bits in
 * 0x70 choose the icon, and DefaultButton2 or DefaultButton3 choose the default button. Both
 * MsgBox versions return the answer code of a button from that set. prompts() makes a QtPrompts on
 * first use, and setPrompts or useScriptedPrompts replace it.
 */
#include "prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QPushButton>

namespace tw {

namespace mb {
// The order of each set matters: defaultAnswer picks by position in it, and MsgBox pairs its
// buttons with these answers by index. Any value not listed, including the OK-only set, gives OK
// alone.
std::vector<int> buttonsOf(int flags)
{
    switch (flags & 7) {
    case OKCancel:
        return {OK, Cancel};
    case AbortRetryIgnore:
        return {Abort, Retry, Ignore};
    case YesNoCancel:
        return {Yes, No, Cancel};
    case YesNo:
        return {Yes, No};
    case RetryCancel:
        return {Retry, Cancel};
    default:
        return {OK};
    }
}

// DefaultButton3 is tested before DefaultButton2, so the third wins when both are set.
int defaultAnswer(int flags)
{
    const auto buttons = buttonsOf(flags);
    size_t which = 0;
    if (flags & DefaultButton3)
        which = 2;
    else if (flags & DefaultButton2)
        which = 1;
    // Clamped to the last button: DefaultButton3 on YesNo gives which 2, clamped to 1, so the
    // answer is No.
    return buttons[std::min(which, buttons.size() - 1)];
}
} // namespace mb

QString appTitle()
{
    return QStringLiteral("Tarnwick");
}

namespace {
QString titleOr(const QString& title)
{
    return title.isEmpty() ? appTitle() : title;
}

// Any code not listed, mb::No among them, becomes QMessageBox::No.
QMessageBox::StandardButton standardOf(int answer)
{
    switch (answer) {
    case mb::OK:
        return QMessageBox::Ok;
    case mb::Cancel:
        return QMessageBox::Cancel;
    case mb::Abort:
        return QMessageBox::Abort;
    case mb::Retry:
        return QMessageBox::Retry;
    case mb::Ignore:
        return QMessageBox::Ignore;
    case mb::Yes:
        return QMessageBox::Yes;
    default:
        return QMessageBox::No;
    }
}
} // namespace

int QtPrompts::MsgBox(const QString& prompt, int flags, const QString& title)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(titleOr(title));
    box.setText(prompt);
    // Values in these bits other than the four named ones leave the box without an icon.
    switch (flags & 0x70) {
    case mb::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case mb::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case mb::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case mb::Information:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    const auto answers = mb::buttonsOf(flags);
    std::vector<QAbstractButton*> buttons;
    if ((flags & 7) == mb::AbortRetryIgnore) {
        // Abort, Retry and Ignore read left to right whatever the desktop's button order, and
        // none of them answers Esc or the close box: only a button (or its Alt key, or Enter on
        // the default) gives an answer. Buttons of one role keep the order they are added in,
        // and with no Cancel and no rejecting button the box has no escape button.
        for (const QString& text :
             {QStringLiteral("&Abort"), QStringLiteral("&Retry"), QStringLiteral("&Ignore")})
            buttons.push_back(box.addButton(text, QMessageBox::ActionRole));
    } else {
        for (int a : answers)
            buttons.push_back(box.addButton(standardOf(a)));
        // Escape means Cancel where there is one, else the only button; the old boxes did the
        // same.
        if (std::find(answers.begin(), answers.end(), mb::Cancel) != answers.end())
            box.setEscapeButton(QMessageBox::Cancel);
        else if (answers.size() == 1)
            box.setEscapeButton(standardOf(answers.front()));
    }
    // Always found, because defaultAnswer picks from the same buttonsOf list, and buttons holds
    // one entry per answer in the same order in both branches.
    const int defaultAt = int(std::find(answers.begin(), answers.end(), mb::defaultAnswer(flags)) -
                              answers.begin());
    // The cast guards against a button that is no push button; in that case no default is set.
    if (auto* def = qobject_cast<QPushButton*>(buttons[size_t(defaultAt)]))
        box.setDefaultButton(def);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (size_t i = 0; i < answers.size(); ++i)
        if (clicked == buttons[i])
            return answers[i];
    // Reached when the box closed without a listed button being clicked; the last answer of the
    // set stands for it.
    return answers.back();
}

QString QtPrompts::OpenFile(const QString& title, const QString& filter, const QString& initialPath)
{
    return QFileDialog::getOpenFileName(QApplication::activeWindow(),
                                        title.isEmpty() ? QStringLiteral("Open") : title,
                                        initialPath, filter);
}

QString QtPrompts::BrowseFolder(const QString& title)
{
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), title);
}

// The dialog starts from the application font, with the family replaced only when the name is not
// blank and the size only when it is positive. On cancel `font` is left untouched and false is
// returned.
bool QtPrompts::ChooseFont(FontChoice& font)
{
    QFont initial = QApplication::font();
    if (!font.name.trimmed().isEmpty())
        initial.setFamily(font.name);
    initial.setBold(font.bold);
    initial.setItalic(font.italic);
    if (font.size > 0)
        initial.setPointSizeF(font.size);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial, QApplication::activeWindow());
    if (!ok)
        return false;
    font.name = chosen.family();
    font.bold = chosen.bold();
    font.italic = chosen.italic();
    font.size = chosen.pointSizeF();
    return true;
}

ScriptedPrompts::Call ScriptedPrompts::makeCall(Kind kind, const QString& prompt)
{
    Call c;
    c.kind = kind;
    c.prompt = prompt;
    return c;
}

// Answers are taken first in, first out. When none are queued, the box's default answer is given
// and the call is marked as defaulted. The recorded title is the one a real box would show.
int ScriptedPrompts::MsgBox(const QString& prompt, int flags, const QString& title)
{
    Call c = makeCall(Kind::MsgBox, prompt);
    c.flags = flags;
    c.title = titleOr(title);
    if (m_answers.empty()) {
        c.answer = mb::defaultAnswer(flags);
        c.defaulted = true;
    } else {
        c.answer = m_answers.front();
        m_answers.pop_front();
    }
    m_calls.push_back(c);
    return c.answer;
}

// The filter is not used. With no queued path the result is empty, as for a cancelled dialog.
QString ScriptedPrompts::OpenFile(const QString& title, const QString&,
                                  const QString& initialPath)
{
    Call c = makeCall(Kind::OpenFile, title);
    c.startedAt = initialPath;
    if (m_paths.empty())
        c.defaulted = true;
    else {
        c.path = m_paths.front();
        m_paths.pop_front();
    }
    m_calls.push_back(c);
    return c.path;
}

QString ScriptedPrompts::BrowseFolder(const QString& title)
{
    Call c = makeCall(Kind::BrowseFolder, title);
    if (m_folders.empty())
        c.defaulted = true;
    else {
        c.path = m_folders.front();
        m_folders.pop_front();
    }
    m_calls.push_back(c);
    return c.path;
}

// With no queued font, `font` stays as it was and false is returned, as for a cancelled dialog.
bool ScriptedPrompts::ChooseFont(FontChoice& font)
{
    Call c = makeCall(Kind::ChooseFont, QString());
    bool chosen = false;
    if (m_fonts.empty())
        c.defaulted = true;
    else {
        font = m_fonts.front();
        m_fonts.pop_front();
        chosen = true;
    }
    m_calls.push_back(c);
    return chosen;
}

std::vector<ScriptedPrompts::Call> ScriptedPrompts::messages() const
{
    std::vector<Call> out;
    for (const Call& c : m_calls)
        if (c.kind == Kind::MsgBox)
            out.push_back(c);
    return out;
}

const ScriptedPrompts::Call* ScriptedPrompts::lastMessage() const
{
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it)
        if (it->kind == Kind::MsgBox)
            return &*it;
    return nullptr;
}

// Drops the record of calls as well as every queued answer of all four kinds.
void ScriptedPrompts::clear()
{
    m_calls.clear();
    m_answers.clear();
    m_paths.clear();
    m_folders.clear();
    m_fonts.clear();
}

// Counts the queued answers of all four kinds together.
size_t ScriptedPrompts::pendingAnswers() const
{
    return m_answers.size() + m_paths.size() + m_folders.size() + m_fonts.size();
}

namespace {
std::unique_ptr<Prompts>& current()
{
    static std::unique_ptr<Prompts> p;
    return p;
}
} // namespace

// After setPrompts with an empty pointer, the next call makes a QtPrompts again.
Prompts& prompts()
{
    if (!current())
        current() = std::make_unique<QtPrompts>();
    return *current();
}

void setPrompts(std::unique_ptr<Prompts> p)
{
    current() = std::move(p);
}

// The returned reference stays valid only until the prompts are replaced, since the installed
// pointer owns the object.
ScriptedPrompts& useScriptedPrompts()
{
    auto p = std::make_unique<ScriptedPrompts>();
    ScriptedPrompts& ref = *p;
    setPrompts(std::move(p));
    return ref;
}

} // namespace tw
