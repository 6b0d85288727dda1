#pragma once

#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace tw {

// A keyed set of pictures, as the tree and the toolbar look their images up by key.
// Keys are compared without regard to letter case.
class ImageList {
public:
    void Add(const QString& key, const QIcon& icon);
    // The picture of a key; raises 35601 for a key the list does not hold.
    QIcon Item(const QString& key) const;
    bool Exists(const QString& key) const;
    int Count() const { return int(m_keys.size()); }
    QStringList Keys() const { return m_keys; }

private:
    QHash<QString, QIcon> m_icons; // by case-folded key
    QStringList m_keys;            // as added, for listing
};

// The tree's pictures: "Closed", "SmallClosed", "Open", "SmallOpen", "App", "Text",
// "VBOLECodeModule", "Selected1", "Selected2".
ImageList makeTreeviewImageList();
// The toolbar's pictures: "New", "Delete", "InsertFile", "AddToProject", "SaveToDisk", "Cut",
// "Copy", "Paste", "Undo", "Redo", "Find".
ImageList makeToolbarImageList();
// The padlock shown over the status bar's "Locked" panel (imgLocked).
QPixmap lockedPicture();
// The program's own icon (window icon, menu command face).
QIcon programIcon();

} // namespace tw
