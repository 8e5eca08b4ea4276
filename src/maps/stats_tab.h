#pragma once
// The "Statistiques" tab. Its figures and map arrive with the statistics work.

#include <QWidget>

namespace kestrane {

class StatsTab : public QWidget {
    Q_OBJECT
public:
    explicit StatsTab(QWidget *parent = nullptr);

public slots:
    void refresh_stats();
};

} // namespace kestrane
