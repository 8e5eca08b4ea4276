#include "storage/backup/auto_backup.h"

#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/db/db_health.h"
#include "storage/schema/indexes.h"
#include "storage/files/safe_file.h"

#include <QCoreApplication>
#include <QCryptographicHash>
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

// kestrane_YYYYMMDD_HHMMSS[_what][-N].db: -N tells apart copies taken in the same second.
const QRegularExpression &backup_name_re()
{
    static const QRegularExpression re(QStringLiteral("^kestrane_(\\d{8})_(\\d{6})(_[a-z_]+)?(-\\d+)?\\.db$"));
    return re;
}

// Where the failure of the copies into `folder` is remembered: in the folder itself, else (a
// folder that cannot be written) in the data folder above it, else in the home folder, so the
// failure is told once whichever of them can be written.
QStringList failure_record_paths(const QString &folder)
{
    const QString absolute = QDir(folder).absolutePath();
    const QByteArray key = QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return {QDir(absolute).filePath(STATE_FILE),
            QDir(QDir::cleanPath(absolute + QStringLiteral("/.."))).filePath(QStringLiteral(".kestrane") + STATE_FILE),
            QDir::home().filePath(QStringLiteral(".kestrane") + STATE_FILE + QLatin1Char('_') + QString::fromLatin1(key))};
}

QByteArray read_record(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `content` into the first record place that takes it, and clears the others.
void write_record(const QString &folder, const QByteArray &content)
{
    const QStringList paths = failure_record_paths(folder);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (!save_file_atomically(paths.at(i), content).isEmpty())
            continue;
        for (qsizetype j = 0; j < paths.size(); ++j)
            if (j != i)
                QFile::remove(paths.at(j));
        return;
    }
}

void remember_failure(const QString &folder, const QString &failure)
{
    const QByteArray text = failure.toUtf8() + '\n';
    // The same failure again, already shown: stays shown.
    for (const QString &path : failure_record_paths(folder))
        if (read_record(path) == SHOWN + text)
            return;
    write_record(folder, PENDING + text);
}

void forget_failure(const QString &folder)
{
    for (const QString &path : failure_record_paths(folder))
        QFile::remove(path);
}

// Removes what copies cut short (the program killed, the machine stopped) left behind: their
// unfinished files and the journals of those. Only one Kestrane works on a data folder at a
// time, so none of them belongs to a copy under way.
void remove_unfinished_copies(const QString &folder)
{
    const QStringList leftovers =
        QDir(folder).entryList({PREFIX + QStringLiteral("*.part"), PREFIX + QStringLiteral("*.part-journal")},
                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : leftovers)
        QFile::remove(QDir(folder).filePath(name));
}

#if KESTRANE_HAVE_SQLITE3
// Why a SQLite call failed, in French when the code says more than SQLite's English text.
QString sqlite_cause(int code, const QString &text)
{
    const QString french = database_failure_cause(DbError(text, code));
    return french.isEmpty() ? text : french;
}

QString sqlite_text(sqlite3 *db)
{
    if (!db)
        return QStringLiteral("mémoire insuffisante");
    return sqlite_cause(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

// Why the copy could not be written at `part`: what stands in the way on its disk (read-only,
// full, ...) when something does, else SQLite's cause.
QString copy_write_cause(const QString &part, const QString &sqlite_cause_text)
{
    const QString obstacle = write_obstacle(part);
    return obstacle.isEmpty() ? sqlite_cause_text : obstacle;
}

// What SQLite's quick_check finds wrong in the database file `path`: empty when it is sound,
// the first problems otherwise (a file that cannot even be read included).
QString check_copy(const QString &path)
{
    sqlite3 *db = nullptr;
    QStringList problems;
    if (sqlite3_open_v2(QDir::toNativeSeparators(path).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        problems << sqlite_text(db);
    } else {
        sqlite3_stmt *stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
        while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const QString line = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            if (line != QLatin1String("ok") && problems.size() < 3)
                problems << line;
            rc = SQLITE_OK;
        }
        if (rc != SQLITE_DONE && problems.isEmpty())
            problems << QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return problems.join(QLatin1Char('\n'));
}

// Gives the finished copy `part` the name `target`, or `target` with -2, -3, ... before ".db"
// when that name is taken (another copy in the same second): a copy never replaces another.
// The name used, or empty when none could be given.
QString name_copy(const QString &part, const QString &target)
{
    const QString stem = target.endsWith(QLatin1String(".db")) ? target.chopped(3) : target;
    for (int n = 1; n <= 100; ++n) {
        const QString name = n == 1 ? target : QStringLiteral("%1-%2.db").arg(stem).arg(n);
        if (QFileInfo::exists(name))
            continue;
        // A rename never replaces an existing file: a name taken meanwhile is passed over.
        if (QFile::rename(part, name))
            return name;
        if (!QFileInfo::exists(name))
            return {};
    }
    return {};
}

#endif

} // namespace

QString backup_database(const QString &source, const QString &target, QString *written)
{
#if KESTRANE_HAVE_SQLITE3
    if (!QFileInfo::exists(source))
        return QStringLiteral("La base %1 n'existe pas.").arg(QDir::toNativeSeparators(source));
    // A name of this process's own, so two programs copying at once never share a file.
    const QString part = target + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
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
        failure = QStringLiteral("Création de la copie impossible : %1").arg(copy_write_cause(part, sqlite_text(to)));
    } else {
        sqlite3_busy_timeout(from, 5000);
        sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
        if (!backup) {
            failure = QStringLiteral("Copie impossible : %1").arg(sqlite_text(to));
        } else {
            // Small steps, so the program's own writes are never held up for long.
            int rc = SQLITE_OK;
            int waits = 0;
            while (true) {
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
            sqlite3_backup_finish(backup);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                failure = QStringLiteral("Copie interrompue : %1").arg(sqlite_cause(rc, QString::fromUtf8(sqlite3_errstr(rc))));
            else if (rc != SQLITE_DONE)
                failure = QStringLiteral("Copie interrompue : %1")
                              .arg(copy_write_cause(part, sqlite_cause(rc, QString::fromUtf8(sqlite3_errstr(rc)))));
            else if (sqlite3_errcode(to) != SQLITE_OK)
                failure = QStringLiteral("Copie interrompue : %1").arg(copy_write_cause(part, sqlite_text(to)));
        }
    }
    sqlite3_close(from);
    if (to && sqlite3_close(to) != SQLITE_OK && failure.isEmpty())
        failure = QStringLiteral("Écriture de la copie impossible.");
    // The copy counts only once SQLite finds it sound: the online backup copies pages as they
    // are, so a damaged database gives a damaged copy, which must never push a good one out.
    if (failure.isEmpty()) {
        const QString problems = check_copy(part);
        if (!problems.isEmpty())
            failure = QStringLiteral("La base de données est endommagée : sa copie n'est pas gardée et les copies "
                                     "précédentes restent telles quelles.\n%1")
                          .arg(problems);
    }
    if (failure.isEmpty()) {
        const QString name = name_copy(part, target);
        if (name.isEmpty())
            failure = QStringLiteral("Impossible de nommer la copie %1.").arg(QDir::toNativeSeparators(target));
        else if (written)
            *written = name;
    }
    if (!failure.isEmpty()) {
        QFile::remove(part);
        QFile::remove(part + QStringLiteral("-journal"));
    }
    return failure;
#else
    Q_UNUSED(source);
    Q_UNUSED(target);
    Q_UNUSED(written);
    return QStringLiteral("Cette version de Kestrane ne sait pas copier la base.");
#endif
}

QStringList auto_backup_files(const QString &folder)
{
    QStringList names;
    const QStringList all = QDir(folder).entryList({PREFIX + QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    for (const QString &name : all)
        if (backup_name_re().match(name).hasMatch())
            names << name;
    return names;
}

bool daily_backup_due(const QString &folder, const QDate &day)
{
    const QString stamp = day.toString(QStringLiteral("yyyyMMdd"));
    for (const QString &name : auto_backup_files(folder))
        if (backup_name_re().match(name).captured(1) == stamp)
            return false;
    return true;
}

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
        remove_unfinished_copies(folder);
        const QString name = PREFIX + now.toString(QStringLiteral("yyyyMMdd_HHmmss")) + suffix + QStringLiteral(".db");
        failure = backup_database(db_path, QDir(folder).filePath(name));
    }
    if (failure.isEmpty()) {
        rotate_auto_backups(folder);
        forget_failure(folder);
    } else {
        remember_failure(folder, failure);
    }
    return failure;
}

QString backup_failure_to_report(const QString &folder)
{
    for (const QString &path : failure_record_paths(folder)) {
        const QByteArray content = read_record(path);
        if (!content.startsWith(PENDING))
            continue;
        const QByteArray text = content.mid(PENDING.size());
        write_record(folder, SHOWN + text);
        return QString::fromUtf8(text).trimmed();
    }
    return {};
}

void backup_before_migration()
{
#if KESTRANE_HAVE_SQLITE3
    if (DB_PATH.isEmpty() || !QFileInfo::exists(DB_PATH) || QFileInfo(DB_PATH).size() == 0)
        return;
    const QString folder = QDir(QFileInfo(DB_PATH).absolutePath()).filePath(QStringLiteral("Backups"));
    (void)take_auto_backup(DB_PATH, folder, QDateTime::currentDateTime(), QStringLiteral("_avant_migration"));
#endif
}

} // namespace kestrane
