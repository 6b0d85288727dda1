#include "imagelists.h"
#include "keyedtoolbar.h"
#include "statusbar.h"
#include "vberror.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tw;

TEST(KeyedToolBar, ButtonsByKeyWithImagesToolTipsAndClicks)
{
    ImageList images = makeToolbarImageList();
    KeyedToolBar bar(&images);
    bar.AddButton(QStringLiteral("tbrNew"), QStringLiteral("New"));
    bar.AddSeparator();
    bar.AddButton(QStringLiteral("tbrAddToProject"), QStringLiteral("AddToProject"));
    bar.AddButton(QStringLiteral("tbrCut"), QStringLiteral("Cut"), QStringLiteral("Cut"));
    bar.show();
    std::vector<QString> clicked;
    QObject::connect(&bar, &KeyedToolBar::ButtonClick,
                     [&](const QString& k) { clicked.push_back(k); });

    ToolbarButton& add = bar.Buttons(QStringLiteral("TBRADDTOPROJECT"));
    add.setImage(QStringLiteral("SaveToDisk"));
    add.setToolTipText(QStringLiteral("Save File To Disk"));
    EXPECT_EQ(add.Image(), QStringLiteral("SaveToDisk"));
    EXPECT_EQ(add.action()->icon().cacheKey(),
              images.Item(QStringLiteral("SaveToDisk")).cacheKey());
    EXPECT_EQ(add.ToolTipText(), QStringLiteral("Save File To Disk"));
    EXPECT_THROW(add.setImage(QStringLiteral("Nope")), VbError);
    EXPECT_EQ(add.Image(), QStringLiteral("SaveToDisk"));

    // A real click on the button's widget reports its key; a disabled button reports nothing.
    auto* cut = qobject_cast<QToolButton*>(
        bar.widgetForAction(bar.Buttons(QStringLiteral("tbrCut")).action()));
    ASSERT_NE(cut, nullptr);
    QTest::mouseClick(cut, Qt::LeftButton);
    bar.Buttons(QStringLiteral("tbrCut")).setEnabled(false);
    QTest::mouseClick(cut, Qt::LeftButton);
    bar.click(QStringLiteral("tbrNew"));
    EXPECT_EQ(clicked, (std::vector<QString>{QStringLiteral("tbrCut"), QStringLiteral("tbrNew")}));

    try {
        bar.Buttons(QStringLiteral("tbrMissing"));
        FAIL();
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), err::TreeElementNotFound);
    }
    EXPECT_THROW(bar.AddButton(QStringLiteral("tbrnew"), QStringLiteral("New")), VbError);
}

TEST(StatusBarPanels, PanelsByIndexAndKeySimpleStyleAndPlaces)
{
    QWidget window;
    window.resize(600, 200);
    auto* bar = new StatusBarPanels(&window);
    bar->setGeometry(0, 170, 600, 30);
    bar->AddPanel(QString(), sbrText, QStringLiteral("Ready"));
    StatusBarPanel& locked = bar->AddPanel(QStringLiteral("Locked"), sbrText, QStringLiteral("  "));
    bar->AddPanel(QStringLiteral("Date"), sbrDate);
    bar->AddPanel(QStringLiteral("Time"), sbrTime);
    window.show();
    QApplication::processEvents();

    EXPECT_EQ(bar->Panels(1).Text(), QStringLiteral("Ready"));
    EXPECT_EQ(&bar->Panels(QStringLiteral("locked")), &locked);
    EXPECT_EQ(locked.Index(), 2);
    EXPECT_FALSE(bar->Panels(3).Text().isEmpty()); // the date writes itself
    EXPECT_FALSE(bar->Panels(QStringLiteral("Time")).Text().isEmpty());
    EXPECT_THROW(bar->Panels(5), VbError);

    locked.setToolTipText(QStringLiteral("Record locked by FRED"));
    EXPECT_EQ(locked.ToolTipText(), QStringLiteral("Record locked by FRED"));
    const QRect r = bar->PanelRect(QStringLiteral("Locked"));
    EXPECT_GT(r.left(), bar->Panels(1).label()->geometry().left());
    EXPECT_EQ(r, locked.label()->geometry());

    locked.setVisible(false);
    EXPECT_FALSE(locked.label()->isVisible());
    EXPECT_TRUE(bar->PanelRect(QStringLiteral("Locked")).isNull());
    locked.setVisible(true);

    bar->setSimpleText(QStringLiteral("Loading..."));
    bar->setStyle(sbrSimple);
    EXPECT_FALSE(bar->Panels(1).label()->isVisible());
    EXPECT_FALSE(locked.label()->isVisible());
    bar->setStyle(sbrNormal);
    EXPECT_TRUE(bar->Panels(1).label()->isVisible());
    EXPECT_TRUE(locked.label()->isVisible());
    EXPECT_TRUE(locked.Visible());
}
