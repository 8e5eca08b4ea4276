/*
 * Keeps four statistics pages and the CSV export fed from one snapshot of the log, read on a
 * worker thread. refresh starts a read or marks the running one for repetition; its end passes
 * through read_finished to show_read, which writes the waiting exports and then updates the pages.
 * reader_ is set while a read is under way, and read_ holds its result.
 */
#include "maps/stats_details.h"

#include "maps/activity_panel.h"
#include "maps/departements_panel.h"
#include "maps/records_panel.h"
#include "maps/squares_panel.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/files/safe_file.h"
#include "widgets/prompter.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <utility>

namespace kestrane {

StatsDetails::StatsDetails(QWidget *parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("stats_details"));
    records_ = new RecordsPanel;
    departements_ = new DepartementsPanel;
    squares_ = new SquaresPanel;
    activity_ = new ActivityPanel;
    addTab(records_, QStringLiteral("Records"));
    addTab(departements_, QStringLiteral("Départements contactés"));
    addTab(squares_, QStringLiteral("Carrés locator"));
    addTab(activity_, QStringLiteral("Activité"));
    // Signals are chained directly, so the owner connects only to this widget whichever page was
    // clicked.
    connect(records_, &RecordsPanel::contact_requested, this, &StatsDetails::contact_requested);
    connect(departements_, &DepartementsPanel::contact_requested, this, &StatsDetails::contact_requested);
}

// Reflects the last snapshot shown, so it is empty before the first successful read.
QStringList StatsDetails::worked_squares() const
{
    QStringList out;
    out.reserve(snapshot_.squares.squares.size());
    for (const TallyRow &s : snapshot_.squares.squares)
        out << s.key;
    return out;
}

StatsDetails::~StatsDetails()
{
    if (!reader_)
        return;
    // The thread fills *read_, so it must have ended before the result is used below.
    reader_->wait();
    // A file the user chose is still written when the window closes during its read; there
    // is no window left to tell of a failure.
    if (read_)
        write_exports(*read_, false);
}

// Runs at most one read at a time. The caller waits up to the deadline, so a quick read is shown
// before this returns; a slower one is shown when its finished signal arrives.
void StatsDetails::refresh(QDeadlineTimer wait)
{
    if (reader_) {
        // The read under way may have missed the change that asks for this one.
        read_again_ = true;
        return;
    }
    start_read();
    if (reader_->wait(wait))
        read_finished(reader_);
}

void StatsDetails::start_read()
{
    // The thread reads through a database connection of its own.
    auto read = std::make_shared<Read>();
    // Shared with the thread's function, so the result lives as long as either side needs it.
    read_ = read;
    // This read starts after the change that asked for it, so the request is met.
    read_again_ = false;
    reader_ = QThread::create([read] {
        try {
            read->snapshot = read_stats_snapshot();
        } catch (const DbError &e) {
            // An empty snapshot marks failure for show_read and write_exports. The error is caught
            // here because an exception must not leave the thread's function.
            read->snapshot.reset();
            read->error = e.text();
        }
    });
    QThread *reader = reader_;
    // Connected before start so that a very short read is not missed. With this as context, the
    // handler runs in the widget's thread.
    connect(reader, &QThread::finished, this, [this, reader] { read_finished(reader); });
    connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    reader->start();
}

void StatsDetails::read_finished(QThread *reader)
{
    if (reader != reader_)
        return; // already shown by the refresh that waited for it
    reader_ = nullptr;
    // The outdated result is dropped unseen, and waiting exports stay queued for the new read.
    if (read_again_) {
        start_read();
        return;
    }
    show_read();
}

void StatsDetails::show_read()
{
    // Taken out of the member first: an error dialog or a slot called below may start another
    // read, which needs read_ for itself.
    const std::shared_ptr<Read> read = std::move(read_);
    if (!read)
        return;
    // Must precede the move below, which empties the snapshot the export is made from. After a
    // failed read it still runs, to report the error for each waiting file.
    write_exports(*read, true);
    if (!read->snapshot)
        return;
    // Reached only with a good snapshot, so a failed read leaves the pages as they were.
    snapshot_ = std::move(*read->snapshot);
    records_->show_records(snapshot_.records);
    departements_->show_departements(snapshot_);
    squares_->show_squares(snapshot_.squares);
    activity_->show_activity(snapshot_.activity);
    emit refreshed();
}

void StatsDetails::export_stats(QDeadlineTimer wait)
{
    const QString title = QStringLiteral("Exporter les statistiques");
    const QString folder = DATA_DIR.isEmpty() ? QString() : QDir(DATA_DIR).filePath(QStringLiteral("Exports"));
    const QString start = folder.isEmpty()
        ? QString()
        : QDir(folder).filePath(QStringLiteral("statistiques_%1.csv")
                                    .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    const QString path = prompter().choose_save_file(this, title, start, QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    // Read afresh (a large log's read off the window thread): the pages may predate the
    // latest change of the log.
    pending_exports_ << path;
    // The path is queued before this call, because refresh may finish the read and write the file
    // before it returns. If a read is already running, the file waits for the repeated one.
    refresh(wait);
}

void StatsDetails::write_exports(const Read &read, bool report)
{
    const QString title = QStringLiteral("Exporter les statistiques");
    // Empties the queue before writing, so each path is tried once, and one added while a dialog
    // is open waits for its own read.
    const QStringList paths = std::exchange(pending_exports_, {});
    for (const QString &path : paths) {
        const QString why = read.snapshot ? save_file_atomically(path, stats_csv(*read.snapshot)) : read.error;
        // Both tests are needed: a failed read with an empty error text must not count as written.
        const bool written = read.snapshot && why.isEmpty();
        if (!report)
            continue;
        if (!written)
            show_error(this, title, QStringLiteral("Impossible d'exporter les statistiques.\n\n%1").arg(why));
        // Sent for failures too, with written telling the outcome.
        emit exported(path, written);
    }
}

} // namespace kestrane
