/*
 * Defines apply_visual_style_21 as an empty function: calling it changes nothing.
 */
#include "app/main_window.h"

#include <QApplication>

namespace kestrane {

void apply_visual_style_21(QApplication *) {}

} // namespace kestrane
