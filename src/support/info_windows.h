#pragma once
// Fixed information surfaces: the About window, the version window, the PMR446 norms tab.

#include <QWidget>

namespace kestrane {

// Opens a new modal About window over `parent` and waits until it is closed.
void show_about_window(QWidget *parent);
// Opens a new modal version window over `parent` and waits until it is closed.
void show_version_info(QWidget *parent);

class NormsTab : public QWidget {
    Q_OBJECT
public:
    explicit NormsTab(QWidget *parent = nullptr);
};

} // namespace kestrane
