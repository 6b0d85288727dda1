#pragma once

class QWidget;

namespace tw {

// Select-all on focus: when the focused control is a text box, selects its whole text.
void SelectTextInTextBox();

// Runs SelectTextInTextBox each time `textBox` receives the focus, however it got there.
void selectAllOnFocus(QWidget* textBox);

} // namespace tw
