#pragma once

class QApplication;

namespace kestrane {

// The application look: Fusion with Kestrane's colours, fonts and spacing.
void apply_visual_style_21(QApplication *app);

} // namespace kestrane
