/*
 * Copies the SQLite database into dated backup files, removes the oldest ones and remembers a
 * failure until it has been shown. take_auto_backup ties this together: it names the copy, calls
 * backup_database, then either rotates the folder and clears the remembered failure or records a
 * new one. The state is kept in the backup folder itself, in the file names and one small state
 * file, so it outlasts the program. Functions that return a failure text use an empty string for
 * success.
 */
#include "storage/auto_backup.h"

#include "storage/config.h"
#include "storage/safe_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#if KESTRANE_HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace kestrane {

namespace {

const QString PREFIX = QStringLiteral("kestrane_");
const QString STATE_FILE = QStringLiteral(".sauvegarde_auto_erreur");
// Failure noted but not shown yet, or shown already.
const QByteArray PENDING = "a-signaler\n";
const QByteArray SHOWN = "signalee\n";

// Group 1 is the day, group 2 the time, and group 3 an optional suffix of lower-case letters and
// underscores such as "_avant_migration". A backup whose suffix had capitals or digits would not
// be listed, counted for the day or rotated.
const QRegularExpression &backup_name_re()
{
    static const QRegularExpression re(QStringLiteral("^kestrane_(\\d{8})_(\\d{6})(_[a-z_]+)?\\.db$"));
    return re;
}

// The state file holds a mark line followed by the failure text. A text that differs from the one
// already shown replaces it and becomes pending again.
void remember_failure(const QString &folder, const QString &failure)
{
    const QString path = QDir(folder).filePath(STATE_FILE);
    QFile previous(path);
    QByteArray old;
    if (previous.open(QIODevice::ReadOnly))
        old = previous.readAll();
    previous.close();
    const QByteArray text = failure.toUtf8() + '\n';
    // The same failure again, already shown: stays shown.
    if (old == SHOWN + text)
        return;
    (void)save_file_atomically(path, PENDING + text);
}

// Once a backup succeeds, the same failure occurring later counts as new and is reported again.
void forget_failure(const QString &folder)
{
    QFile::remove(QDir(folder).filePath(STATE_FILE));
}

#if KESTRANE_HAVE_SQLITE3
// SQLite leaves the handle null when it could not allocate one, and then there is no message to
// ask it for.
QString sqlite_text(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("mémoire insuffisante");
}

// True when the existing database lacks something that init_db adds.
bool needs_migration(const QString &db_path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QDir::toNativeSeparators(db_path).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, so it is closed here as well. A
        // database that cannot be opened counts as needing no migration.
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    QStringList tables;
    QStringList contacts_columns, indicatifs_columns;
    // A statement that cannot be prepared adds nothing to `out`, and finalising its null handle
    // does nothing. `column` is 1 for table_info because the name follows the column's index.
    const auto collect = [db](const char *sql, QStringList &out, int column) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)));
        sqlite3_finalize(stmt);
    };
    collect("SELECT name FROM sqlite_master WHERE type = 'table'", tables, 0);
    collect("PRAGMA table_info(contacts)", contacts_columns, 1);
    collect("PRAGMA table_info(indicatifs)", indicatifs_columns, 1);
    sqlite3_close(db);

    // With neither main table present there are no contacts or directory entries to protect, so no
    // copy is asked for.
    if (!tables.contains(QStringLiteral("contacts")) && !tables.contains(QStringLiteral("indicatifs")))
        return false;
    if (!tables.contains(QStringLiteral("contacts")) || !tables.contains(QStringLiteral("indicatifs"))
        || !tables.contains(QStringLiteral("contacts_search")))
        return true;
    for (const char *c : {"nom", "pwr", "mode", "azimut", "updated_at"})
        if (!contacts_columns.contains(QString::fromLatin1(c)))
            return true;
    for (const char *c : {"nom", "locator"})
        if (!indicatifs_columns.contains(QString::fromLatin1(c)))
            return true;
    return false;
}
#endif

} // namespace

// Copies into "target.part" and renames it at the end, so an interrupted copy never bears a valid
// backup name. Returns the failure text, empty on success.
QString backup_database(const QString &source, const QString &target)
{
#if KESTRANE_HAVE_SQLITE3
    if (!QFileInfo::exists(source))
        return QStringLiteral("La base %1 n'existe pas.").arg(QDir::toNativeSeparators(source));
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);

    sqlite3 *from = nullptr;
    sqlite3 *to = nullptr;
    QString failure;
    if (sqlite3_open_v2(QDir::toNativeSeparators(source).toUtf8().constData(), &from, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        failure = QStringLiteral("Lecture de la base impossible : %1").arg(sqlite_text(from));
    } else if (sqlite3_open_v2(QDir::toNativeSeparators(part).toUtf8().constData(), &to,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
               != SQLITE_OK) {
        failure = QStringLiteral("Création de la copie impossible : %1").arg(sqlite_text(to));
    } else {
        sqlite3_busy_timeout(from, 5000);
        sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
        if (!backup) {
            failure = QStringLiteral("Copie impossible : %1").arg(sqlite_text(to));
        } else {
            // Small steps, so the program's own writes are never held up for long.
            int rc = SQLITE_OK;
            // Counts the waits over the whole copy and is not reset by progress: 600 pauses of 50
            // ms, so 30 seconds of sleep in all, and the next busy answer gives up.
            int waits = 0;
            while (true) {
                // Copies up to 512 pages, which is 2 MiB with 4096-byte pages, and releases the
                // source's read lock between steps.
                rc = sqlite3_backup_step(backup, 512);
                if (rc == SQLITE_DONE)
                    break;
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                    if (++waits > 600)
                        break;
                    sqlite3_sleep(50);
                    continue;
                }
                if (rc != SQLITE_OK)
                    break;
            }
            // Has to come before the handles are closed, as an unfinished backup still uses both.
            // `rc` keeps the last step's result, so a stop before SQLITE_DONE is still told apart
            // below.
            sqlite3_backup_finish(backup);
            if (rc != SQLITE_DONE)
                failure = QStringLiteral("Copie interrompue : %1").arg(QString::fromUtf8(sqlite3_errstr(rc)));
            else if (sqlite3_errcode(to) != SQLITE_OK)
                failure = QStringLiteral("Copie interrompue : %1").arg(sqlite_text(to));
        }
    }
    // Both handles are closed before the rename, since Windows does not normally rename a file
    // that SQLite holds open.
    sqlite3_close(from);
    if (to && sqlite3_close(to) != SQLITE_OK && failure.isEmpty())
        failure = QStringLiteral("Écriture de la copie impossible.");
    if (failure.isEmpty()) {
        // QFile::rename does not overwrite, so an existing target has to go first.
        QFile::remove(target);
        if (!QFile::rename(part, target))
            failure = QStringLiteral("Impossible de nommer la copie %1.").arg(QDir::toNativeSeparators(target));
    }
    if (!failure.isEmpty())
        QFile::remove(part);
    return failure;
#else
    Q_UNUSED(source);
    Q_UNUSED(target);
    return QStringLiteral("Cette version de Kestrane ne sait pas copier la base.");
#endif
}

// The stamp has a fixed width with the year first, so the name order is oldest first for different
// times; rotate_auto_backups depends on it.
QStringList auto_backup_files(const QString &folder)
{
    QStringList names;
    const QStringList all = QDir(folder).entryList({PREFIX + QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    for (const QString &name : all)
        if (backup_name_re().match(name).hasMatch())
            names << name;
    return names;
}

// Any recognised backup of that day counts, including one taken before a migration.
bool daily_backup_due(const QString &folder, const QDate &day)
{
    const QString stamp = day.toString(QStringLiteral("yyyyMMdd"));
    for (const QString &name : auto_backup_files(folder))
        if (backup_name_re().match(name).captured(1) == stamp)
            return false;
    return true;
}

// With 10 files and `keep` at 7, i runs over 0, 1 and 2 and the three oldest go. Nothing is
// removed when there are `keep` files or fewer. `keep` must not be negative, or i would pass the
// end of the list.
void rotate_auto_backups(const QString &folder, int keep)
{
    const QStringList names = auto_backup_files(folder);
    for (qsizetype i = 0; i + keep < names.size(); ++i)
        QFile::remove(QDir(folder).filePath(names.at(i)));
}

QString take_auto_backup(const QString &db_path, const QString &folder, const QDateTime &now, const QString &suffix)
{
    QString failure;
    if (!QDir().mkpath(folder)) {
        failure = QStringLiteral("Impossible de créer le dossier %1.").arg(QDir::toNativeSeparators(folder));
    } else {
        const QString name = PREFIX + now.toString(QStringLiteral("yyyyMMdd_HHmmss")) + suffix + QStringLiteral(".db");
        failure = backup_database(db_path, QDir(folder).filePath(name));
    }
    if (failure.isEmpty()) {
        // Rotation follows only a successful copy, so repeated failures do not use up the older
        // backups.
        rotate_auto_backups(folder);
        forget_failure(folder);
    } else {
        remember_failure(folder, failure);
    }
    return failure;
}

// Reading a pending failure also marks it as shown, so a second call returns an empty text once
// that mark is saved.
QString backup_failure_to_report(const QString &folder)
{
    const QString path = QDir(folder).filePath(STATE_FILE);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
    file.close();
    if (!content.startsWith(PENDING))
        return {};
    const QByteArray text = content.mid(PENDING.size());
    (void)save_file_atomically(path, SHOWN + text);
    return QString::fromUtf8(text).trimmed();
}

// Has to run before init_db, because needs_migration looks for what init_db would add. A missing
// or empty database file is skipped.
void backup_before_migration()
{
#if KESTRANE_HAVE_SQLITE3
    if (DB_PATH.isEmpty() || !QFileInfo::exists(DB_PATH) || QFileInfo(DB_PATH).size() == 0)
        return;
    if (!needs_migration(DB_PATH))
        return;
    // The folder stands beside the database. The result is dropped here because take_auto_backup
    // records a failure there for backup_failure_to_report.
    const QString folder = QDir(QFileInfo(DB_PATH).absolutePath()).filePath(QStringLiteral("Backups"));
    (void)take_auto_backup(DB_PATH, folder, QDateTime::currentDateTime(), QStringLiteral("_avant_migration"));
#endif
}

} // namespace kestrane
