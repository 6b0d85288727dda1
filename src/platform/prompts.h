#pragma once

#include "msgbox.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <vector>

namespace tw {

namespace mb {
// The answers a button set offers, in order (OK Cancel, Yes No Cancel, ...).
std::vector<int> buttonsOf(int flags);
// The answer of the default button: the first unless flags name the second or third.
int defaultAnswer(int flags);
} // namespace mb

// The title of every message box that names none of its own.
QString appTitle();

struct FontChoice {
    QString name;
    bool bold = false;
    bool italic = false;
    double size = 0; // points
};

// Message boxes and the standard dialogs, behind one interface so tests can script them.
class Prompts {
public:
    virtual ~Prompts() = default;
    // Returns the answer (mb::OK ... mb::No). An empty title means the application's title.
    virtual int MsgBox(const QString& prompt, int flags = mb::OKOnly,
                       const QString& title = QString()) = 0;
    // A path, or empty when the user cancelled.
    virtual QString OpenFile(const QString& title = QString(), const QString& filter = QString(),
                             const QString& initialPath = QString()) = 0;
    virtual QString BrowseFolder(const QString& title) = 0;
    // Presets the dialog from font and stores the choice there; false when cancelled.
    virtual bool ChooseFont(FontChoice& font) = 0;
};

// The dialogs for people: QMessageBox, QFileDialog, QFontDialog.
class QtPrompts : public Prompts {
public:
    int MsgBox(const QString& prompt, int flags, const QString& title) override;
    QString OpenFile(const QString& title, const QString& filter,
                     const QString& initialPath) override;
    QString BrowseFolder(const QString& title) override;
    bool ChooseFont(FontChoice& font) override;
};

// For tests: records every call and answers from a queue. With the queue empty a message box
// gets its default button, a dialog is cancelled; the record says so.
class ScriptedPrompts : public Prompts {
public:
    enum class Kind { MsgBox, OpenFile, BrowseFolder, ChooseFont };
    struct Call {
        Kind kind = Kind::MsgBox;
        QString prompt; // message text, or the dialog's title
        int flags = 0;
        QString title;  // message box title as shown (the application's title when none given)
        int answer = 0; // message box answer
        QString path;   // the path or folder answered
        QString startedAt; // a file dialog's initial path
        bool defaulted = false; // no scripted answer was queued
    };

    void answerMsgBox(int answer) { m_answers.push_back(answer); }
    void answerOpenFile(const QString& path) { m_paths.push_back(path); }
    void answerBrowseFolder(const QString& path) { m_folders.push_back(path); }
    void answerChooseFont(const FontChoice& font) { m_fonts.push_back(font); }

    const std::vector<Call>& calls() const { return m_calls; }
    std::vector<Call> messages() const; // message boxes only
    const Call* lastMessage() const;
    void clear();
    // Answers queued but never asked for: a test that expects every answer used checks this.
    size_t pendingAnswers() const;

    int MsgBox(const QString& prompt, int flags, const QString& title) override;
    QString OpenFile(const QString& title, const QString& filter,
                     const QString& initialPath) override;
    QString BrowseFolder(const QString& title) override;
    bool ChooseFont(FontChoice& font) override;

private:
    static Call makeCall(Kind kind, const QString& prompt);
    std::vector<Call> m_calls;
    std::deque<int> m_answers;
    std::deque<QString> m_paths;
    std::deque<QString> m_folders;
    std::deque<FontChoice> m_fonts;
};

// The process-wide prompts (QtPrompts until replaced).
Prompts& prompts();
void setPrompts(std::unique_ptr<Prompts> p);
// Installs fresh ScriptedPrompts and returns them (tests).
ScriptedPrompts& useScriptedPrompts();

// MsgBox through the process-wide prompts.
inline int MsgBox(const QString& prompt, int flags = mb::OKOnly, const QString& title = QString())
{
    return prompts().MsgBox(prompt, flags, title);
}

} // namespace tw
