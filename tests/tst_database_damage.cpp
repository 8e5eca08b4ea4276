// A database file with damaged pages, made by overwriting two leaf pages of a generated log or
// directory: the user is told once, nothing more is written into the file, and the export
// still saves every contact that can be read.

#include "data_fixture.h"
#include "storage/directory/directory_entries.h"

#include "app/main_window.h"
#include "app/startup.h"
#include "directory/directory_tab.h"
#include "log/log_search_bar.h"
#include "storage/transfer/readable_export.h"
#include "log/log_table_model.h"
#include "maps/qso_map_canvas.h"
#include "maps/stats_tab.h"
#include "storage/figures/contact_stats.h"
#include "storage/directory/directory_store.h"
#include "storage/search/log_search.h"
#include "formats/csv.h"
#include "storage/db/db_health.h"
#include "widgets/transfer_dialog.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <algorithm>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

constexpr int PAGE = 4096;
constexpr int CONTACTS = 3003;

// The leaf pages of `table`, in key order, from SQLite's own page statistics.
QList<int> leaf_pages(const QString &db, const QString &table)
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {QStringLiteral("-readonly"), db,
                  QStringLiteral("SELECT pageno FROM dbstat WHERE name = '%1' AND pagetype = 'leaf' ORDER BY path").arg(table)});
    if (!sqlite.waitForFinished(30000) || sqlite.exitCode() != 0)
        return {};
    QList<int> pages;
    for (const QByteArray &line : sqlite.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            pages << line.trimmed().toInt();
    return pages;
}

quint64 varint(const uchar *p, int *length)
{
    quint64 v = 0;
    for (int i = 0; i < 8; ++i) {
        v = (v << 7) | (p[i] & 0x7f);
        if (!(p[i] & 0x80)) {
            *length = i + 1;
            return v;
        }
    }
    *length = 9;
    return (v << 8) | p[8];
}

// The row ids held by a leaf page of a table: each cell is the payload size, then the row id.
QList<qlonglong> rowids_on(const QByteArray &file, int page)
{
    const auto *p = reinterpret_cast<const uchar *>(file.constData()) + qsizetype(page - 1) * PAGE;
    QList<qlonglong> ids;
    if (p[0] != 0x0d)
        return ids;
    const int cells = (p[3] << 8) | p[4];
    for (int i = 0; i < cells; ++i) {
        const int at = (p[8 + 2 * i] << 8) | p[9 + 2 * i];
        int n = 0;
        varint(p + at, &n);
        int m = 0;
        ids << qlonglong(varint(p + at + n, &m));
    }
    return ids;
}

// A log of 3 003 contacts and a directory of as many entries, two leaf pages of one table then
// overwritten with zeros: one among the newest rows, one in the middle.
struct DamagedDatabase {
    DataFixture fx;
    QString db;
    QList<qlonglong> lost;
    QString skip;

    explicit DamagedDatabase(const QString &table = QStringLiteral("contacts"))
    {
        db = DB_PATH;
        {
            DbConnection conn;
            conn.begin();
            QSqlQuery contact = conn.prepare(QStringLiteral(
                "INSERT INTO contacts (progressive, date_qso, heure_qso, indicatif, ville, locator, notes) "
                "VALUES (?, '05/03/2025', '18:45', ?, 'Troyes', 'JN28AH', ?)"));
            QSqlQuery entry = conn.prepare(QStringLiteral(
                "INSERT INTO indicatifs (id_dmr, indicatif, prenom, nom, ville, departement, pays, locator) "
                "VALUES ('', ?, 'Prénom', 'Nom', 'Troyes', '10 - Aube', 'France', 'JN28AH')"));
            for (int i = 1; i <= CONTACTS; ++i) {
                conn.run(contact, {i, QStringLiteral("F4K%1").arg(i), QString(120, QLatin1Char('n'))});
                conn.run(entry, {QStringLiteral("14 FRS %1").arg(i, 4, 10, QLatin1Char('0'))});
            }
            conn.commit();
        }
        if (table.isEmpty())
            return; // whole; the test damages what it wants
        const QList<int> pages = leaf_pages(db, table);
        if (pages.size() < 10) {
            skip = QStringLiteral("the sqlite3 tool with its dbstat table is needed to find the pages to damage");
            return;
        }
        QByteArray file = read_file(db);
        for (const int page : {pages.at(pages.size() - 3), pages.at(pages.size() / 2)}) {
            lost << rowids_on(file, page);
            file.replace(qsizetype(page - 1) * PAGE, PAGE, QByteArray(PAGE, '\0'));
        }
        std::sort(lost.begin(), lost.end(), std::greater<>());
        // The file is damaged as if before the program started: the connection the program
        // keeps lets go of its cached pages.
        close_database_connection();
        write_file(db, file);
    }
};

#define SKIP_WITHOUT_FIXTURE(d)                                                                                 \
    do {                                                                                                        \
        if (!(d).skip.isEmpty())                                                                                \
            QSKIP(qPrintable((d).skip));                                                                        \
        QVERIFY((d).lost.size() > 10);                                                                          \
    } while (false)

// Overwrites the root page of `table` with zeros, as a failing disk would. False when this
// SQLite has no such table (no full-text search).
bool damage_root_page(const QString &db, const QString &table)
{
    const QList<QVariantList> rows =
        DataFixture::sql(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = ?"), {table});
    if (rows.isEmpty() || rows.first().first().toLongLong() <= 1)
        return false;
    const qlonglong root = rows.first().first().toLongLong();
    close_database_connection();
    QByteArray file = read_file(db);
    file.replace(qsizetype(root - 1) * PAGE, PAGE, QByteArray(PAGE, '\0'));
    return write_file(db, file);
}

#define DAMAGE_OR_SKIP(d, table)                                                                                \
    do {                                                                                                        \
        if (!damage_root_page((d).db, table))                                                                   \
            QSKIP("this SQLite has no such table");                                                             \
    } while (false)

int damage_boxes(const ScriptedPrompter &p)
{
    return int(std::count_if(p.shown.cbegin(), p.shown.cend(), [](const ShownBox &b) {
        return b.title == damaged_database_title();
    }));
}

} // namespace

class TestDatabaseDamage : public QObject {
    Q_OBJECT
private slots:
    void init() { forget_database_health(); }
    void start_up_says_it_once_and_writes_nothing_data();
    void start_up_says_it_once_and_writes_nothing();
    void first_reads_find_the_damage_data();
    void first_reads_find_the_damage();
    void writes_are_refused_data();
    void writes_are_refused();
    void export_saves_every_readable_contact();
    void rebuildable_table_damaged_at_start_data();
    void rebuildable_table_damaged_at_start();
    void first_to_meet_a_damaged_rebuildable_table_data();
    void first_to_meet_a_damaged_rebuildable_table();
};

void TestDatabaseDamage::start_up_says_it_once_and_writes_nothing_data()
{
    QTest::addColumn<bool>("behind");
    QTest::newRow("database ready before the window") << false;
    QTest::newRow("database made ready while the window is built") << true;
}

void TestDatabaseDamage::start_up_says_it_once_and_writes_nothing()
{
    QFETCH(bool, behind);
    DamagedDatabase d;
    SKIP_WITHOUT_FIXTURE(d);
    Settings cfg = Settings::object();
    cfg["data_dir"] = d.fx.data_dir.toStdString();
    cfg["my_call"] = "F4KQZ";
    cfg["qra_locator"] = "JN18EU";
    save_config(cfg);
    const QByteArray before = read_file(d.db);

    std::unique_ptr<MainWindow> window;
    if (behind) {
        prepare_settings();
        window = std::make_unique<MainWindow>(prepare_database_behind());
    } else {
        prepare();
    }

    QCOMPARE(d.fx.prompter.shown.size(), 1);
    const ShownBox notice = d.fx.prompter.shown.first();
    QCOMPARE(notice.kind, BoxKind::Error);
    QCOMPARE(notice.title, QStringLiteral("Base de données endommagée"));
    QVERIFY2(notice.text.startsWith(QStringLiteral("La base de données %1 est endommagée")
                                        .arg(QDir::toNativeSeparators(d.db))),
             qPrintable(notice.text));
    QVERIFY(notice.text.contains(QStringLiteral("« Exporter CSV »")));

    // The tab's own first reads meet the damage too; the user has been told already.
    LogTab &tab = window ? *window->log_tab() : d.fx.make_tab();
    QCOMPARE(damage_boxes(d.fx.prompter), 1);

    d.fx.prompter.clear();
    tab.form().call_var()->setText(QStringLiteral("F4KQZ"));
    QTest::mouseClick(tab.form().btn_save_qso(), Qt::LeftButton);
    QTest::mouseClick(tab.form().btn_reset_log(), Qt::LeftButton);
    QCOMPARE(d.fx.prompter.summary(),
             QStringList({QStringLiteral("Kestrane|Impossible d'enregistrer le QSO.\n\n") + write_refused_text(),
                          QStringLiteral("Reset Log QSO|Impossible de vider le journal QSO.\n\n") + write_refused_text()}));
    QVERIFY(d.fx.prompter.unexpected.isEmpty());
    QCOMPARE(read_file(d.db), before);
}

void TestDatabaseDamage::first_reads_find_the_damage_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("log") << "contacts";
    QTest::newRow("directory") << "indicatifs";
}

void TestDatabaseDamage::first_reads_find_the_damage()
{
    // Without the check at start (a file too large for it), the first reads that meet a
    // damaged page tell the user, once, even when several of them fail.
    QFETCH(QString, table);
    DamagedDatabase d(table);
    SKIP_WITHOUT_FIXTURE(d);
    if (table == QLatin1String("contacts")) {
        LogTab &tab = d.fx.make_tab();
        QCOMPARE(tab.table_model()->rowCount(), 0);
        tab.form().clear_form();
    } else {
        DirectoryTab tab;
        // A search too short for the search index that matches nothing reads every entry.
        tab.findChild<QLineEdit *>(QStringLiteral("ind_search"))->setText(QStringLiteral("zq"));
        tab.refresh_indicatifs();
        tab.refresh_indicatifs();
        QCOMPARE(tab.row_count(), 0);
    }
    QCOMPARE(damage_boxes(d.fx.prompter), 1);
    QCOMPARE(d.fx.prompter.shown.size(), 1);
    QVERIFY(database_damaged());
}

void TestDatabaseDamage::writes_are_refused_data()
{
    QTest::addColumn<QString>("statement");
    QTest::newRow("new contact") << "INSERT INTO contacts (indicatif) VALUES ('F4KQZ')";
    QTest::newRow("changed contact") << "UPDATE contacts SET notes = 'x' WHERE id = 1";
    QTest::newRow("deleted contact") << "DELETE FROM contacts WHERE id = 1";
    QTest::newRow("directory entry") << "directory";
    QTest::newRow("transaction") << "begin";
}

void TestDatabaseDamage::writes_are_refused()
{
    QFETCH(QString, statement);
    DamagedDatabase d;
    SKIP_WITHOUT_FIXTURE(d);
    check_database_health();
    QVERIFY(database_damaged());
    const QByteArray before = read_file(d.db);
    try {
        if (statement == QLatin1String("directory")) {
            IndicatifValues v;
            v.indicatif = QStringLiteral("F4KQZ");
            save_indicatif_to_db(v);
        } else {
            DbConnection conn;
            if (statement == QLatin1String("begin"))
                conn.begin();
            else
                conn.exec(statement);
        }
        QFAIL("the damaged file was written");
    } catch (const DbError &e) {
        QCOMPARE(e.text(), write_refused_text());
    }
    QCOMPARE(read_file(d.db), before);
    // Reading goes on.
    QCOMPARE(DataFixture::sql(QStringLiteral("SELECT indicatif FROM contacts WHERE id = 1")).first().first().toString(),
             QStringLiteral("F4K1"));
}

void TestDatabaseDamage::export_saves_every_readable_contact()
{
    DamagedDatabase d;
    SKIP_WITHOUT_FIXTURE(d);
    LogTab &tab = d.fx.make_tab();
    const QString path = d.fx.home.file(QStringLiteral("journal.csv"));
    d.fx.prompter.clear();
    d.fx.prompter.answers << path;
    // The export of what can be read runs off the window thread, behind the progress window.
    QStringList progress_windows;
    TransferThread::on_show() = [&](QWidget *dialog, TransferControl &) { progress_windows << dialog->windowTitle(); };

    QTest::mouseClick(tab.form().btn_export_csv(), Qt::LeftButton);
    TransferThread::on_show() = nullptr;

    QCOMPARE(progress_windows, QStringList{QStringLiteral("Exporter CSV")});
    QCOMPARE(d.fx.prompter.shown.size(), 1);
    const ShownBox summary = d.fx.prompter.shown.first();
    QCOMPARE(summary.kind, BoxKind::Warning);
    QCOMPARE(summary.title, QStringLiteral("Exporter CSV"));
    QVERIFY2(summary.text.startsWith(QStringLiteral("La base de données est endommagée : %1 contact(s) lisible(s) ont "
                                                    "été exportés dans %2.")
                                         .arg(CONTACTS - d.lost.size())
                                         .arg(QDir::toNativeSeparators(path))),
             qPrintable(summary.text));
    QVERIFY2(summary.text.contains(QStringLiteral("Au plus %1 contact(s) n'ont pas pu être lus").arg(d.lost.size())),
             qPrintable(summary.text));
    // The two damaged pages hold two runs of ids, named highest first.
    QStringList runs;
    for (qsizetype i = 0; i < d.lost.size();) {
        qsizetype j = i;
        while (j + 1 < d.lost.size() && d.lost.at(j + 1) == d.lost.at(j) - 1)
            ++j;
        runs << QStringLiteral("%1 à %2").arg(d.lost.at(j)).arg(d.lost.at(i));
        i = j + 1;
    }
    QCOMPARE(runs.size(), 2);
    QVERIFY2(summary.text.endsWith(QStringLiteral("(N° base : %1).").arg(runs.join(QStringLiteral(", ")))),
             qPrintable(summary.text));

    const CsvTable csv = read_csv_file(path);
    QCOMPARE(csv.header.size(), 22);
    QCOMPARE(csv.header.first(), QStringLiteral("id"));
    QCOMPARE(csv.header.last(), QStringLiteral("mode"));
    QList<qlonglong> expected;
    for (qlonglong id = CONTACTS; id >= 1; --id)
        if (!d.lost.contains(id))
            expected << id;
    QList<qlonglong> exported;
    for (const QStringList &row : csv.rows)
        exported << row.first().toLongLong();
    QCOMPARE(exported, expected);
    QCOMPARE(csv.rows.first().at(csv.column(QStringLiteral("indicatif"))), QStringLiteral("F4K%1").arg(CONTACTS));
    QVERIFY(read_file(path).startsWith("\xEF\xBB\xBF"));

    // Stopped on the way, it leaves the file that was there as it was.
    const QByteArray earlier = read_file(path);
    TransferControl stopped;
    stopped.cancel();
    QVERIFY_THROWS_EXCEPTION(TransferCancelled, write_readable_contacts_csv(path, &stopped));
    QCOMPARE(read_file(path), earlier);
    const QString fresh = d.fx.home.file(QStringLiteral("jamais.csv"));
    QVERIFY_THROWS_EXCEPTION(TransferCancelled, write_readable_contacts_csv(fresh, &stopped));
    QVERIFY(!QFileInfo::exists(fresh));
}

void TestDatabaseDamage::rebuildable_table_damaged_at_start_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("figures") << "contacts_figures";
    QTest::newRow("places") << "contacts_by_place";
    QTest::newRow("callsign counts") << "contacts_by_call";
    QTest::newRow("log search index") << "contacts_search_data";
    QTest::newRow("directory search index") << "indicatifs_search_data";
}

void TestDatabaseDamage::rebuildable_table_damaged_at_start()
{
    // Every contact is whole; only a table built from them is damaged.
    QFETCH(QString, table);
    DamagedDatabase d{QString()};
    DAMAGE_OR_SKIP(d, table);
    Settings cfg = Settings::object();
    cfg["data_dir"] = d.fx.data_dir.toStdString();
    cfg["my_call"] = "F4KQZ";
    cfg["qra_locator"] = "JN18EU";
    save_config(cfg);

    prepare(); // starts: no StartupError
    QCOMPARE(d.fx.prompter.shown.size(), 1);
    QCOMPARE(damage_boxes(d.fx.prompter), 1);

    // The log, its search, the figures, the map and the export go to the contacts themselves.
    LogTab &tab = d.fx.make_tab();
    QCOMPARE(tab.table_model()->rowCount(), LOG_TABLE_ROWS);
    const LogSearchResult found = search_log(QStringLiteral("f4k3001"));
    QCOMPARE(found.total, qsizetype(1));
    QCOMPARE(found.rows.first().at(4), QStringLiteral("F4K3001"));
    QCOMPARE(search_log(QStringLiteral("troyes")).total, qsizetype(CONTACTS));
    const LogCounts counts = count_log();
    QCOMPARE(counts.total, qint64(CONTACTS));
    QCOMPARE(counts.distinct_calls, qint64(CONTACTS));
    QCOMPARE(counts.with_locator, qint64(CONTACTS));
    const QList<QsoMapRow> places = get_qso_map_rows();
    QCOMPARE(places.size(), 1);
    QCOMPARE(places.first().count, qint64(CONTACTS));
    QCOMPARE(search_directory(QStringLiteral("FRS 3001")).size(), 1);

    const QString path = d.fx.home.file(QStringLiteral("journal.csv"));
    d.fx.prompter.answers << path;
    QTest::mouseClick(tab.form().btn_export_csv(), Qt::LeftButton);
    QCOMPARE(read_csv_file(path).rows.size(), CONTACTS);
    QCOMPARE(damage_boxes(d.fx.prompter), 1);
}

void TestDatabaseDamage::first_to_meet_a_damaged_rebuildable_table_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("table");
    QTest::newRow("statistics") << "statistics" << "contacts_figures";
    QTest::newRow("map") << "map" << "contacts_by_place";
    QTest::newRow("log search") << "log search" << "contacts_search_data";
}

void TestDatabaseDamage::first_to_meet_a_damaged_rebuildable_table()
{
    // No check at start (a file too large for it): the reader that meets the damage first
    // tells the user, and shows what the contacts themselves hold.
    QFETCH(QString, reader);
    QFETCH(QString, table);
    DamagedDatabase d{QString()};
    DAMAGE_OR_SKIP(d, table);
    forget_database_health();

    if (reader == QLatin1String("statistics")) {
        StatsTab stats;
        stats.refresh_stats();
        QCOMPARE(stats.stats()->toPlainText(), StatsTab::stats_text(CONTACTS, CONTACTS, CONTACTS));
    } else if (reader == QLatin1String("map")) {
        StatsTab stats;
        stats.qso_map_canvas()->set_tiles_enabled(false);
        stats.resize(900, 600);
        stats.show();
        stats.refresh_stats();
        QTRY_VERIFY(stats.qso_map_canvas()->has_drawing());
        QCOMPARE(stats.qso_map_canvas()->rows_reads(), 1);
    } else {
        LogTab &tab = d.fx.make_tab();
        d.fx.prompter.clear();
        tab.search_bar()->edit()->setText(QStringLiteral("troy"));
        tab.refresh_log();
        QCOMPARE(tab.table_model()->rowCount(), LOG_TABLE_ROWS);
    }
    QVERIFY(database_damaged());
    QCOMPARE(damage_boxes(d.fx.prompter), 1);
    QCOMPARE(d.fx.prompter.shown.size(), 1);
}

QTEST_MAIN(TestDatabaseDamage)
#include "tst_database_damage.moc"
