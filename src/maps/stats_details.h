#pragma once
// The pages beside the statistics tab's figures and map: records, départements, locator
// squares and activity, with the export of the records and départements.

#include "maps/stats_snapshot.h"

#include <QTabWidget>

namespace kestrane {

class ActivityPanel;
class DepartementsPanel;
class RecordsPanel;
class SquaresPanel;

class StatsDetails : public QTabWidget {
    Q_OBJECT
public:
    explicit StatsDetails(QWidget *parent = nullptr);

    RecordsPanel *records() const { return records_; }
    DepartementsPanel *departements() const { return departements_; }
    SquaresPanel *squares() const { return squares_; }
    ActivityPanel *activity() const { return activity_; }
    const StatsSnapshot &snapshot() const { return snapshot_; }
    // The worked squares ("JN28"...), for the map's overlay.
    QStringList worked_squares() const;

    // Reads the log's records, départements, squares and activity again and shows them.
    // False when the database could not be read (the pages stay as they were).
    bool refresh();

public slots:
    // "Exporter les statistiques…": asks for a file and writes the records and départements.
    void export_stats();

signals:
    // A contact to open in the log form.
    void contact_requested(qint64 id);

private:
    RecordsPanel *records_ = nullptr;
    DepartementsPanel *departements_ = nullptr;
    SquaresPanel *squares_ = nullptr;
    ActivityPanel *activity_ = nullptr;
    StatsSnapshot snapshot_;
};

} // namespace kestrane
