#pragma once
// Automatic copies of the database into the data folder's "Backups": one a day at start and
// one before the schema of an existing database is changed. Each copy is taken through
// SQLite's online backup, so it is a consistent database even while the program writes, and
// appears under its final name only once complete and found sound by SQLite's quick_check: a
// damaged database is never copied over good copies. The ten newest copies are kept.
//
// A failure is remembered (in the backup folder, or wherever it can be written), so the user
// is told once rather than at every start; the next success forgets it.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kestrane {

constexpr int AUTO_BACKUPS_KEPT = 10;

// Copies the database `source` into a new file `target`, or beside it as "-2", "-3", ...
// before ".db" when that name is taken; an existing file is never replaced. The copy is kept
// only when SQLite's quick_check finds it sound. Returns the empty text (and the file written
// in `written`), or a French sentence saying what failed. Safe to call from any thread.
QString backup_database(const QString &source, const QString &target, QString *written = nullptr);

// The automatic copies in `folder`, oldest first (file names only).
QStringList auto_backup_files(const QString &folder);

// True when `folder` holds no copy taken on `day`.
bool daily_backup_due(const QString &folder, const QDate &day);

// Takes a copy of `db_path` into `folder` named after `now` (with `suffix` after the
// stamp, if any), then removes the oldest copies beyond AUTO_BACKUPS_KEPT; unfinished files
// left by a copy cut short are removed first. Returns the empty text or the failure, which is
// also remembered (see backup_failure_to_report); after a failure no copy is removed.
QString take_auto_backup(const QString &db_path, const QString &folder, const QDateTime &now,
                         const QString &suffix = QString());

// Removes the oldest automatic copies beyond `keep`.
void rotate_auto_backups(const QString &folder, int keep = AUTO_BACKUPS_KEPT);

// The failure of the last automatic copy when it has not been reported yet (the empty text
// otherwise); marks it as reported.
QString backup_failure_to_report(const QString &folder);

// Before init_db brings an existing database to a newer layout, takes a copy of it into
// DATA_DIR's "Backups" (nothing for an empty file). Never throws: a failure is remembered for
// the next report.
void backup_before_migration();

} // namespace kestrane
