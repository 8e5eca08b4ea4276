// The map page in a real browser: headless Chromium loads a written page whose content network
// is a local server holding the npm package leaflet@1.9.4, and the page's document is read once
// its script has run. One circle per contact and the home marker, hostile values included; the
// same page with one byte of leaflet.js changed is refused and falls back on the copy beside
// the page; without network the copies and the built-in base map still give a map.

#include "data_fixture.h"

#include "maps/qso_map_page.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

const QString NODE_MODULES = QStringLiteral(KESTRANE_NPM_DIR "/node_modules");
// What Leaflet adds to the page once it has built the map.
const QString MAP_PANE = QStringLiteral("class=\"leaflet-pane leaflet-map-pane\"");

// A stand-in for the content network (tests/peers/file_peer.py) serving an npm folder.
class CdnPeer {
public:
    explicit CdnPeer(const QString &node_modules)
        : process_(QStringLiteral("file_peer.py"), {QStringLiteral("--npm"), node_modules}), env_("KESTRANE_CDN_BASE", process_.base().toUtf8())
    {
    }
    bool started() const { return process_.port() > 0; }
    // Everything the peer printed about the requests it answered.
    QString requests() { return QString::fromUtf8(process_.lines(200).join('\n')); }

private:
    PeerProcess process_;
    ScopedEnv env_;
};

struct BrowserRun {
    QString dom;
    QString log;
};

// Loads a page in headless Chromium and returns its document after the scripts ran.
BrowserRun load_in_browser(const QString &chromium, const QString &page)
{
    QTemporaryDir profile;
    QProcess browser;
    browser.setProgram(chromium);
    browser.setArguments({QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                          QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
                          QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                          QStringLiteral("--disable-sync"), QStringLiteral("--enable-logging=stderr"),
                          QStringLiteral("--v=0"), QStringLiteral("--user-data-dir=") + profile.path(),
                          QStringLiteral("--virtual-time-budget=5000"), QStringLiteral("--window-size=1200,800"),
                          QStringLiteral("--dump-dom"), QUrl::fromLocalFile(page).toString()});
    browser.start();
    if (!browser.waitForFinished(90000)) {
        browser.kill();
        browser.waitForFinished(3000);
    }
    return {QString::fromUtf8(browser.readAllStandardOutput()), QString::fromUtf8(browser.readAllStandardError())};
}

int circles(const QString &dom)
{
    return int(dom.count(QRegularExpression(QStringLiteral("<path[^>]*class=\"leaflet-interactive\""))));
}

int home_markers(const QString &dom)
{
    return int(dom.count(QRegularExpression(QStringLiteral("class=\"leaflet-marker-icon[^\"]*\""))));
}

} // namespace

class TestMapBrowser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void page_draws_every_contact_with_hostile_values();
    void page_works_without_network();
    void altered_leaflet_is_refused();

private:
    // Writes the page of the fixture's log and returns its path.
    QString write_page(DataFixture &f);
    QString chromium_;
};

void TestMapBrowser::initTestCase()
{
    chromium_ = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium_.isEmpty())
        QSKIP("Chromium is not installed (tools/setup.sh test installs the Debian package 'chromium').");
    QVERIFY2(QFile::exists(NODE_MODULES + QStringLiteral("/leaflet/dist/leaflet.js")),
             "The npm package leaflet@1.9.4 is missing from the build folder: run tools/setup.sh test.");
}

QString TestMapBrowser::write_page(DataFixture &f)
{
    const QString hostile = QStringLiteral("O'Neil \\ \"x\" </script><script>document.title='pwned'</script> & <b>\n"
                                           "ligne\r\u2028\u2029 %1 ');alert(1);//");
    QStringList r;
    for (int i = 0; i < 14; ++i)
        r << hostile;
    for (const char *locator : {"JN18EU", "IO91WM", "ZZ", "JN61FV", "jn28ah"}) {
        r[6] = QString::fromLatin1(locator);
        f.add_contact(r);
    }
    APP_CONFIG["qra_mode"] = hostile.toStdString();
    APP_CONFIG["qra_city"] = hostile.toStdString();
    open_qso_map(nullptr);
    return f.desktop.opened.isEmpty() ? QString() : f.desktop.opened.first().toLocalFile();
}

void TestMapBrowser::page_draws_every_contact_with_hostile_values()
{
    DataFixture f(QStringLiteral("JN28AH"));
    TilePeer tiles(QStringLiteral("ok"));
    QVERIFY(tiles.started());
    ScopedEnv tile_template("KESTRANE_TILE_TEMPLATE", (tiles.base() + QStringLiteral("/{z}/{x}/{y}.png")).toUtf8());
    CdnPeer cdn(NODE_MODULES);
    QVERIFY(cdn.started());
    const QString page = write_page(f);
    QVERIFY(!page.isEmpty());

    const BrowserRun run = load_in_browser(chromium_, page);
    QVERIFY2(run.dom.contains(MAP_PANE), qPrintable(run.log.right(3000)));
    QCOMPARE(circles(run.dom), 4);
    QCOMPARE(home_markers(run.dom), 1);
    QVERIFY2(!run.log.contains(QStringLiteral("Uncaught")), qPrintable(run.log.right(3000)));
    // No value broke out of the page's script into elements of its own: Leaflet, its fallback
    // line (unused online), the base map script and the page's own.
    QCOMPARE(run.dom.count(QStringLiteral("</script>")), 4);
    // The tiles arrived: the notice of the base map stays hidden.
    QVERIFY(run.dom.contains(QStringLiteral("id=\"offline-note\" hidden")));
    QVERIFY(run.dom.contains(QStringLiteral("<title>Carte QSO - Kestrane</title>")));
    QVERIFY(cdn.requests().contains(QStringLiteral("/leaflet@1.9.4/dist/leaflet.js")));
    // The map asked the local tile server for tiles.
    QTRY_VERIFY(!tiles.paths().isEmpty());
}

void TestMapBrowser::page_works_without_network()
{
    DataFixture f(QStringLiteral("JN28AH"));
    // Neither the content network nor the tile server can be reached.
    ScopedEnv cdn("KESTRANE_CDN_BASE", "http://127.0.0.1:9");
    ScopedEnv tile_template("KESTRANE_TILE_TEMPLATE", "http://127.0.0.1:9/{z}/{x}/{y}.png");
    const QString page = write_page(f);
    QVERIFY(!page.isEmpty());

    const BrowserRun run = load_in_browser(chromium_, page);
    // Leaflet from the copy beside the page: the map, its circles and the home marker.
    QVERIFY2(run.dom.contains(MAP_PANE), qPrintable(run.log.right(3000)));
    QCOMPARE(circles(run.dom), 4);
    QCOMPARE(home_markers(run.dom), 1);
    QVERIFY(run.dom.contains(QStringLiteral("<script src=\"leaflet-1.9.4/leaflet.js\"></script>")));
    QVERIFY(run.dom.contains(QStringLiteral("href=\"leaflet-1.9.4/leaflet.css\"")));
    // The built-in base map is drawn in its own pane, under the missing tiles, and said so.
    QVERIFY2(QRegularExpression(QStringLiteral("leaflet-pane leaflet-fond-pane[^>]*><canvas")).match(run.dom).hasMatch(),
             qPrintable(run.dom.left(4000)));
    QVERIFY(run.dom.contains(QStringLiteral("<div class=\"offline-note\" id=\"offline-note\">Fond de carte hors ligne</div>")));
    QVERIFY2(!run.log.contains(QStringLiteral("Uncaught")), qPrintable(run.log.right(3000)));

    // Without the copies either, there is no map at all: the copies are what drew it.
    QVERIFY(QDir(QFileInfo(page).dir().filePath(QStringLiteral("leaflet-1.9.4"))).removeRecursively());
    const BrowserRun bare = load_in_browser(chromium_, page);
    QCOMPARE(circles(bare.dom), 0);
    QVERIFY(!bare.dom.contains(MAP_PANE));
}

void TestMapBrowser::altered_leaflet_is_refused()
{
    DataFixture f(QStringLiteral("JN28AH"));
    ScopedEnv tile_template("KESTRANE_TILE_TEMPLATE", "http://127.0.0.1:9/{z}/{x}/{y}.png");
    QTemporaryDir altered;
    const QString dist = altered.filePath(QStringLiteral("leaflet/dist"));
    QVERIFY(QDir().mkpath(dist));
    QByteArray script = read_file(NODE_MODULES + QStringLiteral("/leaflet/dist/leaflet.js"));
    QVERIFY(script.size() > 1000);
    // One byte changed inside a comment: the script still runs if it is let in.
    const qsizetype at = script.indexOf("Leaflet");
    QVERIFY(at >= 0);
    script[at] = 'l';
    QVERIFY(write_file(dist + QStringLiteral("/leaflet.js"), script));
    QVERIFY(QFile::copy(NODE_MODULES + QStringLiteral("/leaflet/dist/leaflet.css"), dist + QStringLiteral("/leaflet.css")));
    CdnPeer cdn(altered.path());
    QVERIFY(cdn.started());
    const QString page = write_page(f);
    QVERIFY(!page.isEmpty());

    // The changed network copy is refused; the copy beside the page draws the map instead.
    const BrowserRun run = load_in_browser(chromium_, page);
    QVERIFY(cdn.requests().contains(QStringLiteral("/leaflet@1.9.4/dist/leaflet.js")));
    QVERIFY2(run.log.contains(QStringLiteral("integrity")), qPrintable(run.log.right(3000)));
    QCOMPARE(circles(run.dom), 4);
    QVERIFY(run.dom.contains(QStringLiteral("<script src=\"leaflet-1.9.4/leaflet.js\"></script>")));

    // Without that copy the changed script is still refused, and nothing is drawn.
    QVERIFY(QDir(QFileInfo(page).dir().filePath(QStringLiteral("leaflet-1.9.4"))).removeRecursively());
    const BrowserRun refused = load_in_browser(chromium_, page);
    QVERIFY2(refused.dom.contains(QStringLiteral("<div id=\"map\"></div>")), qPrintable(refused.dom.left(3000)));
    QCOMPARE(circles(refused.dom), 0);
    QCOMPARE(home_markers(refused.dom), 0);
}

QTEST_MAIN(TestMapBrowser)
#include "tst_map_browser.moc"
