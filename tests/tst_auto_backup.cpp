// Automatic copies of the database: one a day, through SQLite's backup so the copy opens
// with every row, the ten newest kept, one before a schema change, failures told once.

#include "data_fixture.h"
#include "small_disk.h"
#include "storage/schema/schema.h"

#include "app/daily_backup.h"
#include "storage/backup/auto_backup.h"
#include "storage/transfer/log_import.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSqlError>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

qlonglong count_in(const QString &db_file, const QString &table)
{
    const QString name = QStringLiteral("probe-%1").arg(QRandomGenerator::global()->generate());
    qlonglong n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(db_file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) && q.next())
                n = q.value(0).toLongLong();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return n;
}

// Overwrites the root page of the log's table with zeros: the rows are there, the tree that
// finds them is broken, as after a failing disk.
void damage_contacts(const QString &db_file)
{
    const qlonglong root = DataFixture::sql(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'contacts'"))
                               .first().first().toLongLong();
    const qlonglong page = DataFixture::sql(QStringLiteral("PRAGMA page_size")).first().first().toLongLong();
    close_database_connection();
    QByteArray bytes = read_file(db_file);
    bytes.replace(qsizetype((root - 1) * page), qsizetype(page), QByteArray(qsizetype(page), '\0'));
    QVERIFY(write_file(db_file, bytes));
}

QStringList unfinished(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.part"), QStringLiteral("*.part-journal")}, QDir::Files | QDir::Hidden);
}

// A log of `count` contacts with notes of `note_size` characters, in one transaction.
void fill_log(int count, int note_size = 1000)
{
    DbConnection conn;
    conn.begin();
    QSqlQuery insert = conn.prepare(QStringLiteral("INSERT INTO contacts (progressive, indicatif, notes) VALUES (?, ?, ?)"));
    for (int i = 1; i <= count; ++i)
        conn.run(insert, {i, QStringLiteral("F4K%1").arg(i), QString(note_size, QLatin1Char('n'))});
    conn.commit();
}

} // namespace

class TestAutoBackup : public QObject {
    Q_OBJECT

private slots:
    void copy_opens_with_every_row_and_ten_are_kept();
    void daily_copy_in_the_background_once_a_day();
    void failure_is_told_once();
    void copy_before_a_schema_change();
    void damaged_database_never_replaces_a_good_copy();
    void copy_cut_short_is_cleaned_next_time();
    void copies_in_the_same_second_keep_apart();
    void failure_told_once_when_backups_cannot_be_written();
};

void TestAutoBackup::copy_opens_with_every_row_and_ten_are_kept()
{
    DataFixture fx;
    for (int i = 0; i < 300; ++i)
        fx.insert_contact(QStringLiteral("F4K%1").arg(i), QStringLiteral("05/03/2025"), i + 1, QStringLiteral("n°%1").arg(i));
    const QString folder = QDir(fx.data_dir).filePath(QStringLiteral("Backups"));
    // A file the user put there is not one of the copies and stays.
    QFile other(QDir(folder).filePath(QStringLiteral("kestrane_notes.db")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();

    const QDateTime start(QDate(2025, 3, 1), QTime(9, 0));
    for (int day = 0; day < 12; ++day)
        QCOMPARE(take_auto_backup(DB_PATH, folder, start.addDays(day)), QString());
    const QStringList copies = auto_backup_files(folder);
    QCOMPARE(copies.size(), 10);
    QCOMPARE(copies.first(), QStringLiteral("kestrane_20250303_090000.db"));
    QCOMPARE(copies.last(), QStringLiteral("kestrane_20250312_090000.db"));
    QVERIFY(QFileInfo::exists(other.fileName()));
    QVERIFY(QDir(folder).entryList({QStringLiteral("*.part")}).isEmpty());

    // A copy is a whole database: every contact, and the search index with it.
    const QString newest = QDir(folder).filePath(copies.last());
    QCOMPARE(count_in(newest, QStringLiteral("contacts")), 300);
    QCOMPARE(count_in(newest, QStringLiteral("indicatifs")), 0);
    // Restored into an emptied log, it gives back every contact as it was.
    const QList<QVariantList> before = fx.sql(QStringLiteral("SELECT progressive, indicatif, notes FROM contacts ORDER BY id"));
    fx.sql(QStringLiteral("DELETE FROM contacts"));
    TransferControl control;
    LogImport restore(newest);
    restore.stage(control);
    QCOMPARE(restore.commit(control), qsizetype(300));
    QCOMPARE(fx.sql(QStringLiteral("SELECT progressive, indicatif, notes FROM contacts ORDER BY id")), before);
}

void TestAutoBackup::daily_copy_in_the_background_once_a_day()
{
    DataFixture fx;
    fx.insert_contact(QStringLiteral("F4KQZ"));
    const QString folder = QDir(fx.data_dir).filePath(QStringLiteral("Backups"));
    QWidget window;
    QVERIFY(daily_backup_due(folder, QDate::currentDate()));
    QThread *worker = start_daily_backup(&window);
    QVERIFY(worker);
    QTRY_COMPARE(auto_backup_files(folder).size(), 1);
    QVERIFY(!daily_backup_due(folder, QDate::currentDate()));
    QVERIFY(daily_backup_due(folder, QDate::currentDate().addDays(1)));
    // Same day again: nothing to do.
    QCOMPARE(start_daily_backup(&window), nullptr);
    QCOMPARE(auto_backup_files(folder).size(), 1);
    QTest::qWait(50);
    QVERIFY(fx.prompter.shown.isEmpty());
}

void TestAutoBackup::failure_is_told_once()
{
    DataFixture fx;
    const QString folder = QDir(fx.data_dir).filePath(QStringLiteral("Backups"));
    // The database is missing: the copy fails.
    const QString missing = fx.home.file(QStringLiteral("absente.db"));
    const QDateTime now(QDate(2025, 3, 5), QTime(8, 0));
    QVERIFY(!take_auto_backup(missing, folder, now).isEmpty());
    QVERIFY(auto_backup_files(folder).isEmpty());
    const QString first = backup_failure_to_report(folder);
    QVERIFY(first.contains(QStringLiteral("absente.db")));
    QCOMPARE(backup_failure_to_report(folder), QString());
    // The same failure the next day is not told again; a success clears it; a new failure is told.
    QVERIFY(!take_auto_backup(missing, folder, now.addDays(1)).isEmpty());
    QCOMPARE(backup_failure_to_report(folder), QString());
    QCOMPARE(take_auto_backup(DB_PATH, folder, now.addDays(2)), QString());
    QCOMPARE(backup_failure_to_report(folder), QString());
    QVERIFY(!take_auto_backup(missing, folder, now.addDays(3)).isEmpty());
    QCOMPARE(backup_failure_to_report(folder), first);

    // At start, a failure not told yet is shown over the window, once. Today's copy exists
    // already, so only the report runs.
    QCOMPARE(take_auto_backup(DB_PATH, folder, QDateTime::currentDateTime()), QString());
    QVERIFY(!take_auto_backup(missing + QStringLiteral("y"), folder, now.addDays(5)).isEmpty());
    QWidget window;
    QCOMPARE(start_daily_backup(&window), nullptr);
    QCOMPARE(fx.prompter.shown.size(), 1);
    QCOMPARE(fx.prompter.shown.first().title, QStringLiteral("Sauvegarde automatique"));
    QVERIFY(fx.prompter.shown.first().text.startsWith(QStringLiteral("La sauvegarde automatique de la base a échoué.")));
    QCOMPARE(start_daily_backup(&window), nullptr);
    QCOMPARE(fx.prompter.shown.size(), 1);
}

void TestAutoBackup::copy_before_a_schema_change()
{
    TempHome home;
    const QString data = home.file(QStringLiteral("data"));
    DATA_DIR = data;
    DB_PATH = ensure_data_structure(data);
    const QString folder = QDir(data).filePath(QStringLiteral("Backups"));
    // A log from an older version: no nom, pwr, mode, azimut, updated_at, no search index.
    DataFixture::sql(QStringLiteral("CREATE TABLE contacts (id INTEGER PRIMARY KEY AUTOINCREMENT, progressive INTEGER, "
                                   "date_qso TEXT, heure_qso TEXT, indicatif TEXT, prenom TEXT, ville TEXT, "
                                   "departement TEXT, pays TEXT, locator TEXT, canal TEXT, frequence TEXT, "
                                   "signal_recu TEXT, distance_km TEXT, expedition TEXT, notes TEXT, created_at TEXT)"));
    DataFixture::sql(QStringLiteral("INSERT INTO contacts (indicatif, date_qso, ville) VALUES ('F4OLD', '01/01/2020', 'Troyes')"));
    init_db();
    QStringList copies = auto_backup_files(folder);
    QCOMPARE(copies.size(), 1);
    QVERIFY(copies.first().endsWith(QStringLiteral("_avant_migration.db")));
    // The copy is the database as it was, before the new columns.
    QCOMPARE(count_in(QDir(folder).filePath(copies.first()), QStringLiteral("contacts")), 1);
    // The migrated log is searchable, old contacts included.
    QCOMPARE(DataFixture::sql(QStringLiteral("SELECT count(*) FROM contacts_search WHERE contacts_search MATCH 'troy*'"))
                 .first().first().toLongLong(), 1);
    // Current now: the next start copies nothing.
    init_db();
    QCOMPARE(auto_backup_files(folder).size(), 1);
    DB_PATH.clear();
    DATA_DIR.clear();
}

void TestAutoBackup::damaged_database_never_replaces_a_good_copy()
{
    DataFixture fx;
    fill_log(300);
    const QString folder = QDir(fx.data_dir).filePath(QStringLiteral("Backups"));
    const QDateTime start(QDate(2025, 3, 1), QTime(9, 0));
    for (int day = 0; day < 10; ++day)
        QCOMPARE(take_auto_backup(DB_PATH, folder, start.addDays(day)), QString());
    const QStringList good = auto_backup_files(folder);
    QCOMPARE(good.size(), 10);

    damage_contacts(DB_PATH);
    // Ten more days of starts on the damaged file: no copy is kept, none is removed.
    for (int day = 10; day < 20; ++day) {
        const QString failure = take_auto_backup(DB_PATH, folder, start.addDays(day));
        QVERIFY2(failure.startsWith(QStringLiteral("La base de données est endommagée : sa copie n'est pas gardée")),
                 qPrintable(failure));
    }
    QCOMPARE(auto_backup_files(folder), good);
    QVERIFY(unfinished(folder).isEmpty());
    // Each kept copy is still whole, and the failure is told once.
    for (const QString &name : good)
        QCOMPARE(count_in(QDir(folder).filePath(name), QStringLiteral("contacts")), 300);
    QVERIFY(backup_failure_to_report(folder).contains(QStringLiteral("endommagée")));
    QCOMPARE(backup_failure_to_report(folder), QString());
}

void TestAutoBackup::copy_cut_short_is_cleaned_next_time()
{
    DataFixture fx;
    fill_log(400, 100000); // some 40 MB: the copy takes many steps
    const QString folder = QDir(fx.data_dir).filePath(QStringLiteral("Backups"));
    close_database_connection();
    // A file of the user's that merely looks alike stays.
    QVERIFY(write_file(QDir(folder).filePath(QStringLiteral("notes.part")), "mine"));

    // A real copy in another process, killed half-way: the database is locked for writing
    // once its copy has started, which holds the copy there until it is killed.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--copy"), DB_PATH, QDir(folder).filePath(QStringLiteral("kestrane_20250301_090000.db"))});
    QVERIFY(child.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    QStringList parts;
    while (clock.elapsed() < 30000 && child.state() == QProcess::Running) {
        parts = QDir(folder).entryList({QStringLiteral("kestrane_*.part")}, QDir::Files);
        if (!parts.isEmpty() && QFileInfo(QDir(folder).filePath(parts.first())).size() > 0)
            break;
        QThread::msleep(1);
    }
    QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
    lock.setDatabaseName(DB_PATH);
    lock.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    QVERIFY(lock.open());
    QSqlQuery exclusive(lock);
    QVERIFY2(exclusive.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(exclusive.lastError().text()));
    if (child.state() != QProcess::Running) {
        lock.close();
        QSKIP("the copy ended before it could be cut short");
    }
    QThread::msleep(100);
    child.kill();
    QVERIFY(child.waitForFinished());
    exclusive.exec(QStringLiteral("ROLLBACK"));
    lock.close();
    QVERIFY(!unfinished(folder).isEmpty());
    QVERIFY(auto_backup_files(folder).isEmpty());

    // The next copy removes what the cut one left, and only that.
    QCOMPARE(take_auto_backup(DB_PATH, folder, QDateTime(QDate(2025, 3, 2), QTime(9, 0))), QString());
    QVERIFY2(unfinished(folder) == QStringList({QStringLiteral("notes.part")}), qPrintable(unfinished(folder).join(u',')));
    QCOMPARE(auto_backup_files(folder), QStringList({QStringLiteral("kestrane_20250302_090000.db")}));
}

void TestAutoBackup::copies_in_the_same_second_keep_apart()
{
    DataFixture fx;
    fx.insert_contact(QStringLiteral("F4KQZ"));
    const QString folder = QDir(fx.data_dir).filePath(QStringLiteral("Backups"));
    const QDateTime now(QDate(2025, 3, 5), QTime(8, 0));
    // Two programs starting in the same second: here, the same name asked for three times.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(take_auto_backup(DB_PATH, folder, now), QString());
    QCOMPARE(auto_backup_files(folder), QStringList({QStringLiteral("kestrane_20250305_080000-2.db"),
                                                      QStringLiteral("kestrane_20250305_080000-3.db"),
                                                      QStringLiteral("kestrane_20250305_080000.db")}));
    for (const QString &name : auto_backup_files(folder))
        QCOMPARE(count_in(QDir(folder).filePath(name), QStringLiteral("contacts")), 1);
    QVERIFY(!daily_backup_due(folder, now.date()));
}

void TestAutoBackup::failure_told_once_when_backups_cannot_be_written()
{
    SmallDisk disk;
    if (!disk.mounted())
        QSKIP(qPrintable(small_disk_skip_reason(disk)));
    DataFixture fx;
    // The data folder on a disk that turns read-only: neither the copy nor a note of its
    // failure can be written there.
    DATA_DIR = disk.file(QStringLiteral("Kestrane"));
    DB_PATH = ensure_data_structure(DATA_DIR);
    init_db();
    fx.insert_contact(QStringLiteral("F4KQZ"));
    close_database_connection();
    QVERIFY(disk.make_read_only());
    const QString folder = QDir(DATA_DIR).filePath(QStringLiteral("Backups"));

    QWidget window;
    QThread *worker = start_daily_backup(&window);
    QVERIFY(worker);
    QTRY_COMPARE(fx.prompter.shown.size(), 1);
    const QString text = fx.prompter.shown.first().text;
    QVERIFY2(text.contains(QStringLiteral("lecture seule")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("readonly"), Qt::CaseInsensitive), qPrintable(text));
    // The next starts fail the same way and say nothing more.
    for (int i = 0; i < 2; ++i) {
        QPointer<QThread> next = start_daily_backup(&window);
        QVERIFY(next);
        QVERIFY(QTest::qWaitFor([&] { return next.isNull(); }, 10000));
        QTest::qWait(50);
    }
    QCOMPARE(fx.prompter.shown.size(), 1);
    QVERIFY(auto_backup_files(folder).isEmpty());
}

int main(int argc, char **argv)
{
    // The child of copy_cut_short_is_cleaned_next_time: one copy, until it is killed.
    if (argc == 4 && qstrcmp(argv[1], "--copy") == 0) {
        QCoreApplication app(argc, argv);
        return backup_database(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])).isEmpty() ? 0 : 1;
    }
    QApplication app(argc, argv);
    TestAutoBackup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_auto_backup.moc"
