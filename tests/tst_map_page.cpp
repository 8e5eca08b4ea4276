// The HTML map page of the log ("Map QSO"): the warning when nothing can be shown, the page as
// written, the home position, the escaping of stored values, the count, the pinned Leaflet files\n// and their copies beside the page.

#include "data_fixture.h"

#include "maps/qso_map_page.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QtTest>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Lists the names of the pages in the log's Cartes folder. A folder that does not exist gives an
// empty list, so the check for no page holds whether or not the folder was made.
QStringList page_files(const DataFixture &f)
{
    return QDir(QDir(f.data_dir).filePath(QStringLiteral("Cartes")))
        .entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
}

// The page last opened in the (scripted) browser.
QString opened_page(const DataFixture &f)
{
    // With nothing opened the text is empty, so a test looking for content fails on its check
    // instead of reading a missing entry.
    return f.desktop.opened.isEmpty() ? QString()
                                      : QString::fromUtf8(read_file(f.desktop.opened.last().toLocalFile()));
}

// Builds the 14 fields of a contact in the order the log stores them, with the locator at index 6.
// The call sign, locator and first name vary; the rest is fixed, so the expected pop-up can be
// written out in full.
QStringList record(const QString &indicatif, const QString &locator, const QString &prenom = QStringLiteral("Jean"))
{
    return {indicatif, prenom, QStringLiteral("Dupont"), QStringLiteral("Troyes"), QStringLiteral("10 - Aube"),
            QStringLiteral("France"), locator, QStringLiteral("05/03/2025"), QStringLiteral("18:45"),
            QStringLiteral("8"), QStringLiteral("59"), QStringLiteral("0.5w"), QStringLiteral("136.6"),
            QStringLiteral("297°")};
}

} // namespace

// The tests share one pattern: a fixture sets up a log and the home locator, contacts are added,
// and open_qso_map runs with no parent window. The outcome is then read from the fixture's two
// recorders, the prompter for warnings and the desktop for opened pages, and from the files in the
// Cartes folder.
class TestMapPage : public QObject {
    Q_OBJECT

private slots:
    void nothing_to_show_warns_data();
    void nothing_to_show_warns();
    void page_as_written();
    void home_position_data();
    void home_position();
    void stored_values_escaped_data();
    void stored_values_escaped();
    void header_counts_the_circles_newest_first();
    void page_that_cannot_be_written();
    void integrity_matches_the_leaflet_package();
    void copies_beside_the_page();
};

void TestMapPage::nothing_to_show_warns_data()
{
    QTest::addColumn<QStringList>("locators");
    QTest::newRow("empty log") << QStringList{};
    // An empty string and a null one are both tried, as a stored contact may have either.
    QTest::newRow("no locators") << QStringList{QStringLiteral(""), QString()};
    // A pair of letters, a locator that starts with digits, and blanks: text is present in each,
    // but no position can be worked out from it.
    QTest::newRow("locators without a position") << QStringList{QStringLiteral("ZZ"), QStringLiteral("12AB"), QStringLiteral("  ")};
}

void TestMapPage::nothing_to_show_warns()
{
    QFETCH(QStringList, locators);
    DataFixture f(QStringLiteral("JN28AH"));
    for (const QString &l : locators)
        f.add_contact(record(QStringLiteral("F1AAA"), l));
    open_qso_map(nullptr);
    // The list has exactly one entry, title and text joined by a bar, so a second message would
    // fail the comparison too.
    QCOMPARE(f.prompter.summary(),
             QStringList{QStringLiteral("Carte QSO|Aucun QSO avec locator valide à afficher sur la carte.")});
    QCOMPARE(f.prompter.shown.first().kind, BoxKind::Warning);
    QVERIFY(f.desktop.opened.isEmpty());
    // The check for something to show has to come before the writing: no page may be left behind
    // by a refused request.
    QCOMPARE(page_files(f), QStringList());
}

void TestMapPage::page_as_written()
{
    DataFixture f(QStringLiteral("JN28AH"));
    // Both addresses are read when the page is built, so they have to be set before open_qso_map.
    // The objects keep them in place until the test ends.
    ScopedEnv cdn("KESTRANE_CDN_BASE", "https://cdn.example.org");
    ScopedEnv tiles("KESTRANE_TILE_TEMPLATE", "https://{s}.tiles.example.org/{z}/{x}/{y}.png");
    APP_CONFIG["qra_mode"] = "Domicile";
    APP_CONFIG["qra_city"] = "Troyes";
    f.add_contact(record(QStringLiteral("14 FRS 120"), QStringLiteral("JN18EU"), QStringLiteral("Léa")));

    open_qso_map(nullptr);
    QVERIFY(f.prompter.shown.isEmpty());
    QCOMPARE(f.desktop.opened.size(), 1);
    const QString path = f.desktop.opened.first().toLocalFile();
    QVERIFY(f.desktop.opened.first().isLocalFile());
    // The name carries the date and time down to the second, so two pages made within the same
    // second would have the same name.
    QVERIFY2(QRegularExpression(QStringLiteral("^carte_qso_osm_\\d{8}_\\d{6}\\.html$"))
                 .match(QFileInfo(path).fileName())
                 .hasMatch(),
             qPrintable(path));
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(f.data_dir).filePath(QStringLiteral("Cartes")));

    // The page is compared character by character, so a change of wording, spacing or style in the
    // writer has to be made here too. The integrity values are written out instead of taken from
    // the constants. In the fallback line the slash of the inner closing tag is escaped, since the
    // HTML parser would otherwise end the script there. The layers are filtered by getLatLng
    // because tiles and outlines have none, and fitBounds needs more than one marker: home and
    // this contact make two.
    const QString expected = QStringLiteral(
        "<!doctype html>\n"
        "<html lang=\"fr\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<title>Carte QSO - Kestrane</title>\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
        "<link rel=\"stylesheet\" href=\"https://cdn.example.org/leaflet@1.9.4/dist/leaflet.css\" "
        "integrity=\"sha384-sHL9NAb7lN7rfvG5lfHpm643Xkcjzp4jFvuavGOndn6pjVqS6ny56CAt3nsEVT4H\" crossorigin=\"anonymous\" "
        "onerror=\"this.onerror=null;this.removeAttribute('integrity');this.removeAttribute('crossorigin');"
        "this.href='leaflet-1.9.4/leaflet.css';\">\n"
        "<script src=\"https://cdn.example.org/leaflet@1.9.4/dist/leaflet.js\" "
        "integrity=\"sha384-cxOPjt7s7Iz04uaHJceBmS+qpjv2JkIHNVcuOrM+YHwZOmJGBXI00mdUXEq65HTH\" "
        "crossorigin=\"anonymous\"></script>\n"
        "<script>window.L || document.write('<script src=\"leaflet-1.9.4/leaflet.js\"><\\/script>');</script>\n"
        "<script src=\"fond-de-carte-1/fond.js\"></script>\n"
        "<style>\n"
        "body { margin: 0; font-family: Arial, sans-serif; background: #eef3f8; }\n"
        ".header { padding: 14px 22px; background: #003366; color: white; display: flex; justify-content: "
        "space-between; align-items: center; }\n"
        ".header h1 { font-size: 24px; margin: 0; }\n"
        ".info { font-size: 14px; }\n"
        "#map { width: 100%; height: calc(100vh - 64px); }\n"
        ".legend { position: absolute; z-index: 1000; right: 16px; bottom: 16px; background: white; border: 2px "
        "solid #003366; border-radius: 8px; padding: 10px 12px; font-size: 13px; box-shadow: 0 2px 8px "
        "rgba(0,0,0,.25); }\n"
        ".leaflet-container { background: #d4e4f0; }\n"
        ".offline-note { position: absolute; z-index: 1000; left: 16px; bottom: 16px; background: white; "
        "border: 1px solid #003366; color: #003366; padding: 4px 8px; font-size: 12px; }\n"
        "</style>\n"
        "</head>\n"
        "<body>\n"
        "<div class=\"header\"><h1>Carte QSO - Kestrane</h1><div class=\"info\">Version 2.2 • Tarvelis Créations • "
        "14 FRS 128 / F4KQZ • QSO affichés : 1</div></div>\n"
        "<div id=\"map\"></div>\n"
        "<div class=\"offline-note\" id=\"offline-note\" hidden>Fond de carte hors ligne</div>\n"
        "<div class=\"legend\"><b>Légende</b><br>🔵 Maison / QRA départ<br>🔴 QSO enregistrés<br>Cliquez sur un "
        "point pour voir les détails.</div>\n"
        "<script>\n"
        "var map = L.map('map').setView([48.312500, 4.041667], 6);\n"
        "if (window.KESTRANE_FOND) {\n"
        "  map.createPane('fond').style.zIndex = 150;\n"
        "  var fond = L.canvas({pane: 'fond'});\n"
        "  var fondStyle = {renderer: fond, pane: 'fond', interactive: false};\n"
        "  L.polygon(KESTRANE_FOND.land.map(function (r) { return [r]; }), L.extend({color: '#5e8aae', weight: 1, "
        "fillColor: '#f3f0e6', fillOpacity: 1}, fondStyle)).addTo(map);\n"
        "  L.polyline(KESTRANE_FOND.departements, L.extend({color: '#c4b8a4', weight: 0.8}, fondStyle)).addTo(map);\n"
        "  L.polyline(KESTRANE_FOND.borders, L.extend({color: '#8c6e5a', weight: 1.3}, fondStyle)).addTo(map);\n"
        "}\n"
        "var tiles = L.tileLayer('https://{s}.tiles.example.org/{z}/{x}/{y}.png', {maxZoom: 19, attribution: '&copy; "
        "OpenStreetMap'}).addTo(map);\n"
        "tiles.on('tileerror', function () { document.getElementById('offline-note').hidden = false; });\n"
        "var homeIcon = L.divIcon({html: '<div style=\"background:#0066ff;color:white;border:2px solid "
        "white;border-radius:50%;width:18px;height:18px;text-align:center;line-height:18px;font-weight:bold;"
        "box-shadow:0 0 5px #000;\">⌂</div>', iconSize: [18, 18], className: ''});\n"
        "L.marker([48.312500, 4.041667], {icon: homeIcon}).addTo(map).bindPopup('QRA départ : Domicile Troyes "
        "JN28AH');\n"
        "L.circleMarker([48.854167, 2.375000], {radius: 7, color: '#b00000', fillColor: '#ff0000', fillOpacity: "
        "0.85}).addTo(map).bindPopup(' <b>14 FRS 120</b><br> Léa Dupont<br> Troyes - 10 - Aube<br> France<br> "
        "Locator : JN18EU<br> Date : 05/03/2025 à 18:45<br> Canal : 8 / RX : 59 / PWR : 0.5w<br> Distance : 136.6 "
        "km / Azimut : 297° ');\n"
        "try {\n"
        "  var group = new L.featureGroup();\n"
        "  map.eachLayer(function (layer) { if (layer.getLatLng) { group.addLayer(layer); } });\n"
        "  if (group.getLayers().length > 1) { map.fitBounds(group.getBounds().pad(0.18)); }\n"
        "} catch (e) {}\n"
        "</script>\n"
        "</body>\n"
        "</html>\n");
    // Coordinates are the centres of the locator squares with six decimals. JN18EU gives 48 +
    // 51.25/60 = 48.854167 and 2 + 22.5/60 = 2.375000. The template's {s}, {z}, {x} and {y} must
    // reach the script untouched, as Leaflet fills them in.
    QCOMPARE(opened_page(f), expected);
}

void TestMapPage::home_position_data()
{
    // Tells a missing setting from an empty one: they look alike in the locator column but lead to
    // different positions.
    QTest::addColumn<bool>("has_key");
    QTest::addColumn<QString>("locator");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("popup");
    // A missing key falls back on JN28AH, in the position and in the pop-up. The mode and city are
    // blank here but their separators remain, hence the three spaces after the colon.
    QTest::newRow("no key: JN28AH") << false << "" << "[48.312500, 4.041667]" << "QRA départ :   JN28AH";
    // A key that is present but empty does not fall back on JN28AH. It gets the fixed point 46.8,
    // 2.5, as does a malformed locator in the next row, whose text is still shown, escaped.
    QTest::newRow("empty: 46.8, 2.5") << true << "" << "[46.800000, 2.500000]" << "QRA départ :   ";
    QTest::newRow("malformed: 46.8, 2.5, as stored") << true << "X<1" << "[46.800000, 2.500000]"
                                                     << "QRA départ :   X&lt;1";
    QTest::newRow("lower case kept in the pop-up") << true << "jn18eu" << "[48.854167, 2.375000]"
                                                   << "QRA départ :   jn18eu";
    // Four characters describe a square of 2 degrees of longitude by 1 of latitude. JN28 starts at
    // 48, 4, so its centre is 48.5, 5.
    QTest::newRow("four characters: square centre") << true << "JN28" << "[48.500000, 5.000000]"
                                                    << "QRA départ :   JN28";
}

void TestMapPage::home_position()
{
    QFETCH(bool, has_key);
    QFETCH(QString, locator);
    QFETCH(QString, position);
    QFETCH(QString, popup);
    // A null string asks the fixture for no key at all, while an empty one stores an empty value.
    // The first two rows differ in nothing else.
    DataFixture f(has_key ? locator : QString());
    // One contact with a valid locator is needed, or a warning would take the place of the page.
    // It lies away from the home positions tested, so their coordinates cannot be matched by its
    // circle.
    f.add_contact(record(QStringLiteral("F1AAA"), QStringLiteral("IO91WM")));
    open_qso_map(nullptr);
    const QString page = opened_page(f);
    // The home position is used twice, as the first centre of the map and as the place of the
    // marker, and the two must agree.
    QVERIFY(page.contains(QStringLiteral("L.map('map').setView(%1, 6);").arg(position)));
    QVERIFY2(page.contains(QStringLiteral("L.marker(%1, {icon: homeIcon}).addTo(map).bindPopup('%2');").arg(position, popup)),
             qPrintable(page));
}

void TestMapPage::stored_values_escaped_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("in_script");
    // Each value passes through two layers: it is HTML inside a JavaScript string in single
    // quotes. As an entity the quote cannot end the string, and the pop-up still shows it as a
    // quote.
    QTest::newRow("single quote") << "O'Neil" << "O&#x27;Neil";
    // Doubled for the JavaScript string. A single backslash would be swallowed or would change the
    // meaning of the character after it.
    QTest::newRow("backslash") << "a\\b" << "a\\\\b";
    // The ampersand has to be replaced before the angle brackets; the other way round, the entity
    // for a bracket would be escaped a second time and show up as text.
    QTest::newRow("less-than and ampersand") << "<i>R&D</i>" << "&lt;i&gt;R&amp;D&lt;/i&gt;";
    QTest::newRow("double quote") << "\"DX\"" << "&quot;DX&quot;";
    QTest::newRow("end of script") << "</script><script>alert(1)</script>"
                                   << "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;";
    // A raw line break would end the string literal and make the whole script a syntax error, so
    // it is written as an escape.
    QTest::newRow("line break and carriage return") << "ligne 1\r\nligne 2" << "ligne 1\\r\\nligne 2";
    // Older JavaScript engines treat these two characters as line ends inside a string, so they
    // need the same care as a newline.
    QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029c") << "a\\u2028b\\u2029c";
    // Text that looks like a QString::arg marker must come through unchanged. Filling the template
    // with chained arg calls would put a later field in its place.
    QTest::newRow("placeholder text") << "%1 %2" << "%1 %2";
}

void TestMapPage::stored_values_escaped()
{
    QFETCH(QString, value);
    QFETCH(QString, in_script);
    DataFixture f(QStringLiteral("JN28AH"));
    // The mode is left unset, so in the home pop-up the city comes after two spaces: the one
    // behind the colon and the separator after the blank mode.
    APP_CONFIG["qra_city"] = value.toStdString();
    // The value in every field of the contact.
    QStringList r;
    for (int i = 0; i < 14; ++i)
        r << value;
    // The locator has to be valid or no circle would be drawn. This leaves 13 of the 14 fields
    // with the value.
    r[6] = QStringLiteral("JN18EU");
    f.add_contact(r);
    open_qso_map(nullptr);
    const QString page = opened_page(f);
    const QStringList lines = page.split(u'\n');
    // Splitting at newlines makes the test sensitive to unescaped ones: a raw break would cut the
    // statement short and lower the count below. If no line matches, the index is -1 and value()
    // gives an empty string, so the count fails without a crash.
    const QString circle = lines.value(lines.indexOf(QRegularExpression(QStringLiteral("^L\\.circleMarker\\(.*"))));
    // One occurrence for each field other than the locator, so a field left out of the pop-up or
    // escaped differently is noticed.
    QCOMPARE(circle.count(in_script), 13);
    const QString home = lines.value(lines.indexOf(QRegularExpression(QStringLiteral("^L\\.marker\\(.*"))));
    QVERIFY2(home.contains(QStringLiteral("QRA départ :  ") + in_script + u' '), qPrintable(home));
    // The script holds one statement per line and closes only where it ends: the page's four
    // scripts (Leaflet, its fallback line, the base map, the map itself) close once each.
    QCOMPARE(page.count(QStringLiteral("</script>")), 4);
    // The last statement still stands on a line of its own, so the text before it did not run into
    // the end of the script.
    QVERIFY(lines.contains(QStringLiteral("} catch (e) {}")));
}

void TestMapPage::header_counts_the_circles_newest_first()
{
    // Five contacts are added from oldest to newest. ZZ and the empty locator give no position,
    // which leaves three circles; the lower-case jn28 counts, placed at the centre of its square.
    DataFixture f(QStringLiteral("JN28AH"));
    f.add_contact(record(QStringLiteral("F1OLD"), QStringLiteral("IO91WM")));
    f.add_contact(record(QStringLiteral("F2BAD"), QStringLiteral("ZZ")));
    f.add_contact(record(QStringLiteral("F3SQ4"), QStringLiteral("jn28")));
    f.add_contact(record(QStringLiteral("F4NON"), QStringLiteral("")));
    f.add_contact(record(QStringLiteral("F5NEW"), QStringLiteral("JN61FV")));
    open_qso_map(nullptr);
    const QString page = opened_page(f);
    // The count is that of the circles, not of the contacts in the log, so it must be 3 and not 5.
    QVERIFY(page.contains(QStringLiteral(" • QSO affichés : 3</div>")));
    QCOMPARE(page.count(QStringLiteral("L.circleMarker(")), 3);
    const qsizetype newest = page.indexOf(QStringLiteral("<b>F5NEW</b>"));
    const qsizetype square = page.indexOf(QStringLiteral("L.circleMarker([48.500000, 5.000000]"));
    const qsizetype oldest = page.indexOf(QStringLiteral("<b>F1OLD</b>"));
    // indexOf gives -1 for a text that is absent, so the chain proves both that the three are
    // there and that the newest comes first: each position has to be greater than the one before,
    // and the first greater than 0.
    QVERIFY(newest > 0 && square > newest && oldest > square);
    QVERIFY(!page.contains(QStringLiteral("F2BAD")));
}

void TestMapPage::page_that_cannot_be_written()
{
    DataFixture f(QStringLiteral("JN28AH"));
    f.add_contact(record(QStringLiteral("F1AAA"), QStringLiteral("IO91WM")));
    // The Cartes folder's place is taken by a file.
    const QString cartes = QDir(f.data_dir).filePath(QStringLiteral("Cartes"));
    // The folder has to go first, as a file cannot be created under the name of an existing
    // folder.
    QVERIFY(QDir(cartes).removeRecursively());
    QVERIFY(write_file(cartes, "x"));
    open_qso_map(nullptr);
    QCOMPARE(f.prompter.shown.size(), 1);
    QCOMPARE(f.prompter.shown.first().kind, BoxKind::Warning);
    QCOMPARE(f.prompter.shown.first().title, QStringLiteral("Carte QSO"));
    QVERIFY(f.prompter.shown.first().text.startsWith(QStringLiteral("Impossible d'écrire la carte.\n\n")));
    // The fixed opening is 31 characters long, both line breaks included. A longer text shows that
    // a reason follows it.
    QVERIFY(f.prompter.shown.first().text.size() > 32);
    // A page that was not written must not be opened in the browser either.
    QVERIFY(f.desktop.opened.isEmpty());
}

void TestMapPage::integrity_matches_the_leaflet_package()
{
    // The package lives in the build folder and may not be installed. In that case this test is
    // skipped while the others still run.
    const QString dist = QStringLiteral(KESTRANE_NPM_DIR "/node_modules/leaflet/dist/");
    if (!QFile::exists(dist + QStringLiteral("leaflet.js")))
        QSKIP("The npm package leaflet@1.9.4 is missing from the build folder: run tools/setup.sh test.");
    // Builds the form the integrity attribute takes: the name of the hash, a dash, and the Base64
    // of the raw digest, not of its hexadecimal text.
    const auto sri = [](const QString &path) {
        return QStringLiteral("sha384-") +
               QString::fromLatin1(QCryptographicHash::hash(read_file(path), QCryptographicHash::Sha384).toBase64());
    };
    // Ties the constants to the real package. With a wrong digest the browser would refuse the
    // network's file. Moving to another Leaflet release means changing the constants together with
    // the values written out in page_as_written.
    QCOMPARE(LEAFLET_JS_INTEGRITY, sri(dist + QStringLiteral("leaflet.js")));
    QCOMPARE(LEAFLET_CSS_INTEGRITY, sri(dist + QStringLiteral("leaflet.css")));
}

// One fixture goes through three requests in turn: a first page with fresh copies, a second after
// a copy was damaged, and a third that cannot write them. The recorders add up over the whole
// test, so the counts checked later include the earlier steps.
void TestMapPage::copies_beside_the_page()
{
    DataFixture f(QStringLiteral("JN28AH"));
    f.add_contact(record(QStringLiteral("F1AAA"), QStringLiteral("IO91WM")));
    open_qso_map(nullptr);
    QCOMPARE(f.desktop.opened.size(), 1);
    const QDir cartes(QDir(f.data_dir).filePath(QStringLiteral("Cartes")));
    // The same bytes as the content network's, hence the same digests as the page asks for.
    const auto sri = [](const QByteArray &bytes) {
        return QStringLiteral("sha384-") +
               QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha384).toBase64());
    };
    // Kept for the later comparison: once its digest has been checked here, it is the reference
    // for the repaired copy.
    const QByteArray js = read_file(cartes.filePath(QStringLiteral("leaflet-1.9.4/leaflet.js")));
    const QByteArray css = read_file(cartes.filePath(QStringLiteral("leaflet-1.9.4/leaflet.css")));
    QCOMPARE(sri(js), LEAFLET_JS_INTEGRITY);
    QCOMPARE(sri(css), LEAFLET_CSS_INTEGRITY);
    // The base map script: Leaflet's rings for land, borders and the 96 départements.
    const QByteArray fond = read_file(cartes.filePath(QStringLiteral("fond-de-carte-1/fond.js")));
    // Three brackets open the list of rings, the ring and the point. The page wraps each land ring
    // in one more array, because Leaflet would otherwise take the first ring as an outline and the
    // others as holes in it. Borders and départements are drawn as lines and need no wrapping.
    QVERIFY(fond.contains("window.KESTRANE_FOND = {land: [[["));
    QVERIFY(fond.contains("\nborders: [[["));
    QVERIFY(fond.contains("\ndepartements: [[["));
    QVERIFY(fond.endsWith("]};\n"));
    // The limit is 3 MiB, or 3,145,728 bytes, since the browser loads this script with each page.
    QVERIFY2(fond.size() < 3 * 1024 * 1024, qPrintable(QString::number(fond.size())));

    // A copy that was altered is written again; the next page keeps working offline.
    QVERIFY(write_file(cartes.filePath(QStringLiteral("leaflet-1.9.4/leaflet.js")), "altered"));
    // Names have a resolution of one second, so a wait of 1.1 seconds is sure to reach a new one,
    // however late in the second the first page was made.
    QTest::qWait(1100); // the next page has a name of its own
    open_qso_map(nullptr);
    QCOMPARE(f.desktop.opened.size(), 2);
    // Finding a file under the right name is not enough for the writer: its content has to be
    // compared as well, or the damaged script would stay in place.
    QCOMPARE(read_file(cartes.filePath(QStringLiteral("leaflet-1.9.4/leaflet.js"))), js);

    // When the copies cannot be written, no page is opened and the warning says why.
    QVERIFY(QDir(cartes.filePath(QStringLiteral("leaflet-1.9.4"))).removeRecursively());
    // A plain file under the folder's name keeps the folder from being created, so the copies fail
    // although Cartes itself can still be written.
    QVERIFY(write_file(cartes.filePath(QStringLiteral("leaflet-1.9.4")), "a file in the folder's place"));
    open_qso_map(nullptr);
    // Still the two pages from before: the third request stopped without opening one.
    QCOMPARE(f.desktop.opened.size(), 2);
    // A single message over the three requests also shows that the first two, the repair included,
    // went through without a warning.
    QCOMPARE(f.prompter.shown.size(), 1);
    QVERIFY(f.prompter.shown.first().text.startsWith(QStringLiteral("Impossible d'écrire la carte.\n\n")));
}

// Unlike the appless main of the geometry test, this one creates an application object first; the
// wait above processes events while it lasts.
QTEST_MAIN(TestMapPage)
#include "tst_map_page.moc"
