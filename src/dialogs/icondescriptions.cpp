/*
 * Builds the modal icon legend as a fixed-size grid with one row per tree image: the picture on
 * the left, its word-wrapped meaning on the right, and a centred Ok button below that accepts the
 * dialog. The local table binds references to the header's member pointers, so the single loop
 * creates and fills Picture1 to Picture3 and Label1 to Label3 in table order.
 */
#include "icondescriptions.h"

#include "imagelists.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace tw {

IconDescriptions::IconDescriptions(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("IconDescriptions"));
    setWindowTitle(QStringLiteral("Icon Descriptions"));
    setModal(true);

    const ImageList images = makeTreeviewImageList();
    // The first two fields are references to the member pointers, so assigning r.picture and
    // r.label in the loop sets Picture1, Label1 and the rest; the legend test reads them back in
    // this same order.
    const struct {
        QLabel*& picture;
        QLabel*& label;
        const char* image;
        const char* text;
    } rows[] = {
        {Picture1, Label1, "App",
         "This icon represents an OLE object that is not a known Visual Basic type of module."},
        {Picture2, Label2, "Text", "This icon represents a piece of code in text format."},
        {Picture3, Label3, "VBOLECodeModule",
         "This icon represents an OLE object that can be added to the current Visual Basic "
         "project, directly from the database."},
    };
    auto* grid = new QGridLayout(this);
    int row = 0;
    for (const auto& r : rows) {
        r.picture = new QLabel(this);
        // Each picture is the tree image list's entry of that name drawn at 16 by 16 pixels, the
        // exact image the legend test compares against.
        r.picture->setPixmap(images.Item(QString::fromLatin1(r.image)).pixmap(16, 16));
        r.picture->setObjectName(QStringLiteral("Picture%1").arg(row + 1));
        r.label = new QLabel(QString::fromLatin1(r.text), this);
        r.label->setObjectName(QStringLiteral("Label%1").arg(row + 1));
        r.label->setWordWrap(true);
        // With the fixed-size constraint below, the dialog takes the layout's size hint, so this
        // width is what lets the long captions wrap over a few lines instead of a narrow column.
        r.label->setMinimumWidth(340);
        grid->addWidget(r.picture, row, 0, Qt::AlignTop);
        grid->addWidget(r.label, row, 1);
        ++row;
    }
    Command1 = new QPushButton(QStringLiteral("Ok"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true); // Enter; Esc is QDialog's reject, which closes it the same way
    // The button sits in the row after the last entry (row 3 for three entries) and spans both
    // columns so it can centre under the pictures and texts together.
    grid->addWidget(Command1, row, 0, 1, 2, Qt::AlignHCenter);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    connect(Command1, &QPushButton::clicked, this, &IconDescriptions::Command1_Click);
}

void IconDescriptions::Command1_Click()
{
    accept();
}

} // namespace tw
