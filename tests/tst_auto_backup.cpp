// Automatic copies of the database: one a day, through SQLite's backup so the copy opens
// with every row, the ten newest kept, one before a schema change, failures told once.

#include "log_fixture.h"

#include "app/daily_backup.h"
#include "storage/auto_backup.h"
#include "storage/log_transfer.h"

#include <QFile>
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

} // namespace

class TestAutoBackup : public QObject {
    Q_OBJECT

private slots:
    void copy_opens_with_every_row_and_ten_are_kept();
    void daily_copy_in_the_background_once_a_day();
    void failure_is_told_once();
    void copy_before_a_schema_change();
};

void TestAutoBackup::copy_opens_with_every_row_and_ten_are_kept()
{
    LogFixture fx;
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
    const QList<ContactRecord> restored = read_log_database_file(newest);
    QCOMPARE(import_contacts(restored, summarize_import(restored).present), qsizetype(300));
    QCOMPARE(fx.sql(QStringLiteral("SELECT progressive, indicatif, notes FROM contacts ORDER BY id")), before);
}

void TestAutoBackup::daily_copy_in_the_background_once_a_day()
{
    LogFixture fx;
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
    LogFixture fx;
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
    LogFixture::sql(QStringLiteral("CREATE TABLE contacts (id INTEGER PRIMARY KEY AUTOINCREMENT, progressive INTEGER, "
                                   "date_qso TEXT, heure_qso TEXT, indicatif TEXT, prenom TEXT, ville TEXT, "
                                   "departement TEXT, pays TEXT, locator TEXT, canal TEXT, frequence TEXT, "
                                   "signal_recu TEXT, distance_km TEXT, expedition TEXT, notes TEXT, created_at TEXT)"));
    LogFixture::sql(QStringLiteral("INSERT INTO contacts (indicatif, date_qso, ville) VALUES ('F4OLD', '01/01/2020', 'Troyes')"));
    init_db();
    QStringList copies = auto_backup_files(folder);
    QCOMPARE(copies.size(), 1);
    QVERIFY(copies.first().endsWith(QStringLiteral("_avant_migration.db")));
    // The copy is the database as it was, before the new columns.
    QCOMPARE(count_in(QDir(folder).filePath(copies.first()), QStringLiteral("contacts")), 1);
    // The migrated log is searchable, old contacts included.
    QCOMPARE(LogFixture::sql(QStringLiteral("SELECT count(*) FROM contacts_search WHERE contacts_search MATCH 'troy*'"))
                 .first().first().toLongLong(), 1);
    // Current now: the next start copies nothing.
    init_db();
    QCOMPARE(auto_backup_files(folder).size(), 1);
    DB_PATH.clear();
    DATA_DIR.clear();
}

QTEST_MAIN(TestAutoBackup)
#include "tst_auto_backup.moc"
