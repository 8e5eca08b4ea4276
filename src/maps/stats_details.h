#pragma once
// The pages beside the statistics tab's figures and map: records, départements, locator
// squares and activity, with the export of the records and départements.

#include "maps/stats_snapshot.h"

#include <QDeadlineTimer>
#include <QTabWidget>
#include <memory>
#include <optional>

class QThread;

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

    ~StatsDetails() override;

    // Reads the log's records, départements, squares and activity again and shows them. The
    // reading runs on a thread of its own: a read that ends within `wait` is shown at once,
    // a longer one (a large log) when it ends, the window answering meanwhile. A read asked
    // for while one is under way follows it. When the database cannot be read the pages stay
    // as they were.
    void refresh(QDeadlineTimer wait = QDeadlineTimer(QDeadlineTimer::Forever));
    // True while a read is under way.
    bool reading() const { return reader_ != nullptr; }

    // "Exporter les statistiques…": asks for a file, then writes the records and départements
    // as a fresh read finds them. The read runs as refresh() does (and shows its result on the
    // pages too): the file is written within `wait`, or when the read ends. When the database
    // cannot be read the file is not written and an error says why.
    void export_stats(QDeadlineTimer wait = QDeadlineTimer(QDeadlineTimer::Forever));
    // True while a file chosen for the export waits for its read.
    bool exporting() const { return !pending_exports_.isEmpty(); }

signals:
    // A contact to open in the log form.
    void contact_requested(qint64 id);
    // The pages show what was just read.
    void refreshed();
    // The export to `path` ended: written, or not (an error box has said why).
    void exported(const QString &path, bool written);

private:
    RecordsPanel *records_ = nullptr;
    DepartementsPanel *departements_ = nullptr;
    SquaresPanel *squares_ = nullptr;
    ActivityPanel *activity_ = nullptr;
    StatsSnapshot snapshot_;

    // What a read thread leaves: the snapshot, or nothing and why when the database refused it.
    struct Read {
        std::optional<StatsSnapshot> snapshot;
        QString error;
    };
    void start_read();
    void read_finished(QThread *reader);
    void show_read();
    void write_exports(const Read &read, bool report);

    QThread *reader_ = nullptr;
    std::shared_ptr<Read> read_;
    bool read_again_ = false;
    // Files chosen for the export, written once the read under way (or the next) ends.
    QStringList pending_exports_;
};

} // namespace kestrane
