#pragma once
// The départements page of the statistics tab: how many French départements the log has
// worked, each with its contacts, its first contact and where its département was read from.
// A double-click opens its first contact.

#include "maps/stats_snapshot.h"

#include <QWidget>

class QLabel;
class QTableWidget;

namespace kestrane {

class DepartementMap;

class DepartementsPanel : public QWidget {
    Q_OBJECT
public:
    explicit DepartementsPanel(QWidget *parent = nullptr);

    void show_departements(const StatsSnapshot &snapshot);

    QLabel *count_label() const { return count_; }
    QTableWidget *departements_table() const { return table_; }
    DepartementMap *map() const { return map_; }

    static QString count_text(const DepartementSummary &summary);

signals:
    void contact_requested(qint64 id);

private:
    QLabel *count_ = nullptr;
    QTableWidget *table_ = nullptr;
    DepartementMap *map_ = nullptr;
};

} // namespace kestrane
