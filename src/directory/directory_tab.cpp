#include "directory/directory_tab.h"

namespace kestrane {

DirectoryTab::DirectoryTab(QWidget *parent) : QWidget(parent) {}

void DirectoryTab::refresh_indicatifs() {}

} // namespace kestrane
