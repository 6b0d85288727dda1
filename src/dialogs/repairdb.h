#pragma once

#include "compactrepair.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tw {

class Prompts;

// The small window shown while the library is compacted or repaired. It runs the work once it
// is up, with its captions painted, and hides itself when the work is done; it can be shown
// again for the next Compact or Repair. A compaction shows how far its copy has come, keeps
// the window painted and answering, and stops at Cancel (the library as it was).
class RepairDB : public QDialog {
    Q_OBJECT

public:
    explicit RepairDB(QWidget* owner = nullptr);

    // Sets the operation: "Compact" ("Compacting Database") or "Repair" ("Repairing
    // Database"), kept as the caption label's tag.
    void setOperation(const QString& tag);
    QString operation() const { return m_tag; }

    // Shows the window modally, runs the operation on `library` (asking and reporting through
    // `prompts`) and returns its outcome once the window has hidden itself.
    StoreWork Run(const QString& library, Prompts& prompts);

    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* CompactRepair = nullptr;
    QProgressBar* prgCompact = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    void reject() override; // Esc and the close box do not stop the work
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Activate();
    QString m_tag = QStringLiteral("Compact");
    QString m_library;
    Prompts* m_prompts = nullptr;
    StoreWork m_result = StoreWork::Cancelled;
    bool m_finished = false;
    bool m_stopRequested = false;
};

} // namespace tw
