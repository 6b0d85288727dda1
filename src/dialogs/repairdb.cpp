/*
 * Runs a Compact or Repair on a library inside a modal window. Run resets the shared state, queues
 * Form_Activate and enters exec; Form_Activate waits for the window to be on screen, runs
 * RepairLibrary or CompactLibrary, and then closes the window as Accepted. Message boxes raised by
 * the work go through prompts that hide this window while they are up. During a compaction a
 * StepProgress callback moves the bar on a 0 to 1000 scale, pumps events, and returns false once
 * Cancel has set m_stopRequested. Esc and close requests are ignored until m_finished is set.
 */
#include "repairdb.h"

#include "prompts.h"
#include "stepprogress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace tw {

namespace {

// The questions and messages of the work are shown with the window out of the way: a box
// centred on it would cover its caption.
class StepAsidePrompts final : public Prompts {
public:
    // Only MsgBox steps the window aside; the file, folder and font prompts pass straight through
    // to the inner prompts.
    StepAsidePrompts(QDialog& window, Prompts& inner) : m_window(window), m_inner(inner) {}
    int MsgBox(const QString& prompt, int flags, const QString& title) override
    {
        // The window is shown again only if it was visible before, so a message raised while it is
        // hidden leaves it hidden.
        const bool shown = m_window.isVisible();
        if (shown)
            m_window.hide();
        const int answer = m_inner.MsgBox(prompt, flags, title);
        if (shown)
            m_window.show();
        return answer;
    }
    QString OpenFile(const QString& title, const QString& filter,
                     const QString& initialPath) override
    {
        return m_inner.OpenFile(title, filter, initialPath);
    }
    QString BrowseFolder(const QString& title) override { return m_inner.BrowseFolder(title); }
    bool ChooseFont(FontChoice& font) override { return m_inner.ChooseFont(font); }

private:
    QDialog& m_window;
    Prompts& m_inner;
};

} // namespace

RepairDB::RepairDB(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("RepairDB"));
    setModal(true);

    Frame1 = new QGroupBox(this);
    Label1 = new QLabel(QStringLiteral("Please Wait..."), Frame1);
    CompactRepair = new QLabel(QStringLiteral("Compacting Database"), Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    CompactRepair->setObjectName(QStringLiteral("CompactRepair"));
    Label1->setAlignment(Qt::AlignCenter);
    CompactRepair->setAlignment(Qt::AlignCenter);
    QFont small(QStringLiteral("MS Sans Serif"), 18);
    small.setStyleHint(QFont::SansSerif);
    Label1->setFont(small);
    QFont big(QStringLiteral("Times New Roman"), 24, QFont::Bold);
    big.setStyleHint(QFont::Serif);
    CompactRepair->setFont(big);

    prgCompact = new QProgressBar(Frame1);
    prgCompact->setObjectName(QStringLiteral("prgCompact"));
    // The bar counts in thousandths of the copy, so the value always fits an int whatever the
    // library's size.
    prgCompact->setRange(0, 1000);
    prgCompact->setTextVisible(false);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);
    // Cancel only raises the flag, which the work reads at its next step; disabling the button
    // makes any further click do nothing.
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        m_stopRequested = true;
        cmdCancel->setEnabled(false);
    });

    auto* inner = new QVBoxLayout(Frame1);
    inner->addWidget(Label1);
    inner->addWidget(CompactRepair);
    inner->addWidget(prgCompact);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addWidget(cmdCancel, 0, Qt::AlignRight);
    setMinimumWidth(420);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setOperation(m_tag);
}

void RepairDB::setOperation(const QString& tag)
{
    m_tag = tag;
    CompactRepair->setProperty("Tag", tag);
    const bool repair = tag == QLatin1String("Repair");
    CompactRepair->setText(repair ? QStringLiteral("Repairing Database")
                                  : QStringLiteral("Compacting Database"));
    // A repair reports no steps and cannot be stopped, so its bar and Cancel button are hidden.
    prgCompact->setVisible(!repair);
    cmdCancel->setVisible(!repair);
}

StoreWork RepairDB::Run(const QString& library, Prompts& prompts)
{
    m_library = library;
    m_prompts = &prompts;
    m_result = StoreWork::Cancelled;
    m_finished = false;
    m_stopRequested = false; // a Cancel from here on stops the compaction
    prgCompact->setValue(0);
    cmdCancel->setEnabled(true);
    // A zero-delay timer runs Form_Activate from inside exec's event loop, after the window is
    // shown; running it before exec would do the work with no window up.
    QTimer::singleShot(0, this, &RepairDB::Form_Activate);
    exec();
    // The prompts object is only borrowed for this call, so the pointer is not kept past it.
    m_prompts = nullptr;
    return m_result;
}

void RepairDB::Form_Activate()
{
    // The captions must be on the screen before the work holds the event loop.
    const QDeadlineTimer deadline(1000);
    // This polls in 20 ms slices for at most one second until the window is exposed. User input is
    // excluded so no click is handled before the work starts.
    while (windowHandle() && !windowHandle()->isExposed() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    StepAsidePrompts prompts(*this, *m_prompts);
    // Between the copy's steps: the bar moves, the window is painted and Cancel is heard.
    class Progress : public StepProgress {
    public:
        explicit Progress(RepairDB& d) : m_d(d) {}
        bool advance(qint64 done, qint64 total) override
        {
            // The product is formed in 64 bits before dividing; for example, 30 of 120 steps gives
            // 30 × 1000 / 120 = 250. The max() keeps a total of 0 from dividing by zero.
            m_d.prgCompact->setValue(int(done * 1000 / std::max<qint64>(1, total)));
            // All events are processed here, including user input, so the Cancel click is
            // delivered between steps.
            QCoreApplication::processEvents();
            return !m_d.m_stopRequested;
        }

    private:
        RepairDB& m_d;
    } progress(*this);
    m_result = m_tag == QLatin1String("Repair") ? RepairLibrary(m_library, prompts)
                                                : CompactLibrary(m_library, prompts, &progress);
    // From here on, Esc and the close box are honoured again, until the next Run clears the flag.
    m_finished = true;
    done(QDialog::Accepted);
}

void RepairDB::reject()
{
    // While the work runs, Esc does nothing.
    if (m_finished)
        QDialog::reject();
}

void RepairDB::closeEvent(QCloseEvent* event)
{
    // Until the work has finished, the close box request is ignored and the window stays.
    if (m_finished)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

} // namespace tw
