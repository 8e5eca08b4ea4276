// Online geocoding: the request as sent, the reading of the answer, one request at a time.

#include "data_fixture.h"

#include "places/geocoding.h"

#include <QSignalSpy>
#include <QtTest>
#include <optional>

using namespace kestrane;
using namespace kestrane::testing;

// Exercises the way from a town, department and country to a locator through an online search
// service, first in pieces and then whole. The pure steps (encoding the text, building the query,
// reading the JSON answer, classing a reply) are checked from tables, with no service involved.
// The other tests drive a real Geocoder against a GeocodingPeer, which plays the service in a
// chosen mode and records the paths and headers it receives. Answers arrive through the event
// loop, so these tests create the peer and any environment override before the Geocoder, then wait
// on a signal or callback. Qt Test runs each slot ending in _data before its namesake, once per
// row.
class TestGeocoding : public QObject {
    Q_OBJECT

private slots:
    void form_encoding_data();
    void form_encoding();
    void query_text_data();
    void query_text();
    void search_answer_data();
    void search_answer();
    void request_as_received_by_the_service();
    void one_request_at_a_time();
    void time_out_gives_empty_locator();
    void resolution_order_data();
    void resolution_order();
    void outcome_of_a_reply_data();
    void outcome_of_a_reply();
    void outcome_as_the_service_answers_data();
    void outcome_as_the_service_answers();
};

void TestGeocoding::form_encoding_data()
{
    // Text is turned into UTF-8 first and escaped byte by byte: É is the bytes C3 89, hence
    // %C3%89. A space becomes "+", so a real "+" has to become %2B or the two could not be told
    // apart.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("accent, comma, spaces, hyphen")
        << QStringLiteral("Épernay, 51 - Marne, France") << QByteArray("%C3%89pernay%2C+51+-+Marne%2C+France");
    QTest::newRow("unreserved kept") << QStringLiteral("aZ09-._~") << QByteArray("aZ09-._~");
    // Left as they are, "&", "=" and "#" would end the value or the whole query early, and a bare
    // "%" would read as the start of an escape.
    QTest::newRow("query delimiters escaped") << QStringLiteral("a&b=c?d#e+f%")
                                              << QByteArray("a%26b%3Dc%3Fd%23e%2Bf%25");
    QTest::newRow("apostrophe and slash") << QStringLiteral("L'Haÿ/Roses") << QByteArray("L%27Ha%C3%BF%2FRoses");
    QTest::newRow("emoji as four bytes") << QStringLiteral("📻") << QByteArray("%F0%9F%93%BB");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestGeocoding::form_encoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, encoded);
    QCOMPARE(form_encode(text), encoded);
}

void TestGeocoding::query_text_data()
{
    // The parts are joined with a comma and a space. A missing department is dropped along with
    // its separator, a missing country becomes France, and a missing town gives no query at all.
    // The word "none", in either case shown here, counts as missing.
    QTest::addColumn<QString>("ville");
    QTest::addColumn<QString>("departement");
    QTest::addColumn<QString>("pays");
    QTest::addColumn<QString>("query");
    QTest::newRow("all three") << "Épernay" << "51 - Marne" << "France" << "Épernay, 51 - Marne, France";
    QTest::newRow("empty country is France") << "Épernay" << "51 - Marne" << "" << "Épernay, 51 - Marne, France";
    QTest::newRow("none country is France") << "Reims" << "" << "None" << "Reims, France";
    QTest::newRow("no department") << "Bruxelles" << "" << "Belgique" << "Bruxelles, Belgique";
    // The doubled space in the expected text is intended: the separator ", " is followed by the
    // department " 51 " exactly as given.
    QTest::newRow("town trimmed, department not") << "  Reims " << " 51 " << "France" << "Reims,  51 , France";
    QTest::newRow("blank town: no query") << "   " << "51 - Marne" << "France" << "";
    QTest::newRow("town none: no query") << "none" << "51" << "France" << "";
}

void TestGeocoding::query_text()
{
    QFETCH(QString, ville);
    QFETCH(QString, departement);
    QFETCH(QString, pays);
    QFETCH(QString, query);
    QCOMPARE(geocoding_query_text(ville, departement, pays), query);
}

void TestGeocoding::search_answer_data()
{
    // The service sends coordinates as JSON strings, so each must be parsed as a number and
    // checked for range. Example for 48.3, 4.07: longitude 184.07 from the antimeridian gives J, 2
    // and A; latitude 138.3 from the south pole gives N, 8 and H, hence JN28AH. Unusable bodies
    // give an empty locator.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("locator");
    // The second place, at 0, 0, would give JJ00AA, so the expected value shows that the first
    // item is the one read.
    QTest::newRow("first place") << QByteArray(R"([{"lat":"49.0436","lon":"3.9571"},{"lat":"0","lon":"0"}])")
                                 << "JN19XB";
    QTest::newRow("Troyes") << QByteArray(R"([{"lat":"48.3","lon":"4.07","address":{}}])") << "JN28AH";
    // A byte that is not valid UTF-8 in an unrelated field must not cost the coordinates next to
    // it.
    QTest::newRow("invalid byte elsewhere") << QByteArray("[{\"lat\":\"48.3\",\"lon\":\"4.07\",\"n\":\"\xff\"}]")
                                            << "JN28AH";
    QTest::newRow("empty list") << QByteArray("[]") << "";
    QTest::newRow("not json") << QByteArray("<html>502 Bad Gateway</html>") << "";
    QTest::newRow("object, not list") << QByteArray(R"({"lat":"48.3","lon":"4.07"})") << "";
    QTest::newRow("no lat") << QByteArray(R"([{"lon":"4.07"}])") << "";
    QTest::newRow("lat not a number") << QByteArray(R"([{"lat":"nord","lon":"4.07"}])") << "";
    QTest::newRow("out of range") << QByteArray(R"([{"lat":"95","lon":"4.07"}])") << "";
    QTest::newRow("first item not an object") << QByteArray(R"(["x"])") << "";
    QTest::newRow("empty body") << QByteArray() << "";
}

void TestGeocoding::search_answer()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, locator);
    QCOMPARE(locator_from_search_answer(body), locator);
}

void TestGeocoding::request_as_received_by_the_service()
{
    // Follows one request from call to answer, then looks at what went over the wire.
    GeocodingPeer peer(QStringLiteral("ok"));
    QVERIFY(peer.started());
    Geocoder geocoder;
    QSignalSpy finished(&geocoder, &Geocoder::finished);
    QVERIFY(geocoder.locator_from_city_online(QStringLiteral("Épernay"), QStringLiteral("51 - Marne"),
                                              QStringLiteral("France")));
    QVERIFY(geocoder.busy());
    QVERIFY(finished.isEmpty()); // the answer comes later, from the event loop
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
    QCOMPARE(finished.first().first().toString(), QStringLiteral("JN19XB"));
    QVERIFY(!geocoder.busy());

    // Comparing the whole list checks three things at once: a single request was made, its
    // parameters are in this order, and the town text is escaped as in the encoding table.
    QCOMPARE(peer.paths(), QStringList{QStringLiteral(
                               "/search?q=%C3%89pernay%2C+51+-+Marne%2C+France&format=json&limit=1&addressdetails=1")});
    const QJsonObject headers = peer.headers().first();
    QCOMPARE(headers.value(QStringLiteral("User-Agent")).toString(), QStringLiteral("Kestrane/2.2"));
    // These headers must be absent from the request; the failure message names the one that was
    // found.
    for (const QString &set_by_us : {QStringLiteral("Content-Type"), QStringLiteral("Referer"),
                                     QStringLiteral("Cookie"), QStringLiteral("Authorization")})
        QVERIFY2(!headers.contains(set_by_us), qPrintable(set_by_us));
}

void TestGeocoding::one_request_at_a_time()
{
    // A call made while a request is under way is refused with false and not queued. This holds
    // for the directory look-up too, whose callback must then stay silent; the flag is read only
    // after the first answer has come, so a late call would show as well.
    GeocodingPeer peer(QStringLiteral("ok"));
    Geocoder geocoder;
    QSignalSpy finished(&geocoder, &Geocoder::finished);
    QVERIFY(geocoder.locator_from_city_online(QStringLiteral("Reims")));
    QVERIFY(!geocoder.locator_from_city_online(QStringLiteral("Troyes")));
    bool called = false;
    QVERIFY(!geocoder.resolve_locator_from_indicatif(QStringLiteral("X"), [&](const LocatorResolution &) { called = true; }));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
    QVERIFY(!called);
    QCOMPARE(peer.paths().size(), 1);
    // The "&" straight after France pins the end of the text: with only a town given, the query
    // has no department and the country is France.
    QVERIFY(peer.paths().first().startsWith(QStringLiteral("/search?q=Reims%2C+France&")));

    // Once answered, the next one goes.
    QVERIFY(geocoder.locator_from_city_online(QStringLiteral("Troyes")));
    // The spy keeps counting from the first request, hence 2.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 5000);
    QCOMPARE(peer.paths().size(), 2);
}

void TestGeocoding::time_out_gives_empty_locator()
{
    // The limit is shortened to 300 ms before the Geocoder is created, and the peer never answers.
    ScopedEnv timeout("KESTRANE_GEOCODING_TIMEOUT_MS", "300");
    GeocodingPeer peer(QStringLiteral("hang"));
    Geocoder geocoder;
    QSignalSpy finished(&geocoder, &Geocoder::finished);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(geocoder.locator_from_city_online(QStringLiteral("Épernay")));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
    QCOMPARE(finished.first().first().toString(), QString());
    // The bound is 250 and not 300 because a timer may fire slightly early.
    QVERIFY2(clock.elapsed() >= 250, "gave up before the time-out");
    QVERIFY(!geocoder.busy());
    // The request did reach the peer, and giving up did not send it again.
    QCOMPARE(peer.paths().size(), 1);
}

// The directory entry's own locator, then the town tables, then the service.
void TestGeocoding::resolution_order_data()
{
    // The requests column tells whether the service was asked. The peer's answer is JN19XB while
    // the built-in list puts Épernay in JN19XA, so the locator also shows which source replied.
    QTest::addColumn<QString>("ville");
    QTest::addColumn<QString>("departement");
    QTest::addColumn<QString>("locator");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("requests");
    // Épernay is in the built-in list, so getting JN28AH shows that the stored locator wins; it is
    // trimmed and put in capitals.
    QTest::newRow("stored locator, tidied") << "Épernay" << "" << "jn28ah " << "JN28AH" << 0;
    QTest::newRow("town table") << "Troyes" << "" << "" << "JN28AH" << 0;
    QTest::newRow("department table") << "Ailleurs" << "75 - Paris" << "" << "JN18EU" << 0;
    QTest::newRow("nothing to search") << "" << "" << "" << "" << 0;
    QTest::newRow("built-in French places") << "Épernay" << "51 - Marne" << "" << "JN19XA" << 0;
    // Unlike "75 - Paris" above, this department gives no locator of its own, so the search goes
    // on to the service.
    QTest::newRow("online") << "Bellevue-en-Vesle" << "51 - Marne" << "" << "JN19XB" << 1;
}

void TestGeocoding::resolution_order()
{
    QFETCH(QString, ville);
    QFETCH(QString, departement);
    QFETCH(QString, locator);
    QFETCH(QString, expected);
    QFETCH(int, requests);

    DataFixture fx;
    GeocodingPeer peer(QStringLiteral("ok"));
    // Written directly, so the stored locator stays exactly as given.
    DataFixture::sql(QStringLiteral("INSERT INTO indicatifs (id_dmr, indicatif, prenom, nom, ville, departement, pays, "
                                   "locator) VALUES ('', '14 FRS 200', 'Léa', 'Martin', ?, ?, 'France', ?)"),
                    {ville, departement, locator});

    Geocoder geocoder;
    std::optional<LocatorResolution> result;
    // The call sign is found despite different case and spacing. The callback may run during the
    // call or later from the event loop, so the result is waited for.
    QVERIFY(geocoder.resolve_locator_from_indicatif(QStringLiteral("14frs200"),
                                                    [&](const LocatorResolution &r) { result = r; }));
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
    QVERIFY(result->entry.has_value());
    QCOMPARE(result->entry->indicatif, QStringLiteral("14 FRS 200"));
    QCOMPARE(result->entry->locator, locator); // handed back unchanged
    QCOMPARE(result->locator, expected);
    QCOMPARE(peer.paths().size(), requests);

    // Not in the directory: nothing, without a request.
    result.reset();
    // The earlier result was cleared so it cannot pass for this one. There is no wait here: for an
    // unknown call sign the callback must have run before the call returns.
    QVERIFY(geocoder.resolve_locator_from_indicatif(QStringLiteral("F4XYZ"),
                                                    [&](const LocatorResolution &r) { result = r; }));
    QVERIFY(result.has_value());
    QVERIFY(!result->entry.has_value());
    QCOMPARE(result->locator, QString());
    QCOMPARE(peer.paths().size(), requests);
}

void TestGeocoding::outcome_of_a_reply_data()
{
    // A status of 0 stands for no HTTP reply at all; the network error alone then separates a
    // missing network from a silent service. Enums travel as int, the type the columns declare.
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("list");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reason");
    const auto row = [](const char *name, QNetworkReply::NetworkError e, int status, bool found, bool list,
                        GeocodingOutcome o, const char *reason) {
        QTest::newRow(name) << int(e) << status << found << list << int(o) << QString::fromUtf8(reason);
    };
    row("found", QNetworkReply::NoError, 200, true, true, GeocodingOutcome::Found, "");
    // An empty list is a proper answer and carries no failure reason. The next row differs only in
    // not being a list, and that makes it a service error despite status 200.
    row("empty list", QNetworkReply::NoError, 200, false, true, GeocodingOutcome::NothingFound, "");
    row("not a list", QNetworkReply::NoError, 200, false, false, GeocodingOutcome::ServiceError,
        "le service a répondu par une erreur");
    row("error status", QNetworkReply::InternalServerError, 503, false, false, GeocodingOutcome::ServiceError,
        "le service a répondu par une erreur");
    row("no name resolution", QNetworkReply::HostNotFoundError, 0, false, false, GeocodingOutcome::NoNetwork,
        "pas de réseau");
    row("network down", QNetworkReply::TemporaryNetworkFailureError, 0, false, false, GeocodingOutcome::NoNetwork,
        "pas de réseau");
    row("refused", QNetworkReply::ConnectionRefusedError, 0, false, false, GeocodingOutcome::NoAnswer,
        "le service ne répond pas");
    row("time-out", QNetworkReply::OperationCanceledError, 0, false, false, GeocodingOutcome::NoAnswer,
        "le service ne répond pas");
}

void TestGeocoding::outcome_of_a_reply()
{
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(bool, found);
    QFETCH(bool, list);
    QFETCH(int, outcome);
    QFETCH(QString, reason);
    const GeocodingOutcome o = geocoding_outcome(QNetworkReply::NetworkError(error), status, found, list);
    QCOMPARE(int(o), outcome);
    QCOMPARE(geocoding_failure_reason(o), reason);
}

void TestGeocoding::outcome_as_the_service_answers_data()
{
    // Same outcomes as the table above, now produced by real exchanges. Every mode except "closed"
    // is passed to the peer as it stands.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("outcome");
    QTest::newRow("ok") << "ok" << int(GeocodingOutcome::Found);
    QTest::newRow("empty") << "empty" << int(GeocodingOutcome::NothingFound);
    QTest::newRow("error") << "error" << int(GeocodingOutcome::ServiceError);
    QTest::newRow("garbage") << "garbage" << int(GeocodingOutcome::ServiceError);
    QTest::newRow("hang") << "hang" << int(GeocodingOutcome::NoAnswer);
    QTest::newRow("closed port") << "closed" << int(GeocodingOutcome::NoAnswer);
}

void TestGeocoding::outcome_as_the_service_answers()
{
    QFETCH(QString, mode);
    QFETCH(int, outcome);
    ScopedEnv timeout("KESTRANE_GEOCODING_TIMEOUT_MS", "400");
    // In the "closed" case the peer still runs in "ok" mode, so a request reaching it by mistake
    // would give Found and fail the row.
    GeocodingPeer peer(mode == QLatin1String("closed") ? QStringLiteral("ok") : mode);
    // Held in an optional outside the if, so the override lasts until the end of the test instead
    // of ending with the block.
    std::optional<ScopedEnv> closed;
    if (mode == QLatin1String("closed"))
        closed.emplace("KESTRANE_GEOCODING_BASE", "http://127.0.0.1:9");
    Geocoder geocoder;
    QSignalSpy finished(&geocoder, &Geocoder::finished);
    QVERIFY(geocoder.locator_from_city_online(QStringLiteral("Bellevue-en-Vesle")));
    // The wait is far longer than the 400 ms limit, so the "hang" row ends by the Geocoder's own
    // time-out.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
    QCOMPARE(int(geocoder.outcome()), outcome);
}

// Supplies the application object whose event loop the network replies need. The moc file is
// included below because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestGeocoding)
#include "tst_geocoding.moc"
