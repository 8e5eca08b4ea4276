#include "support/info_windows.h"

namespace kestrane {

void show_about_window(QWidget *) {}
void show_version_info(QWidget *) {}

NormsTab::NormsTab(QWidget *parent) : QWidget(parent) {}

} // namespace kestrane
