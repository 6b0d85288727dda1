/*
 * Tests KeyedToolBar and StatusBarPanels. Toolbar buttons are found by key whatever the case, take
 * their icons from the ImageList the bar was built on, and report clicks with their key through
 * ButtonClick. Panels are reached by 1-based index or by key, sit left to right, and are hidden by
 * the simple style; the date and time panels fill in their own text. The clock format is checked
 * in several locales and in a live panel.
 */
#include "imagelists.h"
#include "keyedtoolbar.h"
#include "statusbar.h"
#include "vberror.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tw;

TEST(KeyedToolBar, ButtonsByKeyWithImagesToolTipsAndClicks)
{
    ImageList images = makeToolbarImageList();
    // The bar keeps the address of images, which outlives it here because it is declared first.
    KeyedToolBar bar(&images);
    bar.AddButton(QStringLiteral("tbrNew"), QStringLiteral("New"));
    bar.AddSeparator();
    bar.AddButton(QStringLiteral("tbrAddToProject"), QStringLiteral("AddToProject"));
    bar.AddButton(QStringLiteral("tbrCut"), QStringLiteral("Cut"), QStringLiteral("Cut"));
    bar.show();
    std::vector<QString> clicked;
    QObject::connect(&bar, &KeyedToolBar::ButtonClick,
                     [&](const QString& k) { clicked.push_back(k); });

    // Lookup ignores case.
    ToolbarButton& add = bar.Buttons(QStringLiteral("TBRADDTOPROJECT"));
    add.setImage(QStringLiteral("SaveToDisk"));
    add.setToolTipText(QStringLiteral("Save File To Disk"));
    EXPECT_EQ(add.Image(), QStringLiteral("SaveToDisk"));
    // Equal cache keys show the button uses the list's own icon.
    EXPECT_EQ(add.action()->icon().cacheKey(),
              images.Item(QStringLiteral("SaveToDisk")).cacheKey());
    EXPECT_EQ(add.ToolTipText(), QStringLiteral("Save File To Disk"));
    EXPECT_THROW(add.setImage(QStringLiteral("Nope")), VbError);
    // An unknown image throws and leaves the previous image in place.
    EXPECT_EQ(add.Image(), QStringLiteral("SaveToDisk"));

    // A real click on the button's widget reports its key; a disabled button reports nothing.
    auto* cut = qobject_cast<QToolButton*>(
        bar.widgetForAction(bar.Buttons(QStringLiteral("tbrCut")).action()));
    ASSERT_NE(cut, nullptr);
    QTest::mouseClick(cut, Qt::LeftButton);
    bar.Buttons(QStringLiteral("tbrCut")).setEnabled(false);
    // The click on the disabled button emits nothing, so only tbrCut and then tbrNew are recorded.
    QTest::mouseClick(cut, Qt::LeftButton);
    bar.click(QStringLiteral("tbrNew"));
    EXPECT_EQ(clicked, (std::vector<QString>{QStringLiteral("tbrCut"), QStringLiteral("tbrNew")}));

    try {
        bar.Buttons(QStringLiteral("tbrMissing"));
        FAIL();
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), err::TreeElementNotFound);
    }
    // A key differing only in case counts as a duplicate and is refused.
    EXPECT_THROW(bar.AddButton(QStringLiteral("tbrnew"), QStringLiteral("New")), VbError);
}

TEST(StatusBarPanels, PanelsByIndexAndKeySimpleStyleAndPlaces)
{
    QWidget window;
    window.resize(600, 200);
    // The window owns the bar and deletes it.
    auto* bar = new StatusBarPanels(&window);
    bar->setGeometry(0, 170, 600, 30);
    bar->AddPanel(QString(), sbrText, QStringLiteral("Ready"));
    StatusBarPanel& locked = bar->AddPanel(QStringLiteral("Locked"), sbrText, QStringLiteral("  "));
    bar->AddPanel(QStringLiteral("Date"), sbrDate);
    bar->AddPanel(QStringLiteral("Time"), sbrTime);
    window.show();
    // Lets layout finish so panel geometry is settled before rectangles are read.
    QApplication::processEvents();

    EXPECT_EQ(bar->Panels(1).Text(), QStringLiteral("Ready"));
    EXPECT_EQ(&bar->Panels(QStringLiteral("locked")), &locked);
    // Indices start at 1, so the second panel added is 2.
    EXPECT_EQ(locked.Index(), 2);
    EXPECT_FALSE(bar->Panels(3).Text().isEmpty()); // the date writes itself
    EXPECT_FALSE(bar->Panels(QStringLiteral("Time")).Text().isEmpty());
    // Only four panels exist, so index 5 throws.
    EXPECT_THROW(bar->Panels(5), VbError);

    locked.setToolTipText(QStringLiteral("Record locked by FRED"));
    EXPECT_EQ(locked.ToolTipText(), QStringLiteral("Record locked by FRED"));
    const QRect r = bar->PanelRect(QStringLiteral("Locked"));
    EXPECT_GT(r.left(), bar->Panels(1).label()->geometry().left());
    EXPECT_EQ(r, locked.label()->geometry());

    locked.setVisible(false);
    EXPECT_FALSE(locked.label()->isVisible());
    // A hidden panel has a null rectangle.
    EXPECT_TRUE(bar->PanelRect(QStringLiteral("Locked")).isNull());
    locked.setVisible(true);

    bar->setSimpleText(QStringLiteral("Loading..."));
    bar->setStyle(sbrSimple);
    EXPECT_FALSE(bar->Panels(1).label()->isVisible());
    EXPECT_FALSE(locked.label()->isVisible());
    bar->setStyle(sbrNormal);
    EXPECT_TRUE(bar->Panels(1).label()->isVisible());
    EXPECT_TRUE(locked.label()->isVisible());
    // The simple style hides labels without changing the panel's own Visible.
    EXPECT_TRUE(locked.Visible());
}

TEST(StatusBarPanels, TheClockShowsNoSecondsWhateverTheLocale)
{
    for (const QLocale& locale : {QLocale::c(), QLocale(QStringLiteral("en_US")),
                                  QLocale(QStringLiteral("de_DE")), QLocale(QStringLiteral("fi_FI"))}) {
        SCOPED_TRACE(locale.name().toStdString());
        // The format must show minutes and leave out seconds.
        const QString format = StatusBarPanels::clockFormat(locale);
        EXPECT_FALSE(format.contains(QLatin1Char('s'))) << format.toStdString();
        EXPECT_TRUE(format.contains(QLatin1Char('m'))) << format.toStdString();
        // 13:05:59 reads as 13:05 (or 1:05 PM): the seconds never show.
        const QString shown = locale.toString(QTime(13, 5, 59), format);
        // 13:05:59 must show 05 for the minutes and never 59.
        EXPECT_FALSE(shown.contains(QStringLiteral("59"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("05"))) << shown.toStdString();
    }
    const QLocale saved;
    // With C as the default locale the panel's text is predictable; the old default is restored
    // afterwards so later tests keep it.
    QLocale::setDefault(QLocale::c());
    QWidget window;
    auto* bar = new StatusBarPanels(&window);
    bar->AddPanel(QStringLiteral("Time"), sbrTime);
    // Fills the clock now instead of waiting for its timer.
    bar->refreshClock();
    // One or two hour digits, a colon or dot, two minute digits and nothing more.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}[:.]\\d\\d$"))
                    .match(bar->Panels(1).Text())
                    .hasMatch())
        << bar->Panels(1).Text().toStdString();
    QLocale::setDefault(saved);
}
