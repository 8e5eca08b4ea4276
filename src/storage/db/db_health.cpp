/*
 * Keeps one process-wide record of which database path was found damaged, and turns SQLite result
 * codes into French text for the user. mark_database_damaged() fills the record, and
 * database_damaged() compares it with the current DB_PATH; the refusal of writes, the damage
 * detail and the one-time notice all rest on that comparison. The record is shared between threads
 * and is read and changed under a single lock. check_database_health() probes the file and feeds
 * the record from the rows of quick_check, while damage met as an error ends the probe quietly.
 * The functions that explain a failure use only the DbError they are given, not the record.
 */
#include "storage/db/db_health.h"

#include "storage/files/config.h"

#include <QDir>
#include <QMutex>
#include <QStringList>

namespace kestrane {

namespace {

// SQLite's primary result codes used here.
constexpr int SQLITE_PERM_CODE = 3;
constexpr int SQLITE_BUSY_CODE = 5;
constexpr int SQLITE_LOCKED_CODE = 6;
constexpr int SQLITE_READONLY_CODE = 8;
constexpr int SQLITE_IOERR_CODE = 10;
constexpr int SQLITE_CORRUPT_CODE = 11;
constexpr int SQLITE_FULL_CODE = 13;
constexpr int SQLITE_CANTOPEN_CODE = 14;
constexpr int SQLITE_NOTADB_CODE = 26;

// Files up to this size get a full quick_check at start: a few tens of milliseconds.
constexpr qint64 QUICK_CHECK_LIMIT = 4 * 1024 * 1024;

// The damaged file, the detail first seen, and whether the user has been told.
struct Health {
    QString damaged_path;
    QString detail;
    QString told_path;
};

Health &health()
{
    // Built on first use and handed out by reference, so callers must hold health_lock() for as
    // long as they use it.
    static Health h;
    return h;
}

// Transfers run on a worker thread: what they learn about the file is shared with the window's.
QRecursiveMutex &health_lock()
{
    // Recursive because mark_database_damaged(), database_damage_detail() and
    // claim_damage_notice() call database_damaged() with the lock already held; a plain mutex
    // would deadlock there.
    static QRecursiveMutex m;
    return m;
}

} // namespace

bool is_damage_code(int sqlite_code)
{
    // An extended code carries its primary code in the low byte: 267 & 0xff = 11, which counts as
    // damage.
    const int primary = sqlite_code & 0xff;
    // The test on the whole code keeps out 0, a DbError that did not come from SQLite, and
    // negative values, whose low byte could match by chance (-245 & 0xff = 11).
    return sqlite_code > 0 && (primary == SQLITE_CORRUPT_CODE || primary == SQLITE_NOTADB_CODE);
}

bool is_busy_code(int sqlite_code)
{
    const int primary = sqlite_code & 0xff;
    return sqlite_code > 0 && (primary == SQLITE_BUSY_CODE || primary == SQLITE_LOCKED_CODE);
}

void mark_database_damaged(const QString &detail)
{
    const QMutexLocker lock(&health_lock());
    // Without a path there is no file to tie the damage to. A second report for the same path
    // returns here, which keeps the first detail.
    if (DB_PATH.isEmpty() || database_damaged())
        return;
    // The path is copied, so a later change of DB_PATH ends the damaged state without any call to
    // clear it. Marking another file replaces this record.
    health().damaged_path = DB_PATH;
    health().detail = detail;
}

bool database_damaged()
{
    const QMutexLocker lock(&health_lock());
    // Both paths are empty before anything is set, and the first test keeps that match from
    // counting as damage.
    return !DB_PATH.isEmpty() && health().damaged_path == DB_PATH;
}

QString database_damage_detail()
{
    const QMutexLocker lock(&health_lock());
    return database_damaged() ? health().detail : QString();
}

void forget_database_health()
{
    const QMutexLocker lock(&health_lock());
    // Clears told_path too, so damage found again can be announced again.
    health() = Health{};
}

bool claim_damage_notice()
{
    const QMutexLocker lock(&health_lock());
    // Test and update happen under one lock, so two threads asking together cannot both get true.
    if (!database_damaged() || health().told_path == DB_PATH)
        return false;
    health().told_path = DB_PATH;
    return true;
}

QString damaged_database_title()
{
    return QStringLiteral("Base de données endommagée");
}

QString damaged_database_message()
{
    QString text = QStringLiteral(
                       "La base de données %1 est endommagée : une partie du journal ou des indicatifs ne peut plus "
                       "être lue.\n\n"
                       "Pour ne pas aggraver les dégâts, Kestrane n'y enregistre plus rien.\n\n"
                       "Que faire : cliquez sur « Exporter CSV » pour mettre à l'abri tous les contacts encore "
                       "lisibles, puis fermez Kestrane et remplacez le fichier kestrane.db par une copie de "
                       "sauvegarde (ou déplacez-le hors du dossier de données pour repartir d'une base neuve).")
                       .arg(QDir::toNativeSeparators(DB_PATH));
    const QString detail = database_damage_detail();
    if (!detail.isEmpty())
        text += QStringLiteral("\n\n") + detail;
    return text;
}

QString write_refused_text()
{
    return QStringLiteral("La base de données est endommagée : plus aucune modification n'y est enregistrée.");
}

void refuse_write_if_damaged()
{
    // The error carries code 0, so database_failure_text() shows this sentence alone, without a
    // cause before it.
    if (database_damaged())
        throw DbError(write_refused_text());
}

QString database_failure_cause(const DbError &error)
{
    const int code = error.code();
    if (code <= 0)
        return {};
    switch (code & 0xff) {
    case SQLITE_BUSY_CODE:
    case SQLITE_LOCKED_CODE:
        return QStringLiteral("La base de données est verrouillée par un autre programme. Fermez-le (ou attendez "
                              "qu'il ait terminé), puis réessayez.");
    case SQLITE_READONLY_CODE:
        return QStringLiteral("La base de données est en lecture seule : vérifiez les droits du fichier et de son "
                              "dossier.");
    case SQLITE_FULL_CODE:
        return QStringLiteral("Le disque est plein.");
    case SQLITE_PERM_CODE:
        return QStringLiteral("Permission refusée.");
    case SQLITE_CANTOPEN_CODE:
        return QStringLiteral("Le fichier de la base de données ne peut pas être ouvert (dossier introuvable ou "
                              "permission refusée).");
    case SQLITE_IOERR_CODE:
        return QStringLiteral("Erreur de lecture ou d'écriture sur le disque.");
    case SQLITE_CORRUPT_CODE:
    case SQLITE_NOTADB_CODE:
        return QStringLiteral("La base de données est endommagée.");
    default:
        return {};
    }
}

QString database_failure_text(const DbError &error)
{
    const QString cause = database_failure_cause(error);
    return cause.isEmpty() ? error.text() : cause + QStringLiteral("\n\n") + error.text();
}

void check_database_health()
{
    try {
        DbConnection conn;
        qint64 pages = 0;
        qint64 page_size = 0;
        {
            QSqlQuery q = conn.exec(QStringLiteral("PRAGMA page_count"));
            if (conn.next(q))
                pages = q.value(0).toLongLong();
        }
        {
            QSqlQuery q = conn.exec(QStringLiteral("PRAGMA page_size"));
            if (conn.next(q))
                page_size = q.value(0).toLongLong();
        }
        if (pages * page_size <= QUICK_CHECK_LIMIT) {
            QSqlQuery q = conn.exec(QStringLiteral("PRAGMA quick_check"));
            QStringList problems;
            while (conn.next(q)) {
                const QString line = q.value(0).toString();
                // A sound file yields the single row "ok". Only the first three problems are kept,
                // to keep the message short.
                if (line != QLatin1String("ok") && problems.size() < 3)
                    problems << line;
            }
            // quick_check reports damage as ordinary rows, not as an error, so it has to be
            // recorded here.
            if (!problems.isEmpty())
                mark_database_damaged(problems.join(QLatin1Char('\n')));
            return;
        }
        // A large file: the pages every start reads anyway, and the two ends of each table.
        QStringList tables;
        {
            // A table that does not exist yet is skipped below; selecting from it would fail with
            // an error that is not damage and would be thrown to the caller.
            QSqlQuery q = conn.exec(QStringLiteral(
                "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('contacts', 'indicatifs')"));
            while (conn.next(q))
                tables << q.value(0).toString();
        }
        static const struct {
            const char *table;
            const char *sql;
        } ends[] = {
            {"contacts", "SELECT * FROM contacts ORDER BY id ASC LIMIT 1"},
            {"contacts", "SELECT * FROM contacts ORDER BY id DESC LIMIT 1"},
            {"indicatifs", "SELECT * FROM indicatifs ORDER BY id ASC LIMIT 1"},
            {"indicatifs", "SELECT * FROM indicatifs ORDER BY id DESC LIMIT 1"},
        };
        for (const auto &end : ends) {
            if (!tables.contains(QLatin1String(end.table)))
                continue;
            QSqlQuery q = conn.exec(QString::fromLatin1(end.sql));
            // The values are not needed: stepping through the rows is the test, since next()
            // throws when one cannot be read.
            while (conn.next(q)) {
            }
        }
    } catch (const DbError &e) {
        // Damage is recorded where it was met; it is reported, not thrown.
        if (!is_damage_code(e.code()))
            throw;
    }
}

} // namespace kestrane
