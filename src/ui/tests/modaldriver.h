#pragma once

// Driving a modal dialog of the window as a user would: the test says what to do once the
// dialog is up, then runs the command that shows it.

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace tw::test {

// Runs `drive` on the first modal dialog of type T that comes up, once it is shown. A dialog
// still up long after is closed, so that a key that does not work fails the test instead of
// hanging it; a dialog that never comes up fails it too.
template <typename T> void whenModal(std::function<void(T*)> drive, int closeAfterMs = 20000)
{
    auto tries = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [=] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            // Keys go where the user would type: into the dialog, once it is the active window.
            // (The owner's own activation may still be on its way: wait until it is the
            // dialog's turn.)
            for (int i = 0; i < 200 && QApplication::activeWindow() != dialog; ++i) {
                dialog->activateWindow();
                QTest::qWait(10);
            }
            if (QApplication::activeWindow() != dialog)
                ADD_FAILURE() << "the dialog did not become the active window";
            drive(dialog);
            QTimer::singleShot(closeAfterMs, dialog, [dialog] {
                if (dialog->isVisible()) {
                    ADD_FAILURE() << "the dialog " << dialog->objectName().toStdString()
                                  << " did not close";
                    dialog->close();
                }
            });
            return;
        }
        if (++*tries < 2000)
            QTimer::singleShot(10, *poll);
        else
            ADD_FAILURE() << "no dialog came up";
    };
    QTimer::singleShot(0, *poll);
}

} // namespace tw::test
