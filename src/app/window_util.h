#pragma once

class QWidget;

namespace kestrane {

// Places `win` with the given size centred on `parent` (or on the screen without a parent),
// never at negative coordinates. A width or height <= 0 keeps the window's current one.
void center_window(QWidget *win, QWidget *parent = nullptr, int width = 0, int height = 0);

} // namespace kestrane
