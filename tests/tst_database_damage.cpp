// A database file with damaged pages, made by overwriting two leaf pages of a generated log or
// directory: the user is told once, nothing more is written into the file, and the export
// still saves every contact that can be read.

#include "log_fixture.h"

#include "app/startup.h"
#include "directory/directory_tab.h"
#include "log/log_table_model.h"
#include "storage/csv.h"
#include "storage/db_health.h"

#include <QDir>
#include <QLineEdit>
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
    LogFixture fx;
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
        write_file(db, file);
    }
};

#define SKIP_WITHOUT_FIXTURE(d)                                                                                 \
    do {                                                                                                        \
        if (!(d).skip.isEmpty())                                                                                \
            QSKIP(qPrintable((d).skip));                                                                        \
        QVERIFY((d).lost.size() > 10);                                                                          \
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
    void start_up_says_it_once_and_writes_nothing();
    void first_reads_find_the_damage_data();
    void first_reads_find_the_damage();
    void writes_are_refused_data();
    void writes_are_refused();
    void export_saves_every_readable_contact();
};

void TestDatabaseDamage::start_up_says_it_once_and_writes_nothing()
{
    DamagedDatabase d;
    SKIP_WITHOUT_FIXTURE(d);
    Settings cfg = Settings::object();
    cfg["data_dir"] = d.fx.data_dir.toStdString();
    cfg["my_call"] = "F4KQZ";
    cfg["qra_locator"] = "JN18EU";
    save_config(cfg);
    const QByteArray before = read_file(d.db);

    prepare();

    QCOMPARE(d.fx.prompter.shown.size(), 1);
    const ShownBox notice = d.fx.prompter.shown.first();
    QCOMPARE(notice.kind, BoxKind::Error);
    QCOMPARE(notice.title, QStringLiteral("Base de données endommagée"));
    QVERIFY2(notice.text.startsWith(QStringLiteral("La base de données %1 est endommagée")
                                        .arg(QDir::toNativeSeparators(d.db))),
             qPrintable(notice.text));
    QVERIFY(notice.text.contains(QStringLiteral("« Exporter CSV »")));

    // The tab's own first reads meet the damage too; the user has been told already.
    LogTab &tab = d.fx.make_tab();
    QCOMPARE(damage_boxes(d.fx.prompter), 1);

    d.fx.prompter.clear();
    tab.call_var()->setText(QStringLiteral("F4KQZ"));
    QTest::mouseClick(tab.btn_save_qso(), Qt::LeftButton);
    QTest::mouseClick(tab.btn_reset_log(), Qt::LeftButton);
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
        tab.clear_form();
    } else {
        DirectoryTab tab;
        // A search that matches nothing reads every entry.
        tab.findChild<QLineEdit *>(QStringLiteral("ind_search"))->setText(QStringLiteral("zzz"));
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
    QCOMPARE(LogFixture::sql(QStringLiteral("SELECT indicatif FROM contacts WHERE id = 1")).first().first().toString(),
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

    QTest::mouseClick(tab.btn_export_csv(), Qt::LeftButton);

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
}

QTEST_MAIN(TestDatabaseDamage)
#include "tst_database_damage.moc"
