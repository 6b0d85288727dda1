#pragma once

#include "olepackage.h"

#include <QByteArray>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QLabel;
class QTemporaryDir;

namespace tw {

// Object types of the container.
enum OleType { vbOLEEmbedded = 1, vbOLENone = 3 };

// The OLE container (oleField2): holds the current entry's package, or nothing. Bound to the
// OLEModule field: its value is the saved stream (QByteArray), or null for no object. It shows
// an icon, the file name and its size; a double-click opens the file with the desktop's
// default application.
class OleContainer : public QWidget {
    Q_OBJECT
public:
    explicit OleContainer(QWidget* parent = nullptr);
    ~OleContainer() override;

    int OLEType() const { return m_source ? vbOLEEmbedded : vbOLENone; }
    // Embeds a file (raises 53 when it cannot be read) and marks the data changed. The file is
    // not read into memory: its bytes are read from it when the object is stored or saved.
    void CreateEmbed(const QString& path);
    // Writes the object's stream; raises 31004 when the container holds no object.
    void SaveToFile(QIODevice& out) const;
    void SaveToFile(const QString& path) const;
    // Empties the container (marks the data changed when it held something).
    void Delete();

    // The bound value: the stream as a QByteArray, or a null QVariant for no object. This
    // reads the whole stream into memory: the streaming calls below do not.
    QVariant value() const;
    // Loads a value from the record; clears DataChanged.
    void setValue(const QVariant& value);
    // Shows a stored value read in pieces where it lies (the row in the library), or no object
    // (nullopt); clears DataChanged. Only the package's header is read to show it.
    void setStored(const std::optional<PieceSource>& stored);
    // The object's stream, read in pieces (nullopt for no object).
    const std::optional<PieceSource>& stream() const { return m_source; }
    // Puts back what stream() returned, with the changed flag given (an attach the library
    // refused).
    void restore(const std::optional<PieceSource>& stream, bool changed);
    // The package's label read from its header; "" when there is no package.
    QString packageLabel() const;
    bool DataChanged() const { return m_changed; }
    void setDataChanged(bool changed) { m_changed = changed; }

    // The old container had a setting for the object types allowed and an argument-less update
    // after a drop; neither changes what is stored here.
    int OLETypeAllowed() const { return m_typeAllowed; }
    void setOLETypeAllowed(int t) { m_typeAllowed = t; }
    void Update() { refreshPanel(); }

    // The package held, when the stream is one (nullopt otherwise).
    std::optional<OlePackage> package() const;
    // Extracts the file into a private scratch folder, read-only, and hands it to the opener
    // (the desktop's default application). Returns the file handed over; raises when nothing
    // could be (no object, an unusable name, a write that failed, no application). The
    // scratch folder is removed with the container. A double-click runs it and shows a
    // failure in a message box.
    QString openAttachment();
    // Tests replace the desktop hand-over.
    void setOpener(std::function<bool(const QUrl&)> opener) { m_opener = std::move(opener); }
    // Where the private scratch folder is made (the system's temporary folder by default).
    void setScratchFolder(const QString& folder) { m_scratch = folder; }

    QString shownName() const;
    QString shownSize() const;

signals:
    void changed();

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void refreshPanel();

    std::optional<PieceSource> m_source;
    bool m_changed = false;
    int m_typeAllowed = 0;
    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_size;
    std::function<bool(const QUrl&)> m_opener;
    QString m_scratch;
    std::unique_ptr<QTemporaryDir> m_openRoot;
};

} // namespace tw
