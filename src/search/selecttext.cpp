/*
 * Selects a line edit's whole text whenever it gains the focus, by way of an event filter owned by
 * the box.
 */
#include "selecttext.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>

namespace tw {

namespace {
class FocusSelector : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            SelectTextInTextBox();
        // The base result is returned, so the focus event still reaches the box.
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

void SelectTextInTextBox()
{
    // Acts on the focused widget; anything other than a QLineEdit is left alone.
    if (auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        box->setSelection(0, int(box->text().size()));
}

void selectAllOnFocus(QWidget* textBox)
{
    textBox->installEventFilter(new FocusSelector(textBox));
}

} // namespace tw
