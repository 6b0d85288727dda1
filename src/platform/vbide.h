#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace tw {

class CommandBar;
class CommandBarEventSource;

// Control types of CommandBarControls::Add.
enum { msoControlButton = 1 };

// One item of a command bar (a menu command).
class CommandBarControl : public QObject {
    Q_OBJECT
public:
    CommandBarControl(CommandBar* bar, int type);

    int Type() const { return m_type; }
    bool BeginGroup() const { return m_beginGroup; }
    void setBeginGroup(bool b) { m_beginGroup = b; }
    QString Caption() const { return m_caption; }
    void setCaption(const QString& c) { m_caption = c; }
    // Takes the picture on the clipboard as the control's face; raises 5 when there is none.
    void PasteFace();
    QImage Face() const { return m_face; }
    // Removes the control from its bar. The object stays valid but belongs to no bar.
    void Delete();
    bool isDeleted() const { return m_bar == nullptr; }
    // Runs the command as if the user chose it: its event sources raise Click.
    void Execute();

signals:
    void executed();

private:
    CommandBar* m_bar;
    int m_type;
    bool m_beginGroup = false;
    QString m_caption;
    QImage m_face;
};

// The controls of a command bar; positions are 1-based.
class CommandBarControls {
public:
    explicit CommandBarControls(CommandBar* bar) : m_bar(bar) {}
    // before = 0 adds at the end; otherwise the new control becomes item number `before`.
    CommandBarControl* Add(int type = msoControlButton, int before = 0);
    int Count() const { return int(m_items.size()); }
    CommandBarControl* Item(int index) const; // raises 5 when out of range
    CommandBarControl* find(const QString& caption) const;

private:
    friend class CommandBarControl;
    CommandBar* m_bar;
    std::vector<std::unique_ptr<CommandBarControl>> m_items;
    std::vector<std::unique_ptr<CommandBarControl>> m_deleted; // keep handed-out pointers valid
};

class CommandBar {
public:
    explicit CommandBar(QString name) : m_name(std::move(name)), m_controls(this) {}
    QString Name() const { return m_name; }
    CommandBarControls& Controls() { return m_controls; }

private:
    QString m_name;
    CommandBarControls m_controls;
};

// The event source of one control: Click when the control is chosen.
class CommandBarEventSource : public QObject {
    Q_OBJECT
public:
    explicit CommandBarEventSource(CommandBarControl* control);
    CommandBarControl* control() const { return m_control; }

signals:
    void Click(tw::CommandBarControl* control, bool& handled, bool& cancelDefault);

private:
    QPointer<CommandBarControl> m_control;
};

class VBEEvents {
public:
    // The event source for a control (one per control, made on first request).
    CommandBarEventSource* CommandBarEvents(CommandBarControl* control);

private:
    std::vector<std::unique_ptr<CommandBarEventSource>> m_sources;
};

// The files of the active project. With a project file, AddFile writes the matching line into
// it; an unsaved project keeps its files in memory.
class VBComponents {
public:
    explicit VBComponents(class VBProject* project) : m_project(project) {}
    // Adds a file: raises 53 when it does not exist and 50057 when it is in the project already.
    void AddFile(const QString& path, bool isDocFile = false);
    // The absolute paths of the project's files, in the project file's order.
    QStringList files() const;

private:
    VBProject* m_project;
    QStringList m_unsaved; // files of a project that has no file
};

class VBProject {
public:
    explicit VBProject(QString fileName) : m_fileName(std::move(fileName)), m_components(this) {}
    // The project file's path; empty for a project that was never saved.
    QString FileName() const { return m_fileName; }
    tw::VBComponents& VBComponents() { return m_components; }

private:
    QString m_fileName;
    tw::VBComponents m_components;
};

// The host's object model as the add-in sees it.
class VBE : public QObject {
    Q_OBJECT
public:
    // projectFile: the VB project file of the active project, or empty for an unsaved project.
    explicit VBE(const QString& projectFile = QString(), QObject* parent = nullptr);
    ~VBE() override;

    // "Tools" and "Add-Ins"; null for any other name.
    CommandBar* CommandBars(const QString& name) const;
    VBEEvents& Events() { return m_events; }
    VBProject* ActiveVBProject() { return m_project.get(); }

private:
    std::vector<std::unique_ptr<CommandBar>> m_bars;
    VBEEvents m_events;
    std::unique_ptr<VBProject> m_project;
};

// The project-file line for a file (Module=Name; File.bas, Form=File.frm, ...), the path written
// relative to the project's folder when it lies inside it. Empty for a type a project cannot hold.
QString projectLineFor(const QString& projectFile, const QString& path);

} // namespace tw
