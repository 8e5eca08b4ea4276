#include "app/params_tab.h"

namespace kestrane {

ParamsTab::ParamsTab(QWidget *parent) : QWidget(parent) {}

void ParamsTab::change_qra() {}

} // namespace kestrane
