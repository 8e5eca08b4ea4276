#pragma once
// Looks for controls that the user cannot fully see: outside their window, or drawn smaller
// than their text needs (a word-wrapped label shorter than its wrapped lines).

#include <QStringList>

class QWidget;

namespace kestrane::testing {

// Visible labels, buttons, line edits and scroll areas below `top` (the window, or a part of
// it) that do not lie inside `top`'s window or are clipped; one description each.
QStringList hidden_controls(QWidget *top);

// How many visible controls of those kinds lie below `top`.
int visible_controls(QWidget *top);

} // namespace kestrane::testing
