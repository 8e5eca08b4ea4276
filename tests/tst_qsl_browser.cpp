// The QSL card page in a real browser (headless Chromium), with html2canvas 1.4.1 from the npm
// package served on loopback as the content network: the card renders, "Sauver en PNG"
// downloads a PNG at twice the card's size with clear corners, hostile values stay text, a
// script that differs from the package by one byte is refused, and without the content network
// the copy written beside the page does the work.

#include "data_fixture.h"

#include "qsl/qsl_card.h"
#include "qsl/qsl_tab.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

const QString CHROMIUM = QStringLiteral("/usr/bin/chromium");
const QString SCRIPT_FILE = QStringLiteral(KESTRANE_NPM_DIR "/node_modules/html2canvas/dist/html2canvas.min.js");

// What the page reports once loaded.
const QString REPORT = QStringLiteral(
    "(() => { const c = document.getElementById('qsl-card').getBoundingClientRect();"
    " return {title: document.title, h2c: typeof html2canvas, save: typeof savePNG,"
    " scripts: document.scripts.length, width: c.width, height: c.height, dpr: window.devicePixelRatio,"
    " contact: document.querySelector('.bigcontact').textContent,"
    " operator: document.querySelectorAll('.line')[1].lastElementChild.textContent,"
    " pwned: typeof window.pwned}; })()");

Contact form_for(const QString &call)
{
    Contact f;
    f.indicatif = call;
    f.prenom = QStringLiteral("Léa");
    f.nom = QStringLiteral("Perrin");
    f.ville = QStringLiteral("Paris");
    f.departement = QStringLiteral("75 - Paris");
    f.locator = QStringLiteral("JN18EU");
    f.mode = QStringLiteral("FM");
    f.signal_recu = QStringLiteral("5/9");
    f.pwr = QStringLiteral("0.5w");
    f.date_qso = QStringLiteral("03/12/2026");
    f.heure_qso = QStringLiteral("20:41");
    f.canal = QStringLiteral("3");
    f.frequence = QStringLiteral("446.03125 MHz");
    f.distance_km = QStringLiteral("136.6");
    f.azimut = QStringLiteral("297°");
    return f;
}

} // namespace

class TestQslBrowser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void card_renders_and_saves_png();
    void hostile_values_stay_text();
    void offline_card_saves_png_from_the_copy_beside_it();
    void changed_script_is_refused();

private:
    struct Run {
        QJsonObject result;
        QJsonObject report;
        QString page;
    };
    // Makes the card of `form` with html2canvas served by a loopback peer and opens it in the
    // browser, clicking "Sauver en PNG" when `save`.
    // `offline`: the content network cannot be reached; `drop_copy`: the copy of html2canvas
    // beside the page is removed before the browser opens it.
    Run open_card(const Contact &form, bool flip_byte, bool save, const QString &screenshot = {},
                  bool drop_integrity = false, bool offline = false, bool drop_copy = false);

    QTemporaryDir out_;
};

void TestQslBrowser::initTestCase()
{
    if (!QFileInfo::exists(CHROMIUM))
        QSKIP("chromium is not installed (tools/setup.sh test installs it)");
    if (!QFileInfo::exists(SCRIPT_FILE))
        QSKIP("html2canvas is not in the build's npm folder (tools/setup.sh test fetches it)");
    QVERIFY(out_.isValid());
}

TestQslBrowser::Run TestQslBrowser::open_card(const Contact &form, bool flip_byte, bool save,
                                              const QString &screenshot, bool drop_integrity, bool offline,
                                              bool drop_copy)
{
    Run run;
    QStringList peer_args{HTML2CANVAS_PATH + QLatin1Char('=') + SCRIPT_FILE};
    if (flip_byte)
        peer_args << QStringLiteral("--flip-byte");
    PeerProcess cdn(QStringLiteral("file_peer.py"), peer_args);
    if (cdn.port() <= 0)
        return run;
    ScopedEnv base("KESTRANE_HTML2CANVAS_CDN_BASE",
                   offline ? QByteArray("http://127.0.0.1:9")
                           : QByteArray("http://127.0.0.1:") + QByteArray::number(cdn.port()));

    DataFixture fx{QString()};
    APP_CONFIG["my_call"] = "14 FRS 128";
    APP_CONFIG["qra_city"] = "Troyes";
    APP_CONFIG["qra_locator"] = "JN28AH";
    QslTab tab;
    tab.create_qsl_from(form);
    if (fx.user.desktop.opened.size() != 1)
        return run;
    run.page = fx.user.desktop.opened.first().toLocalFile();
    if (drop_integrity) {
        QByteArray html = read_file(run.page);
        html.replace(" integrity=\"" + HTML2CANVAS_INTEGRITY.toLatin1() + "\"", "");
        write_file(run.page, html);
    }
    if (drop_copy)
        QDir(QFileInfo(run.page).dir().filePath(QStringLiteral("html2canvas-1.4.1"))).removeRecursively();

    static int n = 0;
    const QString dir = out_.filePath(QString::number(++n));
    QStringList args{QStringLiteral(KESTRANE_TEST_PEERS_DIR "/chromium_page.py"), run.page, dir,
                     QStringLiteral("--report"), REPORT};
    if (save)
        args << QStringLiteral("--eval") << QStringLiteral("savePNG()");
    if (!screenshot.isEmpty())
        args << QStringLiteral("--screenshot") << screenshot;
    QProcess browser;
    browser.start(QStringLiteral("/usr/bin/python3"), args);
    if (!browser.waitForFinished(180000)) {
        browser.kill();
        browser.waitForFinished();
        qWarning("the browser did not finish");
        return run;
    }
    const QByteArray out = browser.readAllStandardOutput();
    run.result = QJsonDocument::fromJson(out).object();
    run.report = run.result.value(QStringLiteral("report")).toObject();
    if (run.result.isEmpty())
        qWarning("browser driver said: %s %s", out.constData(), browser.readAllStandardError().constData());
    return run;
}

void TestQslBrowser::card_renders_and_saves_png()
{
    const Run run = open_card(form_for(QStringLiteral("14frs12")), false, true,
                              qEnvironmentVariable("KESTRANE_CARD_SCREENSHOT"));
    QVERIFY(!run.result.isEmpty());
    QCOMPARE(run.report.value(QStringLiteral("title")).toString(), QStringLiteral("QSL 14FRS128 vers 14 FRS 012"));
    QCOMPARE(run.report.value(QStringLiteral("h2c")).toString(), QStringLiteral("function"));
    QCOMPARE(run.report.value(QStringLiteral("contact")).toString(), QStringLiteral("14 FRS 012"));
    QCOMPARE(run.result.value(QStringLiteral("exceptions")).toArray().size(), 0);
    QVERIFY2(run.result.value(QStringLiteral("eval_error")).isNull(),
             qPrintable(run.result.value(QStringLiteral("eval_error")).toString()));

    const QJsonObject download = run.result.value(QStringLiteral("download")).toObject();
    QCOMPARE(download.value(QStringLiteral("name")).toString(), QStringLiteral("QSL_14FRS128_TO_14_FRS_012.png"));
    const QByteArray png = read_file(download.value(QStringLiteral("path")).toString());
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    QImage image;
    QVERIFY(image.loadFromData(png, "PNG"));
    // Twice the card's size in CSS pixels (260 mm x 170 mm and its 7 px border) at scale 2.
    const double width = run.report.value(QStringLiteral("width")).toDouble();
    const double height = run.report.value(QStringLiteral("height")).toDouble();
    QVERIFY2(width > 900 && height > 600, qPrintable(QStringLiteral("%1 x %2").arg(width).arg(height)));
    QVERIFY2(qAbs(image.width() - 2 * width) <= 2 && qAbs(image.height() - 2 * height) <= 2,
             qPrintable(QStringLiteral("PNG %1 x %2 for a card of %3 x %4")
                            .arg(image.width()).arg(image.height()).arg(width).arg(height)));
    qInfo("card %.1f x %.1f CSS px, PNG %d x %d", width, height, image.width(), image.height());
    // Transparent outside the rounded corners, opaque inside.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
    QCOMPARE(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
}

void TestQslBrowser::hostile_values_stay_text()
{
    Contact form = form_for(QStringLiteral("</script><script>window.pwned=1</script>\"\\"));
    form.prenom = QStringLiteral("</script>\"); window.pwned = 2; (\"");
    form.nom = QStringLiteral("<img src=x onerror=\"window.pwned=3\">");
    const Run run = open_card(form, false, true);
    QVERIFY(!run.result.isEmpty());
    QCOMPARE(run.report.value(QStringLiteral("pwned")).toString(), QStringLiteral("undefined"));
    // html2canvas from the content network, the fallback line (not used), savePNG.
    QCOMPARE(run.report.value(QStringLiteral("scripts")).toInt(), 3);
    QCOMPARE(run.report.value(QStringLiteral("save")).toString(), QStringLiteral("function"));
    // Normalisation turns "/" into a blank; the rest stays as typed, in upper case.
    const QString shown = QStringLiteral("< SCRIPT><SCRIPT>WINDOW.PWNED=1< SCRIPT>\"\\");
    QCOMPARE(run.report.value(QStringLiteral("contact")).toString(), shown);
    QCOMPARE(run.report.value(QStringLiteral("title")).toString(), QStringLiteral("QSL 14FRS128 vers ") + shown);
    QCOMPARE(run.report.value(QStringLiteral("operator")).toString(),
             QStringLiteral("</script>\"); window.pwned = 2; (\" <img src=x onerror=\"window.pwned=3\">"));
    QCOMPARE(run.result.value(QStringLiteral("exceptions")).toArray().size(), 0);
    QVERIFY(run.result.value(QStringLiteral("eval_error")).isNull());
    QCOMPARE(run.result.value(QStringLiteral("download")).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("QSL_14FRS128_TO___SCRIPT__SCRIPT_WINDOW.PWNED=1__SCRIPT___.png"));
}

void TestQslBrowser::offline_card_saves_png_from_the_copy_beside_it()
{
    // No content network: html2canvas comes from the copy written beside the page.
    const Run run = open_card(form_for(QStringLiteral("14frs12")), false, true, {}, false, true);
    QVERIFY(!run.result.isEmpty());
    QCOMPARE(run.report.value(QStringLiteral("h2c")).toString(), QStringLiteral("function"));
    // The failed network script, the fallback line, the copy it wrote in, savePNG.
    QCOMPARE(run.report.value(QStringLiteral("scripts")).toInt(), 4);
    QVERIFY2(run.result.value(QStringLiteral("eval_error")).isNull(),
             qPrintable(run.result.value(QStringLiteral("eval_error")).toString()));
    const QJsonObject download = run.result.value(QStringLiteral("download")).toObject();
    QCOMPARE(download.value(QStringLiteral("name")).toString(), QStringLiteral("QSL_14FRS128_TO_14_FRS_012.png"));
    QImage image;
    QVERIFY(image.loadFromData(read_file(download.value(QStringLiteral("path")).toString()), "PNG"));
    QVERIFY(image.width() > 1800 && image.height() > 1200);

    // Without network and without the copy, nothing can make the PNG.
    const Run bare = open_card(form_for(QStringLiteral("14frs12")), false, true, {}, false, true, true);
    QVERIFY(!bare.result.isEmpty());
    QCOMPARE(bare.report.value(QStringLiteral("h2c")).toString(), QStringLiteral("undefined"));
    QVERIFY(bare.result.value(QStringLiteral("download")).isNull());
}

void TestQslBrowser::changed_script_is_refused()
{
    // The changed network copy is refused; the copy beside the page, the package's own bytes,
    // takes its place and saves the PNG.
    const Run fallback = open_card(form_for(QStringLiteral("F4ABC")), true, true);
    QVERIFY(!fallback.result.isEmpty());
    QCOMPARE(fallback.report.value(QStringLiteral("h2c")).toString(), QStringLiteral("function"));
    QCOMPARE(fallback.report.value(QStringLiteral("scripts")).toInt(), 4);
    QVERIFY(!fallback.result.value(QStringLiteral("download")).isNull());

    // Without that copy, the changed script stays refused and nothing runs.
    const Run refused = open_card(form_for(QStringLiteral("F4ABC")), true, true, {}, false, false, true);
    QVERIFY(!refused.result.isEmpty());
    QCOMPARE(refused.report.value(QStringLiteral("h2c")).toString(), QStringLiteral("undefined"));
    QVERIFY(refused.result.value(QStringLiteral("download")).isNull());
    QVERIFY(refused.result.value(QStringLiteral("eval_error")).toString().contains(QStringLiteral("html2canvas")));

    // The same changed script runs when the page does not check it: the digest is what stops it.
    const Run unchecked = open_card(form_for(QStringLiteral("F4ABC")), true, false, {}, true, false, true);
    QVERIFY(!unchecked.result.isEmpty());
    QCOMPARE(unchecked.report.value(QStringLiteral("h2c")).toString(), QStringLiteral("function"));
}

QTEST_MAIN(TestQslBrowser)
#include "tst_qsl_browser.moc"
