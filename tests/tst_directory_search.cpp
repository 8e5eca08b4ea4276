// The directory search through its indexes, against the plain statement that reads the whole
// table: same rows, same order, for every kind of search text.

#include "core/callsign.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/directory/directory_store.h"
#include "storage/schema/indexes.h"
#include "storage/directory/directory_entries.h"
#include "storage/schema/schema.h"

#include "scripted.h"

#include <QRandomGenerator>
#include <QTest>
#include <memory>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

QVariant null_text() { return QVariant(QMetaType::fromType<QString>()); }

const QStringList FIRST_NAMES{"Lucas", "Léa", "LÉA", "Hugo", "Chloé", "Théo", "Noémie", "Zoë", "O'Brien", "Anne_Sophie",
                              "100%", "back\\slash", "Ève \"la\" grande", "📻 Radio"};
const QStringList LAST_NAMES{"Vernier", "Lacombe", "Dupont", "DUPONT", "de la Tour", "Guérin", "GUÉRIN", "Chabert"};
const QList<std::pair<QString, QString>> PLACES{
    {"Troyes", "10 - Aube"}, {"Bréviandes", "10 - Aube"}, {"Paris", "75 - Paris"}, {"reims", "51 - Marne"},
    {"Lyon", "69 - Rhône"},  {"Mons", "Hainaut"},          {"Saint-Dizier", "52 - Haute-Marne"}, {"", ""}};

// A directory large enough for every way of the search: texts found in a few entries, in
// thousands of entries early in callsign order, and in thousands of entries that all come
// late in callsign order (found neither early nor in few entries).
void fill_directory()
{
    QRandomGenerator rng(446);
    DbConnection conn;
    conn.begin();
    QSqlQuery insert = conn.prepare(QStringLiteral(
        "INSERT INTO indicatifs (id_dmr, indicatif, prenom, nom, ville, departement, pays, locator) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    const auto pick = [&rng](const QStringList &list) { return list.at(int(rng.bounded(list.size()))); };
    for (int i = 0; i < 10000; ++i) {
        QString call;
        switch (i % 6) {
        case 0: call = QStringLiteral("%1 FRS %2").arg(14 + (i / 6) % 3).arg(1 + i / 18, 3, 10, QLatin1Char('0')); break;
        case 1: call = QStringLiteral("F4%1").arg(i, 4, 36, QLatin1Char('0')).toUpper(); break;
        case 2: call = QStringLiteral("f%1abc").arg(i); break; // written in lower case by an older version
        case 3: call = QStringLiteral("ON%1 P").arg(i); break;
        case 4: call = QStringLiteral("É%1_X%%").arg(i); break;
        default: call = QStringLiteral("14-FR-%1").arg(i); break;
        }
        const auto &place = PLACES.at(int(rng.bounded(PLACES.size())));
        conn.run(insert, {i % 7 == 0 ? null_text() : QVariant(QString::number(2080000 + i)), call,
                          i % 11 == 0 ? null_text() : QVariant(pick(FIRST_NAMES)), pick(LAST_NAMES), place.first,
                          place.second, QStringLiteral("France"), QString()});
    }
    // Last in callsign order (Greek letters come after every Latin one), with a town of their own.
    for (int i = 0; i < 4600; ++i)
        conn.run(insert, {QString::number(3000000 + i), QStringLiteral("ΩZZ%1").arg(i, 5, 10, QLatin1Char('0')),
                          pick(FIRST_NAMES), pick(LAST_NAMES), QStringLiteral("Écluse-sur-Mer"), QStringLiteral("Zélande"),
                          QStringLiteral("Pays-Bas"), QString()});
    // Numbered names spread over callsign order, so that texts are found in every share of
    // the entries: "prénom1" in a third, "prénom12" in a few hundred, "prénom1234" in one.
    for (int i = 0; i < 6000; ++i)
        conn.run(insert, {QString::number(4000000 + i), QStringLiteral("K%1X").arg((i * 7919) % 6000, 4, 10, QLatin1Char('0')),
                          QStringLiteral("prénom%1").arg(rng.bounded(3000)), QStringLiteral("nom%1").arg(rng.bounded(800)),
                          QStringLiteral("ville%1").arg(rng.bounded(120)), QStringLiteral("10 - Aube"), QStringLiteral("France"),
                          QString()});
    insert.finish();
    conn.commit();
}

// The entries whose key is out of callsign order: none may be.
qlonglong keys_out_of_order()
{
    DbConnection conn;
    QSqlQuery query = conn.exec(QStringLiteral(
        "SELECT COUNT(*) FROM (SELECT o.key, LAG(o.key) OVER (ORDER BY i.indicatif, i.rowid) AS before "
        "FROM indicatifs i JOIN %1 o ON o.entry = i.rowid WHERE o.key > 0) WHERE before >= key")
                                    .arg(DIRECTORY_ORDER_TABLE));
    return query.next() ? query.value(0).toLongLong() : -1;
}

qlonglong scalar(const QString &sql)
{
    DbConnection conn;
    QSqlQuery query = conn.exec(sql);
    return query.next() ? query.value(0).toLongLong() : -1;
}

// A search text as users type them: a piece of a stored value with its letter case changed
// here and there, with wildcards, spaces, dashes or quotes thrown in; or random characters.
QString random_text(QRandomGenerator &rng, const QStringList &stored)
{
    static const QString alphabet = QStringLiteral("abcdefghiklmnorstuyzFRS0123456789 -_%'\"\\éÉèÖç/📻");
    const int length = 1 + int(rng.bounded(20));
    QString text;
    if (rng.bounded(3) != 0) {
        const QString source = stored.at(int(rng.bounded(stored.size())));
        const int start = source.isEmpty() ? 0 : int(rng.bounded(source.size()));
        text = source.mid(start, length);
    }
    while (text.size() < length) {
        const int at = int(rng.bounded(alphabet.size()));
        // The emoji is two UTF-16 units; take it whole.
        text += alphabet.at(at).isSurrogate() ? alphabet.mid(alphabet.indexOf(QStringLiteral("📻")), 2) : alphabet.mid(at, 1);
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSurrogate())
            continue;
        if (rng.bounded(4) == 0)
            text[i] = rng.bounded(2) ? text.at(i).toUpper() : text.at(i).toLower();
        if (rng.bounded(25) == 0)
            text[i] = QLatin1Char(rng.bounded(2) ? '%' : '_');
    }
    return text;
}

QStringList flatten(const QList<DirectoryRow> &rows)
{
    QStringList out;
    for (const DirectoryRow &r : rows)
        out << QStringList(r.begin(), r.end()).join(QLatin1Char('|'));
    return out;
}

} // namespace

class TestDirectorySearch : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempHome> home_;
    QStringList stored_values_;

    void compare_with_plain(const QString &text)
    {
        const QStringList expected = flatten(search_directory_plain(text));
        const QStringList found = flatten(search_directory(text));
        if (found != expected) {
            qWarning("search text: %s (%lld rows expected, %lld found)", qPrintable(text), qlonglong(expected.size()),
                     qlonglong(found.size()));
            QCOMPARE(found, expected);
        }
    }

private slots:
    void initTestCase()
    {
        home_ = std::make_unique<TempHome>();
        DB_PATH = home_->file(QStringLiteral("kestrane.db"));
        init_db();
        fill_directory();
        DbConnection conn;
        QSqlQuery query = conn.exec(QStringLiteral("SELECT indicatif, prenom, nom, ville, departement, id_dmr FROM indicatifs"));
        while (query.next())
            for (int c = 0; c < 6; ++c)
                stored_values_ << query.value(c).toString();
    }
    void cleanupTestCase()
    {
        DB_PATH.clear();
        home_.reset();
    }

    void same_rows_as_the_plain_statement_data();
    void same_rows_as_the_plain_statement();
    void random_texts_find_the_same_rows();
    void edits_reach_the_search();
    void text_grown_common_is_still_found();
    void search_index_dropped_by_hand();
    void entries_added_into_one_gap();
    void index_of_the_earlier_shape_is_rebuilt();
};

void TestDirectorySearch::same_rows_as_the_plain_statement_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("least_rows"); // a floor that shows the search did find something

    QTest::newRow("empty") << "" << 1000;
    QTest::newRow("only spaces") << "     " << 1000;
    QTest::newRow("one letter, found everywhere") << "e" << 1000;
    QTest::newRow("two characters") << "zz" << 1000;
    QTest::newRow("few entries") << "14 frs 12" << 10;
    QTest::newRow("callsign typed compact") << "14frs128" << 1;
    QTest::newRow("club callsign with dashes") << "14-fr-12" << 10;
    QTest::newRow("town") << "troyes" << 1000;
    QTest::newRow("DMR ids of thousands of early entries") << "208" << 1000;
    QTest::newRow("town in thousands of late entries") << "sur-mer" << 1000;
    QTest::newRow("accented, same case") << "Écluse" << 1000;
    QTest::newRow("accented, other case") << "écluse" << 0;
    QTest::newRow("accented name") << "GUÉRIN" << 100;
    QTest::newRow("percent alone") << "%" << 1000;
    QTest::newRow("percent in the text") << "100%" << 100;
    QTest::newRow("underscore alone") << "_" << 1000;
    QTest::newRow("underscore as a wildcard") << "Anne_Soph" << 100;
    QTest::newRow("wildcards split the text") << "t%o_e" << 100;
    QTest::newRow("backslash") << "\\" << 100;
    QTest::newRow("backslash in a word") << "back\\sl" << 100;
    QTest::newRow("single quote") << "O'Bri" << 100;
    QTest::newRow("double quotes") << "\"la\" gr" << 100;
    QTest::newRow("a lone double quote") << "\"" << 100;
    QTest::newRow("emoji") << "📻" << 100;
    QTest::newRow("emoji and text") << "📻 Rad" << 100;
    QTest::newRow("two emoji and a letter") << "📻📻a" << 0;
    QTest::newRow("dash only") << "-" << 1000;
    QTest::newRow("slash") << "f4/" << 0;
    QTest::newRow("absent") << "qqqqq" << 0;
    QTest::newRow("name in a third of the entries") << "prénom1" << 1000;
    QTest::newRow("name in a few hundred entries") << "prénom12" << 100;
    QTest::newRow("name in one or two entries") << "prénom1234" << 0;
    QTest::newRow("town number among 120") << "ville45" << 10;
    QTest::newRow("common trigrams, rare text") << "nom7999" << 0;
    QTest::newRow("town and its number split by a wildcard") << "ville%45" << 10;
    QTest::newRow("search index syntax") << "a OR b NEAR(c) *" << 0;
    QTest::newRow("10 000 characters") << QString(10000, QLatin1Char('x')) << 0;
    QTest::newRow("10 000 emoji") << QStringLiteral("📻").repeated(10000) << 0;
    QTest::newRow("a NUL in the text") << QStringLiteral("Troyes") + QChar(0) + QStringLiteral("zzz") << 1000;
    QTest::newRow("an unpaired surrogate") << QStringLiteral("Tro") + QChar(0xD83D) + QStringLiteral("yes") << 0;
}

void TestDirectorySearch::same_rows_as_the_plain_statement()
{
    QFETCH(QString, text);
    QFETCH(int, least_rows);
    compare_with_plain(text);
    QVERIFY(search_directory(text).size() >= least_rows);
}

void TestDirectorySearch::random_texts_find_the_same_rows()
{
    QRandomGenerator rng(2025);
    for (int i = 0; i < 250; ++i) {
        compare_with_plain(random_text(rng, stored_values_));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestDirectorySearch::edits_reach_the_search()
{
    // Saving replaces an entry as a whole (a new row); the old values must stop matching and
    // the new ones must match.
    IndicatifValues v;
    v.indicatif = QStringLiteral("14 FRS 128");
    v.prenom = QStringLiteral("Mathis");
    v.nom = QStringLiteral("Rocher");
    v.ville = QStringLiteral("Quimperlé");
    save_indicatif_to_db(v);
    QCOMPARE(flatten(search_directory(QStringLiteral("quimperl"))).size(), 1);
    v.ville = QStringLiteral("Landerneau");
    save_indicatif_to_db(v);
    QVERIFY(search_directory(QStringLiteral("quimperl")).isEmpty());
    QCOMPARE(search_directory(QStringLiteral("landern")).size(), 1);
    {
        DbConnection conn;
        conn.exec(QStringLiteral("UPDATE indicatifs SET ville = ? WHERE indicatif = ?"),
                  {QStringLiteral("Brest"), QStringLiteral("14 FRS 128")});
    }
    QVERIFY(search_directory(QStringLiteral("landern")).isEmpty());
    compare_with_plain(QStringLiteral("brest"));
    {
        DbConnection conn;
        conn.exec(QStringLiteral("DELETE FROM indicatifs WHERE indicatif = ?"), {QStringLiteral("14 FRS 128")});
    }
    compare_with_plain(QStringLiteral("14 FRS 128"));
    QVERIFY(search_directory(QStringLiteral("14 FRS 128")).isEmpty());
}

void TestDirectorySearch::text_grown_common_is_still_found()
{
    // How common each piece of a text is, once counted, is kept while the directory keeps its
    // last entry. A text absent at its first search, then given to thousands of entries spread
    // over callsign order (each just after an existing callsign), is still found whole.
    const QString text = QStringLiteral("Qwyx-les-Bains");
    for (const char *piece : {"Qwyx-les-Bains", "wyx-le", "Qwyx"})
        QVERIFY(search_directory(QString::fromUtf8(piece)).isEmpty());
    const QString last_key = QStringLiteral("SELECT MAX(key) FROM %1").arg(DIRECTORY_ORDER_TABLE);
    const qlonglong last_before = scalar(last_key);
    {
        DbConnection conn;
        conn.begin();
        conn.exec(QStringLiteral("INSERT INTO indicatifs (indicatif, prenom, ville) SELECT indicatif || 'Q', prenom, ? "
                                 "FROM indicatifs WHERE indicatif LIKE 'ON%' OR indicatif LIKE 'F4%' LIMIT 3000"),
                  {text});
        conn.commit();
    }
    QCOMPARE(scalar(last_key), last_before);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs WHERE ville = '%1'").arg(text)), 3000);
    for (const char *piece : {"Qwyx-les-Bains", "wyx-le", "Qwyx"}) {
        compare_with_plain(QString::fromUtf8(piece));
        QCOMPARE(search_directory(QString::fromUtf8(piece)).size(), 1000);
    }
    {
        DbConnection conn;
        conn.exec(QStringLiteral("DELETE FROM indicatifs WHERE ville = ?"), {text});
    }
    QVERIFY(search_directory(text).isEmpty());
}

void TestDirectorySearch::search_index_dropped_by_hand()
{
    const QString text = QStringLiteral("14 frs 12");
    const QStringList before = flatten(search_directory_plain(text));

    // Without its index the search still answers, from the table.
    {
        DbConnection conn;
        conn.exec(QStringLiteral("DROP TABLE %1").arg(DIRECTORY_SEARCH_TABLE));
        QVERIFY(!directory_search_index_exists(conn));
    }
    QCOMPARE(flatten(search_directory(text)), before);

    // The next start builds it again, and keeps it in step again.
    init_db();
    {
        DbConnection conn;
        QVERIFY(directory_search_index_exists(conn));
        QSqlQuery count = conn.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM %1) = (SELECT COUNT(*) FROM indicatifs)")
                                        .arg(DIRECTORY_ORDER_TABLE));
        QVERIFY(count.next() && count.value(0).toBool());
    }
    QCOMPARE(flatten(search_directory(text)), before);

    // A trigger dropped by hand: the index would fall behind, so the next start rebuilds it.
    {
        DbConnection conn;
        conn.exec(QStringLiteral("DROP TRIGGER indicatifs_search_insert"));
        conn.exec(QStringLiteral("INSERT INTO indicatifs (indicatif, ville) VALUES (?, ?)"),
                  {QStringLiteral("14 FRS 1299"), QStringLiteral("Plougastel")});
    }
    init_db();
    QCOMPARE(search_directory(QStringLiteral("plougastel")).size(), 1);
    compare_with_plain(text);
}

void TestDirectorySearch::entries_added_into_one_gap()
{
    QCOMPARE(keys_out_of_order(), 0);
    // Forty callsigns that all fall between two neighbours, each after the one before and then
    // each before it: the gap between their keys runs out and the last ones get keys of their
    // own, searched apart. Entries without a callsign are searched apart too.
    {
        DbConnection conn;
        for (int i = 0; i < 40; ++i) {
            conn.exec(QStringLiteral("INSERT INTO indicatifs (indicatif, ville) VALUES (?, ?)"),
                      {QStringLiteral("K0001X%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Vendeuvre-sur-Barse")});
            conn.exec(QStringLiteral("INSERT INTO indicatifs (indicatif, ville) VALUES (?, ?)"),
                      {QStringLiteral("K0002X-%1").arg(99 - i, 2, 10, QLatin1Char('0')), QStringLiteral("Vendeuvre-sur-Barse")});
        }
        for (int i = 0; i < 3; ++i)
            conn.exec(QStringLiteral("INSERT INTO indicatifs (indicatif, prenom, ville) VALUES (NULL, ?, ?)"),
                      {QStringLiteral("Sans indicatif"), QStringLiteral("Vendeuvre-sur-Barse")});
    }
    QVERIFY(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE key < 0").arg(DIRECTORY_ORDER_TABLE)) > 3);
    QCOMPARE(keys_out_of_order(), 0);
    for (const char *text : {"vendeuvre", "K000", "K0001X1", "K0002X-6", "sans indic", "rénom1"})
        compare_with_plain(QString::fromUtf8(text));
    QCOMPARE(search_directory(QStringLiteral("vendeuvre")).size(), 83);

    // An entry moved to another callsign takes its new place; a deleted one leaves the search.
    {
        DbConnection conn;
        conn.exec(QStringLiteral("UPDATE indicatifs SET indicatif = ? WHERE indicatif = ?"),
                  {QStringLiteral("A0001X05"), QStringLiteral("K0001X05")});
        conn.exec(QStringLiteral("DELETE FROM indicatifs WHERE indicatif = ?"), {QStringLiteral("K0002X-70")});
    }
    QCOMPARE(keys_out_of_order(), 0);
    compare_with_plain(QStringLiteral("vendeuvre"));
    QCOMPARE(search_directory(QStringLiteral("vendeuvre")).size(), 82);
    // After the three without a callsign, which come first.
    QCOMPARE(search_directory(QStringLiteral("vendeuvre")).at(3).at(1), QStringLiteral("A0001X05"));
}

void TestDirectorySearch::index_of_the_earlier_shape_is_rebuilt()
{
    // The search index as the previous version made it: a copy of the values under the
    // entries' own rowids, without the order table.
    {
        DbConnection conn;
        for (const char *trigger : {"indicatifs_search_insert", "indicatifs_search_delete", "indicatifs_search_update"})
            conn.exec(QStringLiteral("DROP TRIGGER %1").arg(QString::fromLatin1(trigger)));
        conn.exec(QStringLiteral("DROP TABLE %1").arg(DIRECTORY_SEARCH_TABLE));
        conn.exec(QStringLiteral("DROP TABLE %1").arg(DIRECTORY_ORDER_TABLE));
        conn.exec(QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(indicatif, compact, prenom, nom, ville, departement, "
                                 "id_dmr, tokenize = 'trigram')")
                      .arg(DIRECTORY_SEARCH_TABLE));
        conn.exec(QStringLiteral("INSERT INTO %1 (rowid, indicatif, compact, prenom, nom, ville, departement, id_dmr) "
                                 "SELECT rowid, indicatif, REPLACE(indicatif, ' ', ''), prenom, nom, ville, departement, "
                                 "id_dmr FROM indicatifs")
                      .arg(DIRECTORY_SEARCH_TABLE));
        conn.exec(QStringLiteral("CREATE TRIGGER indicatifs_search_insert AFTER INSERT ON indicatifs BEGIN "
                                 "INSERT INTO %1 (rowid, indicatif) VALUES (NEW.rowid, NEW.indicatif); END")
                      .arg(DIRECTORY_SEARCH_TABLE));
        // Until the next start, the search answers without that index.
        QVERIFY(!directory_search_index_exists(conn));
    }
    compare_with_plain(QStringLiteral("prénom12"));

    init_db();
    {
        DbConnection conn;
        QVERIFY(indexes_up_to_date(conn));
    }
    // Numbered afresh: only the entries without a callsign stay apart.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE key < 0").arg(DIRECTORY_ORDER_TABLE)),
             scalar(QStringLiteral("SELECT COUNT(*) FROM indicatifs WHERE indicatif IS NULL")));
    QCOMPARE(keys_out_of_order(), 0);
    for (const char *text : {"prénom12", "vendeuvre", "14 frs 12", "ville45"})
        compare_with_plain(QString::fromUtf8(text));
}

QTEST_GUILESS_MAIN(TestDirectorySearch)
#include "tst_directory_search.moc"
