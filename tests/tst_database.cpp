// The SQLite database: schema and migration, directory seeding and correction, and the
// shared directory and log operations.

#include "scripted.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/search/log_search.h"
#include "storage/db/db_health.h"
#include "core/contact_record.h"
#include "storage/directory/directory_entries.h"
#include "storage/directory/directory_store.h"
#include "storage/log/contacts.h"
#include "storage/schema/schema.h"
#include "storage/schema/indexes.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QTest>
#include <QThread>
#include <limits>
#include <memory>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

const QString SEED = QStringLiteral("indicatifs_frs_division14.csv");

// A small seed: two rows normalise to 14 FRS 128 (the first must win), a short row, an
// untrimmed name, a Paris town, a Paris department with an unknown town, a locator column
// that must be ignored.
const QByteArray FIXTURE =
    "\xEF\xBB\xBF"
    "id_dmr;indicatif;prenom;nom;ville;departement;pays;locator\r\n"
    "2081001;14frs1;Hervé;Barbier;Châlons-en-Champagne;51 - Marne;France;JN28AH\r\n"
    "2081128;14 FRS 128;Mathis;Rocher;Troyes;10 - Aube;France;\r\n"
    "2081999;14frs128;Mathias;Rochet;Sainte-Savine;10 - Aube;France;\r\n"
    ";14 377;Léa;Morvan;Paris;75 - Paris;France;\r\n"
    "2081012;14-FR-12;Jules;Noirot;Paris 11e;75 - Paris;France;JN18EU\r\n"
    "\r\n"
    "2160042;16/frs/42; Paul ;Smet;Mons;Hainaut;Belgique;\r\n"
    "2081050;14 frs 50;Anne;Court\r\n";

// The file change counter of the database header: it moves with every transaction that
// writes to the file.
quint32 file_change_counter()
{
    QFile file(DB_PATH);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(28);
    if (header.size() < 28)
        return 0;
    return quint32(quint8(header[24])) << 24 | quint32(quint8(header[25])) << 16 | quint32(quint8(header[26])) << 8
        | quint32(quint8(header[27]));
}

QStringList schema_names(const QString &type)
{
    DbConnection conn;
    QSqlQuery query = conn.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite%' "
                                               "ORDER BY name"),
                                {type});
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    return names;
}

QStringList columns(const QString &table)
{
    DbConnection conn;
    QSqlQuery query = conn.exec(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"), {table});
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    return names;
}

qlonglong scalar(const QString &sql, const QVariantList &values = {})
{
    DbConnection conn;
    QSqlQuery query = conn.exec(sql, values);
    return query.next() ? query.value(0).toLongLong() : -1;
}

// The SQLite storage class of each directory column of one entry ("text|null|...").
QString storage_classes(const QString &indicatif)
{
    DbConnection conn;
    QSqlQuery query = conn.exec(
        QStringLiteral("SELECT typeof(id_dmr), typeof(prenom), typeof(nom), typeof(ville), typeof(departement), "
                       "typeof(pays), typeof(locator) FROM indicatifs WHERE indicatif = ?"),
        {indicatif});
    if (!query.next())
        return {};
    QStringList out;
    for (int i = 0; i < 7; ++i)
        out << query.value(i).toString();
    return out.join(u'|');
}

// Values for save_indicatif_to_db; nom and departement stay empty.
IndicatifValues values(const QString &indicatif, const QString &prenom = QString(), const QString &ville = QString(),
                       const QString &pays = QStringLiteral("France"), const QString &locator = QString())
{
    IndicatifValues v;
    v.indicatif = indicatif;
    v.prenom = prenom;
    v.ville = ville;
    v.pays = pays;
    v.locator = locator;
    return v;
}

QStringList entry_values(const std::optional<DirectoryEntry> &e)
{
    if (!e)
        return {};
    return {e->id_dmr, e->indicatif, e->prenom, e->nom, e->ville, e->departement, e->pays, e->locator};
}

const QStringList NEW_CONTACT_COLUMNS{
    "id", "progressive", "date_qso", "heure_qso", "indicatif", "prenom", "nom", "ville", "departement", "pays",
    "locator", "canal", "frequence", "signal_recu", "pwr", "distance_km", "azimut", "expedition", "notes",
    "created_at", "updated_at", "mode"};

const QStringList NEW_DIRECTORY_COLUMNS{"id", "id_dmr", "indicatif", "prenom", "nom", "ville", "departement", "pays",
                                        "locator"};

} // namespace

class TestDatabase : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TempHome> home_;
    QString db_file() const { return home_->file(QStringLiteral("kestrane.db")); }
    // A second, empty home and database within one test. The old home goes first, since it
    // puts back the current folder it found.
    void fresh_home()
    {
        home_.reset();
        home_ = std::make_unique<testing::TempHome>();
        DB_PATH = db_file();
    }
    void seed_fixture()
    {
        write_file(home_->file(SEED), FIXTURE);
        init_db();
        import_indicatifs();
    }

private slots:
    void init();
    void cleanup();

    void new_database_schema();
    void migrates_older_tables_data();
    void migrates_older_tables();

    void lookup_finds_the_station_whatever_its_spaces_data();
    void lookup_finds_the_station_whatever_its_spaces();
    void seeding_stores_entries_data();
    void seeding_stores_entries();
    void seeding_keeps_first_of_duplicates_and_missing_values();
    void later_starts_only_correct_the_fixed_entry();
    void ordinary_start_writes_nothing();
    void older_database_gains_indexes_and_keeps_rows();
    void missing_seed_file_does_nothing();
    void bundled_seed_is_used_without_a_local_file();
    void failed_seeding_leaves_directory_empty_data();
    void failed_seeding_leaves_directory_empty();

    void progressive_numbers_data();
    void progressive_numbers();
    void contact_is_stored_and_read_by_column_name();

    void lookup_finds_entries_data();
    void lookup_finds_entries();

    void save_indicatif_data();
    void save_indicatif();

    void failed_statement_rolls_back();
    void texts_read_as_qt_reads_them_data();
    void texts_read_as_qt_reads_them();
    void failed_text_read_says_why();
    void kept_statements_hold_no_lock_and_follow_the_file();
    void only_the_window_thread_keeps_a_large_cache();
    void text_file_is_not_a_database();
    void unreachable_database_file();
};

void TestDatabase::init()
{
    fresh_home();
}

void TestDatabase::cleanup()
{
    // Every operation must release its named connection, failures included.
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList{});
    DB_PATH.clear();
    home_.reset();
}

void TestDatabase::new_database_schema()
{
    QVERIFY(!QFile::exists(db_file()));
    init_db();
    QVERIFY(QFile::exists(db_file()));
    QCOMPARE(columns(QStringLiteral("indicatifs")), NEW_DIRECTORY_COLUMNS);
    QCOMPARE(columns(QStringLiteral("contacts")), NEW_CONTACT_COLUMNS);

    // Every later start runs the same creations and migration without changing anything.
    init_db();
    QCOMPARE(columns(QStringLiteral("indicatifs")), NEW_DIRECTORY_COLUMNS);
    QCOMPARE(columns(QStringLiteral("contacts")), NEW_CONTACT_COLUMNS);

    // The callsign is unique; progressive keeps whole numbers as numbers.
    save_indicatif_to_db(values(QStringLiteral("14 FRS 001")));
    save_indicatif_to_db(values(QStringLiteral("14frs1")));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs")), 1);
    {
        DbConnection conn;
        conn.exec(QStringLiteral("INSERT INTO contacts (progressive) VALUES (?)"), {QStringLiteral("7")});
    }
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM contacts WHERE typeof(progressive) = 'integer'")), 1);
}

void TestDatabase::migrates_older_tables_data()
{
    QTest::addColumn<QStringList>("old_contacts");
    QTest::addColumn<QStringList>("old_directory");
    QTest::addColumn<QStringList>("contacts_after");
    QTest::addColumn<QStringList>("directory_after");

    const QStringList old_contacts{"id", "progressive", "date_qso", "heure_qso", "indicatif", "prenom", "ville",
                                   "departement", "pays", "locator", "canal", "frequence", "signal_recu",
                                   "distance_km", "expedition", "notes", "created_at"};
    QTest::newRow("lacking all listed columns")
        << old_contacts << QStringList{"id", "id_dmr", "indicatif", "prenom", "ville", "departement", "pays"}
        << old_contacts + QStringList{"nom", "pwr", "mode", "azimut", "updated_at"}
        << QStringList{"id", "id_dmr", "indicatif", "prenom", "ville", "departement", "pays", "nom", "locator"};

    // Only the missing ones are appended, still in the list's order; columns of the current
    // schema that are not in the lists (here expedition) are not added.
    const QStringList partial{"id", "progressive", "indicatif", "nom", "mode", "azimut", "notes"};
    QTest::newRow("lacking some")
        << partial << QStringList{"id", "indicatif", "locator", "nom"}
        << partial + QStringList{"pwr", "updated_at"} << QStringList{"id", "indicatif", "locator", "nom"};
}

void TestDatabase::migrates_older_tables()
{
    QFETCH(QStringList, old_contacts);
    QFETCH(QStringList, old_directory);
    QFETCH(QStringList, contacts_after);
    QFETCH(QStringList, directory_after);

    // An older version's tables, with a contact in them. Column names come from this test's
    // own constant lists.
    {
        DbConnection conn;
        conn.exec(QStringLiteral("CREATE TABLE contacts (%1)").arg(old_contacts.join(QStringLiteral(" TEXT, ")) + QStringLiteral(" TEXT")));
        conn.exec(QStringLiteral("CREATE TABLE indicatifs (%1)").arg(old_directory.join(QStringLiteral(" TEXT, ")) + QStringLiteral(" TEXT")));
        conn.exec(QStringLiteral("INSERT INTO contacts (indicatif) VALUES (?)"), {QStringLiteral("14 FRS 128")});
    }
    init_db();
    QCOMPARE(columns(QStringLiteral("contacts")), contacts_after);
    QCOMPARE(columns(QStringLiteral("indicatifs")), directory_after);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM contacts WHERE indicatif = ? AND mode IS NULL"),
                    {QStringLiteral("14 FRS 128")}),
             1);

    init_db();
    QCOMPARE(columns(QStringLiteral("contacts")), contacts_after);
    QCOMPARE(columns(QStringLiteral("indicatifs")), directory_after);
}

// A callsign typed with other spaces than the stored one names the same station, whether the
// directory stores it with spaces or without; of two such entries the first in callsign order
// answers.
void TestDatabase::lookup_finds_the_station_whatever_its_spaces_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("found");
    QTest::newRow("stored without, typed with") << "F4 ABC" << "F4ABC";
    QTest::newRow("stored with, typed without") << "f4xyz" << "F4 XYZ";
    QTest::newRow("stored with two spaces") << "ON4 AB" << "ON 4 AB";
    QTest::newRow("stored both ways") << "F 4QRP" << "F4 QRP";
    QTest::newRow("exact text first") << "F4QRP" << "F4QRP";
    QTest::newRow("unknown") << "F4 ZZZ" << "";
}

void TestDatabase::lookup_finds_the_station_whatever_its_spaces()
{
    QFETCH(QString, typed);
    QFETCH(QString, found);
    init_db();
    {
        DbConnection conn;
        for (const char *call : {"F4ABC", "F4 XYZ", "ON 4 AB", "F4QRP", "F4 QRP", "F4 XY"})
            conn.exec(QStringLiteral("INSERT INTO indicatifs (indicatif, nom) VALUES (?, 'n')"), {QString::fromLatin1(call)});
    }
    const std::optional<DirectoryEntry> entry = lookup_call(typed);
    QCOMPARE(entry ? entry->indicatif : QString(), found);
}

void TestDatabase::seeding_stores_entries_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QStringList>("entry");

    QTest::newRow("14frs1 stored in club form; locator column ignored, town from the place list")
        << "14 FRS 001"
        << QStringList{"2081001", "14 FRS 001", "Hervé", "Barbier", "Châlons-en-Champagne", "51 - Marne", "France", "JN28EW"};
    QTest::newRow("first of two rows for one callsign")
        << "14 FRS 128" << QStringList{"2081128", "14 FRS 128", "Mathis", "Rocher", "Troyes", "10 - Aube", "France", "JN28AH"};
    QTest::newRow("town Paris from the town table")
        << "14 FRS 377" << QStringList{"", "14 FRS 377", "Léa", "Morvan", "Paris", "75 - Paris", "France", "JN18EU"};
    QTest::newRow("unknown town, department 75")
        << "14 FRS 012" << QStringList{"2081012", "14 FRS 012", "Jules", "Noirot", "Paris 11e", "75 - Paris", "France", "JN18EU"};
    QTest::newRow("values stored untrimmed, no locator known")
        << "16 FRS 042" << QStringList{"2160042", "16 FRS 042", " Paul ", "Smet", "Mons", "Hainaut", "Belgique", ""};
}

void TestDatabase::seeding_stores_entries()
{
    QFETCH(QString, call);
    QFETCH(QStringList, entry);
    seed_fixture();
    QCOMPARE(entry_values(lookup_call(call)), entry);
}

void TestDatabase::seeding_keeps_first_of_duplicates_and_missing_values()
{
    seed_fixture();
    // Seven data rows, two of them for 14 FRS 128.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs")), 6);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs WHERE nom = ?"), {QStringLiteral("Rochet")}), 0);

    // A short row: the fields it lacks are NULL, the computed locator is an empty text.
    QCOMPARE(storage_classes(QStringLiteral("14 FRS 050")), QStringLiteral("text|text|text|null|null|null|text"));
    const auto short_row = lookup_call(QStringLiteral("14frs50"));
    QVERIFY(short_row);
    QVERIFY(short_row->ville.isNull());
    QVERIFY(!short_row->locator.isNull() && short_row->locator.isEmpty());
    // An empty field is an empty text, not NULL.
    QCOMPARE(storage_classes(QStringLiteral("14 FRS 377")), QStringLiteral("text|text|text|text|text|text|text"));

    // A file without some columns: those read as empty text; names are matched exactly, and
    // a row without its callsign is stored under the empty callsign.
    fresh_home();
    write_file(home_->file(SEED), "ID_DMR;indicatif;prenom;Nom;ville\n"
                                  "1;14 FRS 2;Luc;Marchal;Lyon\n"
                                  "\n"
                                  "2\n");
    init_db();
    import_indicatifs();
    QCOMPARE(entry_values(lookup_call(QStringLiteral("14 FRS 002"))),
             (QStringList{"", "14 FRS 002", "Luc", "", "Lyon", "", "", "JN25KU"}));
    QCOMPARE(storage_classes(QStringLiteral("14 FRS 002")), QStringLiteral("text|text|text|text|text|text|text"));
    QCOMPARE(storage_classes(QStringLiteral("")), QStringLiteral("text|null|text|null|text|text|text"));
}

void TestDatabase::later_starts_only_correct_the_fixed_entry()
{
    seed_fixture();
    save_indicatif_to_db(values(QStringLiteral("14 FRS 128"), QStringLiteral("Jean"), QStringLiteral("Reims"),
                                QStringLiteral("Belgique"), QStringLiteral("JN29")));
    const qlonglong before = scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs"));

    // The seed grows between two starts: it is not read again.
    write_file(home_->file(SEED), FIXTURE + "2081900;14 FRS 900;Nina;Perrot;Dijon;21 - Côte-d'Or;France;\r\n");
    init_db();
    import_indicatifs();

    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs")), before);
    QVERIFY(!lookup_call(QStringLiteral("14 FRS 900")));
    QCOMPARE(entry_values(lookup_call(QStringLiteral("14 FRS 128"))),
             (QStringList{"2081128", "14 FRS 128", "Mathis", "Rocher", "Troyes", "10 - Aube", "France", "JN28AH"}));

    // A directory without that entry is left as it is.
    fresh_home();
    write_file(home_->file(SEED), FIXTURE);
    init_db();
    save_indicatif_to_db(values(QStringLiteral("F4KQZ"), QStringLiteral("Eva")));
    import_indicatifs();
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs")), 1);
    QCOMPARE(entry_values(lookup_call(QStringLiteral("f4kqz"))),
             (QStringList{"", "F4KQZ", "Eva", "", "", "", "France", ""}));
}

void TestDatabase::ordinary_start_writes_nothing()
{
    seed_fixture();
    const quint32 seeded = file_change_counter();
    QVERIFY(seeded > 0);

    // A later start: the schema is there and the fixed entry already holds its details.
    init_db();
    import_indicatifs();
    QCOMPARE(file_change_counter(), seeded);

    // Once the user changed that entry, the correction writes again, and only then.
    save_indicatif_to_db(values(QStringLiteral("14 FRS 128"), QStringLiteral("Jean")));
    const quint32 edited = file_change_counter();
    QVERIFY(edited > seeded);
    import_indicatifs();
    QVERIFY(file_change_counter() > edited);
    QCOMPARE(lookup_call(QStringLiteral("14 FRS 128"))->prenom, QStringLiteral("Mathis"));
    const quint32 corrected = file_change_counter();
    import_indicatifs();
    QCOMPARE(file_change_counter(), corrected);
}

namespace {

// Replaces the search index `index` of `table` with one as an earlier version made it: its
// triggers dropped, then `steps`, then triggers of the same names that do nothing.
void put_old_index(const QString &table, const QString &index, const QStringList &steps)
{
    DbConnection conn;
    const QStringList triggers{index + QStringLiteral("_insert"), index + QStringLiteral("_delete"),
                               index + QStringLiteral("_update")};
    for (const QString &trigger : triggers)
        conn.exec(QStringLiteral("DROP TRIGGER %1").arg(trigger));
    conn.exec(QStringLiteral("DROP TABLE %1").arg(index));
    for (const QString &step : steps)
        conn.exec(step);
    for (const QString &trigger : triggers)
        conn.exec(QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN SELECT 1; END").arg(trigger, table));
}

} // namespace

void TestDatabase::older_database_gains_indexes_and_keeps_rows()
{
    // The tables as the previous version made them, without any index or helper table.
    {
        DbConnection conn;
        conn.begin();
        conn.exec(QStringLiteral("CREATE TABLE indicatifs (id INTEGER PRIMARY KEY AUTOINCREMENT, id_dmr TEXT, "
                                 "indicatif TEXT UNIQUE, prenom TEXT, nom TEXT, ville TEXT, departement TEXT, pays TEXT, "
                                 "locator TEXT)"));
        conn.exec(QStringLiteral("CREATE TABLE contacts (id INTEGER PRIMARY KEY AUTOINCREMENT, progressive INTEGER, "
                                 "date_qso TEXT, heure_qso TEXT, indicatif TEXT, prenom TEXT, nom TEXT, ville TEXT, "
                                 "departement TEXT, pays TEXT, locator TEXT, canal TEXT, frequence TEXT, signal_recu TEXT, "
                                 "pwr TEXT, distance_km TEXT, azimut TEXT, expedition TEXT, notes TEXT, created_at TEXT, "
                                 "updated_at TEXT, mode TEXT)"));
        for (int i = 1; i <= 30; ++i) {
            conn.exec(QStringLiteral("INSERT INTO indicatifs (indicatif, ville) VALUES (?, ?)"),
                      {QStringLiteral("14 FRS %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Troyes")});
            conn.exec(QStringLiteral("INSERT INTO contacts (progressive, date_qso, indicatif) VALUES (?, ?, ?)"),
                      {i, QStringLiteral("05/03/2025"), QStringLiteral("14 FRS %1").arg(i, 3, 10, QLatin1Char('0'))});
        }
        conn.commit();
    }
    // With those of the statistics' records (longest contacts overall, per channel and per year,
    // first contact of a département), and the compact-callsign indexes that make "F4 ABC" and
    // F4ABC one station for the duplicate check and the lookup.
    const QStringList index_names{"contacts_compact_call_date", "contacts_departement_code_first",
                                  "contacts_progressive_number", "contacts_year_channel_distance",
                                  "idx_contacts_locator", "indicatifs_spaced_by_compact_call"};
    QVERIFY(schema_names(QStringLiteral("index")).isEmpty());

    init_db();
    QCOMPARE(schema_names(QStringLiteral("index")), index_names);
    QVERIFY(schema_names(QStringLiteral("table")).contains(QStringLiteral("indicatifs_search")));
    QVERIFY(schema_names(QStringLiteral("table")).contains(QStringLiteral("contacts_search")));
    QCOMPARE(schema_names(QStringLiteral("trigger")).size(), 16);
    QCOMPARE(columns(QStringLiteral("contacts")), NEW_CONTACT_COLUMNS);
    QCOMPARE(columns(QStringLiteral("indicatifs")), NEW_DIRECTORY_COLUMNS);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM contacts")), 30);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs")), 30);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs_search WHERE indicatifs_search MATCH ?"),
                    {QStringLiteral("roy")}),
             30);
    QCOMPARE(kestrane::next_progressive(), 31);

    // An index dropped by hand comes back at the next start, and one an earlier version made
    // that another now serves goes.
    {
        DbConnection conn;
        conn.exec(QStringLiteral("DROP INDEX contacts_progressive_number"));
        conn.exec(QStringLiteral("CREATE INDEX contacts_indicatif_date ON contacts (indicatif, date_qso)"));
        conn.exec(QStringLiteral("CREATE INDEX idx_contacts_call_date_time ON contacts (indicatif, date_qso, heure_qso)"));
        conn.exec(QStringLiteral("CREATE INDEX contacts_by_distance ON contacts (CAST(distance_km AS REAL) DESC)"));
        conn.exec(QStringLiteral("CREATE INDEX contacts_channel_distance ON contacts (canal, CAST(distance_km AS REAL) DESC)"));
        conn.exec(QStringLiteral("CREATE INDEX contacts_departement_first ON contacts (departement, date_qso)"));
    }
    init_db();
    QCOMPARE(schema_names(QStringLiteral("index")), index_names);
    QCOMPARE(kestrane::next_progressive(), 31);

    // The log's search index, once one of its triggers is gone, missed what changed since; the
    // next start builds it again from the table.
    {
        DbConnection conn;
        conn.exec(QStringLiteral("DROP TRIGGER contacts_search_insert"));
        conn.exec(QStringLiteral("INSERT INTO contacts (progressive, date_qso, indicatif, ville) VALUES (31, ?, ?, ?)"),
                  {QStringLiteral("06/03/2025"), QStringLiteral("14 FRS 031"), QStringLiteral("Vendeuvre")});
    }
    QCOMPARE(search_log(QStringLiteral("vendeuvre")).total, 0);
    init_db();
    QCOMPARE(schema_names(QStringLiteral("trigger")).size(), 16);
    QCOMPARE(search_log(QStringLiteral("vendeuvre")).total, 1);

    // An index as an earlier version made it, with the words' positions (three times the
    // size) and, here, missing a contact: the next start makes it again, without them.
    const auto index_bytes = [] {
        return scalar(QStringLiteral("SELECT SUM(length(block)) FROM contacts_search_data"));
    };
    const int lean = index_bytes();
    put_old_index(QStringLiteral("contacts"), QStringLiteral("contacts_search"),
                  {QStringLiteral("CREATE VIRTUAL TABLE contacts_search USING fts5(indicatif, indicatif_compact, prenom, "
                                  "nom, ville, departement, locator, date_qso, content='', tokenize = 'unicode61 "
                                  "remove_diacritics 2', prefix = '1 2 3')"),
                   QStringLiteral("INSERT INTO contacts_search (rowid, indicatif, ville, date_qso) "
                                  "SELECT id, indicatif, ville, date_qso FROM contacts WHERE ville <> 'Vendeuvre'")});
    QCOMPARE(search_log(QStringLiteral("vendeuvre")).total, 0);
    init_db();
    QCOMPARE(search_log(QStringLiteral("vendeuvre")).total, 1);
    QCOMPARE(search_log(QStringLiteral("frs 05")).total, 30);
    QCOMPARE(index_bytes(), lean);

    // The directory's index as an earlier version made it (each trigram's column kept, keys
    // far apart) and missing an entry: the next start makes it again, lean and whole.
    const auto directory_index_bytes = [] {
        return scalar(QStringLiteral("SELECT SUM(length(block)) FROM indicatifs_search_data"));
    };
    const int lean_directory = directory_index_bytes();
    put_old_index(QStringLiteral("indicatifs"), QStringLiteral("indicatifs_search"),
                  {QStringLiteral("UPDATE indicatifs_order SET key = key * 128"),
                   QStringLiteral("CREATE VIRTUAL TABLE indicatifs_search USING fts5(indicatif, compact, prenom, nom, ville, "
                                  "departement, id_dmr, tokenize = 'trigram', content = '', detail = column, columnsize = 0)"),
                   QStringLiteral("INSERT INTO indicatifs_search (rowid, indicatif, compact, ville) SELECT o.key, i.indicatif, "
                                  "replace(i.indicatif, ' ', ''), i.ville FROM indicatifs_order o JOIN indicatifs i "
                                  "ON i.rowid = o.entry WHERE i.indicatif <> '14 FRS 007'")});
    QVERIFY(directory_index_bytes() > lean_directory);
    init_db();
    QCOMPARE(directory_index_bytes(), lean_directory);
    QCOMPARE(scalar(QStringLiteral("SELECT MAX(key) FROM indicatifs_order")), 30 * DIRECTORY_ORDER_STEP);
    const QList<DirectoryRow> found = search_directory(QStringLiteral("FRS 007"));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first()[1], QStringLiteral("14 FRS 007"));
}

void TestDatabase::missing_seed_file_does_nothing()
{
    init_db();
    const QString absent = home_->file(QStringLiteral("absent.csv"));
    import_indicatifs_from(absent);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs")), 0);

    // Nor is the fixed entry corrected while the file stays missing.
    save_indicatif_to_db(values(QStringLiteral("14 FRS 128"), QStringLiteral("Jean")));
    import_indicatifs_from(absent);
    QCOMPARE(lookup_call(QStringLiteral("14 FRS 128"))->prenom, QStringLiteral("Jean"));
}

void TestDatabase::bundled_seed_is_used_without_a_local_file()
{
    // No seed in the current folder: the copy compiled into the program is read.
    QVERIFY(!QFile::exists(home_->file(SEED)));
    init_db();
    import_indicatifs();
    const qlonglong entries = scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs"));
    QVERIFY2(entries >= 100, qPrintable(QString::number(entries)));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs WHERE indicatif NOT LIKE '% FRS %'")), 0);
    const auto entry = lookup_call(QStringLiteral("14frs128"));
    QVERIFY(entry);
    QCOMPARE(entry->prenom, QStringLiteral("Mathis"));
    QCOMPARE(entry->nom, QStringLiteral("Rocher"));
    QCOMPARE(entry->ville, QStringLiteral("Troyes"));
    QCOMPARE(entry->departement, QStringLiteral("10 - Aube"));
    QCOMPARE(entry->locator, QStringLiteral("JN28AH"));

    // The seed is loaded with the directory's indexes set aside; they are all back, complete,
    // and kept in step again afterwards.
    {
        DbConnection conn;
        QVERIFY(indexes_up_to_date(conn));
    }
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs_order")), entries);
    QCOMPARE(search_directory(QStringLiteral("roch")), search_directory_plain(QStringLiteral("roch")));
    QVERIFY(!search_directory(QStringLiteral("roch")).isEmpty());
    save_indicatif_to_db(values(QStringLiteral("14 FRS 999"), QStringLiteral("Zéphyrine")));
    QCOMPARE(search_directory(QStringLiteral("zéphyr")).size(), 1);
}

void TestDatabase::failed_seeding_leaves_directory_empty_data()
{
    QTest::addColumn<QByteArray>("seed");
    QTest::addColumn<bool>("refusing_trigger");
    QTest::addColumn<QString>("message");

    QTest::newRow("Latin-1 seed file")
        << QByteArray("id_dmr;indicatif;prenom;nom;ville\n1;14 FRS 1;Luc;Roy;Troyes\n2;14 FRS 2;Zo\xe9;Roy;Troyes\n")
        << false << SEED;
    // The insertion fails on the third row: the first two must not stay.
    QTest::newRow("insert refused midway")
        << QByteArray("indicatif\n14 FRS 1\n14 FRS 2\n14 FRS 3\n14 FRS 4\n") << true << QStringLiteral("refused by test");
}

void TestDatabase::failed_seeding_leaves_directory_empty()
{
    QFETCH(QByteArray, seed);
    QFETCH(bool, refusing_trigger);
    QFETCH(QString, message);

    init_db();
    if (refusing_trigger) {
        DbConnection conn;
        conn.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON indicatifs "
                                 "WHEN NEW.indicatif = '14 FRS 003' BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
    }
    write_file(home_->file(SEED), seed);
    try {
        import_indicatifs();
        QFAIL("the seeding did not fail");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(message), qPrintable(e.text()));
    }
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs")), 0);
}

void TestDatabase::progressive_numbers_data()
{
    QTest::addColumn<QVariantList>("stored");
    QTest::addColumn<bool>("delete_highest");
    QTest::addColumn<long long>("expected");

    QVariantList one_to_41;
    for (int i = 1; i <= 41; ++i)
        one_to_41 << i;

    QTest::newRow("empty log") << QVariantList{} << false << 1LL;
    QTest::newRow("1 to 41") << one_to_41 << false << 42LL;
    QTest::newRow("42 saved then deleted") << (QVariantList(one_to_41) << 42) << true << 42LL;
    QTest::newRow("only missing values") << QVariantList{QVariant(), QVariant()} << false << 1LL;
    QTest::newRow("texts that are not numbers are ignored")
        << QVariantList{5, "12abc", "", " ", "abc"} << false << 6LL;
    QTest::newRow("only texts") << QVariantList{"12abc", ""} << false << 1LL;
    QTest::newRow("digits typed as text count") << QVariantList{"9", 3} << false << 10LL;
    QTest::newRow("a fraction is cut off") << QVariantList{12.7, 3} << false << 13LL;
    QTest::newRow("largest number does not overflow")
        << QVariantList{"99999999999999999999999"} << false << 9223372036854775807LL;
    QTest::newRow("largest integer stored") << QVariantList{Q_INT64_C(9223372036854775807), 4} << false
                                            << 9223372036854775807LL;
    QTest::newRow("huge real") << QVariantList{1e30, 8} << false << 9223372036854775807LL;
    QTest::newRow("negative numbers") << QVariantList{-5, -2.5} << false << -1LL;
    QTest::newRow("signed and spaced texts") << QVariantList{"-3", "+4", " 12 ", 2} << false << 13LL;
    // The column's integer affinity stores these texts as the numbers 1000.0 and 7.9.
    QTest::newRow("exponent and decimal texts") << QVariantList{"1e3", "7.9", 2} << false << 1001LL;
    QTest::newRow("text with letters after digits") << QVariantList{"12abc", 3} << false << 4LL;
    QTest::newRow("digits beyond ASCII") << QVariantList{"٣", 2} << false << 3LL;
    QTest::newRow("binary value") << QVariantList{QByteArray("99"), 5} << false << 6LL;
    QTest::newRow("leading zeros") << QVariantList{"007", 3} << false << 8LL;
}

void TestDatabase::progressive_numbers()
{
    QFETCH(QVariantList, stored);
    QFETCH(bool, delete_highest);
    QFETCH(long long, expected);

    init_db();
    {
        DbConnection conn;
        conn.begin();
        for (const QVariant &value : stored)
            conn.exec(QStringLiteral("INSERT INTO contacts (progressive, indicatif) VALUES (?, ?)"),
                      {value, QStringLiteral("F4KQZ")});
        if (delete_highest)
            conn.exec(QStringLiteral("DELETE FROM contacts WHERE id = (SELECT MAX(id) FROM contacts)"));
        conn.commit();
    }
    QCOMPARE(kestrane::next_progressive(), expected);

    // The number read from the index is the one the former scan of the whole table gave.
    DbConnection conn;
    QSqlQuery former = conn.exec(QStringLiteral(
        "SELECT MAX(CAST(progressive AS INTEGER)) FROM contacts "
        "WHERE typeof(progressive) IN ('integer', 'real') "
        "OR (typeof(progressive) = 'text' AND trim(progressive) GLOB '[0-9]*' "
        "AND trim(progressive) NOT GLOB '*[^0-9]*')"));
    QVERIFY(former.next());
    long long former_next = 1;
    if (!former.value(0).isNull()) {
        const long long greatest = former.value(0).toLongLong();
        former_next = greatest == std::numeric_limits<long long>::max() ? greatest : greatest + 1;
    }
    QCOMPARE(kestrane::next_progressive(), former_next);
}

void TestDatabase::contact_is_stored_and_read_by_column_name()
{
    init_db();
    // The columns of the log's files are those of a new table, `id` aside, in its order.
    QStringList table = columns(QStringLiteral("contacts"));
    table.removeFirst();
    QCOMPARE(contact_columns(), table);

    // Each member holds its own column's name: a value written or read under another column
    // shows. An empty text is stored as '', not NULL.
    Contact contact;
    for (const ContactColumn &column : CONTACT_COLUMNS) {
        if (column.member)
            contact.*column.member = column_name(column) + QStringLiteral(" é");
    }
    contact.expedition.clear();
    const auto stored_as = [](qlonglong id, const Contact &expected, const QString &created, const QString &updated) {
        DbConnection conn;
        QSqlQuery row = conn.exec(QStringLiteral("SELECT * FROM contacts WHERE id = ?"), {id});
        QVERIFY(conn.next(row));
        for (const ContactColumn &column : CONTACT_COLUMNS) {
            const QVariant value = row.value(column_name(column));
            if (column.member) {
                QVERIFY(!value.isNull());
                QCOMPARE(value.toString(), expected.*column.member);
            }
        }
        QCOMPARE(row.value(QStringLiteral("created_at")).toString(), created);
        QCOMPARE(row.value(QStringLiteral("updated_at")).isNull(), updated.isNull());
        QCOMPARE(row.value(QStringLiteral("updated_at")).toString(), updated);
    };
    const auto loaded_as = [](qlonglong id, const Contact &expected) {
        const std::optional<Contact> loaded = contact_for_editing(id);
        QVERIFY(loaded);
        for (const ContactColumn &column : CONTACT_COLUMNS) {
            if (column.member)
                QCOMPARE((*loaded).*column.member, expected.*column.member);
        }
    };

    const qlonglong id = insert_contact(contact, QStringLiteral("2026-12-18 10:00:00"));
    stored_as(id, contact, QStringLiteral("2026-12-18 10:00:00"), QString());
    loaded_as(id, contact);

    contact.nom = QStringLiteral("Perrin");
    contact.mode.clear();
    update_contact(id, contact, QStringLiteral("2026-12-18 11:00:00"));
    stored_as(id, contact, QStringLiteral("2026-12-18 10:00:00"), QStringLiteral("2026-12-18 11:00:00"));
    loaded_as(id, contact);
    QVERIFY(!contact_for_editing(id + 1));
}

void TestDatabase::lookup_finds_entries_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("found");

    QTest::newRow("club callsign in lower case") << "14frs128" << "14 FRS 128";
    QTest::newRow("club callsign with dashes") << "14-fr-128" << "14 FRS 128";
    QTest::newRow("two numbers") << "14 128" << "14 FRS 128";
    QTest::newRow("nickname in lower case") << "mathis" << "MATHIS";
    QTest::newRow("other member") << "14 FRS 129" << "";
    QTest::newRow("stored in lower case by an older version") << "f4abc" << "";
    QTest::newRow("empty") << "" << "";
}

void TestDatabase::lookup_finds_entries()
{
    QFETCH(QString, call);
    QFETCH(QString, found);

    seed_fixture();
    save_indicatif_to_db(values(QStringLiteral("Mathis"), QStringLiteral("Mathis")));
    {
        DbConnection conn;
        conn.exec(QStringLiteral("INSERT INTO indicatifs (indicatif) VALUES (?)"), {QStringLiteral("f4abc")});
    }
    const auto entry = kestrane::lookup_call(call);
    QCOMPARE(entry ? entry->indicatif : QString(), found);
}

void TestDatabase::save_indicatif_data()
{
    QTest::addColumn<QStringList>("given"); // indicatif, prenom, nom, ville, departement, pays, locator
    QTest::addColumn<QStringList>("stored");

    QTest::newRow("seeded entry keeps its DMR id, the rest is replaced")
        << QStringList{"14frs128", "Jean", "Dupont", "Reims", "51 - Marne", "France", ""}
        << QStringList{"2081128", "14 FRS 128", "Jean", "Dupont", "Reims", "51 - Marne", "France", "JN29AG"};
    QTest::newRow("new entry, empty country")
        << QStringList{"f4kqz/p", "Eva", "", "", "", "", ""}
        << QStringList{"", "F4KQZ P", "Eva", "", "", "", "France", ""};
    QTest::newRow("locator from the town table")
        << QStringList{"14 FRS 500", "", "", "Lyon", "", "France", ""}
        << QStringList{"", "14 FRS 500", "", "", "Lyon", "", "France", "JN25KU"};
    QTest::newRow("locator from the department")
        << QStringList{"14 FRS 501", "", "", "Villenulle", "10 - Aube", "France", ""}
        << QStringList{"", "14 FRS 501", "", "", "Villenulle", "10 - Aube", "France", "JN28AH"};
    QTest::newRow("lower-case locator upper-cased")
        << QStringList{"14 FRS 502", "", "", "", "", "Suisse", "jn36bf"}
        << QStringList{"", "14 FRS 502", "", "", "", "", "Suisse", "JN36BF"};
    QTest::newRow("given locator wins over the town")
        << QStringList{"14 FRS 001", "Hervé", "Barbier", "Paris", "75 - Paris", "France", "JN03QL"}
        << QStringList{"2081001", "14 FRS 001", "Hervé", "Barbier", "Paris", "75 - Paris", "France", "JN03QL"};
    QTest::newRow("the word none is no value")
        << QStringList{"14 FRS 503", "None", "NONE", "none", "none", "None", "none"}
        << QStringList{"", "14 FRS 503", "", "", "", "", "France", ""};
    QTest::newRow("texts are not trimmed")
        << QStringList{"14 FRS 504", " Luc ", "Roy", " Troyes", "", "France", ""}
        << QStringList{"", "14 FRS 504", " Luc ", "Roy", " Troyes", "", "France", "JN28AH"};
}

void TestDatabase::save_indicatif()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, stored);

    seed_fixture();
    const qlonglong entries = scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs"));
    const bool existed = lookup_call(stored.at(1)).has_value();

    save_indicatif_to_db({given[0], given[1], given[2], given[3], given[4], given[5], given[6]});

    QCOMPARE(entry_values(lookup_call(stored.at(1))), stored);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs")), entries + (existed ? 0 : 1));
    QCOMPARE(storage_classes(stored.at(1)), QStringLiteral("text|text|text|text|text|text|text"));
}

void TestDatabase::failed_statement_rolls_back()
{
    init_db();
    {
        DbConnection conn;
        conn.begin();
        conn.exec(QStringLiteral("INSERT INTO indicatifs (indicatif) VALUES (?)"), {QStringLiteral("A")});
        QVERIFY_THROWS_EXCEPTION(DbError, conn.exec(QStringLiteral("INSERT INTO nowhere VALUES (?)"), {1}));
    }
    {
        // Released without commit: rolled back.
        DbConnection conn;
        conn.begin();
        conn.exec(QStringLiteral("INSERT INTO indicatifs (indicatif) VALUES (?)"), {QStringLiteral("B")});
    }
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs")), 0);

    try {
        DbConnection conn;
        conn.exec(QStringLiteral("INSERT INTO indicatifs (nowhere) VALUES (?)"), {1});
        QFAIL("the statement did not fail");
    } catch (const DbError &e) {
        // The database's own explanation reaches the caller.
        QVERIFY2(e.text().contains(QStringLiteral("nowhere")), qPrintable(e.text()));
    }
}

// The fast reading of a page of texts gives what Qt's own reading gives, value for value.
void TestDatabase::texts_read_as_qt_reads_them_data()
{
    QTest::addColumn<QString>("value"); // an SQL expression
    QTest::newRow("null") << "NULL";
    QTest::newRow("empty text") << "''";
    QTest::newRow("none") << "'None'";
    QTest::newRow("accents and emoji") << "'Épinal-sur-Moselle 📻 « ça »'";
    QTest::newRow("integer") << "446";
    QTest::newRow("negative integer") << "-9223372036854775807";
    QTest::newRow("real") << "0.1";
    QTest::newRow("large real") << "1e20";
    QTest::newRow("negative real") << "-2.5";
    QTest::newRow("real with many digits") << "1034.123456789012";
    QTest::newRow("number as text") << "'007'";
    QTest::newRow("blob of UTF-8") << "CAST('Troyes é' AS BLOB)";
    QTest::newRow("NUL inside a text") << "'a' || char(0) || 'b'";
}

void TestDatabase::texts_read_as_qt_reads_them()
{
    QFETCH(QString, value);
    init_db();
    DbConnection conn;
    const QString sql = QStringLiteral("SELECT %1, ?, ? UNION ALL SELECT ?, %1, 'x'").arg(value);
    const QVariantList values{446, QStringLiteral("Zoé 📻"), QVariant()};
    QList<QStringList> expected;
    QSqlQuery query = conn.exec(sql, values);
    while (conn.next(query)) {
        QStringList row;
        for (int c = 0; c < 3; ++c)
            row << (query.value(c).isNull() ? QString() : query.value(c).toString());
        expected << row;
    }
    const QList<QStringList> found = conn.read_texts(sql, values, 3);
    QCOMPARE(found, expected);
    QCOMPARE(found.size(), 2);
    // Null stays null, so that callers can tell it from an empty text.
    QCOMPARE(found.at(1).at(0).isNull(), true);
    QCOMPARE(found.at(0).at(0).isNull(), value == QLatin1String("NULL"));
}

void TestDatabase::failed_text_read_says_why()
{
    init_db();
    DbConnection conn;
    for (const char *sql : {"SELECT nothing FROM nowhere", "SELECT abs(-9223372036854775807 - 1)"}) {
        try {
            (void)conn.read_texts(QString::fromLatin1(sql), {}, 1);
            QFAIL(sql);
        } catch (const DbError &e) {
            QVERIFY2(!e.text().isEmpty(), sql);
            QVERIFY(!database_damaged());
        }
    }
    // The connection goes on reading.
    QCOMPARE(conn.read_texts(QStringLiteral("SELECT 1"), {}, 1), QList<QStringList>{QStringList{QStringLiteral("1")}});
}

// The statements kept prepared between operations: once an operation ends they leave the file
// free for another program's writes (a SELECT left on a row would hold a shared lock), one in
// use is not handed out twice, a damaged file refuses their writes, and they follow DB_PATH.
void TestDatabase::only_the_window_thread_keeps_a_large_cache()
{
    init_db();
    // The cache a connection keeps, in kB; with `lean_first`, once a lean spell on it is over.
    const auto cache_kb = [](bool lean_first) {
        DbConnection conn;
        if (lean_first)
            LeanCache lean(conn);
        QSqlQuery q = conn.exec(QStringLiteral("PRAGMA cache_size"));
        return conn.next(q) ? -q.value(0).toLongLong() : 0;
    };
    // The window's connection goes back to the same pages all along; a worker's goes with its
    // thread after one pass over what it reads.
    QCOMPARE(cache_kb(false), 32768);
    QCOMPARE(cache_kb(true), 32768);
    qint64 worker = 0, worker_after_lean = 0;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        worker = cache_kb(false);
        worker_after_lean = cache_kb(true);
    }));
    thread->start();
    QVERIFY(thread->wait(10000));
    QCOMPARE(worker, 4096);
    QCOMPARE(worker_after_lean, 4096);
}

void TestDatabase::kept_statements_hold_no_lock_and_follow_the_file()
{
    seed_fixture();
    // Another program's connection that does not wait for locks.
    const auto other_program_writes = [this] {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other-program"));
        other.setDatabaseName(db_file());
        bool written = other.open();
        {
            QSqlQuery q(other);
            written = written && q.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
            written = written && q.exec(QStringLiteral("BEGIN EXCLUSIVE"));
            written = written && q.exec(QStringLiteral("INSERT INTO indicatifs (indicatif) VALUES ('F9ZZZ')"));
            written = written && q.exec(QStringLiteral("DELETE FROM indicatifs WHERE indicatif = 'F9ZZZ'"));
            written = written && q.exec(QStringLiteral("COMMIT"));
            if (!written)
                q.exec(QStringLiteral("ROLLBACK"));
        }
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other-program"));
        return written;
    };
    QVERIFY(lookup_call(QStringLiteral("14 FRS 128")));
    QVERIFY(lookup_call(QStringLiteral("14FRS12"))); // the second statement, spaces aside
    QCOMPARE(next_progressive(), 1);
    QVERIFY(other_program_writes());
    {
        // Held by an operation, the shared lock shows: the check above can fail.
        DbConnection conn;
        QSqlQuery &open = conn.exec_kept(QStringLiteral("SELECT indicatif FROM indicatifs ORDER BY indicatif"));
        QVERIFY(conn.next(open));
        const QString first = open.value(0).toString();
        QVERIFY(!other_program_writes());

        // The same text again while the first is on a row: a statement of its own, and the
        // first stays where it was.
        QSqlQuery &again = conn.exec_kept(QStringLiteral("SELECT indicatif FROM indicatifs ORDER BY indicatif"));
        QVERIFY(&again != &open);
        QVERIFY(conn.next(again));
        QCOMPARE(again.value(0).toString(), first);
        QVERIFY(conn.next(again));
        QCOMPARE(open.value(0).toString(), first);
        QVERIFY(conn.next(open));
        QCOMPARE(open.value(0).toString(), again.value(0).toString());
    }
    QVERIFY(other_program_writes());

    // A kept write is refused once the file is known to be damaged.
    const auto add_one = [] {
        DbConnection conn;
        conn.exec_kept(QStringLiteral("INSERT INTO indicatifs (indicatif) VALUES (?)"), {QStringLiteral("F1KEPT")});
    };
    add_one();
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs WHERE indicatif = 'F1KEPT'")), 1);
    mark_database_damaged(QStringLiteral("test"));
    QVERIFY_THROWS_EXCEPTION(DbError, add_one());
    forget_database_health();
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs WHERE indicatif = 'F1KEPT'")), 1);

    // Another file: the statements read it, not the first one.
    fresh_home();
    init_db();
    QVERIFY(!lookup_call(QStringLiteral("14 FRS 128")));
    QCOMPARE(next_progressive(), 1);
}

void TestDatabase::text_file_is_not_a_database()
{
    QByteArray text;
    for (int i = 0; i < 200; ++i)
        text += "14 FRS " + QByteArray::number(i) + ";Troyes;10 - Aube\r\n";
    write_file(db_file(), text);

    try {
        init_db();
        QFAIL("init_db accepted a text file");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("not a database")), qPrintable(e.text()));
    }
    QVERIFY_THROWS_EXCEPTION(DbError, import_indicatifs());
    QVERIFY_THROWS_EXCEPTION(DbError, lookup_call(QStringLiteral("14 FRS 1")));
    QVERIFY_THROWS_EXCEPTION(DbError, save_indicatif_to_db(values(QStringLiteral("14 FRS 1"))));

    QCOMPARE(read_file(db_file()), text);
    QCOMPARE(QDir(home_->path()).entryList(QStringList{QStringLiteral("kestrane.db*")}, QDir::Files),
             QStringList{QStringLiteral("kestrane.db")});
}

void TestDatabase::unreachable_database_file()
{
    DB_PATH = home_->file(QStringLiteral("no such folder/kestrane.db"));
    QVERIFY_THROWS_EXCEPTION(DbError, init_db());
    QVERIFY_THROWS_EXCEPTION(DbError, kestrane::next_progressive());
    DB_PATH.clear();
    QVERIFY_THROWS_EXCEPTION(DbError, init_db());
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
