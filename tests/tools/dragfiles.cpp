// A drag source that behaves as a file manager does, for trying drops by hand on a desktop or a
// virtual display: it shows the files named on its command line, and a press on its window
// starts a real drag carrying them as a file manager sends them (their addresses in
// text/uri-list, their paths as plain text). Move the pointer onto the target and release.
//
//   tw_dragfiles FILE...
//
// It prints the drop's outcome ("dropped: copy", "dropped: none") and keeps running, so that
// the same files can be dragged again.

#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <cstdio>

namespace {

class Source : public QLabel {
public:
    explicit Source(QStringList paths) : m_paths(std::move(paths))
    {
        QStringList names;
        for (const QString& p : m_paths)
            names << QFileInfo(p).fileName();
        setText(QStringLiteral("Drag from here:\n") + names.join(u'\n'));
        setAlignment(Qt::AlignCenter);
        setWindowTitle(QStringLiteral("Drag source"));
        resize(220, 120);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& p : m_paths)
            urls << QUrl::fromLocalFile(QFileInfo(p).absoluteFilePath());
        data->setUrls(urls);
        data->setText(m_paths.join(u'\n'));
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction done =
            drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        std::printf("dropped: %s\n", done == Qt::CopyAction   ? "copy"
                                     : done == Qt::MoveAction ? "move"
                                     : done == Qt::LinkAction ? "link"
                                                              : "none");
        std::fflush(stdout);
    }

private:
    QStringList m_paths;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList paths = app.arguments().mid(1);
    if (paths.isEmpty()) {
        std::fprintf(stderr, "usage: tw_dragfiles FILE...\n");
        return 2;
    }
    Source source(paths);
    source.show();
    return app.exec();
}
