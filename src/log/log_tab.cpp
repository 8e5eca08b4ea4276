#include "log/log_tab.h"

namespace kestrane {

LogTab::LogTab(QWidget *parent) : QWidget(parent) {}

void LogTab::calc_dist_az() {}

void LogTab::apply_directory_edit(const IndicatifValues &) {}

} // namespace kestrane
