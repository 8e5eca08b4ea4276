// The running figures of the log and its map places, kept by triggers in small tables: after
// every kind of change they must equal what the plain COUNT and GROUP BY statements give on
// `contacts`, and a database that lacks them, or lost one part, gets them whole again.

#include "data_fixture.h"
#include "log_files.h"
#include "storage/schema/schema.h"

#include "core/id_order.h"
#include "core/locator.h"
#include "storage/figures/contact_stats.h"
#include "storage/log/contacts.h"

#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

using namespace kestrane;
using namespace kestrane::testing;

using Scenario = std::function<void()>;
// Lets a std::function travel through QVariant, which is how Qt Test stores a data column. The
// macro specialises a Qt template, so it stands at global scope and before the first
// addColumn<Scenario>().
Q_DECLARE_METATYPE(Scenario)

namespace {

using F = DataFixture;

// Date, time and default town are fixed, so two contacts made here differ in what the figures
// depend on, callsign and locator, and otherwise just in their id.
Contact contact(const QString &indicatif, const QString &locator, const QString &ville = QStringLiteral("Troyes"))
{
    Contact v;
    v.date_qso = QStringLiteral("05/03/2025");
    v.heure_qso = QStringLiteral("18:45");
    v.indicatif = indicatif;
    v.locator = locator;
    v.ville = ville;
    return v;
}

// Returns the new row's id, which seed() needs to turn a value into a missing one afterwards.
qlonglong add(const QString &indicatif, const QString &locator)
{
    return insert_contact(contact(indicatif, locator), QStringLiteral("2025-03-05 18:45:00"));
}

// Writes one column by plain SQL, past update_contact(). An invalid QVariant() as value makes the
// column missing, as opposed to empty.
void set_column(qlonglong id, const char *column, const QVariant &value)
{
    // Column names come from this file only.
    F::sql(QStringLiteral("UPDATE contacts SET %1 = ? WHERE id = ?").arg(QLatin1String(column)), {value, id});
}

// The log every scenario starts from, ids 1 to 12: callsigns shared and alone, places shared by
// several contacts, a locator in small letters (its own place at the same position), one that
// does not convert, empty and missing locators and a missing callsign.
void seed()
{
    // The scenarios name contacts by these ids, so a contact inserted in the middle shifts their
    // meaning. By place: JN18EU holds 1, 2, 7 and 12, JN28AH holds 3 and 10, and jn18eu, ZZ,
    // IN88AA and IO91WM hold one contact each.
    add(QStringLiteral("14 FRS 001"), QStringLiteral("JN18EU"));   // 1
    add(QStringLiteral("14 FRS 002"), QStringLiteral("JN18EU"));   // 2
    add(QStringLiteral("14 FRS 001"), QStringLiteral("JN28AH"));   // 3
    add(QStringLiteral("14 FRS 003"), QString());                  // 4
    add(QStringLiteral("14 FRS 002"), QStringLiteral("jn18eu"));   // 5
    add(QStringLiteral("14 FRS 004"), QStringLiteral("ZZ"));       // 6
    add(QStringLiteral("14 FRS 001"), QStringLiteral("JN18EU"));   // 7
    // Contact 4 keeps an empty locator while this one goes on to a missing one, so both forms are
    // in the log. The second step also runs an update on a fresh row.
    const qlonglong no_locator = add(QStringLiteral("14 FRS 005"), QString()); // 8
    set_column(no_locator, "locator", QVariant());
    const qlonglong no_call = add(QString(), QStringLiteral("IN88AA")); // 9
    set_column(no_call, "indicatif", QVariant());
    add(QStringLiteral("14 FRS 006"), QStringLiteral("JN28AH"));   // 10
    add(QStringLiteral("14 frs 006"), QStringLiteral("IO91WM"));   // 11
    add(QStringLiteral("14 FRS 007"), QStringLiteral("JN18EU"));   // 12
}

// Compares the figures and places read by the statistics with the plain statements.
void check_against_plain_statements()
{
    // count_log() gives the kept figures; the statement below counts the same things afresh from
    // the log.
    const LogCounts counts = count_log();
    // COUNT(DISTINCT) skips missing callsigns, and "locator <> ''" is not true for a missing
    // locator, so missing and empty both stay out. On the seed this gives 12 contacts, 10 of them
    // with a locator, as 4 and 8 have none.
    const QVariantList plain = F::sql(QStringLiteral(
        "SELECT COUNT(*), COUNT(DISTINCT indicatif), (SELECT COUNT(*) FROM contacts WHERE locator <> '') "
        "FROM contacts")).first();
    QCOMPARE(counts.total, plain[0].toLongLong());
    QCOMPARE(counts.distinct_calls, plain[1].toLongLong());
    QCOMPARE(counts.with_locator, plain[2].toLongLong());

    // Every place, including those whose locator does not convert.
    QCOMPARE(F::sql(QStringLiteral("SELECT locator, n, newest_id, oldest_id FROM contacts_by_place ORDER BY locator")),
             F::sql(QStringLiteral("SELECT locator, COUNT(*), MAX(id), MIN(id) FROM contacts WHERE locator <> '' "
                                   "GROUP BY locator ORDER BY locator")));

    // The map's rows: the places that convert, newest contact first.
    QList<QsoMapRow> expected;
    // A contact has one locator, so no two places share a MAX(id) and the order has no ties. On
    // the seed the newest ids run 12, 11, 10, 9, 6, 5.
    for (const QVariantList &r : F::sql(QStringLiteral("SELECT locator, MAX(id), MIN(id), COUNT(*) FROM contacts "
                                                         "WHERE locator <> '' GROUP BY locator ORDER BY MAX(id) DESC"))) {
        // ZZ gives no position and drops out here, so the seed leaves five map rows out of six
        // places.
        if (const auto pos = locator_to_latlon(r[0].toString()))
            expected.append({*pos, r[1].toLongLong(), r[2].toLongLong(), r[3].toLongLong()});
    }
    const QList<QsoMapRow> rows = get_qso_map_rows();
    // A failed QCOMPARE returns from this function, so the loop below cannot index past the end of
    // the shorter list.
    QCOMPARE(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].newest_id, expected[i].newest_id);
        QCOMPARE(rows[i].oldest_id, expected[i].oldest_id);
        QCOMPARE(rows[i].count, expected[i].count);
        QCOMPARE(rows[i].pos.lat, expected[i].pos.lat);
        QCOMPARE(rows[i].pos.lon, expected[i].pos.lon);
    }
}

// A null locator leaves the field out of the record, while an empty one that is not null is
// written as an empty field. The import scenario uses both.
ContactRecord record(const QString &indicatif, const QString &locator, const QString &time)
{
    ContactRecord r;
    r.insert(QStringLiteral("indicatif"), indicatif);
    r.insert(QStringLiteral("date_qso"), QStringLiteral("06/03/2025"));
    r.insert(QStringLiteral("heure_qso"), time);
    if (!locator.isNull())
        r.insert(QStringLiteral("locator"), locator);
    return r;
}

// The tables and triggers that init_db() must bring back. The rebuild test drops them one at a
// time and then looks for the whole list, so a new helper has to be added here to be covered.
const QStringList HELPER_TABLES{QStringLiteral("contacts_figures"), QStringLiteral("contacts_by_call"),
                                QStringLiteral("contacts_by_place")};
const QStringList HELPER_TRIGGERS{QStringLiteral("contacts_figures_insert"), QStringLiteral("contacts_figures_delete"),
                                  QStringLiteral("contacts_figures_update"), QStringLiteral("contacts_by_call_added"),
                                  QStringLiteral("contacts_by_call_removed")};

} // namespace

// Qt Test finds the slots by name: X_data() supplies the rows of X(), and init() and cleanup() run
// around each row. A row therefore starts from a freshly seeded log and leaves nothing for the
// next one.
class TestLogFigures : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void figures_follow_every_change_data();
    void figures_follow_every_change();
    void figures_follow_random_changes_data();
    void figures_follow_random_changes();
    void missing_part_is_rebuilt_data();
    void missing_part_is_rebuilt();
    void ascending_order_data();
    void ascending_order();

private:
    // Held by pointer so that it can be replaced between rows while the test object itself lives
    // on.
    std::unique_ptr<DataFixture> fixture_;
};

// The fixture comes first, since seed() writes through the database it provides. Ids 1 to 12 hold
// because that log starts empty.
void TestLogFigures::init()
{
    fixture_ = std::make_unique<DataFixture>();
    seed();
}

void TestLogFigures::cleanup()
{
    // Released here because make_unique() in the next init() would otherwise build the new fixture
    // while the old one still exists.
    fixture_.reset();
}

// The rows hold functions instead of running them: Qt Test calls this before init(), when there is
// no seeded log to change. The test body runs the chosen one.
void TestLogFigures::figures_follow_every_change_data()
{
    QTest::addColumn<Scenario>("change");
    QTest::newRow("seed only") << Scenario([] {});
    QTest::newRow("new callsign, new place") << Scenario([] { add(QStringLiteral("14 FRS 099"), QStringLiteral("JO10AA")); });
    QTest::newRow("known callsign, known place")
        << Scenario([] { add(QStringLiteral("14 FRS 001"), QStringLiteral("JN28AH")); });
    // Contacts 3 and 7 still hold 14 FRS 001, so the old callsign stays counted and the new one
    // adds one.
    QTest::newRow("callsign changed, others keep it")
        << Scenario([] { update_contact(1, contact(QStringLiteral("14 FRS 050"), QStringLiteral("JN18EU")), QStringLiteral("x")); });
    // Contact 4 is the sole holder of 14 FRS 003 and moves to a known callsign, so the distinct
    // count falls by one.
    QTest::newRow("callsign changed, its last contact")
        << Scenario([] { update_contact(4, contact(QStringLiteral("14 FRS 001"), QString()), QStringLiteral("x")); });
    QTest::newRow("callsign changed only in letter case")
        << Scenario([] { update_contact(10, contact(QStringLiteral("14 frs 006"), QStringLiteral("JN28AH")), QStringLiteral("x")); });
    // Contact 6 alone holds 14 FRS 004. The callsign must leave the count and the missing value
    // must not take its place.
    QTest::newRow("callsign to missing") << Scenario([] { set_column(6, "indicatif", QVariant()); });
    QTest::newRow("callsign from missing")
        << Scenario([] { set_column(9, "indicatif", QStringLiteral("14 FRS 002")); });
    // JN18EU has to fall back from 12 to 7 as its newest contact, while JN28AH goes from 10 to 12.
    QTest::newRow("locator changed, newest of its place")
        << Scenario([] { update_contact(12, contact(QStringLiteral("14 FRS 007"), QStringLiteral("JN28AH")), QStringLiteral("x")); });
    // Moves both lower ends: the oldest of JN18EU becomes 2 and that of IO91WM drops from 11 to 1.
    QTest::newRow("locator changed, oldest of its place")
        << Scenario([] { update_contact(1, contact(QStringLiteral("14 FRS 001"), QStringLiteral("IO91WM")), QStringLiteral("x")); });
    // IO91WM loses its last contact, so its row must go instead of staying with a count of zero.
    QTest::newRow("locator changed, only one of its place")
        << Scenario([] { update_contact(11, contact(QStringLiteral("14 frs 006"), QStringLiteral("JN18EU")), QStringLiteral("x")); });
    QTest::newRow("locator to empty")
        << Scenario([] { update_contact(3, contact(QStringLiteral("14 FRS 001"), QString()), QStringLiteral("x")); });
    // Contact 4 lands between 1 and 12: the count of JN18EU rises to 5 and both ends stay.
    QTest::newRow("locator from empty")
        << Scenario([] { update_contact(4, contact(QStringLiteral("14 FRS 003"), QStringLiteral("JN18EU")), QStringLiteral("x")); });
    QTest::newRow("locator to missing") << Scenario([] { set_column(7, "locator", QVariant()); });
    QTest::newRow("locator from missing") << Scenario([] { set_column(8, "locator", QStringLiteral("JN28AH")); });
    // ZZ then holds 2 and 6. The place table must follow although the map shows nothing for it.
    QTest::newRow("locator to one that does not convert") << Scenario([] { set_column(2, "locator", QStringLiteral("ZZ")); });
    QTest::newRow("other columns edited")
        << Scenario([] { update_contact(2, contact(QStringLiteral("14 FRS 002"), QStringLiteral("JN18EU"), QStringLiteral("Paris")), QStringLiteral("x")); });
    // The count stays at 4, but the oldest of JN18EU becomes 2 and the newest 500.
    QTest::newRow("id changed") << Scenario([] { F::sql(QStringLiteral("UPDATE contacts SET id = 500 WHERE id = 1")); });
    // One statement changes two rows that trade values, so the triggers meet a half-done swap
    // after the first. At the end the counts are as before, yet ZZ belongs to contact 2 and JN18EU
    // to 1, 6, 7 and 12.
    QTest::newRow("callsign and locator swapped between contacts") << Scenario([] {
        F::sql(QStringLiteral("UPDATE contacts SET indicatif = CASE id WHEN 2 THEN '14 FRS 004' ELSE '14 FRS 002' END, "
                              "locator = CASE id WHEN 2 THEN 'ZZ' ELSE 'JN18EU' END WHERE id IN (2, 6)"));
    });
    QTest::newRow("delete newest of a place") << Scenario([] { delete_contact(QStringLiteral("12")); });
    QTest::newRow("delete oldest of a place") << Scenario([] { delete_contact(QStringLiteral("1")); });
    QTest::newRow("delete last of a place and of a callsign") << Scenario([] { delete_contact(QStringLiteral("11")); });
    QTest::newRow("delete contact without locator or callsign") << Scenario([] {
        delete_contact(QStringLiteral("8"));
        delete_contact(QStringLiteral("9"));
    });
    // Empties JN18EU. Contact 5 with jn18eu is a separate place and must remain.
    QTest::newRow("delete every contact of a place") << Scenario([] {
        for (const char *id : {"1", "2", "7", "12"})
            delete_contact(QString::fromLatin1(id));
    });
    QTest::newRow("reset") << Scenario([] { delete_all_contacts(); });
    QTest::newRow("reset, then new contacts") << Scenario([] {
        delete_all_contacts();
        add(QStringLiteral("14 FRS 001"), QStringLiteral("JN18EU"));
        add(QStringLiteral("14 FRS 001"), QStringLiteral("JN18EU"));
    });
    // Of the four records two carry a locator, one lacks the field and one has it empty. 14 FRS
    // 201 comes twice, so it may count as one new callsign only.
    QTest::newRow("import") << Scenario([] {
        const QList<ContactRecord> file{record(QStringLiteral("14 FRS 001"), QStringLiteral("JN18EU"), QStringLiteral("10:00")),
                                        record(QStringLiteral("14 FRS 200"), QString(), QStringLiteral("10:05")),
                                        record(QStringLiteral("14 FRS 201"), QStringLiteral(""), QStringLiteral("10:10")),
                                        record(QStringLiteral("14 FRS 201"), QStringLiteral("IN88AA"), QStringLiteral("10:15"))};
        add_contacts_through_files(file);
    });
    // What the triggers wrote belongs to the same transaction, so the rollback has to undo it
    // together with the changes to the log.
    QTest::newRow("changes rolled back") << Scenario([] {
        DbConnection conn;
        conn.begin();
        conn.exec(QStringLiteral("DELETE FROM contacts WHERE id IN (1, 2, 3)"));
        conn.exec(QStringLiteral("INSERT INTO contacts (indicatif, locator) VALUES ('14 FRS 300', 'JO10AA')"));
        conn.rollback();
    });
}

void TestLogFigures::figures_follow_every_change()
{
    QFETCH(Scenario, change);
    change();
    check_against_plain_statements();
}

void TestLogFigures::figures_follow_random_changes_data()
{
    // Fixed seeds make a failing run repeatable from its row name.
    QTest::addColumn<quint32>("seed");
    for (quint32 s : {1u, 2u, 3u})
        QTest::addRow("seed %u", s) << s;
}

void TestLogFigures::figures_follow_random_changes()
{
    // Many small changes drawn from a few callsigns and places, so that counts go up and down
    // to zero and the newest and oldest contact of a place keep moving.
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    // The null QString() stands for a missing value and the empty literal in the locators for an
    // empty one; the lambda below turns the first into an invalid QVariant.
    const QStringList calls{QStringLiteral("14 FRS 001"), QStringLiteral("14 FRS 002"), QStringLiteral("14 FRS 003"), QString()};
    const QStringList locators{QStringLiteral("JN18EU"), QStringLiteral("JN28AH"), QStringLiteral("ZZ"), QString(),
                               QStringLiteral("")};
    const auto value = [&rng](const QStringList &from) {
        const QString v = from.at(rng.bounded(int(from.size())));
        return v.isNull() ? QVariant() : QVariant(v);
    };
    for (int step = 0; step < 300; ++step) {
        // Read again at each step, because the step before may have added or removed a contact.
        const QVariantList ids = [] {
            QVariantList out;
            for (const QVariantList &r : F::sql(QStringLiteral("SELECT id FROM contacts")))
                out << r.first();
            return out;
        }();
        // An empty log leaves nothing to delete or update and no id to draw, so the step becomes
        // an insert.
        const int kind = ids.isEmpty() ? 0 : rng.bounded(4);
        const QVariant id = ids.isEmpty() ? QVariant() : ids.at(rng.bounded(int(ids.size())));
        // Values in a braced list are evaluated from left to right, so the callsign is drawn
        // before the locator and a seed gives the same run each time.
        if (kind == 0)
            F::sql(QStringLiteral("INSERT INTO contacts (indicatif, locator) VALUES (?, ?)"), {value(calls), value(locators)});
        else if (kind == 1)
            F::sql(QStringLiteral("DELETE FROM contacts WHERE id = ?"), {id});
        else if (kind == 2)
            F::sql(QStringLiteral("UPDATE contacts SET locator = ? WHERE id = ?"), {value(locators), id});
        else
            F::sql(QStringLiteral("UPDATE contacts SET indicatif = ? WHERE id = ?"), {value(calls), id});
        // Checks after steps 0, 25 and so on up to 275. The call after the loop covers the last 24
        // steps.
        if (step % 25 == 0)
            check_against_plain_statements();
    }
    check_against_plain_statements();
}

void TestLogFigures::missing_part_is_rebuilt_data()
{
    QTest::addColumn<QString>("drop");
    for (const QString &table : HELPER_TABLES)
        QTest::newRow(qPrintable(QStringLiteral("table ") + table)) << QStringLiteral("DROP TABLE %1").arg(table);
    for (const QString &trigger : HELPER_TRIGGERS)
        QTest::newRow(qPrintable(QStringLiteral("trigger ") + trigger)) << QStringLiteral("DROP TRIGGER %1").arg(trigger);
    // The table stays but has lost its content, so finding it by name is not enough to call the
    // figures complete.
    QTest::newRow("figures row") << QStringLiteral("DELETE FROM contacts_figures");
    // The statements are joined by "; ", the exact separator on which the test splits them.
    QTest::newRow("everything, as in an older database") << QStringLiteral(
        "DROP TABLE contacts_figures; DROP TABLE contacts_by_call; DROP TABLE contacts_by_place");
}

void TestLogFigures::missing_part_is_rebuilt()
{
    QFETCH(QString, drop);
    // Taken before the damage, to show at the end that the repair left the columns of the log
    // itself alone.
    const QVariantList columns = [] {
        QVariantList names;
        for (const QVariantList &r : F::sql(QStringLiteral("SELECT name FROM pragma_table_info('contacts')")))
            names << r.first();
        return names;
    }();
    for (const QString &statement : drop.split(QStringLiteral("; ")))
        F::sql(statement);
    // Changes made while a part is missing: what remains of the figures misses them. (With a
    // table gone from under its triggers, a change fails and leaves the log as it was.)
    const auto change = [](const std::function<void()> &step) {
        // Just DbError is expected here, from a trigger whose table is gone. Another exception
        // still fails the test.
        try {
            step();
        } catch (const DbError &) {
        }
    };
    // An insert, a delete and an update of each followed column, so whichever trigger is missing
    // has had a change to miss.
    change([] { add(QStringLiteral("14 FRS 400"), QStringLiteral("JO10AA")); });
    change([] { delete_contact(QStringLiteral("12")); });
    change([] { set_column(3, "locator", QStringLiteral("JN18EU")); });
    change([] { set_column(4, "indicatif", QStringLiteral("14 FRS 001")); });
    // Counted after the attempts, since some of them may have failed. The rebuild must keep this
    // number.
    const qlonglong contacts = F::count_contacts();

    init_db();
    for (const QString &table : HELPER_TABLES)
        QVERIFY2(!F::sql(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), {table}).isEmpty(),
                 qPrintable(table));
    // Figures rebuilt without their triggers would still pass the next comparison and go wrong at
    // the first change, so the triggers are looked up by name.
    for (const QString &trigger : HELPER_TRIGGERS)
        QVERIFY2(!F::sql(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?"), {trigger}).isEmpty(),
                 qPrintable(trigger));
    QCOMPARE(F::count_contacts(), contacts);
    QCOMPARE([] {
        QVariantList names;
        for (const QVariantList &r : F::sql(QStringLiteral("SELECT name FROM pragma_table_info('contacts')")))
            names << r.first();
        return names;
    }(), columns);
    check_against_plain_statements();

    // And they follow the changes again.
    add(QStringLiteral("14 FRS 401"), QStringLiteral("JN28AH"));
    // Contact 1 was not touched above and is the oldest of JN18EU, so this also moves an end of a
    // rebuilt place.
    delete_contact(QStringLiteral("1"));
    check_against_plain_statements();
}

// The function under test returns positions, not sorted keys: {0, -3, 2, -1} gives 1, 3, 0, 2.
void TestLogFigures::ascending_order_data()
{
    QTest::addColumn<QList<qint64>>("keys");
    QTest::newRow("empty") << QList<qint64>{};
    QTest::newRow("one") << QList<qint64>{42};
    QTest::newRow("close ids") << QList<qint64>{7, 3, 9, 1, 4, 8, 2};
    // Expected positions are 5, 1, 3, 0, 2, 4: the two 2s and the three 5s stay in their first
    // order.
    QTest::newRow("equal keys keep their order") << QList<qint64>{5, 2, 5, 2, 5, 1};
    QTest::newRow("negative and zero") << QList<qint64>{0, -3, 2, -1};
    QTest::newRow("spread far apart") << QList<qint64>{1000000000000, 1, 500000000000, 1, -7};
    // The span from lowest to highest key does not fit in a signed 64-bit number, so a range
    // computed as a plain difference would overflow.
    QTest::newRow("extremes") << QList<qint64>{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(), 0};
}

void TestLogFigures::ascending_order()
{
    QFETCH(QList<qint64>, keys);
    const std::vector<qint64> k(keys.begin(), keys.end());
    // Positions 0, 1, 2 and so on, sorted below by the key each one points to. The stable sort is
    // the reference for equal keys.
    std::vector<qsizetype> expected(k.size());
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = qsizetype(i);
    std::stable_sort(expected.begin(), expected.end(), [&k](qsizetype a, qsizetype b) { return k[size_t(a)] < k[size_t(b)]; });
    // The namespace is spelled out because the test slot of the same name hides the function
    // inside this class.
    QCOMPARE(kestrane::ascending_order(k), expected);
}

// Q_OBJECT is used in a .cpp file, so the generated moc code has to be included below, after the
// class.
QTEST_MAIN(TestLogFigures)
#include "tst_log_figures.moc"
