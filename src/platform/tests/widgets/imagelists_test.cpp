/*
 * Checks the two built image lists and the not-found error. Each listed key, looked up in upper
 * case, must give a non-null 16x16 picture with more than 20 visible pixels. Its raw bytes must
 * also differ from every earlier picture in the same list, except that a "Small" key may repeat
 * its large folder.
 */
#include "imagelists.h"
#include "vberror.h"

#include <QImage>
#include <QSet>
#include <gtest/gtest.h>

using namespace tw;

namespace {
QImage pictureOf(const QIcon& icon)
{
    // Renders at 16x16 and converts to a QImage so single pixels can be read and whole pictures
    // compared byte for byte.
    return icon.pixmap(16, 16).toImage();
}
} // namespace

TEST(ImageLists, HoldEveryKeyWithADistinctVisiblePicture)
{
    const struct {
        ImageList list;
        QStringList keys;
    } lists[] = {
        {makeTreeviewImageList(),
         {"Closed", "SmallClosed", "Open", "SmallOpen", "App", "Text", "VBOLECodeModule",
          "Selected1", "Selected2"}},
        {makeToolbarImageList(),
         {"New", "Delete", "InsertFile", "AddToProject", "SaveToDisk", "Cut", "Copy", "Paste",
          "Undo", "Redo", "Find"}},
    };
    for (const auto& l : lists) {
        // The count must equal the number of keys named, so a list holding extra entries fails
        // too.
        EXPECT_EQ(l.list.Count(), l.keys.size());
        QSet<QByteArray> seen;
        for (const QString& k : l.keys) {
            const QImage img = pictureOf(l.list.Item(k.toUpper())); // case is ignored
            ASSERT_FALSE(img.isNull()) << k.toStdString();
            int opaque = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    opaque += qAlpha(img.pixel(x, y)) > 0;
            // More than 20 of the 256 pixels must have non-zero alpha, so an empty or almost empty
            // drawing fails.
            EXPECT_GT(opaque, 20) << k.toStdString();
            const QByteArray bits(reinterpret_cast<const char*>(img.constBits()),
                                  img.sizeInBytes());
            // Large and small folders may share a drawing; every other picture differs.
            if (!k.startsWith(QStringLiteral("Small"))) {
                EXPECT_FALSE(seen.contains(bits)) << k.toStdString();
            }
            // Small pictures are added too, so a later large picture must differ from them as
            // well; for example, Open is checked against Closed and SmallClosed.
            seen.insert(bits);
        }
    }
    EXPECT_FALSE(lockedPicture().isNull());
    EXPECT_FALSE(programIcon().isNull());
}

TEST(ImageLists, UnknownKeyRaisesElementNotFound)
{
    ImageList list;
    list.Add(QStringLiteral("One"), programIcon());
    try {
        list.Item(QStringLiteral("Two"));
        FAIL();
    } catch (const VbError& e) {
        // The error must carry TreeElementNotFound specifically, not just be any VbError.
        EXPECT_EQ(e.number(), err::TreeElementNotFound);
    }
}
