// The cluster's data without a window or a network: date-times, the eight-hour window, the
// French time rule, the posted JSON text, and the panel's rows.

#include "cluster/spot_format.h"
#include "core/build_settings.h"

#include <QtTest>

using namespace kestrane;

// Makes SpotJson known to Qt's meta-type system, without which addColumn<SpotJson> and QFETCH
// could not carry JSON values in the data tables. The macro has to stand at global scope, hence
// the fully qualified name.
Q_DECLARE_METATYPE(kestrane::SpotJson)

namespace {

// 15 June 2024, 12:00:00 UTC: the "now" of the window cases.
const QDateTime NOW(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC);

// Builds one entry of a service answer. The key created_at is left out altogether when `created`
// is the discarded marker from missing(), so "no key" and "key holding null" remain two separate
// cases.
SpotJson spot(const char *callsign_dx, const SpotJson &created)
{
    SpotJson s = SpotJson::object();
    s["id"] = 1;
    s["callsign_dx"] = callsign_dx;
    // The marker must not be stored as a value: it stands for an absent key, whereas
    // SpotJson(nullptr) is stored and tests a null date.
    if (!created.is_discarded())
        s["created_at"] = created;
    return s;
}

// Marker for "this key does not exist". The discarded state is what the JSON library uses for a
// failed parse, so it cannot be confused with a value that a spot could hold, null included.
SpotJson missing() { return SpotJson(SpotJson::value_t::discarded); }

} // namespace

// Qt Test pairs slots by name: X_data() fills a table, then X() runs once for each row of it and
// reads the row with QFETCH. Renaming one slot of a pair therefore means renaming the other, and a
// column name must match its QFETCH variable. The window cases measure age from the fixed NOW, so
// their results do not depend on the day they run.
class TestSpotFormat : public QObject {
    Q_OBJECT

private slots:
    void iso_datetime_data();
    void iso_datetime();
    void window_keeps_data();
    void window_keeps();
    void window_order_limit_and_unfiltered_data();
    void window_order_limit_and_unfiltered();
    void french_time_data();
    void french_time();
    void post_body_is_exact();
    void post_body_escapes();
    void post_answer_data();
    void post_answer();
    void decoding_replaces_bad_bytes();
    void nesting_is_bounded_data();
    void nesting_is_bounded();
    void spot_record_data();
    void spot_record();
    void panel_row_flags_data();
    void panel_row_flags();
    void panel_row_values();
    void read_address_and_headers();
    void time_settings_data();
    void time_settings();
};

// Pairs a text with the clock reading expected from parse_iso_datetime(). An invalid QDateTime()
// in the second column means that the parser must return no value.
void TestSpotFormat::iso_datetime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("wall_clock"); // invalid: not readable
    // Expected values are stamped UTC because QDateTime compares instants: a local-time value
    // would shift the expectation by the zone of the machine running the test.
    const auto at = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    };
    // Six fraction digits are cut to milliseconds: .123456 gives 123.
    QTest::newRow("service form") << "2024-03-31T23:30:00.123456+00:00" << at(2024, 3, 31, 23, 30, 0, 123);
    // The clock reading stays 12:00. Applying the offset would give 10:00 UTC, which this row
    // refuses.
    QTest::newRow("offset dropped, not applied") << "2024-06-01T12:00:00+02:00" << at(2024, 6, 1, 12);
    QTest::newRow("negative offset") << "2024-06-01T12:00:00-05:30" << at(2024, 6, 1, 12);
    QTest::newRow("space separator") << "2024-06-01 08:05" << at(2024, 6, 1, 8, 5);
    QTest::newRow("date alone") << "2024-02-29" << at(2024, 2, 29);
    QTest::newRow("hour alone") << "2024-06-01T23" << at(2024, 6, 1, 23);
    QTest::newRow("compact date and time") << "20240601T0805+0200" << at(2024, 6, 1, 8, 5);
    // A comma is accepted as the fraction mark, and surplus digits are cut: .98765432 gives 987
    // ms, where rounding would give 988.
    QTest::newRow("comma fraction, long") << "2024-06-01T08:05:59,98765432" << at(2024, 6, 1, 8, 5, 59, 987);
    QTest::newRow("fraction marker alone") << "2024-06-01T08:05:59.+00:00" << at(2024, 6, 1, 8, 5, 59);
    QTest::newRow("month 13") << "2024-13-45" << QDateTime();
    // 2024 is a leap year, so 29 February is read in a row above while the 30th is refused: the
    // day is checked against the real length of the month.
    QTest::newRow("30 February") << "2024-02-30" << QDateTime();
    QTest::newRow("hour 24") << "2024-06-01T24:00" << QDateTime();
    QTest::newRow("second 60") << "2024-06-01T23:59:60" << QDateTime();
    // The offset does not move the result but is still checked: +02:00 passes, +24:00 makes the
    // whole text unreadable.
    QTest::newRow("offset of a day") << "2024-06-01T12:00+24:00" << QDateTime();
    QTest::newRow("leading blank") << " 2024-06-01" << QDateTime();
    QTest::newRow("trailing text") << "2024-06-01T12:00:00+00:00 UTC" << QDateTime();
    // The parser itself refuses the letter Z. The window and French-time cases below do use Z, so
    // the functions they call must turn it into a form this parser accepts.
    QTest::newRow("raw Z (replaced before reading)") << "2024-06-01T12:00:00Z" << QDateTime();
    QTest::newRow("year 0") << "0000-01-01" << QDateTime();
    QTest::newRow("words") << "hier soir" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
}

// Compares presence first, then value, so an unreadable text never reaches the dereference.
void TestSpotFormat::iso_datetime()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, wall_clock);
    const auto parsed = parse_iso_datetime(text);
    QCOMPARE(parsed.has_value(), wall_clock.isValid());
    if (parsed) {
        QCOMPARE(*parsed, wall_clock);
        // Checked apart from the value, because equality of two QDateTime compares instants: on a
        // machine set to UTC, a result in local time would pass the line above unnoticed.
        QCOMPARE(parsed->timeSpec(), Qt::UTC);
    }
}

// With NOW at 12:00 the window opens at 04:00:00.000, that instant included: 04:00:00 is kept and
// 03:59:59.999 is dropped. A spot whose date is absent or cannot be read is kept, since its age is
// unknown.
void TestSpotFormat::window_keeps_data()
{
    QTest::addColumn<SpotJson>("created_at");
    QTest::addColumn<bool>("kept");
    QTest::newRow("7 h 59 old") << SpotJson("2024-06-15T04:01:00+00:00") << true;
    QTest::newRow("exactly 8 h old") << SpotJson("2024-06-15T04:00:00+00:00") << true;
    QTest::newRow("8 h and 1 ms old") << SpotJson("2024-06-15T03:59:59.999+00:00") << false;
    QTest::newRow("8 h 01 old") << SpotJson("2024-06-15T03:59:00Z") << false;
    QTest::newRow("yesterday") << SpotJson("2024-06-14T13:00:00Z") << false;
    // Written as 05:30 at +02:00 (03:30 UTC, really 8 h 30 old): the wall clock counts.
    QTest::newRow("offset ignored, kept") << SpotJson("2024-06-15T05:30:00+02:00") << true;
    // Written as 02:00 at -05:00 (07:00 UTC, really 5 h old): the wall clock counts.
    QTest::newRow("offset ignored, dropped") << SpotJson("2024-06-15T02:00:00-05:00") << false;
    // The window has no upper end: a spot dated one hour after NOW stays.
    QTest::newRow("in the future") << SpotJson("2024-06-15T13:00:00Z") << true;
    QTest::newRow("missing") << missing() << true;
    QTest::newRow("null") << SpotJson(nullptr) << true;
    QTest::newRow("empty") << SpotJson("") << true;
    QTest::newRow("unparsable") << SpotJson("2024-13-45") << true;
    QTest::newRow("not text") << SpotJson(1718452800) << true;
    // The date sits inside an object instead of being the text of created_at, so it does not
    // count. Read as a date, 2024-06-14 would be 36 hours old and the spot would go.
    QTest::newRow("object") << SpotJson::object({{"t", "2024-06-14"}}) << true;
}

// Puts the date into a list of one spot, so the size of the result, 1 or 0, tells whether
// recent_spots() kept it. The limit is left at its default.
void TestSpotFormat::window_keeps()
{
    QFETCH(SpotJson, created_at);
    QFETCH(bool, kept);
    const SpotJson answer = SpotJson::array({spot("A", created_at)});
    const SpotJson result = recent_spots(answer, NOW);
    // Needed before the size check: a JSON null also has size 0 and would pass for a list emptied
    // by the filter.
    QVERIFY(result.is_array());
    // The casts give both sides of QCOMPARE the same type.
    QCOMPARE(result.size(), kept ? std::size_t(1) : std::size_t(0));
    if (kept)
        QCOMPARE(result.at(0), answer.at(0)); // carried whole, unknown keys included
}

// Covers what recent_spots() does beyond the age test: order, limit, and answers that are not a
// list of spots. Spots c and a are one hour old; b is 25 hours old and falls outside the window.
void TestSpotFormat::window_order_limit_and_unfiltered_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray c = R"({"callsign_dx":"C","created_at":"2024-06-15T11:00:00Z","x":[1]})";
    const QByteArray b = R"({"callsign_dx":"B","created_at":"2024-06-14T11:00:00Z"})";
    // The keys stand in the opposite order from c. The comparison is made on dumped text, so a
    // result that reordered them would be noticed.
    const QByteArray a = R"({"created_at":"2024-06-15T11:00:00Z","callsign_dx":"A"})";
    QTest::newRow("service order kept, old ones out") << "[" + c + "," + b + "," + a + "]" << 50 << "[" + c + "," + a + "]";
    QTest::newRow("empty list") << QByteArray("[]") << 50 << QByteArray("[]");
    // The limit counts from the front of the list, so with 2 the third entry goes, although it is
    // recent.
    QTest::newRow("more than the limit: the first ones") << "[" + c + "," + a + "," + c + "]" << 2 << "[" + c + "," + a + "]";
    // A list holding something else than objects comes back whole, unfiltered.
    QTest::newRow("a number among spots") << "[" + b + ",5]" << 50 << "[" + b + ",5]";
    QTest::newRow("numbers only") << QByteArray("[1,2,3]") << 50 << QByteArray("[1,2,3]");
    // Skipping the age filter does not skip the limit: [1,2,3] with 2 becomes [1,2].
    QTest::newRow("too many numbers: cut to the limit") << QByteArray("[1,2,3]") << 2 << QByteArray("[1,2]");
    // Spot b is too old for the window, yet it comes back because it is not inside a list; there
    // is nothing to filter.
    QTest::newRow("object instead of list") << b << 50 << b;
    QTest::newRow("text") << QByteArray(R"("hello")") << 50 << QByteArray(R"("hello")");
    QTest::newRow("null") << QByteArray("null") << 50 << QByteArray("null");
}

// Parses the answer, filters it against NOW and compares texts.
void TestSpotFormat::window_order_limit_and_unfiltered()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, limit);
    QFETCH(QByteArray, expected);
    const SpotJson result = recent_spots(SpotJson::parse(answer.toStdString()), NOW, limit);
    // The expected text is parsed and dumped too, so spacing in the table has no effect while
    // order of keys and entries does.
    QCOMPARE(QString::fromStdString(result.dump()), QString::fromStdString(SpotJson::parse(expected.toStdString()).dump()));
}

// The rule adds 2 hours from March to October and 1 hour in the other months, by whole months. The
// month is that of the time as written, before the shift: 29 February 23:15 gets 1 hour and
// becomes 1 March 00:15, while 1 March 00:00 gets 2 hours and becomes 02:00.
void TestSpotFormat::french_time_data()
{
    QTest::addColumn<SpotJson>("created_at");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("heure");
    QTest::newRow("31 March 23:30: March takes 2 h, date rolls")
        << SpotJson("2024-03-31T23:30:00+00:00") << "01/04/2024" << "01:30";
    // The minute is cut, not rounded: 08:05:59.5 plus 1 hour shows 09:05, not 09:06.
    QTest::newRow("fractions dropped, not rounded") << SpotJson("2024-12-15T08:05:59.5Z") << "15/12/2024" << "09:05";
    // The written +02:00 is thrown away first, then June adds its 2 hours: 12:00 shows as 14:00.
    QTest::newRow("offset discarded") << SpotJson("2024-06-01T12:00:00+02:00") << "01/06/2024" << "14:00";
    QTest::newRow("February: 1 h") << SpotJson("2024-02-10T10:00:00Z") << "10/02/2024" << "11:00";
    QTest::newRow("29 February late: 1 h, into March") << SpotJson("2024-02-29T23:15:00Z") << "01/03/2024" << "00:15";
    QTest::newRow("1 March 00:00: 2 h") << SpotJson("2024-03-01T00:00:00Z") << "01/03/2024" << "02:00";
    QTest::newRow("31 October 23:30: 2 h, into November")
        << SpotJson("2024-10-31T23:30:00Z") << "01/11/2024" << "01:30";
    QTest::newRow("November: 1 h") << SpotJson("2024-11-02T10:00:00Z") << "02/11/2024" << "11:00";
    QTest::newRow("New Year's Eve rolls the year") << SpotJson("2024-12-31T23:10:00Z") << "01/01/2025" << "00:10";
    // A date without a time counts as midnight, so July's 2 hours give 02:00 on the same day.
    QTest::newRow("date alone") << SpotJson("2024-07-14") << "14/07/2024" << "02:00";
    // From here on nothing can be read as a date. Date and time then both come back empty, with no
    // exception and no partial value.
    QTest::newRow("missing") << missing() << "" << "";
    QTest::newRow("null") << SpotJson(nullptr) << "" << "";
    QTest::newRow("empty") << SpotJson("") << "" << "";
    QTest::newRow("unparsable") << SpotJson("2024-13-45") << "" << "";
    QTest::newRow("not text") << SpotJson(20240601) << "" << "";
}

void TestSpotFormat::french_time()
{
    QFETCH(SpotJson, created_at);
    QFETCH(QString, date);
    QFETCH(QString, heure);
    // A discarded value is no real JSON content, so a missing key goes through the text overload
    // as an empty string; the other rows take the JSON overload.
    const auto pair = created_at.is_discarded() ? format_created_at_fr(QString()) : format_created_at_fr(created_at);
    QCOMPARE(pair.first, date);
    QCOMPARE(pair.second, heure);
}

// Compares the whole body byte for byte: key order, the blank after each comma and colon, and the
// values make_spot_record() derives. Here the locator is raised to JN19XB, the empty country
// becomes France with flag FR, and azimut is null.
void TestSpotFormat::post_body_is_exact()
{
    SpotDraft d;
    d.spotter = QStringLiteral("14 FRS 128");
    d.dx = QStringLiteral("QRV");
    d.ville = QStringLiteral("Épernay");
    d.locator = QStringLiteral("jn19xb");
    d.pays = QString();
    d.canal = QStringLiteral("8");
    d.frequence = QStringLiteral("446.09375 MHz");
    d.mode = QStringLiteral("FM");
    d.signal = QStringLiteral("59");
    d.pwr = QStringLiteral("0.5w");
    // The emoji lies outside the 16-bit range and takes two QChar units, so it also checks that
    // such a pair becomes a single four-byte UTF-8 character.
    d.commentaire = QStringLiteral("QRV près de l'église 📻");
    const QByteArray body = spot_post_body(make_spot_record(d));
    const char *const text =
        R"({"callsign_from": "14 FRS 128", "callsign_dx": "QRV", "prenom": "", "pays": "France", )"
        R"("drapeau": "FR", "ville": "Épernay", "locator": "JN19XB", "canal": "8", )"
        R"("frequence": "446.09375 MHz", "mode": "FM", "signal": "59", "pwr": "0.5w", "azimut": null, )"
        R"("commentaire": "QRV près de l'église 📻"})";
    const QByteArray expected(text);
    QCOMPARE(body, expected);
    // Accented letters travel as UTF-8 bytes, never as \u escapes.
    QVERIFY(body.contains("\xC3\x89pernay"));
    QVERIFY(!body.contains("\\u"));
}

// Covers the characters that JSON obliges the writer to escape, in keys as well as in values, and
// the spacing of nested and empty containers.
void TestSpotFormat::post_body_escapes()
{
    SpotJson v = SpotJson::object();
    v["quote\"key"] = "a\\b\"c\nd\te\x01";
    v["list"] = SpotJson::array({1, true, nullptr, SpotJson::object()});
    v["empty"] = SpotJson::array();
    QCOMPARE(spot_post_body(v),
             QByteArray(R"({"quote\"key": "a\\b\"c\nd\te\u0001", "list": [1, true, null, {}], "empty": []})"));
}

// A reply with no content, or blanks alone, gives JSON true. Anything else must be JSON.
void TestSpotFormat::post_answer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("value"); // JSON text, or empty when it must fail
    QTest::newRow("empty") << QByteArray() << "true";
    QTest::newRow("blank") << QByteArray(" \r\n\t ") << "true";
    QTest::newRow("stored row") << QByteArray(R"([{"id":7,"callsign_dx":"QRV"}])") << R"([{"id":7,"callsign_dx":"QRV"}])";
    QTest::newRow("bare JSON value") << QByteArray("42") << "42";
    QTest::newRow("not JSON: fails though stored") << QByteArray("Created") << "";
}

void TestSpotFormat::post_answer()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, value);
    // Empty text can serve as the failure mark because a successful row has at least a JSON token
    // to compare, such as true or 42.
    if (value.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(SpotError, post_answer_value(body));
        return;
    }
    QCOMPARE(QString::fromStdString(post_answer_value(body).dump()), value);
}

// Bytes that are not UTF-8 must not cost the whole answer: they become U+FFFD and the JSON around
// them is still read. Bodies that are not JSON even then end in a SpotError with a description.
void TestSpotFormat::decoding_replaces_bad_bytes()
{
    const SpotJson v = parse_service_json(QByteArray("[{\"commentaire\":\"caf\xE9 \xFF ok\"}]"));
    QCOMPARE(QString::fromStdString(v.at(0).at("commentaire").get<std::string>()),
             QStringLiteral("caf\uFFFD \uFFFD ok"));
    // An empty body is an error here, whereas post_answer_value() accepts it as true: a read must
    // bring data, a post need not.
    for (const QByteArray &bad : {QByteArray(), QByteArray("<html>502</html>"), QByteArray("[1,"), QByteArray("\xFF")}) {
        // Written out instead of using the exception macro because the description of the error is
        // examined as well.
        try {
            parse_service_json(bad);
            QFAIL(qPrintable(QStringLiteral("parsed: ") + QString::fromLatin1(bad.toHex())));
        } catch (const SpotError &e) {
            QVERIFY(!e.description().isEmpty());
        }
    }
}

namespace {

// `depth` lists one inside the other, the innermost holding `inner`.
QByteArray nested_lists(int depth, const QByteArray &inner = QByteArray())
{
    // The result is balanced: depth 2 without `inner` gives [[]].
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

} // namespace

// The deepest nesting accepted is 512 levels, that one included. The rows check that lists and
// objects share one count, and that brackets inside a text do not add to it.
void TestSpotFormat::nesting_is_bounded_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("read"); // parsed, or refused as too deep
    QTest::newRow("512 levels: read") << nested_lists(512) << true;
    QTest::newRow("513 levels: refused") << nested_lists(513) << false;
    QTest::newRow("300 000 levels (600 KB): refused") << nested_lists(300000) << false;
    // One list plus 600 objects makes 601 levels, although there is a single list.
    QTest::newRow("objects count too") << QByteArray("[") + QByteArray("{\"a\":").repeated(600) + "1" +
                                              QByteArray(600, '}') + "]"
                                       << false;
    // Brackets inside texts are not nesting, escaped quotes included.
    QTest::newRow("brackets in a text") << QByteArray("[{\"commentaire\":\"") + QByteArray(5000, '[') +
                                               "\\\"" + QByteArray(5000, '{') + "\"}]"
                                        << true;
    // A counter allowed to drop below zero would start the lists at -4, reach 509 and miss the
    // limit. The body is not valid JSON either, so the test also asks for the message about depth.
    QTest::newRow("closing brackets first do not undo depth")
        << QByteArray("]]]]") + nested_lists(513) << false;
}

// Rows that may be read must yield a list; the others must be refused for their depth.
void TestSpotFormat::nesting_is_bounded()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, read);
    if (read) {
        const SpotJson v = parse_service_json(body);
        QVERIFY(v.is_array());
        return;
    }
    try {
        parse_service_json(body);
        QFAIL("a body nested too deep was parsed");
    } catch (const SpotError &e) {
        // The wording separates a refusal for depth from an ordinary syntax error, which raises
        // the same exception type.
        QVERIFY2(e.description().contains(QStringLiteral("imbriqués")), qPrintable(e.description()));
    }
}

// Shows what make_spot_record() changes and what it leaves. "none" in any of the spellings used
// here counts as empty, an empty country becomes France, and the flag follows from the country.
void TestSpotFormat::spot_record_data()
{
    QTest::addColumn<QString>("spotter");
    QTest::addColumn<QString>("pays");
    QTest::addColumn<QString>("sent_spotter");
    QTest::addColumn<QString>("sent_pays");
    QTest::addColumn<QString>("sent_drapeau");
    QTest::newRow("empty country is France") << "14 FRS 128" << "" << "14 FRS 128" << "France" << "FR";
    QTest::newRow("none country is France") << "14 FRS 128" << "NONE" << "14 FRS 128" << "France" << "FR";
    // The country is sent with its blanks, yet still finds BE: the flag lookup ignores them.
    QTest::newRow("country as typed") << "F4KQZ" << " Belgique " << "F4KQZ" << " Belgique " << "BE";
    QTest::newRow("unknown country") << "F4KQZ" << "Islande" << "F4KQZ" << "Islande" << "WORLD";
    // Blanks alone are not treated as empty here, unlike the word None in the next row.
    QTest::newRow("blank spotter kept as typed") << "   " << "Suisse" << "   " << "Suisse" << "CH";
    QTest::newRow("none spotter is empty") << "None" << "France" << "" << "France" << "FR";
}

void TestSpotFormat::spot_record()
{
    QFETCH(QString, spotter);
    QFETCH(QString, pays);
    QFETCH(QString, sent_spotter);
    QFETCH(QString, sent_pays);
    QFETCH(QString, sent_drapeau);
    SpotDraft d;
    d.spotter = spotter;
    d.dx = QStringLiteral("16 FRS 010");
    d.pays = pays;
    d.locator = QStringLiteral("jn28ah");
    const SpotJson r = make_spot_record(d);
    // Collects the keys in iteration order, so the check below covers the order of the record as
    // well as the set of its keys.
    QStringList keys;
    for (const auto &[k, v] : r.items())
        keys << QString::fromStdString(k);
    QCOMPARE(keys.join(u','), QStringLiteral("callsign_from,callsign_dx,prenom,pays,drapeau,ville,locator,canal,"
                                             "frequence,mode,signal,pwr,azimut,commentaire"));
    QCOMPARE(QString::fromStdString(r["callsign_from"].get<std::string>()), sent_spotter);
    QCOMPARE(QString::fromStdString(r["pays"].get<std::string>()), sent_pays);
    QCOMPARE(QString::fromStdString(r["drapeau"].get<std::string>()), sent_drapeau);
    QCOMPARE(QString::fromStdString(r["locator"].get<std::string>()), QStringLiteral("JN28AH"));
    QVERIFY(r["azimut"].is_null());
    QCOMPARE(r["prenom"], SpotJson(""));
}

// The flag comes from the first source that applies: a known country, then the DX callsign, then
// the spotter's. Empty text and "none" let the next source in. A DX without a division number does
// not: QRV gives WORLD even though the spotter belongs to division 14.
void TestSpotFormat::panel_row_flags_data()
{
    QTest::addColumn<QString>("spot");
    QTest::addColumn<QString>("flag");
    QTest::newRow("country Belgique") << R"({"pays":"Belgique","callsign_dx":"QRV"})" << "BE";
    QTest::newRow("no country, DX of division 16") << R"({"pays":"","callsign_dx":"16 FRS 010","callsign_from":"14 FRS 1"})"
                                                   << "BE";
    QTest::newRow("QRV wins over the spotter's division")
        << R"({"pays":"Atlantide","callsign_dx":"QRV","callsign_from":"14 FRS 128"})" << "WORLD";
    QTest::newRow("no DX: the spotter's division") << R"({"pays":"","callsign_dx":"","callsign_from":"26 FRS 001"})" << "GB";
    QTest::newRow("DX none counts as empty") << R"({"callsign_dx":"none","callsign_from":"1 FRS 5"})" << "IT";
    QTest::newRow("Royaume Uni") << R"({"pays":"Royaume Uni","callsign_dx":"QRV"})" << "GB";
    // A number is not dropped: 14 leads to FR, whereas an object without any of the keys gives
    // WORLD.
    QTest::newRow("country as a number") << R"({"pays":14})" << "FR";
    QTest::newRow("every key missing") << "{}" << "WORLD";
}

void TestSpotFormat::panel_row_flags()
{
    QFETCH(QString, spot);
    QFETCH(QString, flag);
    QCOMPARE(cluster_row_from_spot(SpotJson::parse(spot.toStdString())).flag, flag);
}

// One full row, one empty object and two values that are not objects. The number 8 becomes the
// text "8", the signal "None" becomes empty, and the unknown nested key has no effect.
void TestSpotFormat::panel_row_values()
{
    const ClusterRow row = cluster_row_from_spot(SpotJson::parse(
        R"({"id":3,"created_at":"2024-12-15T08:05:59.5+00:00","callsign_from":"14 FRS 128","callsign_dx":"F4KQZ",
            "canal":8,"mode":"FM","signal":"None","commentaire":"Appel","extra":{"x":1}})"));
    QCOMPARE(QStringList({row.flag, row.date, row.heure, row.spotter, row.dx, row.canal, row.mode, row.rx,
                          row.commentaire}),
             QStringList({"WORLD", "15/12/2024", "09:05", "14 FRS 128", "F4KQZ", "8", "FM", "", "Appel"}));

    // An object without keys is a valid spot with empty texts; a value that is not an object
    // raises SpotError, as checked below.
    const ClusterRow empty = cluster_row_from_spot(SpotJson::object());
    QCOMPARE(QStringList({empty.date, empty.heure, empty.spotter, empty.dx, empty.canal, empty.commentaire}),
             QStringList({"", "", "", "", "", ""}));

    QVERIFY_THROWS_EXCEPTION(SpotError, cluster_row_from_spot(SpotJson(5)));
    QVERIFY_THROWS_EXCEPTION(SpotError, cluster_row_from_spot(SpotJson("spot")));
}

// Checks that the addresses and headers are built from the two environment variables. The base has
// no final slash; the table name is appended after one.
void TestSpotFormat::read_address_and_headers()
{
    qputenv("KESTRANE_SUPABASE_BASE_URL", "https://example.invalid/rest/v1");
    qputenv("KESTRANE_SUPABASE_KEY", "k3y");
    QCOMPARE(spots_read_url(), QByteArray("https://example.invalid/rest/v1/dx_spots?select=*&order=id.desc&limit=50"));
    // The argument replaces the default limit of 50 in the query, and nothing else changes.
    QCOMPARE(spots_read_url(7), QByteArray("https://example.invalid/rest/v1/dx_spots?select=*&order=id.desc&limit=7"));
    QCOMPARE(spots_post_url(), QByteArray("https://example.invalid/rest/v1/dx_spots"));
    // Compared by position, so the order of the headers is part of the check. The key is sent
    // twice, bare and as a bearer token.
    const auto headers = supabase_headers();
    QCOMPARE(headers.size(), 4);
    QCOMPARE(headers.at(0), qMakePair(QByteArray("apikey"), QByteArray("k3y")));
    QCOMPARE(headers.at(1), qMakePair(QByteArray("Authorization"), QByteArray("Bearer k3y")));
    QCOMPARE(headers.at(2), qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    QCOMPARE(headers.at(3), qMakePair(QByteArray("Prefer"), QByteArray("return=representation")));
    // The environment belongs to the whole process, so the values are removed for the slots that
    // run after this one.
    qunsetenv("KESTRANE_SUPABASE_BASE_URL");
    qunsetenv("KESTRANE_SUPABASE_KEY");
}

// The defaults are 12000 ms for the timeout and 60000 ms for the refresh. Zero or text that is not
// a number leaves them in force.
void TestSpotFormat::time_settings_data()
{
    QTest::addColumn<QByteArray>("value"); // empty: unset
    QTest::addColumn<int>("timeout_ms");
    QTest::addColumn<int>("refresh_ms");
    QTest::newRow("defaults") << QByteArray() << 12000 << 60000;
    QTest::newRow("override") << QByteArray("250") << 250 << 250;
    QTest::newRow("zero keeps the default") << QByteArray("0") << 12000 << 60000;
    QTest::newRow("not a number") << QByteArray("vite") << 12000 << 60000;
}

// Gives both variables the same value and reads both settings. Since the value changes from row to
// row within one process, the settings must follow the current environment rather than a value
// remembered from the first call.
void TestSpotFormat::time_settings()
{
    QFETCH(QByteArray, value);
    QFETCH(int, timeout_ms);
    QFETCH(int, refresh_ms);
    for (const char *name : {"KESTRANE_SUPABASE_TIMEOUT_MS", "KESTRANE_CLUSTER_REFRESH_MS"}) {
        // An empty column removes the variable, because an environment variable set to empty text
        // would be another case than one not set.
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QCOMPARE(build::supabase_timeout_ms(), timeout_ms);
    QCOMPARE(build::cluster_refresh_ms(), refresh_ms);
    // Without this the value of the last row would stay set for the rest of the process.
    qunsetenv("KESTRANE_SUPABASE_TIMEOUT_MS");
    qunsetenv("KESTRANE_CLUSTER_REFRESH_MS");
}

// The guiless main creates a QCoreApplication, so these tests need no display. The .moc include
// below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSpotFormat)
#include "tst_spot_format.moc"
