#include "maps/stats_tab.h"

namespace kestrane {

StatsTab::StatsTab(QWidget *parent) : QWidget(parent) {}

// Nothing to refresh until the statistics view exists.
void StatsTab::refresh_stats() {}

} // namespace kestrane
