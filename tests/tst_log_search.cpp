// The search line of the log: the whole log is searchable, the result matches a plain
// reading of the rule on random logs (also after edits and deletions), the count follows,
// an empty search is the usual table, and headings sort the rows.

#include "data_fixture.h"

#include "log/log_search_bar.h"
#include "log/log_table_model.h"
#include "storage/search/log_search.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSet>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// A contact as the test remembers it, kept beside the stored one. Whatever changes the table must
// change the Row too; id ties them together.
struct Row {
    qlonglong id;
    QString indicatif, prenom, nom, ville, departement, locator, date;
};

// Form D splits an accented letter into its base and its marks; without the marks "É" becomes "e".
// Letters that Unicode does not decompose, such as "ß" or "œ", are only put in lower case.
QString fold(const QString &s)
{
    QString out;
    for (const QChar c : s.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            out += c.toLower();
    return out;
}

// Cuts the folded text at each character that is neither letter nor digit: "D'Arçy" gives "d" and
// "arcy", "05/03/2025" gives "05", "03" and "2025", and "-" gives an empty list.
QStringList words_of(const QString &s)
{
    QStringList out;
    QString w;
    for (const QChar c : fold(s)) {
        if (c.isLetterOrNumber()) {
            w += c;
        } else if (!w.isEmpty()) {
            out << w;
            w.clear();
        }
    }
    if (!w.isEmpty())
        out << w;
    return out;
}

// The rule, read plainly: every word of the search starts a word of one of the columns
// (or the callsign written without its spaces).
bool matches(const Row &r, const QString &search)
{
    // The words of all the columns go into one pool, so the words of one search can be met by
    // different columns: "paul reims" takes a first name and a town.
    QStringList tokens;
    for (const QString &f : {r.indicatif, r.prenom, r.nom, r.ville, r.departement, r.locator, r.date})
        tokens << words_of(f);
    // The callsign's parts are words already; joined, "14 FRS 128" also gives "14frs128", which is
    // what lets "14frs1" match.
    QString compact = fold(r.indicatif);
    compact.remove(QRegularExpression(QStringLiteral("[ \\-_/]")));
    if (!compact.isEmpty())
        tokens << compact;
    // Order and repeats do not count: both 12s of "12/12/2025" can be met by the same word. A
    // search without words would match each row, so the caller sets that case aside.
    for (const QString &w : words_of(search)) {
        if (!std::any_of(tokens.cbegin(), tokens.cend(), [&w](const QString &t) { return t.startsWith(w); }))
            return false;
    }
    return true;
}

const QStringList FIRST = {"Jean", "Éloïse", "Zoé", "Mathis", "Anne-Marie", "Loïc", "Paul", ""};
const QStringList LAST = {"Dupont", "Rocher", "Lefèvre", "D'Arçy", "Martin", "Nguyen", ""};
const QStringList TOWNS = {"Troyes", "Reims", "Saint-Étienne", "Besançon", "Paris", "Aix-en-Provence", ""};
const QStringList DEPTS = {"10 - Aube", "51 - Marne", "42 - Loire", "25 - Doubs", "75 - Paris", ""};

// Three shapes: "14 FRS 007", padded to three digits, "F4ABC" and "14 VL 377". The upper bound of
// bounded() is excluded, so the leading numbers run from 10 to 19.
QString random_call(QRandomGenerator &g)
{
    switch (g.bounded(3)) {
    case 0: return QStringLiteral("%1 FRS %2").arg(g.bounded(10, 20)).arg(g.bounded(1, 400), 3, 10, QLatin1Char('0'));
    case 1: return QStringLiteral("F%1%2%3%4").arg(g.bounded(1, 9)).arg(QChar(u'A' + g.bounded(26))).arg(QChar(u'A' + g.bounded(26))).arg(QChar(u'A' + g.bounded(26)));
    default: return QStringLiteral("%1 VL %2").arg(g.bounded(10, 20)).arg(g.bounded(100, 999));
    }
}

// Fills the log with random contacts and returns the same rows in memory, in order of id. The
// draws come from g in a fixed order, so one seed value gives one log.
QList<Row> seed(QRandomGenerator &g, int count)
{
    QList<Row> rows;
    DbConnection conn;
    conn.begin();
    for (int i = 0; i < count; ++i) {
        Row r;
        r.indicatif = random_call(g);
        r.prenom = FIRST.at(g.bounded(FIRST.size()));
        r.nom = LAST.at(g.bounded(LAST.size()));
        r.ville = TOWNS.at(g.bounded(TOWNS.size()));
        r.departement = DEPTS.at(g.bounded(DEPTS.size()));
        r.locator = g.bounded(4) ? QStringLiteral("JN%1%2").arg(g.bounded(10, 40)).arg(QStringLiteral("AH")) : QString();
        r.date = QDate(2023, 1, 1).addDays(g.bounded(900)).toString(QStringLiteral("dd/MM/yyyy"));
        conn.exec(QStringLiteral("INSERT INTO contacts (progressive, date_qso, heure_qso, indicatif, prenom, nom, ville, "
                                 "departement, locator) VALUES (?, ?, '12:00', ?, ?, ?, ?, ?, ?)"),
                  {i + 1, r.date, r.indicatif, r.prenom, r.nom, r.ville, r.departement, r.locator});
        r.id = conn.exec(QStringLiteral("SELECT last_insert_rowid()")).next() ? 0 : 0;
        rows << r;
    }
    conn.commit();
    // Ids are paired with rows by position. This needs a log that held nothing before and ids that
    // grow in the order of insertion.
    const QList<QVariantList> ids = DataFixture::sql(QStringLiteral("SELECT id FROM contacts ORDER BY id"));
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i].id = ids.at(i).first().toLongLong();
    return rows;
}

// Searches made of pieces of the stored texts: word starts, several words, compact
// callsigns, dates, accents left out, and texts that find nothing.
QStringList searches_for(QRandomGenerator &g, const QList<Row> &rows)
{
    QStringList out{"troy", "SAINT ETI", "eloise", "14frs1", "14 FRS", "03/2024", "jn2", "d'arcy", "marne 51",
                    "zzz", "paul reims", "F", "besancon", "-", "12/12/2025", "j", "É", "1", "q", "r 5"};
    for (int i = 0; i < 25; ++i) {
        const Row &r = rows.at(g.bounded(rows.size()));
        const QString field = QList<QString>{r.indicatif, r.prenom, r.ville, r.date, r.nom}.at(g.bounded(5));
        if (field.isEmpty())
            continue;
        // At least one character is kept, and the cut can fall anywhere: "14 FRS 128" cut at four
        // gives "14 F", a whole word and the start of another.
        out << field.left(1 + g.bounded(field.size()));
    }
    return out;
}

QSet<qlonglong> expected(const QList<Row> &rows, const QString &search)
{
    QSet<qlonglong> ids;
    for (const Row &r : rows)
        if (matches(r, search))
            ids.insert(r.id);
    return ids;
}

// Runs the real search and keeps the ids, which are text in column 0 of each row. A set hides
// order and repeats, so the total goes out separately for the caller to compare.
QSet<qlonglong> found(const QString &search, qsizetype *total)
{
    // The limit is far above any log built here, so the rows hold the whole result and not only
    // its newest part.
    const LogSearchResult result = search_log(search, 1000000);
    *total = result.total;
    QSet<qlonglong> ids;
    for (const QStringList &row : result.rows)
        ids.insert(row.at(0).toLongLong());
    return ids;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data first
// fills the table for its namesake. No state is shared between tests: each makes its own
// DataFixture.
class TestLogSearch : public QObject {
    Q_OBJECT

private slots:
    void search_agrees_with_the_rule_on_random_logs();
    void accented_words_find_what_the_index_finds();
    void many_words_with_one_start();
    void single_characters_find_what_the_index_finds_data();
    void single_characters_find_what_the_index_finds();
    void search_line_filters_the_whole_log();
    void newest_read_ahead_fills_the_table_data();
    void newest_read_ahead_fills_the_table();
    void headings_sort_the_rows();
};

void TestLogSearch::search_agrees_with_the_rule_on_random_logs()
{
    for (const quint32 seed_value : {7u, 2025u}) {
        DataFixture fx;
        // One generator feeds the log, the searches and the edits. A draw added or removed
        // anywhere shifts all that follow, so a failure is repeated only by the same sequence of
        // draws.
        QRandomGenerator g(seed_value);
        QList<Row> rows = seed(g, 1500);

        // The rows are captured by reference, so the second call compares against the log as
        // edited. By default a failed check returns from the lambda alone, and the steps after the
        // call still run.
        const auto check_all = [&](const char *when) {
            for (const QString &search : searches_for(g, rows)) {
                qsizetype total = 0;
                const QSet<qlonglong> got = found(search, &total);
                const QSet<qlonglong> want = words_of(search).isEmpty() ? QSet<qlonglong>() : expected(rows, search);
                if (words_of(search).isEmpty())
                    continue;  // nothing to search: the usual table
                QVERIFY2(got == want, qPrintable(QStringLiteral("%1: \"%2\" found %3, expected %4")
                                                     .arg(QLatin1String(when), search).arg(got.size()).arg(want.size())));
                QCOMPARE(total, qsizetype(want.size()));
            }
        };
        check_all("fresh log");

        // Edits and deletions keep the index right.
        for (int i = 0; i < 200; ++i) {
            Row &r = rows[g.bounded(rows.size())];
            r.ville = TOWNS.at(g.bounded(TOWNS.size()));
            r.indicatif = random_call(g);
            fx.sql(QStringLiteral("UPDATE contacts SET ville = ?, indicatif = ? WHERE id = ?"), {r.ville, r.indicatif, r.id});
        }
        for (int i = 0; i < 150; ++i) {
            const qsizetype k = g.bounded(rows.size());
            fx.sql(QStringLiteral("DELETE FROM contacts WHERE id = ?"), {rows.at(k).id});
            rows.removeAt(k);
        }
        check_all("after edits and deletions");
    }
}

// Long words are looked up in the index's word list under a plain form of their own making;
// for every accented Latin letter that form must be the index's, or contacts go missing. The
// index's own word-start query is the reference.
void TestLogSearch::accented_words_find_what_the_index_finds()
{
    DataFixture fx;
    QList<QChar> letters;
    // From À to the end of Latin Extended-B. isLetter() leaves out × and ÷, which lie in the same
    // range.
    for (char16_t u = 0xC0; u <= 0x24F; ++u) {
        if (QChar(u).isLetter())
            letters << QChar(u);
    }
    for (const QChar c : letters)
        fx.sql(QStringLiteral("INSERT INTO contacts (indicatif, nom, date_qso) VALUES ('F4AAA', ?, '01/02/2025')"),
               {QStringLiteral("Kw") + c + QStringLiteral("yq")});
    // Two empty results also agree, so searches that find something are counted. With two searches
    // per letter, the check at the end asks for more than half.
    int listed = 0;
    for (const QChar c : letters) {
        // The first form stops one letter short and tests a word start; the second gives the whole
        // word in capitals. toUpper() on one character leaves "ß" as it is.
        for (const QString &typed : {QStringLiteral("kw") + c + QStringLiteral("y"), QStringLiteral("KW") + c.toUpper() + QStringLiteral("YQ")}) {
            // The quotes make the typed text a plain string for the index, and the star after them
            // asks for words that start with it. The rowids it gives are compared with contact
            // ids.
            QSet<qlonglong> want;
            for (const QVariantList &row : fx.sql(QStringLiteral("SELECT rowid FROM contacts_search WHERE contacts_search MATCH ?"),
                                                  {QStringLiteral("\"%1\"*").arg(typed)}))
                want.insert(row.first().toLongLong());
            qsizetype total = 0;
            const QSet<qlonglong> got = found(typed, &total);
            QVERIFY2(got == want, qPrintable(QStringLiteral("\"%1\" (U+%2): found %3, the index finds %4")
                                                  .arg(typed).arg(c.unicode(), 4, 16, QLatin1Char('0')).arg(got.size()).arg(want.size())));
            listed += want.isEmpty() ? 0 : 1;
        }
    }
    // The table holds letters the index folds to a plain one (é, Ç, ŀ...): most searches find something.
    QVERIFY2(listed > letters.size(), qPrintable(QString::number(listed)));
}

// A word that starts more words than are listed one by one is searched as a word start; the
// count and the newest rows stay right on either side of that line.
void TestLogSearch::many_words_with_one_start()
{
    for (const int words : {15, 16, 17, 40}) {
        DataFixture fx;
        // Word i is stored one, two or three times, by i % 3, under callsigns F4A0 to F4A2: 15
        // words make 30 contacts, 16 make 31, 17 make 33 and 40 make 79.
        for (int i = 0; i < words; ++i) {
            for (int k = 0; k <= i % 3; ++k)
                fx.sql(QStringLiteral("INSERT INTO contacts (indicatif, ville, date_qso) VALUES (?, ?, '01/02/2025')"),
                       {QStringLiteral("F4A%1").arg(k), QStringLiteral("Brévi%1").arg(i, 2, 10, QLatin1Char('0'))});
        }
        const qlonglong expected = fx.sql(QStringLiteral("SELECT COUNT(*) FROM contacts")).first().first().toLongLong();
        const LogSearchResult all = search_log(QStringLiteral("brévi"));
        QCOMPARE(all.total, qsizetype(expected));
        QCOMPARE(all.rows.size(), qsizetype(expected));
        QCOMPARE(all.rows.first().at(0).toLongLong(), fx.last_id());
        // "brevi0" starts the ten towns Brévi00 to Brévi09, and F4A1 exists for those where i % 3
        // is not 0: 1, 2, 4, 5, 7 and 8. That is 10 * 2 / 3 = 6 in whole numbers, counted in full
        // though only two rows are asked for.
        const LogSearchResult two = search_log(QStringLiteral("brevi0 f4a1"), 2);
        QCOMPARE(two.total, qsizetype(std::min(words, 10) * 2 / 3));
        QCOMPARE(two.rows.size(), qsizetype(2));
        QVERIFY(two.rows.at(0).at(0).toLongLong() > two.rows.at(1).at(0).toLongLong());
        QCOMPARE(search_log(QStringLiteral("brévix")).total, 0);
    }
}

// A search of one character is read as the words of the index that start with it, two
// characters at a time; it must find what the index's own word-start query finds, whatever
// the second characters are.
void TestLogSearch::single_characters_find_what_the_index_finds_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("typed");
    // "Q" alone has no second character, U+1D400 takes two UTF-16 units, and U+D7FF and U+E000 lie
    // on either side of the surrogate range. "R" answers the search "r" and must stay out of the
    // others.
    QStringList varied{QStringLiteral("Q"), QStringLiteral("Q9"), QStringLiteral("Qa"), QStringLiteral("Qz"),
                       QStringLiteral("Qé"), QStringLiteral("Qß"), QStringLiteral("Qœil"), QStringLiteral("Qα"),
                       QStringLiteral("Q") + QString::fromUcs4(U"\U0001D400") + QStringLiteral("b"),
                       QStringLiteral("Q\uD7FFx"), QStringLiteral("Q\uE000y"), QStringLiteral("R")};
    QTest::newRow("second characters of every kind") << varied << QStringList{"q", "Q", "r"};
    QStringList many;
    for (char16_t c = 0x3B1; c < 0x3B1 + 24; ++c)
        many << QStringLiteral("q") + QChar(c);
    for (char16_t c = 0x430; c < 0x430 + 32; ++c)
        many << QStringLiteral("q") + QChar(c) + QStringLiteral("x");
    for (char c = 'a'; c <= 'z'; ++c)
        many << QStringLiteral("q") + QLatin1Char(c);
    QTest::newRow("more second characters than are listed") << many << QStringList{"q"};
    QTest::newRow("accented letters") << QStringList{"É", "Éa", "ean", "Ça", "c"} << QStringList{"e", "É", "ç", "C"};
}

void TestLogSearch::single_characters_find_what_the_index_finds()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, typed);
    DataFixture fx;
    for (qsizetype i = 0; i < words.size(); ++i)
        fx.sql(QStringLiteral("INSERT INTO contacts (indicatif, ville, date_qso) VALUES ('F4AAA', ?, '01/02/2025')"),
               {words.at(i)});
    for (const QString &t : typed) {
        QSet<qlonglong> want;
        for (const QVariantList &row : fx.sql(QStringLiteral("SELECT rowid FROM contacts_search WHERE contacts_search MATCH ?"),
                                              {QStringLiteral("\"%1\"*").arg(t)}))
            want.insert(row.first().toLongLong());
        // Each typed character must find something, so that two empty sets cannot pass for
        // agreement.
        QVERIFY2(!want.isEmpty(), qPrintable(t));
        qsizetype total = 0;
        const QSet<qlonglong> got = found(t, &total);
        QVERIFY2(got == want, qPrintable(QStringLiteral("\"%1\": found %2, the index finds %3").arg(t).arg(got.size()).arg(want.size())));
        QCOMPARE(total, qsizetype(want.size()));
    }
    // A character that starts no word finds nothing.
    qsizetype none = -1;
    // No stored word begins with "w" in any data row. The total starts at -1, so reading 0
    // afterwards proves that the search wrote it.
    QVERIFY(found(QStringLiteral("w"), &none).isEmpty());
    QCOMPARE(none, 0);
}

void TestLogSearch::search_line_filters_the_whole_log()
{
    DataFixture fx;
    const qlonglong oldest = fx.insert_contact(QStringLiteral("F4OLD"), QStringLiteral("01/01/2020"));
    {
        DbConnection conn;
        conn.begin();
        for (int i = 0; i < 1100; ++i)
            conn.exec(QStringLiteral("INSERT INTO contacts (progressive, date_qso, heure_qso, indicatif, ville) VALUES (?, '05/03/2025', '12:00', ?, 'Reims')"),
                      {i + 2, QStringLiteral("14 FRS %1").arg(i, 3, 10, QLatin1Char('0'))});
        conn.commit();
    }
    LogTab &tab = fx.make_tab();
    LogSearchBar *bar = tab.search_bar();
    // Empty: the 1000 newest, as always, and no count.
    QCOMPARE(tab.table_model()->rowCount(), 1000);
    QCOMPARE(tab.table_model()->value(0, LogTableModel::Indicatif), QStringLiteral("14 FRS 1099"));
    QVERIFY(bar->count_label()->text().isEmpty());

    // The oldest contact is out of the table until searched for.
    QTest::keyClicks(bar->edit(), QStringLiteral("f4ol"));
    // Typing does not search at once: the bar reports a search still to come. The QTRY_ checks run
    // the event loop until the table has changed.
    QVERIFY(bar->pending());
    QTRY_COMPARE(tab.table_model()->rowCount(), 1);
    QCOMPARE(tab.table_model()->value(0, LogTableModel::Id), QString::number(oldest));
    QCOMPARE(bar->count_label()->text(), QStringLiteral("1 QSO trouvé"));

    // It can be edited from there.
    tab.table()->selectRow(0);
    tab.load_selected_qso();
    QCOMPARE(tab.form().editing_id(), std::optional<qlonglong>(oldest));
    QVERIFY(!tab.form().editing_label()->isHidden());

    // The 1100 contacts of the loop are more than the table shows, so the label gives both
    // numbers. simplified() turns the narrow space into a plain one for the comparison.
    bar->edit()->setText(QStringLiteral("reims"));
    // Thousands are grouped the French way (a narrow space).
    QTRY_COMPARE(bar->count_label()->text().simplified(),
                 QStringLiteral("1 100 QSO trouvés (les 1 000 plus récents affichés)"));
    QCOMPARE(tab.table_model()->rowCount(), 1000);

    bar->edit()->setText(QStringLiteral("nulle part"));
    QTRY_COMPARE(bar->count_label()->text(), QStringLiteral("Aucun QSO trouvé"));
    QCOMPARE(tab.table_model()->rowCount(), 0);

    // Saving while a search stands keeps the search: the table reloads through it.
    bar->edit()->setText(QStringLiteral("14 frs 00"));
    // Callsigns 000 to 009. The time of these contacts, 12:00, also holds the word "00"; ten rows
    // and not 1100 show that the time is not searched.
    QTRY_COMPARE(tab.table_model()->rowCount(), 10);
    // The line's clear button ends the search.
    auto *clear = bar->edit()->findChild<QToolButton *>();
    // The button is found by its type alone, so another tool button added to the line edit could
    // be picked in its place.
    QVERIFY(clear);
    clear->click();
    QTRY_COMPARE(bar->edit()->text(), QString());
    QTRY_COMPARE(tab.table_model()->rowCount(), 1000);
    QVERIFY(bar->count_label()->text().isEmpty());
}

void TestLogSearch::newest_read_ahead_fills_the_table_data()
{
    QTest::addColumn<bool>("read_fails");
    QTest::newRow("read on a worker") << false;
    QTest::newRow("read failed on the worker") << true;
}

void TestLogSearch::newest_read_ahead_fills_the_table()
{
    // The window reads the newest contacts on a worker while it builds itself: the table is
    // the one a tab reading them itself shows, and a failed read is said the same way.
    QFETCH(bool, read_fails);
    DataFixture fx;
    {
        DbConnection conn;
        conn.begin();
        // Every third contact has the text "None" as its notes and the others have NULL, so the
        // comparison of cells covers both.
        for (int i = 0; i < 1100; ++i)
            conn.exec(QStringLiteral("INSERT INTO contacts (progressive, date_qso, heure_qso, indicatif, ville, notes) "
                                     "VALUES (?, '05/03/2025', '12:00', ?, 'Épernay', ?)"),
                      {i + 1, QStringLiteral("14 FRS %1").arg(i), i % 3 ? QVariant() : QVariant(QStringLiteral("None"))});
        conn.commit();
    }
    // This tab reads for itself and is the reference. It is made in the failing case too, where
    // the one event counted must be the other tab's.
    LogTab &plain = fx.make_tab();
    std::future<LogSearchResult> newest;
    if (read_fails) {
        // The exception is stored before the promise goes out of scope, so the future keeps the
        // DbError and not a broken promise.
        std::promise<LogSearchResult> failing;
        failing.set_exception(std::make_exception_ptr(DbError(QStringLiteral("disk I/O error"), 10)));
        newest = failing.get_future();
    } else {
        newest = LogTab::read_newest_ahead();
    }
    LogTab ahead(nullptr, std::move(newest));
    if (read_fails) {
        QCOMPARE(ahead.table_model()->rowCount(), 0);
        QCOMPARE(fx.user.events.size(), 1);
        QVERIFY2(fx.user.events.first().startsWith(QStringLiteral("box:Kestrane|Impossible de lire le journal QSO.")),
                 qPrintable(fx.user.events.first()));
        QVERIFY(fx.user.events.first().contains(QStringLiteral("disk I/O error")));
        return;
    }
    QVERIFY(fx.user.events.isEmpty());
    QCOMPARE(ahead.table_model()->rowCount(), 1000);
    QCOMPARE(ahead.table_model()->rowCount(), plain.table_model()->rowCount());
    for (int r = 0; r < 1000; ++r)
        for (int c = 0; c < ahead.table_model()->columnCount(); ++c)
            QCOMPARE(ahead.table_model()->value(r, c), plain.table_model()->value(r, c));
    QCOMPARE(ahead.table_model()->value(0, LogTableModel::Indicatif), QStringLiteral("14 FRS 1099"));
}

void TestLogSearch::headings_sort_the_rows()
{
    DataFixture fx;
    fx.insert_contact(QStringLiteral("F4BBB"), QStringLiteral("02/01/2025"), 10);
    fx.insert_contact(QStringLiteral("F4AAA"), QStringLiteral("31/12/2024"), 9);
    fx.insert_contact(QStringLiteral("F4CCC"), QStringLiteral("15/06/2024"), 100);
    LogTab &tab = fx.make_tab();
    auto column = [&tab](int c) {
        QStringList out;
        for (int r = 0; r < tab.table_model()->rowCount(); ++r)
            out << tab.table_model()->value(r, c);
        return out;
    };
    // Before a heading is used the last inserted comes first, whatever its date: F4CCC has the
    // earliest day of the three.
    QCOMPARE(column(LogTableModel::Indicatif), (QStringList{"F4CCC", "F4AAA", "F4BBB"}));

    QHeaderView *header = tab.table()->horizontalHeader();
    // The click lands five pixels inside the left edge of the section, so the header needs its
    // final layout: the tab is shown and waited for first.
    const auto click = [&](int c) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(c) + 5, header->height() / 2));
    };
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    click(LogTableModel::Date);
    // By day in time, not by text.
    const QStringList up{"15/06/2024", "31/12/2024", "02/01/2025"};
    const QStringList down{"02/01/2025", "31/12/2024", "15/06/2024"};
    // The first click may sort either way; the second must turn it round. Sorted as text the days
    // would run 02, 15, 31 or the reverse, which is neither list.
    const QStringList first = column(LogTableModel::Date);
    QVERIFY2(first == up || first == down, qPrintable(first.join(u',')));
    click(LogTableModel::Date);
    QCOMPARE(column(LogTableModel::Date), first == up ? down : up);

    // As text the order would be 10, 100, 9.
    tab.table()->sortByColumn(LogTableModel::Progressive, Qt::AscendingOrder);
    QCOMPARE(column(LogTableModel::Progressive), (QStringList{"9", "10", "100"}));
    // The order holds across a reload.
    tab.refresh_log();
    QCOMPARE(column(LogTableModel::Progressive), (QStringList{"9", "10", "100"}));
}

QTEST_MAIN(TestLogSearch)
#include "tst_log_search.moc"
