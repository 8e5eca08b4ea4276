// The records, départements, squares and activity of the statistics tab: known answers on a
// small log (ties in distance, contacts without locator or distance, unknown départements,
// locators of 4, 6 and 8 characters, bad dates), and the tables the triggers keep against an
// independent count of the contacts after every kind of change.

#include "data_fixture.h"
#include "log_files.h"
#include "storage/schema/schema.h"

#include "core/departements.h"
#include "maps/departement_tally.h"
#include "maps/stats_snapshot.h"
#include "storage/log/contacts.h"
#include "storage/figures/log_records.h"
#include "storage/figures/record_queries.h"

#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>
#include <functional>
#include <memory>

using namespace kestrane;
using namespace kestrane::testing;

using Scenario = std::function<void()>;
// The data tables carry a Scenario as a column value, which addColumn and QFETCH pass through Qt's
// meta-type system. The macro has to stand at global scope, so it comes before the unnamed
// namespace.
Q_DECLARE_METATYPE(Scenario)

namespace {

using F = DataFixture;

// The values are raw texts, written to the log as they stand, so that a row can hold a bad date or
// a distance that is no number. Only `dept` is tested for null in add(); a field without a value
// is given as "" in the others.
struct Qso {
    const char *call, *date, *time, *dept, *locator, *canal, *km;
};

// ids 1 to 8. A null `dept` is stored as NULL.
const Qso SEED[] = {
    {"14 FRS 001", "05/03/2025", "18:45", "10 - Aube", "JN28AH", "8", "136.6"},  // 1
    {"14 FRS 002", "06/03/2025", "19:00", "", "jn18eu", "1", "250.0"},           // 2: directory says Marne
    {"14 FRS 003", "01/01/2024", "08:00", "Marne", "JN29", "8", "250.0"},        // 3: ties with 2
    {"14 FRS 004", "10/12/2024", "12:00", "", "", "16", ""},                     // 4: nothing known
    {"14 FRS 005", "15/06/2024", "21:10", "Inconnu", "JN18EU12", "3", "80.2"},   // 5: 8 characters
    {"14 FRS 006", "2025-03-07", "07:00", "51", "ZZ99", "", "12.0"},             // 6: bad date and locator
    {"14 FRS 002", "01/02/2025", "10:30", nullptr, "JN18EU", "1", "300.5"},      // 7: the ODX
    {"14 FRS 008", "20/03/2025", "22:00", "  ", "JN18EU", "8", "5.5"},           // 8: locator only
};

// Binds the seven texts and returns the new row's id. The scenarios ignore the result and count on
// the numbering instead: after the eight contacts of the seed, the next one is 9. An empty
// distance or locator is stored as empty text, not as NULL, which makes it a case apart from the
// NULLs written by set_column().
qlonglong add(const Qso &q)
{
    F::sql(QStringLiteral("INSERT INTO contacts (date_qso, heure_qso, indicatif, departement, locator, canal, "
                          "distance_km) VALUES (?, ?, ?, ?, ?, ?, ?)"),
           {QString::fromUtf8(q.date), QString::fromUtf8(q.time), QString::fromUtf8(q.call),
            q.dept ? QVariant(QString::fromUtf8(q.dept)) : QVariant(), QString::fromUtf8(q.locator),
            QString::fromUtf8(q.canal), QString::fromUtf8(q.km)});
    return F::last_id();
}

// The order of SEED gives the ids that every scenario refers to, so a new contact belongs at the
// end of the array. The directory entry is what places contacts 2 and 7 in the Marne, since
// neither has a département text.
void seed()
{
    for (const Qso &q : SEED)
        add(q);
    F::add_entry(QStringLiteral("14 FRS 002"), QStringLiteral("Léa"), QStringLiteral("Marin"), QStringLiteral("Reims"),
                 QStringLiteral("51 - Marne"), QStringLiteral("France"), QStringLiteral("JN29"));
}

// The column name is pasted into the statement because SQL has no parameter for an identifier;
// callers pass literals. The value is bound, so an empty QVariant writes NULL. This changes the
// row directly, without update_contact(), and leaves the triggers alone to keep the tables in
// step.
void set_column(qlonglong id, const char *column, const QVariant &value)
{
    F::sql(QStringLiteral("UPDATE contacts SET %1 = ? WHERE id = ?").arg(QLatin1String(column)), {value, id});
}

// Paris for JN18EU, the Aube for JN28AH; nothing elsewhere (stands for the shapes' answer).
QString test_place(const QString &locator)
{
    // Cutting before comparing lets "jn18eu" and "JN18EU12" both answer 75, while a locator of
    // four characters such as "JN29" matches nothing.
    const QString l = locator.left(6).toUpper();
    return l == u"JN18EU" ? QStringLiteral("75") : l == u"JN28AH" ? QStringLiteral("10") : QString();
}

// Keeps the order of the list, so that comparing ids also checks the ranking and the order within
// ties.
QList<qint64> ids_of(const QList<DistanceRecord> &records)
{
    QList<qint64> ids;
    for (const DistanceRecord &r : records)
        ids << r.id;
    return ids;
}

// Writes the records as "2025:7 2024:3", the key and then the id of its longest contact. One
// string comparison then checks the keys, the ids and their order together; an empty list gives an
// empty string.
QString keyed_ids(const QList<KeyedRecord> &records)
{
    QStringList parts;
    for (const KeyedRecord &k : records)
        parts << QStringLiteral("%1:%2").arg(k.key).arg(k.record.id);
    return parts.join(u' ');
}

// ---------------------------------------------------------------------------------------
// An independent count, in C++, of what the kept tables must hold.

struct RawContact {
    // The columns stay QVariant so that NULL can be told from empty text. The order of the fields
    // must follow the SELECT in raw_contacts(), which fills the struct by position.
    qint64 id;
    QVariant date, time, dept, call, locator, canal;
};

// Reads the contacts table alone, so the expected values owe nothing to the kept tables. The rows
// come in no stated order, and the counts built on them must not depend on one.
QList<RawContact> raw_contacts()
{
    QList<RawContact> out;
    for (const QVariantList &r : F::sql(QStringLiteral(
             "SELECT id, date_qso, heure_qso, departement, indicatif, locator, canal FROM contacts")))
        out.append({r[0].toLongLong(), r[1], r[2], r[3], r[4], r[5], r[6]});
    return out;
}

// Tests the shape and not the calendar: "99/99/2024" passes, "1/1/2024" and "2025-03-07" do not.
// Both anchors are needed because match() would otherwise accept a date inside a longer text.
bool dated(const QVariant &date)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{2}/[0-9]{2}/[0-9]{4}$"));
    return !date.isNull() && re.match(date.toString()).hasMatch();
}

// Gives the square in capitals, or an empty string. The patterns are anchored at the start only,
// so a longer locator counts for its first characters: "JN18EU12" gives JN18 for length 4 and
// JN18EU for length 6. "JN29" has no square of length 6, and "ZZ99" has none at all, as the first
// two letters stop at R.
QString squares_of(const QVariant &locator, int length)
{
    static const QRegularExpression four(QStringLiteral("^[A-Ra-r]{2}[0-9]{2}"));
    static const QRegularExpression six(QStringLiteral("^[A-Ra-r]{2}[0-9]{2}[A-Xa-x]{2}"));
    if (locator.isNull())
        return {};
    const QString l = locator.toString();
    return (length == 4 ? four : six).match(l).hasMatch() ? l.left(length).toUpper() : QString();
}

// Counts under "kind|key" names, the form check_kept_tables() gives to the table's rows. A contact
// adds to at most four entries: month, channel, square and subsquare. An entry exists only once
// something was counted in it, so a row left in the table with a count of zero would make the
// comparison fail.
QMap<QString, qint64> expected_tally()
{
    QMap<QString, qint64> t;
    for (const RawContact &c : raw_contacts()) {
        // The month is turned round so that keys sort by time: "05/03/2025" gives "m|2025-03". The
        // positions hold only for a date that passed dated().
        if (dated(c.date))
            ++t[QStringLiteral("m|") + c.date.toString().mid(6, 4) + u'-' + c.date.toString().mid(3, 2)];
        // NULL and empty text are both no channel, and neither gets an entry.
        if (!c.canal.isNull() && !c.canal.toString().isEmpty())
            ++t[QStringLiteral("c|") + c.canal.toString()];
        if (const QString s = squares_of(c.locator, 4); !s.isEmpty())
            ++t[QStringLiteral("s4|") + s];
        if (const QString s = squares_of(c.locator, 6); !s.isEmpty())
            ++t[QStringLiteral("s6|") + s];
    }
    return t;
}

// Groups the contacts by département text or, where there is none, by callsign and locator, the
// two other things a département can be found from. Contact 3 falls under "Marne||" and contact 2
// under "|14 FRS 002|jn18eu". The texts are not normalised: "Marne" and "51" are two groups here,
// although both name the same département.
QMap<QString, QString> expected_origins()
{
    // key -> "n first_key first_id"
    struct Group {
        // `n` counts the contacts of the group; `key` and `id` belong to the earliest of them.
        qint64 n = 0;
        QString key;
        qint64 id = 0;
    };
    QMap<QString, Group> groups;
    for (const RawContact &c : raw_contacts()) {
        const QString dept = c.dept.toString();
        // A text made of spaces counts as none, so contact 8 is grouped by its callsign and
        // locator.
        const bool none = QString(dept).remove(u' ').isEmpty();
        const QString k = none ? QStringLiteral("|%1|%2").arg(c.call.toString(), c.locator.toString())
                               : QStringLiteral("%1||").arg(dept);
        // The key sorts as text in order of time: contact 3, "01/01/2024" at "08:00", gives
        // "2024010108:00". A contact without a proper date gets "~", which sorts after the digits,
        // so it comes first only in a group where no contact is dated.
        const QString first = dated(c.date) ? c.date.toString().mid(6, 4) + c.date.toString().mid(3, 2)
                                                  + c.date.toString().left(2) + c.time.toString()
                                            : QStringLiteral("~");
        Group &g = groups[k];
        // A new group has an empty key, which sorts before every other, so the test on `n` is what
        // lets the first contact in. On equal keys the smaller id wins, whatever order the rows
        // were read in.
        if (g.n == 0 || first < g.key || (first == g.key && c.id < g.id)) {
            g.key = first;
            g.id = c.id;
        }
        ++g.n;
    }
    QMap<QString, QString> out;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        out.insert(it.key(), QStringLiteral("%1 %2 %3").arg(it->n).arg(it->key).arg(it->id));
    return out;
}

// Compares both kept tables, and the counts given by read_worked_squares(), with what the contacts
// themselves add up to. A failed check returns from this function and not from its caller, so a
// caller with more work to do has to ask QTest whether the test failed.
void check_kept_tables()
{
    // Asks for the table by name first, so that its absence shows as a failed check here before
    // any query reads from it.
    QVERIFY(F::sql(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'contacts_tally'")).first().first().toInt() == 1);
    QMap<QString, qint64> tally;
    // Rows of kind 'n' are left out because expected_tally() has no counterpart for them.
    for (const QVariantList &r : F::sql(QStringLiteral("SELECT kind, key, n FROM contacts_tally WHERE kind <> 'n'")))
        tally.insert(r[0].toString() + u'|' + r[1].toString(), r[2].toLongLong());
    const QMap<QString, qint64> expected = expected_tally();
    QCOMPARE(tally, expected);

    const WorkedSquares squares = read_worked_squares();
    // Each key adds one, whatever its count: these are numbers of different squares, not of
    // contacts. On the seed they are 3 and 2.
    qint64 fours = 0, sixes = 0;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        fours += it.key().startsWith(u"s4|");
        sixes += it.key().startsWith(u"s6|");
    }
    QCOMPARE(squares.square_count, fours);
    QCOMPARE(squares.subsquare_count, sixes);

    // The three parts are joined with the same separators as in expected_origins(). NULL and empty
    // text become the same key on both sides.
    QMap<QString, QString> origins;
    for (const QVariantList &r : F::sql(QStringLiteral(
             "SELECT departement, indicatif, locator, n, first_key, first_id FROM contacts_by_origin")))
        origins.insert(QStringLiteral("%1|%2|%3").arg(r[0].toString(), r[1].toString(), r[2].toString()),
                       QStringLiteral("%1 %2 %3").arg(r[3].toLongLong()).arg(r[4].toString()).arg(r[5].toLongLong()));
    QCOMPARE(origins, expected_origins());
}

// Each name becomes a DROP TRIGGER row in missing_part_is_rebuilt_data(), so the list has to
// follow the names used in the schema.
const QStringList KEPT_TRIGGERS{QStringLiteral("contacts_records_insert"), QStringLiteral("contacts_records_delete"),
                                QStringLiteral("contacts_records_update"), QStringLiteral("contacts_tally_key_added"),
                                QStringLiteral("contacts_tally_key_removed")};

} // namespace

// Qt Test runs the private slots in the order declared and takes the rows of a test from the slot
// with the same name and `_data`. init() and cleanup() run around every row, so each scenario
// starts from the eight seeded contacts, and no row sees the changes of another.
class TestLogRecords : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void departement_codes_data();
    void departement_codes();
    void records_data();
    void records();
    void squares_and_activity();
    void departements_data();
    void departements();
    void departement_at_locator_data();
    void departement_at_locator();
    void kept_tables_follow_every_change_data();
    void kept_tables_follow_every_change();
    void kept_tables_follow_random_changes();
    void missing_part_is_rebuilt_data();
    void missing_part_is_rebuilt();
    void readers_without_kept_tables();
    void longest_contacts_read_along_indexes();
    void first_contact_of_departement_read_along_index();

private:
    std::unique_ptr<DataFixture> fixture_;
};

// The fixture comes before seed(), whose statements go through the fixture's static helpers.
void TestLogRecords::init()
{
    fixture_ = std::make_unique<DataFixture>();
    seed();
}

// Ends the fixture here instead of leaving it to the next init(): make_unique builds the new
// object before the assignment destroys the old one, and two fixtures would overlap.
void TestLogRecords::cleanup()
{
    fixture_.reset();
}

// An empty code stands for a text that names no département. A number at the start is tried as a
// code, and the name decides when that number is not one: "99 - Aube" gives 10.
void TestLogRecords::departement_codes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    QTest::newRow("number - name") << QStringLiteral("10 - Aube") << QStringLiteral("10");
    QTest::newRow("number alone") << QStringLiteral("51") << QStringLiteral("51");
    QTest::newRow("one digit") << QStringLiteral("1") << QStringLiteral("01");
    QTest::newRow("leading zero, no space") << QStringLiteral("01-Ain") << QStringLiteral("01");
    QTest::newRow("name") << QStringLiteral("Marne") << QStringLiteral("51");
    QTest::newRow("name, small letters") << QStringLiteral("haute-marne") << QStringLiteral("52");
    QTest::newRow("name without accents or hyphens") << QStringLiteral("cote d or") << QStringLiteral("21");
    QTest::newRow("name with accents") << QStringLiteral("Côte-d'Or") << QStringLiteral("21");
    QTest::newRow("curly apostrophe") << QStringLiteral("Val-d’Oise") << QStringLiteral("95");
    QTest::newRow("Corsica, small letter") << QStringLiteral("2a - Corse-du-Sud") << QStringLiteral("2A");
    QTest::newRow("Corsica by name") << QStringLiteral("Haute-Corse") << QStringLiteral("2B");
    // Corsica has the codes 2A and 2B, so 20 alone cannot say which of the two is meant.
    QTest::newRow("20 is split") << QStringLiteral("20") << QString();
    QTest::newRow("overseas") << QStringLiteral("974 - La Réunion") << QStringLiteral("974");
    QTest::newRow("overseas without article") << QStringLiteral("Réunion") << QStringLiteral("974");
    QTest::newRow("number not one, name is") << QStringLiteral("99 - Aube") << QStringLiteral("10");
    QTest::newRow("number too large") << QStringLiteral("96") << QString();
    QTest::newRow("zero") << QStringLiteral("0") << QString();
    // The number is taken whole: cutting "10000" to its first two digits would give the Aube.
    QTest::newRow("postcode is not a number of ours") << QStringLiteral("10000") << QString();
    QTest::newRow("spaces around") << QStringLiteral("   75  ") << QStringLiteral("75");
    QTest::newRow("foreign") << QStringLiteral("Bruxelles") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestLogRecords::departement_codes()
{
    QFETCH(QString, text);
    QFETCH(QString, code);
    QCOMPARE(departement_code(text), code);
    // A code that was found must also have a name, which departements() relies on when it compares
    // names. Texts without a code have nothing to look up.
    if (!code.isEmpty())
        QVERIFY(!departement_name(code).isEmpty());
}

// Each row makes one change to the seed and gives the ids of the longest contacts, then the record
// of each year, newest first, and of each channel. Contact 6 is in the ranking, but its date is
// not dd/mm/YYYY and its channel is empty, so it holds neither kind of record.
void TestLogRecords::records_data()
{
    QTest::addColumn<Scenario>("change");
    QTest::addColumn<QList<qint64>>("longest");
    QTest::addColumn<QString>("years");
    QTest::addColumn<QString>("channels");
    // Contact 4 has no distance; 2 and 3 tie at 250.0 and the one logged first ranks first.
    QTest::newRow("seed") << Scenario([] {}) << QList<qint64>{7, 2, 3, 1, 5, 6, 8} << QStringLiteral("2025:7 2024:3")
                          << QStringLiteral("1:7 3:5 8:3");
    // At 100.0 contact 7 falls between 1 (136.6) and 5 (80.2). Contact 2, at 250.0, takes over
    // both the year 2025 and channel 1.
    QTest::newRow("ODX edited shorter") << Scenario([] { set_column(7, "distance_km", QStringLiteral("100.0")); })
                                        << QList<qint64>{2, 3, 1, 7, 5, 6, 8} << QStringLiteral("2025:2 2024:3")
                                        << QStringLiteral("1:2 3:5 8:3");
    QTest::newRow("tie broken by deleting the first") << Scenario([] { delete_contact(QStringLiteral("2")); })
                                                      << QList<qint64>{7, 3, 1, 5, 6, 8} << QStringLiteral("2025:7 2024:3")
                                                      << QStringLiteral("1:7 3:5 8:3");
    // A distance that is no number takes the contact out of the ranking altogether; it is not
    // listed last as if it were zero.
    QTest::newRow("distance text not a number") << Scenario([] { set_column(7, "distance_km", QStringLiteral("loin")); })
                                                << QList<qint64>{2, 3, 1, 5, 6, 8} << QStringLiteral("2025:2 2024:3")
                                                << QStringLiteral("1:2 3:5 8:3");
    // One contact leaves two groups at once. In 2024 contact 5 takes over, since 4 has no
    // distance, and on channel 8 contact 1 does, with 136.6 against 5.5 for contact 8. Channel 16
    // comes after 8: numbers are ordered by value here.
    QTest::newRow("channel and year edited") << Scenario([] {
        set_column(3, "canal", QStringLiteral("16"));
        set_column(3, "date_qso", QStringLiteral("02/01/2023"));
    }) << QList<qint64>{7, 2, 3, 1, 5, 6, 8} << QStringLiteral("2025:7 2024:5 2023:3") << QStringLiteral("1:7 3:5 8:1 16:3");
    // Twelve equal distances get the ids 9 to 20. The list stops at ten, and the smaller ids win
    // the tie, so 19 and 20 are left out.
    QTest::newRow("more than ten") << Scenario([] {
        for (int i = 0; i < 12; ++i)
            add({"14 FRS 100", "01/04/2025", "10:00", "", "", "2", "400.0"});
    }) << QList<qint64>{9, 10, 11, 12, 13, 14, 15, 16, 17, 18} << QStringLiteral("2025:9 2024:3")
       << QStringLiteral("1:7 2:9 3:5 8:3");
    // The records merge those of each (year text, channel text) group: a contact without a
    // date or without a channel is in a group of its own. A log of thousands of groups is
    // still walked; one of more than 4 000 is read whole.
    QTest::newRow("ODX without a date") << Scenario([] { set_column(7, "date_qso", QVariant()); })
                                        << QList<qint64>{7, 2, 3, 1, 5, 6, 8} << QStringLiteral("2025:2 2024:3")
                                        << QStringLiteral("1:7 3:5 8:3");
    // Contact 8 + i has the distance 1000 + i, so the ranking ends up as 308 down to 299. These
    // contacts count for the overall ranking, but their dates give no year and they have no
    // channel, so the other two lists stay as in the seed.
    QTest::newRow("ISO dates") << Scenario([] {
        for (int i = 1; i <= 300; ++i)
            F::sql(QStringLiteral("INSERT INTO contacts (date_qso, indicatif, distance_km) VALUES (?, '14 FRS 200', ?)"),
                   {QDate(2024, 1, 1).addDays(i).toString(QStringLiteral("yyyy-MM-dd")), QString::number(1000 + i)});
    }) << QList<qint64>{308, 307, 306, 305, 304, 303, 302, 301, 300, 299} << QStringLiteral("2025:7 2024:3")
       << QStringLiteral("1:7 3:5 8:3");
    // The text "jour n5001" has four digits just where dd/mm/YYYY has its year, at characters 7 to
    // 10. Taking them without checking the whole date would bring in years from 5001 to 7100; the
    // expected list still holds 2025 and 2024.
    QTest::newRow("thousands of odd date texts") << Scenario([] {
        F::sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2100) "
                              "INSERT INTO contacts (date_qso, indicatif, distance_km) "
                              "SELECT printf('jour n%04d', 5000 + i), '14 FRS 200', 1000 + i FROM n"));
    }) << QList<qint64>{2108, 2107, 2106, 2105, 2104, 2103, 2102, 2101, 2100, 2099} << QStringLiteral("2025:7 2024:3")
       << QStringLiteral("1:7 3:5 8:3");
    // Each added contact is alone on its channel and so holds its record: "c0001:9" up to
    // "c4100:4108". The padding to four digits must match the printf in the statement below.
    // Channels that are not numbers come after those that are.
    QString odd_channels = QStringLiteral("1:7 3:5 8:3");
    for (int i = 1; i <= 4100; ++i)
        odd_channels += QStringLiteral(" c%1:%2").arg(i, 4, 10, QLatin1Char('0')).arg(8 + i);
    // Every row has its own date text and its own channel, which makes 4100 groups besides those
    // of the seed and goes past the limit of 4 000.
    QTest::newRow("more groups than are walked") << Scenario([] {
        F::sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4100) "
                              "INSERT INTO contacts (date_qso, canal, indicatif, distance_km) "
                              "SELECT printf('jour n%04d', 5000 + i), printf('c%04d', i), '14 FRS 200', 1000 + i FROM n"));
    }) << QList<qint64>{4108, 4107, 4106, 4105, 4104, 4103, 4102, 4101, 4100, 4099} << QStringLiteral("2025:7 2024:3")
       << odd_channels;
    QTest::newRow("empty log") << Scenario([] { delete_all_contacts(); }) << QList<qint64>{} << QString() << QString();
}

// Applies the change, then reads the records once and compares all three lists.
void TestLogRecords::records()
{
    QFETCH(Scenario, change);
    QFETCH(QList<qint64>, longest);
    QFETCH(QString, years);
    QFETCH(QString, channels);
    change();
    const LogRecords r = read_log_records();
    QCOMPARE(ids_of(r.longest), longest);
    QCOMPARE(keyed_ids(r.by_year), years);
    QCOMPARE(keyed_ids(r.by_channel), channels);
    // An empty log has no first record to take. For the others, the texts of the first record must
    // equal those stored in the contact, so the distance comes back as it was written and not
    // reformatted.
    if (!longest.isEmpty()) {
        const DistanceRecord &odx = r.longest.first();
        QCOMPARE(odx.indicatif, F::contact(odx.id).value(QStringLiteral("indicatif")).toString());
        QCOMPARE(odx.distance_km, F::contact(odx.id).value(QStringLiteral("distance_km")).toString());
    }
}

// Reads the seed unchanged. Contacts 2, 5, 7 and 8 make up JN18, contact 1 is JN28 and contact 3
// is JN29.
void TestLogRecords::squares_and_activity()
{
    const WorkedSquares w = read_worked_squares();
    QStringList squares;
    for (const TallyRow &s : w.squares)
        squares << QStringLiteral("%1=%2").arg(s.key).arg(s.n);
    // "jn18eu" counts as JN18EU; "JN18EU12" as JN18 and JN18EU; "ZZ99" is no square.
    QCOMPARE(squares.join(u' '), QStringLiteral("JN18=4 JN28=1 JN29=1"));
    QCOMPARE(w.square_count, 3);
    // The two are JN18EU and JN28AH; JN29 was given with four characters only and adds no
    // subsquare.
    QCOMPARE(w.subsquare_count, 2);

    const LogActivity a = read_log_activity();
    QStringList months, channels;
    for (const TallyRow &m : a.months)
        months << QStringLiteral("%1=%2").arg(m.key).arg(m.n);
    for (const TallyRow &c : a.channels)
        channels << QStringLiteral("%1=%2").arg(c.key).arg(c.n);
    // Contact 6's date is not dd/mm/YYYY and its channel is empty: counted in neither.
    QCOMPARE(months.join(u' '), QStringLiteral("2024-01=1 2024-06=1 2024-12=1 2025-02=1 2025-03=3"));
    // The channels come in text order here, "16" before "3", unlike the records by channel, where
    // 16 follows 8.
    QCOMPARE(channels.join(u' '), QStringLiteral("1=2 16=1 3=1 8=3"));
}

// Each row's counts add up to the contacts in the log. In the seed 1 + 4 + 1 are placed and 2 are
// unknown: contact 4, which has nothing to go by, and contact 5, whose text "Inconnu" names no
// département. The locator of contact 5 would give Paris in test_place(), but a contact with a
// text of its own is not placed by its locator.
void TestLogRecords::departements_data()
{
    QTest::addColumn<Scenario>("change");
    QTest::addColumn<bool>("with_locator");
    QTest::addColumn<QString>("expected"); // code:contacts:first id:sources ...
    QTest::addColumn<qint64>("unknown");
    // Marne: 3 and 6 by their own text, 2 and 7 by the directory; its first contact is 3 by
    // date (01/01/2024), although 2 was logged before it.
    QTest::newRow("with the locator") << Scenario([] {}) << true
                                      << QStringLiteral("10:1:1:QSO 51:4:3:QSO, annuaire 75:1:8:locator") << qint64(2);
    // Contact 8 has nothing but its locator, so it goes from 75 to the unknown ones.
    QTest::newRow("without the locator") << Scenario([] {}) << false
                                         << QStringLiteral("10:1:1:QSO 51:4:3:QSO, annuaire") << qint64(3);
    // The log itself is untouched, yet contacts 2 and 7 move from the Marne to the Aube. The first
    // contact of the Aube becomes 7, of 01/02/2025, ahead of contact 1, of 05/03/2025.
    QTest::newRow("directory entry changed") << Scenario([] {
        F::add_entry(QStringLiteral("14 FRS 002"), {}, {}, {}, QStringLiteral("Aube"), QStringLiteral("France"), {});
    }) << true << QStringLiteral("10:3:7:QSO, annuaire 51:2:3:QSO 75:1:8:locator") << qint64(2);
    // Of the contacts left in the Marne, 7 is dated before 2, and 6 has no proper date and so
    // cannot come first.
    QTest::newRow("first contact deleted") << Scenario([] { delete_contact(QStringLiteral("3")); }) << true
                                           << QStringLiteral("10:1:1:QSO 51:3:7:QSO, annuaire 75:1:8:locator") << qint64(2);
    QTest::newRow("first contact's date edited") << Scenario([] { set_column(3, "date_qso", QStringLiteral("01/01/2026")); })
                                                 << true << QStringLiteral("10:1:1:QSO 51:4:7:QSO, annuaire 75:1:8:locator")
                                                 << qint64(2);
    // The code stays 75 and only the source changes: the contact's own text goes before the
    // locator.
    QTest::newRow("département text given") << Scenario([] { set_column(8, "departement", QStringLiteral("Paris")); })
                                             << true << QStringLiteral("10:1:1:QSO 51:4:3:QSO, annuaire 75:1:8:QSO")
                                             << qint64(2);
}

// Puts each département in one "code:contacts:first id:sources" text, so that a single comparison
// covers the figures and the order of the list.
void TestLogRecords::departements()
{
    QFETCH(Scenario, change);
    QFETCH(bool, with_locator);
    QFETCH(QString, expected);
    QFETCH(qint64, unknown);
    change();
    // An empty LocatorDepartement turns the search by locator off.
    const DepartementSummary s =
        tally_log_departements(with_locator ? LocatorDepartement(test_place) : LocatorDepartement());
    QStringList got;
    for (const WorkedDepartement &d : s.worked) {
        got << QStringLiteral("%1:%2:%3:%4").arg(d.code).arg(d.contacts).arg(d.first_id).arg(source_text(d));
        QCOMPARE(d.name, departement_name(d.code));
    }
    QCOMPARE(got.join(u' '), expected);
    QCOMPARE(s.unknown, unknown);
}

// These rows ask the real look-up, not test_place(). London is a proper locator outside France and
// gives an empty code, just as a text that is no locator does.
void TestLogRecords::departement_at_locator_data()
{
    QTest::addColumn<QString>("locator");
    QTest::addColumn<QString>("code");
    QTest::newRow("Paris") << QStringLiteral("JN18EU") << QStringLiteral("75");
    QTest::newRow("Troyes") << QStringLiteral("JN28AH") << QStringLiteral("10");
    QTest::newRow("Troyes, small letters") << QStringLiteral("jn28ah") << QStringLiteral("10");
    QTest::newRow("8 characters") << QStringLiteral("JN28AH12") << QStringLiteral("10");
    QTest::newRow("London") << QStringLiteral("IO91WM") << QString();
    QTest::newRow("not a locator") << QStringLiteral("ZZ") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestLogRecords::departement_at_locator()
{
    QFETCH(QString, locator);
    QFETCH(QString, code);
    // The namespace is needed: inside the class the plain name means the test slot, which hides
    // the function under test.
    QCOMPARE(kestrane::departement_at_locator(locator), code);
}

// Each row moves something the kept tables depend on, or something they must ignore. None gives an
// expected result, because check_kept_tables() works it out from the contacts left after the
// change.
void TestLogRecords::kept_tables_follow_every_change_data()
{
    QTest::addColumn<Scenario>("change");
    QTest::newRow("seed only") << Scenario([] {});
    QTest::newRow("new contact, new keys") << Scenario([] { add({"14 FRS 050", "01/05/2023", "10:00", "Yonne", "IN88", "12", "5"}); });
    // The same contact again: its keys go up by one and no new one appears. The first of "10 -
    // Aube" stays 1, as the date and time are equal and the smaller id wins.
    QTest::newRow("new contact, known keys") << Scenario([] { add(SEED[0]); });
    // The key "2020010100:00" sorts before that of contact 3, so the new contact, 9, becomes the
    // first of "Marne".
    QTest::newRow("earlier contact becomes first") << Scenario([] { add({"14 FRS 051", "01/01/2020", "00:00", "Marne", "", "8", ""}); });
    QTest::newRow("same date and time, later id") << Scenario([] { add({"14 FRS 052", "01/01/2024", "08:00", "Marne", "", "8", ""}); });
    QTest::newRow("date edited") << Scenario([] { set_column(1, "date_qso", QStringLiteral("05/04/2025")); });
    // The month 2024-01 loses its only contact and must disappear, and the first key of "Marne"
    // becomes "~".
    QTest::newRow("date to a bad one") << Scenario([] { set_column(3, "date_qso", QStringLiteral("1/1/2024")); });
    // Contact 9 becomes the first at 07:00; moved to 09:00, it must give the place back to contact
    // 3, of 08:00.
    QTest::newRow("time edited, first moves") << Scenario([] {
        add({"14 FRS 053", "01/01/2024", "07:00", "Marne", "", "8", ""});
        set_column(9, "heure_qso", QStringLiteral("09:00"));
    });
    QTest::newRow("channel edited") << Scenario([] { set_column(4, "canal", QStringLiteral("8")); });
    QTest::newRow("channel to missing") << Scenario([] { set_column(2, "canal", QVariant()); });
    // The subsquare JN28AH goes while the square JN28 keeps its count.
    QTest::newRow("locator 6 to 4") << Scenario([] { set_column(1, "locator", QStringLiteral("JN28")); });
    QTest::newRow("locator to 8 characters") << Scenario([] { set_column(3, "locator", QStringLiteral("jn29ab45")); });
    QTest::newRow("locator to missing") << Scenario([] { set_column(8, "locator", QVariant()); });
    // Without a département text the locator is part of the group's key, so this edit moves
    // contact 2 to another group. The callsign row below does the same to contact 7.
    QTest::newRow("locator of a group without département") << Scenario([] { set_column(2, "locator", QStringLiteral("JN18EV")); });
    QTest::newRow("département given") << Scenario([] { set_column(4, "departement", QStringLiteral("Aube")); });
    QTest::newRow("département removed") << Scenario([] { set_column(1, "departement", QStringLiteral("")); });
    QTest::newRow("callsign of a group without département") << Scenario([] { set_column(7, "indicatif", QStringLiteral("14 FRS 009")); });
    QTest::newRow("callsign to missing") << Scenario([] { set_column(4, "indicatif", QVariant()); });
    // Neither kept table holds the distance or the notes, so both must come out unchanged.
    QTest::newRow("other columns edited") << Scenario([] {
        set_column(1, "distance_km", QStringLiteral("999"));
        set_column(1, "notes", QStringLiteral("note"));
    });
    // Contact 3 is the first of its group, and the id kept there must follow it to 500.
    QTest::newRow("id changed") << Scenario([] { F::sql(QStringLiteral("UPDATE contacts SET id = 500 WHERE id = 3")); });
    QTest::newRow("saved through the log's own update") << Scenario([] {
        Contact v;
        v.date_qso = QStringLiteral("02/02/2022");
        v.heure_qso = QStringLiteral("02:02");
        v.indicatif = QStringLiteral("14 FRS 003");
        v.departement = QStringLiteral("Marne");
        v.locator = QStringLiteral("JN29AA");
        v.canal = QStringLiteral("5");
        update_contact(3, v, QStringLiteral("2025-01-01 00:00:00"));
    });
    // Contact 3 is alone under the text "Marne", so the whole row of that group has to go, not
    // just its first contact.
    QTest::newRow("delete the first of a département") << Scenario([] { delete_contact(QStringLiteral("3")); });
    QTest::newRow("delete the last of a group") << Scenario([] { delete_contact(QStringLiteral("8")); });
    // The four contacts are all those of JN18, and the last deletion must take both JN18 and
    // JN18EU out of the tally.
    QTest::newRow("delete every contact of a square") << Scenario([] {
        for (const char *id : {"2", "5", "7", "8"})
            delete_contact(QString::fromLatin1(id));
    });
    QTest::newRow("reset") << Scenario([] { delete_all_contacts(); });
    QTest::newRow("reset, then new contacts") << Scenario([] {
        delete_all_contacts();
        add(SEED[1]);
        add(SEED[4]);
    });
    QTest::newRow("import") << Scenario([] {
        ContactRecord r;
        r.insert(QStringLiteral("indicatif"), QStringLiteral("14 FRS 200"));
        r.insert(QStringLiteral("date_qso"), QStringLiteral("03/03/2023"));
        r.insert(QStringLiteral("heure_qso"), QStringLiteral("03:03"));
        r.insert(QStringLiteral("departement"), QStringLiteral("Aube"));
        r.insert(QStringLiteral("locator"), QStringLiteral("JN28AH"));
        r.insert(QStringLiteral("canal"), QStringLiteral("8"));
        add_contacts_through_files({r});
    });
    // The triggers write within the same transaction as the change that fires them, so the
    // rollback must undo their work along with the contacts.
    QTest::newRow("changes rolled back") << Scenario([] {
        DbConnection conn;
        conn.begin();
        conn.exec(QStringLiteral("DELETE FROM contacts WHERE id IN (1, 2, 3)"));
        conn.exec(QStringLiteral("INSERT INTO contacts (indicatif, locator, date_qso) VALUES ('X', 'JO10AA', '01/01/2001')"));
        conn.rollback();
    });
}

void TestLogRecords::kept_tables_follow_every_change()
{
    QFETCH(Scenario, change);
    change();
    check_kept_tables();
}

// Makes 300 small changes at random and checks the tables along the way. The generator has a fixed
// seed, so a failure comes back at the same step on the next run.
void TestLogRecords::kept_tables_follow_random_changes()
{
    // Few values, so that groups empty and fill again and the first contact keeps moving.
    QRandomGenerator rng(22);
    const QVariantList dates{QStringLiteral("01/01/2024"), QStringLiteral("02/01/2024"), QStringLiteral("01/02/2025"),
                             QStringLiteral("bad"), QVariant()};
    const QVariantList depts{QStringLiteral("Marne"), QStringLiteral("10 - Aube"), QStringLiteral(""), QVariant()};
    const QVariantList calls{QStringLiteral("A"), QStringLiteral("B"), QVariant()};
    const QVariantList locators{QStringLiteral("JN18EU"), QStringLiteral("JN18"), QStringLiteral("jn28ah11"), QVariant(),
                                QStringLiteral("")};
    const QVariantList channels{QStringLiteral("1"), QStringLiteral("8"), QVariant(), QStringLiteral("")};
    // One drawn index serves both arrays, so the columns and their lists of values must stay in
    // the same order, and as many as the bound of five used below.
    const char *const columns[] = {"date_qso", "departement", "indicatif", "locator", "canal"};
    const QVariantList *values[] = {&dates, &depts, &calls, &locators, &channels};
    const auto pick = [&rng](const QVariantList &from) { return from.at(rng.bounded(int(from.size()))); };
    for (int step = 0; step < 300; ++step) {
        QVariantList ids;
        for (const QVariantList &r : F::sql(QStringLiteral("SELECT id FROM contacts")))
            ids << r.first();
        // An empty log leaves nothing to delete or edit, and pick() cannot draw from an empty
        // list; the step then inserts.
        const int kind = ids.isEmpty() ? 0 : rng.bounded(3);
        if (kind == 0) {
            F::sql(QStringLiteral("INSERT INTO contacts (date_qso, heure_qso, departement, indicatif, locator, canal) "
                                  "VALUES (?, '10:00', ?, ?, ?, ?)"),
                   {pick(dates), pick(depts), pick(calls), pick(locators), pick(channels)});
        } else if (kind == 1) {
            F::sql(QStringLiteral("DELETE FROM contacts WHERE id = ?"), {pick(ids)});
        } else {
            const int c = rng.bounded(5);
            set_column(pick(ids).toLongLong(), columns[c], pick(*values[c]));
        }
        // The checks read the whole log, so they run at one step in thirty. The test on
        // currentTestFailed() stops the loop, as a failed check inside check_kept_tables() returns
        // from that function alone. The call after the loop covers the changes since step 270.
        if (step % 30 == 0) {
            check_kept_tables();
            if (QTest::currentTestFailed())
                return;
        }
    }
    check_kept_tables();
}

// Each row drops one part of what log_records_ready() looks for: a table, the distance index or
// one of the triggers.
void TestLogRecords::missing_part_is_rebuilt_data()
{
    QTest::addColumn<QString>("drop");
    QTest::newRow("tally table") << QStringLiteral("DROP TABLE contacts_tally");
    QTest::newRow("origin table") << QStringLiteral("DROP TABLE contacts_by_origin");
    QTest::newRow("distance index") << QStringLiteral("DROP INDEX contacts_year_channel_distance");
    for (const QString &trigger : KEPT_TRIGGERS)
        QTest::newRow(qPrintable(QStringLiteral("trigger ") + trigger)) << QStringLiteral("DROP TRIGGER %1").arg(trigger);
}

// Follows a database with one part gone through to its repair: it must be reported as not ready,
// then init_db() must bring the part back with the right contents.
void TestLogRecords::missing_part_is_rebuilt()
{
    QFETCH(QString, drop);
    F::sql(drop);
    {
        DbConnection conn;
        QVERIFY(!log_records_ready(conn));
    }
    // A change made while the part is missing (it may fail when a table went from under its
    // triggers; the log then stays as it was).
    try {
        // With a trigger gone, these changes may go through without being counted. Creating the
        // trigger again would not be enough then: the tables must be filled anew from the log to
        // pass the last check. If the insertion throws, the deletion is skipped.
        add({"14 FRS 070", "07/07/2021", "07:00", "", "JO10", "7", "70"});
        delete_contact(QStringLiteral("3"));
    } catch (const DbError &) {
    }
    init_db();
    {
        DbConnection conn;
        QVERIFY(log_records_ready(conn));
    }
    check_kept_tables();
}

// Reads all the figures with the kept tables, drops them and reads again: both ways must agree.
// Nothing may write to the log after the drop, as the triggers are still there and refer to the
// tables.
void TestLogRecords::readers_without_kept_tables()
{
    const LogRecords records = read_log_records();
    const LogActivity activity = read_log_activity();
    const WorkedSquares squares = read_worked_squares();
    const DepartementSummary departements = tally_log_departements(test_place);
    // As on a SQLite that could not build them: the readers group the log itself.
    F::sql(QStringLiteral("DROP TABLE contacts_tally"));
    F::sql(QStringLiteral("DROP TABLE contacts_by_origin"));
    const LogRecords plain = read_log_records();
    QCOMPARE(ids_of(plain.longest), ids_of(records.longest));
    QCOMPARE(keyed_ids(plain.by_year), keyed_ids(records.by_year));
    QCOMPARE(keyed_ids(plain.by_channel), keyed_ids(records.by_channel));
    const LogActivity plain_activity = read_log_activity();
    // The sizes are compared first, and a difference ends the test, so the index in the loop is
    // valid for both lists.
    QCOMPARE(plain_activity.months.size(), activity.months.size());
    for (qsizetype i = 0; i < activity.months.size(); ++i) {
        QCOMPARE(plain_activity.months[i].key, activity.months[i].key);
        QCOMPARE(plain_activity.months[i].n, activity.months[i].n);
    }
    const WorkedSquares plain_squares = read_worked_squares();
    QCOMPARE(plain_squares.square_count, squares.square_count);
    QCOMPARE(plain_squares.subsquare_count, squares.subsquare_count);
    QCOMPARE(plain_squares.squares.size(), squares.squares.size());
    const DepartementSummary plain_departements = tally_log_departements(test_place);
    QCOMPARE(plain_departements.unknown, departements.unknown);
    QCOMPARE(plain_departements.worked.size(), departements.worked.size());
    for (qsizetype i = 0; i < departements.worked.size(); ++i) {
        QCOMPARE(plain_departements.worked[i].code, departements.worked[i].code);
        QCOMPARE(plain_departements.worked[i].contacts, departements.worked[i].contacts);
        QCOMPARE(plain_departements.worked[i].first_id, departements.worked[i].first_id);
    }
}

void TestLogRecords::longest_contacts_read_along_indexes()
{
    // The records stop after a few index entries instead of sorting the log: SQLite's plan
    // uses the distance indexes and no temporary sort.
    const auto plan = [](const QString &where) {
        QStringList steps;
        for (const QVariantList &r : F::sql(QStringLiteral("EXPLAIN QUERY PLAN SELECT id FROM contacts WHERE %1 %2 > 0 "
                                                            "ORDER BY %2 DESC, id LIMIT 10")
                                                .arg(where, DISTANCE_EXPRESSION)))
            steps << r.last().toString();
        return steps.join(u'\n');
    };
    // The (year, channel) groups are walked along the same index, one look-up each.
    const auto walk = [](const QString &sql) {
        QStringList steps;
        for (const QVariantList &r : F::sql(QStringLiteral("EXPLAIN QUERY PLAN ") + sql.arg(YEAR_EXPRESSION)))
            steps << r.last().toString();
        return steps.join(u'\n');
    };
    // IS is used in place of = because it also matches NULL, so contacts without a year or channel
    // are found along the index as well. The three walks look for the next year, the next channel
    // within a year, and the first channel among contacts without a year.
    const QString steps[] = {
        plan(YEAR_EXPRESSION + QStringLiteral(" IS '2024' AND canal IS '8' AND")),
        plan(YEAR_EXPRESSION + QStringLiteral(" IS NULL AND canal IS NULL AND")),
        walk(QStringLiteral("SELECT %1 FROM contacts WHERE %1 > '2' ORDER BY %1 LIMIT 1")),
        walk(QStringLiteral("SELECT canal FROM contacts WHERE %1 IS '2024' AND canal > '1' ORDER BY canal LIMIT 1")),
        walk(QStringLiteral("SELECT canal FROM contacts WHERE %1 IS NULL ORDER BY canal LIMIT 1")),
    };
    // Both conditions count: SQLite may use an index to find the rows and still sort them, which
    // its plan shows as a TEMP B-TREE. The plan is printed when the check fails.
    for (const QString &step : steps)
        QVERIFY2(step.contains(u"contacts_year_channel_distance") && !step.contains(u"TEMP B-TREE"), qPrintable(step));
}

void TestLogRecords::first_contact_of_departement_read_along_index()
{
    // When the first contact of a département goes, the next one is the first entry of the
    // département's part of its index, not a sort of its contacts. (The trigger compares with
    // the removed row's value, which the planner sees as a bound value, as here.)
    QStringList steps;
    // SQLite uses an index on an expression only where the query has the same expression, so this
    // text must follow the schema's. The plus sign keeps the full comparison from choosing an
    // index: the first two characters lead to the index, and the whole text then sorts out others
    // that begin alike, such as "10" and "10 - Aube". The coalesce matters because joining a NULL
    // time would make the whole key NULL.
    for (const QVariantList &r : F::sql(QStringLiteral(
             "EXPLAIN QUERY PLAN SELECT id FROM contacts WHERE substr(departement, 1, 2) = substr(?, 1, 2) "
             "AND +departement = ? ORDER BY (CASE WHEN date_qso GLOB '[0-9][0-9]/[0-9][0-9]/[0-9][0-9][0-9][0-9]' "
             "THEN substr(date_qso, 7, 4) || substr(date_qso, 4, 2) || substr(date_qso, 1, 2) "
             "|| coalesce(heure_qso, '') ELSE '~' END), id LIMIT 1"),
                                        {QStringLiteral("10 - Aube"), QStringLiteral("10 - Aube")}))
        steps << r.last().toString();
    const QString plan = steps.join(u'\n');
    QVERIFY2(plan.contains(u"contacts_departement_code_first") && !plan.contains(u"TEMP B-TREE"), qPrintable(plan));
}

// The class is declared in a .cpp, so the code moc generates for it is included at the end, after
// the full declaration.
QTEST_MAIN(TestLogRecords)
#include "tst_log_records.moc"
