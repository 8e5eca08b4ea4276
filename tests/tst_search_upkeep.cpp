// The full-text indexes of the log and the directory: a write adds its piece and merges
// nothing, the upkeep merges while the program is idle, pieces never pile up past their
// limit, an older database is set up at its next start, and a step never waits for another
// program's lock.

#include "scripted.h"
#include "log_files.h"
#include "storage/files/config.h"
#include "storage/log/contacts.h"
#include "storage/db/connection.h"
#include "storage/directory/directory_store.h"
#include "storage/search/log_search.h"
#include "storage/search/search_upkeep.h"
#include "storage/directory/directory_entries.h"
#include "storage/schema/schema.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTest>
#include <functional>
#include <memory>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

qlonglong scalar(const QString &sql)
{
    DbConnection conn;
    QSqlQuery query = conn.exec(sql);
    return conn.next(query) ? query.value(0).toLongLong() : -1;
}

// The pieces (segments) an index is made of.
qlonglong pieces(const QString &table)
{
    return scalar(QStringLiteral("SELECT COUNT(DISTINCT segid) FROM %1_idx").arg(table));
}

// The n-th write of one kind: a contact, or a directory entry. Each holds the word
// "commun" and a word of its own.
void write_log(int n)
{
    Contact v;
    v.indicatif = QStringLiteral("F%1ABC").arg(n);
    v.prenom = QStringLiteral("commun");
    v.nom = QStringLiteral("mot%1fin").arg(n);
    v.date_qso = QStringLiteral("01/02/2024");
    insert_contact(v, QStringLiteral("2024-02-01 10:00:00"));
}

void write_directory(int n)
{
    IndicatifValues v;
    v.indicatif = QStringLiteral("F%1XYZ").arg(n);
    v.prenom = QStringLiteral("commun");
    v.nom = QStringLiteral("Nommot%1fin").arg(n);
    save_indicatif_to_db(v);
}

qsizetype found(const QString &table, const QString &text)
{
    if (table == QLatin1String("contacts_search"))
        return search_log(text).total;
    return search_directory(text).size();
}

} // namespace

class TestSearchUpkeep : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempHome> home_;

private slots:
    void init()
    {
        home_ = std::make_unique<TempHome>();
        DB_PATH = home_->file(QStringLiteral("kestrane.db"));
        init_db();
    }
    void cleanup()
    {
        close_database_connection();
        QCOMPARE(QSqlDatabase::connectionNames(), QStringList{});
        DB_PATH.clear();
        home_.reset();
    }

    void writes_leave_merging_to_the_upkeep_data();
    void writes_leave_merging_to_the_upkeep();
    void older_index_is_set_up_at_the_next_start();
    void step_does_not_wait_for_another_program();
};

void TestSearchUpkeep::writes_leave_merging_to_the_upkeep_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("log");
    QTest::newRow("log") << QStringLiteral("contacts_search") << true;
    QTest::newRow("directory") << QStringLiteral("indicatifs_search") << false;
}

void TestSearchUpkeep::writes_leave_merging_to_the_upkeep()
{
    QFETCH(QString, table);
    QFETCH(bool, log);
    const std::function<void(int)> write = log ? write_log : write_directory;
    const qlonglong before = pieces(table);

    // No upkeep: every write leaves its own piece, merged by no one.
    for (int n = 1; n <= 40; ++n)
        write(n);
    QVERIFY2(pieces(table) >= before + 40, qPrintable(QString::number(pieces(table))));
    // Past 64 pieces of one level, the write that makes them merges them at once.
    for (int n = 41; n <= 70; ++n)
        write(n);
    QVERIFY2(pieces(table) < 64, qPrintable(QString::number(pieces(table))));
    QCOMPARE(found(table, QStringLiteral("commun")), 70);

    // With the upkeep, an idle moment after a write merges the pieces, step by step.
    {
        qputenv("KESTRANE_INDEX_UPKEEP_DELAY_MS", "0");
        SearchIndexUpkeep upkeep;
        qunsetenv("KESTRANE_INDEX_UPKEEP_DELAY_MS");
        QSignalSpy settled(&upkeep, &SearchIndexUpkeep::settled);
        for (int n = 71; n <= 80; ++n)
            write(n);
        QVERIFY(pieces(table) > 10);
        QTRY_VERIFY_WITH_TIMEOUT(!settled.isEmpty(), 20000);
        QVERIFY(!upkeep.pending());
        QVERIFY2(pieces(table) <= 4, qPrintable(QString::number(pieces(table))));
        // The merged index still finds every entry, and each one alone.
        QCOMPARE(found(table, QStringLiteral("commun")), 80);
        for (const int n : {1, 40, 64, 65, 80})
            QCOMPARE(found(table, QStringLiteral("mot%1fin").arg(n)), 1);
    }
    // Once the upkeep is gone, writes tell no one.
    write(81);
    QCoreApplication::processEvents();
    QCOMPARE(found(table, QStringLiteral("mot81fin")), 1);
}

void TestSearchUpkeep::older_index_is_set_up_at_the_next_start()
{
    // As an earlier version left them: SQLite's own merging inside every write.
    {
        DbConnection conn;
        for (const char *table : {"contacts_search", "indicatifs_search"}) {
            conn.exec(QStringLiteral("INSERT INTO %1 (%1, rank) VALUES ('automerge', 4)").arg(QLatin1String(table)));
            conn.exec(QStringLiteral("DELETE FROM %1_config WHERE k = 'crisismerge'").arg(QLatin1String(table)));
        }
        QVERIFY(!search_index_merges_deferred(conn));
    }
    init_db();
    {
        DbConnection conn;
        QVERIFY(search_index_merges_deferred(conn));
    }
    for (const QString &table : {QStringLiteral("contacts_search"), QStringLiteral("indicatifs_search")}) {
        QCOMPARE(scalar(QStringLiteral("SELECT v FROM %1_config WHERE k = 'automerge'").arg(table)), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT v FROM %1_config WHERE k = 'crisismerge'").arg(table)), 64);
    }

    // An import loads in bulk and leaves its pieces to the upkeep too, which it tells once
    // the contacts are committed.
    qputenv("KESTRANE_INDEX_UPKEEP_DELAY_MS", "0");
    SearchIndexUpkeep upkeep;
    qunsetenv("KESTRANE_INDEX_UPKEEP_DELAY_MS");
    QSignalSpy settled(&upkeep, &SearchIndexUpkeep::settled);
    ContactRecord bulk;
    bulk.insert(QStringLiteral("indicatif"), QStringLiteral("F1BULK"));
    bulk.insert(QStringLiteral("date_qso"), QStringLiteral("05/03/2025"));
    bulk.insert(QStringLiteral("heure_qso"), QStringLiteral("18:45"));
    bulk.insert(QStringLiteral("prenom"), QStringLiteral("charge"));
    QCOMPARE(add_contacts_through_files({bulk}), 1);
    {
        DbConnection conn;
        QVERIFY(search_index_merges_deferred(conn));
    }
    QCOMPARE(found(QStringLiteral("contacts_search"), QStringLiteral("charge")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!settled.isEmpty(), 20000);
    QCOMPARE(found(QStringLiteral("contacts_search"), QStringLiteral("charge")), 1);
}

void TestSearchUpkeep::step_does_not_wait_for_another_program()
{
    for (int n = 1; n <= 8; ++n)
        write_log(n);
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other-program"));
    other.setDatabaseName(DB_PATH);
    QVERIFY(other.open());
    {
        QSqlQuery q(other);
        QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QElapsedTimer t;
        t.start();
        QCOMPARE(merge_search_indexes_step(32), MergeStep::Busy);
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));

        // The upkeep meets the lock, waits, and tries again until the file is free.
        qputenv("KESTRANE_INDEX_UPKEEP_DELAY_MS", "20");
        SearchIndexUpkeep upkeep;
        qunsetenv("KESTRANE_INDEX_UPKEEP_DELAY_MS");
        QSignalSpy settled(&upkeep, &SearchIndexUpkeep::settled);
        upkeep.schedule();
        QTest::qWait(200);
        QCOMPARE(settled.count(), 0);
        QVERIFY(upkeep.pending());
        QVERIFY(q.exec(QStringLiteral("COMMIT")));
        QTRY_COMPARE(settled.count(), 1);
        QVERIFY2(pieces(QStringLiteral("contacts_search")) <= 4,
                 qPrintable(QString::number(pieces(QStringLiteral("contacts_search")))));
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other-program"));
    // Nothing left, and the connection waits for locks as before.
    QCOMPARE(merge_search_indexes_step(32), MergeStep::Nothing);
    QCOMPARE(scalar(QStringLiteral("PRAGMA busy_timeout")), 5000);
}

QTEST_GUILESS_MAIN(TestSearchUpkeep)
#include "tst_search_upkeep.moc"
