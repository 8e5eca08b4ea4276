// The spot service client against the loopback REST peer, whose statements run on the real
// table (server/dx_spots.sql) in a private PostgreSQL server as the anonymous role.

#include "spot_peer.h"

#include "cluster/spot_client.h"

#include <QElapsedTimer>
#include <QtTest>
#include <memory>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Runs one request to its end and hands back its outcome.
template <typename Start>
SpotResult run(Start start, int timeout_ms = 20000)
{
    // A fresh client is made for each request, so settings that a test has just put into the
    // environment are there before the client exists.
    SpotClient client;
    std::optional<SpotResult> outcome;
    // The callback writes to a local by reference. That works because run() stays in this frame,
    // waiting, until the outcome is set or the time is up.
    start(client, [&outcome](const SpotResult &r) { outcome = r; });
    // The request is asynchronous and needs the event loop, which qWaitFor keeps running. If
    // nothing comes in time, a failed result with its own text is returned, so callers need no
    // separate case for it.
    if (!QTest::qWaitFor([&outcome] { return outcome.has_value(); }, timeout_ms))
        return {false, {}, QStringLiteral("(the test saw no outcome)")};
    return *outcome;
}

SpotResult read_spots(int limit = SPOTS_READ_LIMIT)
{
    return run([limit](SpotClient &c, SpotClient::Done done) { c.supabase_get_spots(limit, std::move(done)); });
}

SpotResult post_spot(const SpotJson &payload)
{
    // The payload is captured by reference, which is enough since run() returns only after the
    // request has been started and waited for.
    return run([&payload](SpotClient &c, SpotClient::Done done) { c.supabase_post_spot(payload, std::move(done)); });
}

// Turns an answer into the list of its dx callsigns, in order, so that tests can compare it at a
// glance. An item that is not an object shows as its type, so 5 becomes "<number>"; an object
// without the key gives an empty text, and anything but a list gives an empty list.
QStringList dx_of(const SpotJson &spots)
{
    QStringList out;
    if (spots.is_array())
        for (const SpotJson &s : spots)
            out << (s.is_object() ? json_text(s.value("callsign_dx", SpotJson())) : QStringLiteral("<%1>").arg(s.type_name()));
    return out;
}

SpotJson sample_record()
{
    // The draft leaves the first name unset and writes the locator in small letters, so that
    // post_stores_the_row_as_sent can see what make_spot_record does with both: an empty text and
    // JO20IP.
    SpotDraft d;
    d.spotter = QStringLiteral("14 FRS 128");
    d.dx = QStringLiteral("16 FRS 010");
    d.ville = QStringLiteral("Liège");
    d.locator = QStringLiteral("jo20ip");
    d.pays = QStringLiteral("Belgique");
    d.canal = QStringLiteral("8");
    d.frequence = QStringLiteral("446.09375 MHz");
    d.mode = QStringLiteral("FM");
    d.signal = QStringLiteral("57");
    d.pwr = QStringLiteral("0.5w");
    d.commentaire = QStringLiteral("Entendu très fort à Épernay");
    return make_spot_record(d);
}

} // namespace

// All tests share one peer, started once. Before each test and each data row init() points the
// client at it again and resets it, so requests and rows can be counted from zero.
class TestSpotClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void read_request_as_received();
    void eight_hour_window_on_the_real_table();
    void at_most_fifty_from_the_newest_ids();
    void error_statuses_fail_data();
    void error_statuses_fail();
    void post_stores_the_row_as_sent();
    void post_refused_by_the_table();
    void post_answers_data();
    void post_answers();
    void bad_read_answers_data();
    void bad_read_answers();
    void ten_megabytes();
    void time_outs_data();
    void time_outs();
    void unreachable_service();

private:
    std::unique_ptr<SpotPeer> peer_;
    // Called first by the tests that cannot do without the real table. Those that use canned
    // answers, delays or a dead port leave it out.
    void need_db()
    {
        if (!peer_->has_db())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL for the spot table: ") + peer_->why()));
    }
};

void TestSpotClient::initTestCase()
{
    peer_ = std::make_unique<SpotPeer>();
    // When this check fails Qt Test runs none of the test functions, so they can rely on a started
    // peer.
    QVERIFY2(peer_->started(), qPrintable(peer_->why()));
}

void TestSpotClient::init()
{
    // The environment belongs to the whole process and some tests change the key or the time-out,
    // so both are put back here and not at the end of those tests, where a failed check would skip
    // it.
    peer_->point_at(QStringLiteral("/rest/v1"));
    qputenv("KESTRANE_SUPABASE_KEY", SpotPeer::key());
    qunsetenv("KESTRANE_SUPABASE_TIMEOUT_MS");
    QVERIFY(peer_->reset());
}

void TestSpotClient::cleanupTestCase()
{
    peer_.reset();
}

void TestSpotClient::read_request_as_received()
{
    need_db();
    const SpotResult r = read_spots();
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(QString::fromStdString(r.value.dump()), QStringLiteral("[]")); // an empty table: an empty list

    const QList<PeerRequest> requests = peer_->requests();
    // Exactly one request is allowed: no retry and no probe beforehand.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QStringLiteral("GET"));
    // Order and limit are left to the service, which sends the 50 highest ids. The age of a spot
    // is not part of the request, so old ones are dropped after the answer has arrived.
    QCOMPARE(requests.first().path, QStringLiteral("/rest/v1/dx_spots?select=*&order=id.desc&limit=50"));
    QVERIFY(requests.first().body.isEmpty());
    const QJsonObject h = requests.first().headers;
    // The key travels twice, alone in apikey and as a bearer token in Authorization.
    QCOMPARE(h.value(QStringLiteral("apikey")).toString(), QString::fromLatin1(SpotPeer::key()));
    QCOMPARE(h.value(QStringLiteral("Authorization")).toString(), QStringLiteral("Bearer ") + QString::fromLatin1(SpotPeer::key()));
    QCOMPARE(h.value(QStringLiteral("Content-Type")).toString(), QStringLiteral("application/json"));
    QCOMPARE(h.value(QStringLiteral("Prefer")).toString(), QStringLiteral("return=representation"));
}

void TestSpotClient::eight_hour_window_on_the_real_table()
{
    need_db();
    // Inserted oldest id first; the service hands them newest id first.
    peer_->add_spot(QStringLiteral("OLD-801"), 8 * 3600 + 60);
    peer_->add_spot(QStringLiteral("NEW-759"), 8 * 3600 - 60);
    // At 26 hours, a comparison of clock times that ignored the date would take this spot for two
    // hours old and keep it.
    peer_->add_spot(QStringLiteral("DAY-OLD"), 26 * 3600);
    peer_->add_spot(QStringLiteral("NEW-000"), 0);
    const SpotResult r = read_spots();
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(dx_of(r.value), QStringList({"NEW-000", "NEW-759"}));
    // The service's own stamp: UTC with its offset, readable by the French time rule.
    const QString stamp = json_text(r.value.at(0).at("created_at"));
    QVERIFY2(stamp.endsWith(QStringLiteral("+00:00")), qPrintable(stamp));
    QVERIFY(!format_created_at_fr(r.value.at(0).at("created_at")).first.isEmpty());
    // No bearing was given for this spot, and the key is still there with a null value.
    QVERIFY(r.value.at(0).at("azimut").is_null());
}

void TestSpotClient::at_most_fifty_from_the_newest_ids()
{
    need_db();
    // 30 recent spots, then 30 whose stamps are old: the 50 newest ids hold only 20 recent ones.
    peer_->sql(QStringLiteral("INSERT INTO public.dx_spots (callsign_from, callsign_dx) "
                              "SELECT '14 FRS 128', 'R' || g FROM generate_series(1, 30) g"));
    // These rows come second and so get the higher ids, although their stamps are older.
    peer_->sql(QStringLiteral("INSERT INTO public.dx_spots (callsign_from, callsign_dx, created_at) "
                              "SELECT '14 FRS 128', 'O' || g, now() - interval '9 hours' FROM generate_series(1, 30) g"));
    QCOMPARE(peer_->count_spots(), 60);
    SpotResult r = read_spots();
    QVERIFY2(r.ok, qPrintable(r.error));
    QStringList expected;
    // The limit acts before the age filter. The 50 highest ids are O30 to O1 and R30 to R11; the
    // filter drops the O rows and leaves 20, from R30 down to R11.
    for (int i = 30; i >= 11; --i)
        expected << QStringLiteral("R%1").arg(i);
    QCOMPARE(dx_of(r.value), expected);

    // All recent: exactly fifty, the newest.
    peer_->reset();
    peer_->sql(QStringLiteral("INSERT INTO public.dx_spots (callsign_from, callsign_dx) "
                              "SELECT '14 FRS 128', 'R' || g FROM generate_series(1, 70) g"));
    r = read_spots();
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.value.size(), std::size_t(50));
    QCOMPARE(dx_of(r.value).first(), QStringLiteral("R70"));
    // With 70 recent rows nothing is filtered out, so the 50 highest ids run from R70 down to R21.
    QCOMPARE(dx_of(r.value).last(), QStringLiteral("R21"));
}

void TestSpotClient::error_statuses_fail_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("401: wrong key") << "/rest/v1" << QByteArray("sb_publishable_wrong");
    // The key is right here and only the path is wrong, so each row has a single cause of failure.
    QTest::newRow("404: no such resource") << "/rest/v2" << SpotPeer::key();
}

void TestSpotClient::error_statuses_fail()
{
    QFETCH(QString, root);
    QFETCH(QByteArray, key);
    // Both settings replace what init() has just set, and init() puts them back before the next
    // row.
    peer_->point_at(root);
    qputenv("KESTRANE_SUPABASE_KEY", key);
    const SpotResult read = read_spots();
    QVERIFY(!read.ok);
    QVERIFY2(!read.error.isEmpty(), "a failure comes with its description");
    // The key never appears in what the user may be shown.
    QVERIFY(!read.error.contains(QString::fromLatin1(key)));
    const SpotResult post = post_spot(sample_record());
    QVERIFY(!post.ok);
    // One read and one post make two requests, so neither is tried again after an error status.
    QCOMPARE(peer_->requests().size(), 2);
    // The table is looked at only in the wrong-key row, and only if there is a database: a refused
    // post must not have stored anything.
    if (peer_->has_db() && root == QLatin1String("/rest/v1"))
        QCOMPARE(peer_->count_spots(), 0);
}

void TestSpotClient::post_stores_the_row_as_sent()
{
    need_db();
    const SpotJson record = sample_record();
    const SpotResult r = post_spot(record);
    QVERIFY2(r.ok, qPrintable(r.error));

    const QList<PeerRequest> requests = peer_->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QStringLiteral("POST"));
    QCOMPARE(requests.first().path, QStringLiteral("/rest/v1/dx_spots"));
    QCOMPARE(requests.first().headers.value(QStringLiteral("Prefer")).toString(), QStringLiteral("return=representation"));
    QCOMPARE(requests.first().headers.value(QStringLiteral("Content-Type")).toString(), QStringLiteral("application/json"));
    // Exactly the bytes of the JSON text, accents as UTF-8.
    QCOMPARE(requests.first().body, spot_post_body(record));
    QVERIFY(requests.first().body.contains("Li\xC3\xA8ge"));

    // The answer is the stored row, with what the service added.
    QVERIFY(r.value.is_array());
    QCOMPARE(r.value.size(), std::size_t(1));
    const SpotJson &stored = r.value.at(0);
    QVERIFY(stored.at("id").is_number_integer());
    // The stamp may end in Z or in +00:00. Z is rewritten as the offset before parsing, so either
    // spelling is accepted.
    QVERIFY(parse_iso_datetime(json_text(stored.at("created_at")).replace(u'Z', QStringLiteral("+00:00"))).has_value());

    // And the table holds it as sent.
    const QJsonArray rows = peer_->sql(QStringLiteral(
        "SELECT callsign_from, callsign_dx, prenom, pays, drapeau, ville, locator, canal, frequence, mode, signal, pwr, "
        "azimut IS NULL, commentaire FROM public.dx_spots"));
    QCOMPARE(rows.size(), 1);
    // The values follow the column order of the SELECT. Three differ from the draft or are not in
    // it: the first name is empty, the flag BE goes with Belgique, and the locator is in capitals.
    // The lone true is the result of azimut IS NULL.
    QCOMPARE(rows.first().toArray().toVariantList(),
             QVariantList({"14 FRS 128", "16 FRS 010", "", "Belgique", "BE", "Liège", "JO20IP", "8", "446.09375 MHz",
                           "FM", "57", "0.5w", true, "Entendu très fort à Épernay"}));
}

void TestSpotClient::post_refused_by_the_table()
{
    need_db();
    SpotJson record = sample_record();
    // The other fields stay as in sample_record, which is accepted elsewhere, so the 600-character
    // comment alone accounts for the refusal.
    record["commentaire"] = std::string(600, 'x');
    const SpotResult r = post_spot(record);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(peer_->count_spots(), 0);
}

void TestSpotClient::post_answers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("value");
    // A success status with an empty or blank body counts as done, and the value is then JSON
    // true, since there is no row to hand back.
    QTest::newRow("201, empty") << 201 << QByteArray() << true << "true";
    QTest::newRow("201, blank") << 201 << QByteArray("  \r\n ") << true << "true";
    QTest::newRow("201, JSON") << 201 << QByteArray(R"([{"id":9}])") << true << R"([{"id":9}])";
    // The status alone does not decide: a body that is neither blank nor JSON makes the post a
    // failure. The expected value is left empty in failing rows because it is not compared.
    QTest::newRow("201, not JSON (stored, yet a failure)") << 201 << QByteArray("Created") << false << "";
    QTest::newRow("500 with a JSON body") << 500 << QByteArray(R"({"message":"boom"})") << false << "";
}

void TestSpotClient::post_answers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, value);
    // From here on the peer answers with this status and body, so the outcome depends only on how
    // the client reads them.
    peer_->canned(status, body);
    const SpotResult r = post_spot(sample_record());
    QCOMPARE(r.ok, ok);
    if (ok)
        QCOMPARE(QString::fromStdString(r.value.dump()), value);
    else
        QVERIFY(!r.error.isEmpty());
}

void TestSpotClient::bad_read_answers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("dx");
    // The quotes are part of the value, so it can be joined into a JSON text as a complete string.
    const QByteArray old = R"("2020-01-01T00:00:00+00:00")";
    QTest::newRow("not JSON") << 200 << QByteArray("<html>502 Bad Gateway</html>") << false << QStringList();
    QTest::newRow("empty body") << 200 << QByteArray() << false << QStringList();
    // The body would be a valid empty list, so only the status can make this read fail.
    QTest::newRow("error status, JSON list") << 503 << QByteArray("[]") << false << QStringList();
    // An answer that is JSON but not a list still counts as a success. The expected list is empty
    // because dx_of finds no list to walk through.
    QTest::newRow("object instead of list") << 200 << QByteArray(R"({"callsign_dx":"A"})") << true << QStringList();
    // The numbers have no date to look up, and with them in the list the age filter is not applied
    // at all: even the spot from 2020 stays.
    QTest::newRow("numbers: unfiltered")
        << 200 << QByteArray("[{\"callsign_dx\":\"OLD\",\"created_at\":" + old + "},5,6]") << true
        << QStringList({"OLD", "<number>", "<number>"});
    // FF and FE can never occur in UTF-8, and each becomes one replacement character; the rest of
    // the text survives and the read succeeds.
    QTest::newRow("invalid UTF-8 replaced") << 200 << QByteArray("[{\"callsign_dx\":\"F\xFF\xFEX\"}]") << true
                                            << QStringList({QStringLiteral("F\uFFFD\uFFFDX")});
    // A date that cannot be read gives no age, so the spot is kept, not dropped.
    QTest::newRow("month 13 kept") << 200 << QByteArray(R"([{"callsign_dx":"A","created_at":"2024-13-45"}])") << true
                                   << QStringList({"A"});
    QTest::newRow("missing, null, empty dates kept")
        << 200
        << QByteArray(R"([{"callsign_dx":"A"},{"callsign_dx":"B","created_at":null},{"callsign_dx":"C","created_at":""}])")
        << true << QStringList({"A", "B", "C"});
    // An empty object still counts as a spot, and its missing callsign reads as an empty text.
    QTest::newRow("every key missing") << 200 << QByteArray("[{}]") << true << QStringList({""});
}

void TestSpotClient::bad_read_answers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QStringList, dx);
    peer_->canned(status, body);
    const SpotResult r = read_spots();
    QCOMPARE(r.ok, ok);
    if (ok)
        QCOMPARE(dx_of(r.value), dx);
    else
        QVERIFY(!r.error.isEmpty());
}

void TestSpotClient::ten_megabytes()
{
    // A peer that ignores the limit and sends about 10 MB of spots: the read keeps 50.
    QByteArray body = "[";
    // One spot takes 168 bytes, so the loop below adds about 62,400 of them. They carry no date,
    // so the age filter keeps them and only the limit can bring them down to 50.
    const QByteArray one = R"({"callsign_from":"14 FRS 128","callsign_dx":"QRV","commentaire":")"
        + QByteArray(100, 'x') + R"("},)";
    while (body.size() < 10 * 1024 * 1024)
        body += one;
    // The last spot ends in a comma, which JSON does not allow before the closing bracket.
    body.chop(1);
    body += "]";
    peer_->canned(200, body);
    const SpotResult r = read_spots();
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.value.size(), std::size_t(50));

    // And 10 MB that are not JSON fail cleanly.
    peer_->canned(200, QByteArray(10 * 1024 * 1024, '{'));
    QVERIFY(!read_spots().ok);
}

void TestSpotClient::time_outs_data()
{
    QTest::addColumn<bool>("stall_body");
    QTest::newRow("no answer at all") << false;
    QTest::newRow("body never finished") << true;
}

void TestSpotClient::time_outs()
{
    QFETCH(bool, stall_body);
    qputenv("KESTRANE_SUPABASE_TIMEOUT_MS", "1500");
    // The third argument makes the peer hold back the end of the body, so the time limit must also
    // cover an answer that has begun to arrive.
    if (stall_body)
        peer_->canned(200, QByteArray("[{\"callsign_dx\":\"A\"},{\"callsign_dx\":\"B\"}]"), true);
    else
        peer_->delay(60000);
    QElapsedTimer clock;
    clock.start();
    const SpotResult r = read_spots();
    const qint64 took = clock.elapsed();
    QVERIFY(!r.ok);
    // The text names the limit that was set, 1500 ms shown as 1.5 s. It also tells the client's
    // own time-out from the failure that run() makes up.
    QVERIFY2(r.error.contains(QStringLiteral("1.5 s")), qPrintable(r.error));
    // The lower bound shows that the client did wait and did not fail at once. The upper one lies
    // well under the 20 s after which run() gives up.
    QVERIFY2(took >= 1000 && took < 10000, qPrintable(QString::number(took)));
    // The delay is kept by the peer, which all tests share, so it is taken back here.
    peer_->delay(0);
}

void TestSpotClient::unreachable_service()
{
    // A loopback port nobody listens on.
    qputenv("KESTRANE_SUPABASE_BASE_URL", "http://127.0.0.1:9/rest/v1");
    const SpotResult read = read_spots();
    QVERIFY(!read.ok);
    QVERIFY(!read.error.isEmpty());
    QVERIFY(!post_spot(sample_record()).ok);
}

QTEST_GUILESS_MAIN(TestSpotClient)
#include "tst_spot_client.moc"
