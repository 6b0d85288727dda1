// Layout of the main window: the panes follow the window's size and the splitter, and the
// window's placement and splitter survive between runs. Measures are twips.

#include "errortrapping.h"
#include "frmtarnwick.h"
#include "olecontainer.h"
#include "placement.h"
#include "richtextbox.h"
#include "settings.h"
#include "statusbar.h"
#include "treeview.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QWebEngineView>

namespace tw {

namespace {
constexpr int FilenameBoxHeightPx = 22;
}

void frmTarnwick::ArrangeControls()
{
    double p = m_gripTwips;
    ArrangeControls(p);
}

void frmTarnwick::ArrangeControls(double& p)
{
    // The window's own width: the same measure that is saved and restored, so a layout does
    // not depend on the frame a window manager may add.
    const double windowWidth = toTwips(width());
    if (p < 1500)
        p = 1500;
    if (p > windowWidth - 1500)
        p = windowWidth - 1500; // in a window narrower than 3000 this bound wins

    // Horizontal.
    const double treeWidth = p;
    m_gripTwips = p;
    const int viewLeft = toPixels(p + 40);
    const int wideViews = toPixels(windowWidth - (treeWidth + 140));
    const int narrowViews = toPixels(windowWidth - (treeWidth + 170));

    // Vertical: the client area already starts below the tool bar and ends above the status
    // bar, so the tree's top is the client area's top.
    const int treeTop = 0;
    const int treeHeight = clientArea->height();
    const bool stripShown = !FilenameBox->isHidden();
    const int stripHeight = FilenameBoxHeightPx;

    tvTreeView->setGeometry(0, treeTop, toPixels(treeWidth), treeHeight);
    imgSplitter->setGeometry(toPixels(p), treeTop, toPixels(135), treeHeight);
    for (QWidget* w : {static_cast<QWidget*>(oleField2), static_cast<QWidget*>(txtFields),
                       static_cast<QWidget*>(GroupBox)})
        w->setGeometry(viewLeft, treeTop, std::max(0, wideViews), treeHeight);
    FilenameBox->setGeometry(viewLeft, treeTop, std::max(0, narrowViews), stripHeight);
    const int webTop = stripShown ? treeTop + stripHeight : treeTop;
    const int webHeight = stripShown ? treeHeight - stripHeight : treeHeight;
    WebBrowser->setGeometry(viewLeft, webTop, std::max(0, narrowViews), std::max(0, webHeight));
    imgSplitter->raise();

    // Progress bar and lock picture sit over the status bar.
    const QRect sb = statusBar()->geometry();
    prgLoad->setGeometry(0, sb.top() + toPixels(30), std::max(0, width() - toPixels(20)),
                         std::max(4, sb.height() - toPixels(60)));
    IgnoreErrors("frmTarnwick:ArrangeControls: right margin",
                 [&] { txtFields->setRightMargin(toTwips(txtFields->width()) - 350); });
    IgnoreErrors("frmTarnwick:ArrangeControls: lock picture", [&] {
        picLocked->move(sbStatusBar->PanelLeft(QStringLiteral("Locked")) + toPixels(80),
                        sb.top() + toPixels(60));
    });
}

namespace {
bool stored(const settings::Key<double>& key)
{
    return !settings::readStored(key.section, key.name, QString()).isNull();
}
} // namespace

void frmTarnwick::RestorePlacement()
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const QScreen* primary = QGuiApplication::primaryScreen();
    const bool placementStored = stored(settings::MainLeft) || stored(settings::MainTop) ||
                                 stored(settings::MainWidth) || stored(settings::MainHeight);
    if (!placementStored) {
        // The first start: the design's placement, scaled to today's screen.
        const placement::FirstPlacement first =
            placement::firstRun(primary ? primary->availableGeometry() : QRect());
        move(first.window.topLeft());
        resize(first.window.size());
        m_splitterTwips =
            stored(settings::SplitterPos) ? settings::SplitterPos.read() : first.splitterTwips;
    } else {
        // As the user left it, unless no screen shows it any more. A stored value that is not
        // a number falls back to its default.
        const QRect saved(toPixels(settings::MainLeft.read()), toPixels(settings::MainTop.read()),
                          std::max(1, toPixels(settings::MainWidth.read())),
                          std::max(1, toPixels(settings::MainHeight.read())));
        const QRect placed = placement::ontoScreens(saved, screens);
        move(placed.topLeft());
        resize(placed.size());
        m_splitterTwips = settings::SplitterPos.read();
    }
    picSplitter->move(toPixels(m_splitterTwips), picSplitter->y());
    double p = m_splitterTwips; // corrected for the layout; picSplitter keeps its own
    ArrangeControls(p);
}

void frmTarnwick::SavePlacement()
{
    if (isMinimized())
        return;
    settings::MainLeft.write(toTwips(x()));
    settings::MainTop.write(toTwips(y()));
    settings::MainWidth.write(toTwips(width()));
    settings::MainHeight.write(toTwips(height()));
    // The position in force, as the layout corrected it: the tree comes back as wide as it was.
    settings::SplitterPos.write(m_gripTwips);
}

} // namespace tw
