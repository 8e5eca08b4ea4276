// The cluster panel in the log tab, against the loopback spot service whose statements run on
// the real table: start-up, refreshes and their failures, flags, the timer, posting and detail.

#include "data_fixture.h"
#include "spot_peer.h"

#include "app/main_window.h"
#include "cluster/cluster_panel.h"
#include "cluster/spot_dialogs.h"
#include "core/constants.h"
#include "widgets/flags.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>
#include <memory>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Drives the spot panel of the log tab and the dialogs it opens against a service on the loopback,
// checking rows, count label, message boxes, timer and requests. init() points the environment at
// the peer and resets it before a new fixture is built; make_panel() then shows the tab and
// follows its first read. Answers arrive through the event loop, so tests wait on the panel's
// state before they look at its rows. Spots come either from a real table behind the peer or from
// a canned answer that replaces it. The peer lasts for the whole run, while the fixture and its
// panel last for one test.
QStringList row_texts(const QTreeWidget *tree, int row)
{
    QStringList out;
    const QTreeWidgetItem *item = tree->topLevelItem(row);
    // Starts at 1 because column 0 shows the flag, so index 0 of the result is the date. A row
    // that does not exist gives a null item and an empty list.
    for (int c = 1; item && c < tree->columnCount(); ++c)
        out << item->text(c);
    return out;
}

// Here the index is the tree's own, with the flag column counted: 4 is the DX column.
QStringList column(const QTreeWidget *tree, int c)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(c);
    return out;
}

QImage shown_flag(const QTreeWidget *tree, int row)
{
    // Converted to the same pixel format as flag_of(), since images in different formats do not
    // compare equal even when they look alike.
    return tree->topLevelItem(row)->icon(0).pixmap(QSize(22, 14)).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage flag_of(const QString &code)
{
    return get_flag_image(code).convertToFormat(QImage::Format_RGB32);
}

QList<SpotDetailWindow *> detail_windows()
{
    QList<SpotDetailWindow *> out;
    // Only visible windows count, so one that is closed but not yet destroyed is ignored. Tests
    // that close a window rely on this.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<SpotDetailWindow *>(w); d && d->isVisible())
            out << d;
    return out;
}

} // namespace

class TestClusterPanel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each test and, for tests with a table, before each row; cleanup() runs as often.
    // The two ...TestCase slots run once for the whole class.
    void init();
    void cleanup();
    void cleanupTestCase();

    void startup_never_waits_data();
    void startup_never_waits();
    void refresh_failure_keeps_rows_data();
    void refresh_failure_keeps_rows();
    void rows_flags_and_count();
    void answers_that_are_not_spots_data();
    void answers_that_are_not_spots();
    void one_read_at_a_time();
    void panel_gone_before_its_first_read();
    void auto_box_controls_the_timer();
    void posting_dialog_starts_from_the_form();
    void posting_refused_data();
    void posting_refused();
    void posting_sends_then_refreshes();
    void posting_failure_keeps_the_dialog_data();
    void posting_failure_keeps_the_dialog();
    void detail_of_the_selected_spot();
    void hostile_spot_shown_literally();

private:
    std::unique_ptr<SpotPeer> peer_;
    std::unique_ptr<DataFixture> fx_;
    // Borrowed from the tab, which belongs to the fixture, so it is only valid between
    // make_panel() and cleanup().
    ClusterPanel *panel_ = nullptr;

    // Called first by tests that need rows in the real table. Tests that use a canned answer do
    // without a database.
    void need_db()
    {
        if (!peer_->has_db())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL for the spot table: ") + peer_->why()));
    }
    // Builds and shows the log tab (and its panel), waits for the panel's first read to start
    // (once the tab is painted) and, unless told not to, to end.
    void make_panel(bool wait = true)
    {
        fx_->make_tab();
        fx_->tab->show();
        panel_ = fx_->tab->cluster_panel();
        QVERIFY(panel_);
        // The first read starts only after a painting, so the event loop has to run here. Passing
        // false returns while that read is still under way, which one_read_at_a_time() needs.
        QTRY_VERIFY_WITH_TIMEOUT(panel_->reads_started() >= 1, 5000);
        if (wait)
            QTRY_VERIFY_WITH_TIMEOUT(!panel_->refresh_running(), 20000);
    }
    SpotPostDialog *open_post_dialog()
    {
        // The call returns with the dialog open instead of blocking until it is closed, so the
        // test can fill it in and press its buttons.
        panel_->post_dx_spot();
        return panel_->post_dialog();
    }
};

void TestClusterPanel::initTestCase()
{
    peer_ = std::make_unique<SpotPeer>();
    // A failure here makes Qt Test skip all the tests of the class, since none can run without the
    // peer.
    QVERIFY2(peer_->started(), qPrintable(peer_->why()));
}

void TestClusterPanel::init()
{
    // Ten minutes is longer than the waits in these tests, so no lookup started by typing in the
    // form gets in the way.
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "600000");
    // These two are set by individual tests and would otherwise stay in the environment for the
    // next one. point_at() likewise restores the address after a test that made the service
    // unreachable.
    qunsetenv("KESTRANE_CLUSTER_REFRESH_MS");
    qunsetenv("KESTRANE_SUPABASE_TIMEOUT_MS");
    peer_->point_at(QStringLiteral("/rest/v1"));
    qputenv("KESTRANE_SUPABASE_KEY", SpotPeer::key());
    // The tests compare absolute request counts and row totals, so canned answers, delays and
    // spots of the test before must be gone.
    QVERIFY(peer_->reset());
    fx_ = std::make_unique<DataFixture>();
    // The posting dialog takes its spotter from here; posting_dialog_starts_from_the_form()
    // expects this very text.
    APP_CONFIG["my_call"] = "14 FRS 128";
}

void TestClusterPanel::cleanup()
{
    // The list is complete before the first delete, so the loop is not disturbed. A window left
    // open would be counted by the next test.
    for (SpotDetailWindow *d : detail_windows())
        delete d;
    panel_ = nullptr;
    fx_.reset();
}

void TestClusterPanel::cleanupTestCase()
{
    peer_.reset();
}

void TestClusterPanel::startup_never_waits_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::newRow("service unreachable") << false;
    QTest::newRow("service slow") << true;
}

void TestClusterPanel::startup_never_waits()
{
    QFETCH(bool, reachable);
    if (reachable) {
        need_db();
        peer_->add_spot(QStringLiteral("QRV"), 60);
        // Longer than the 2500 ms allowed for showing the window, so a start-up that waited for
        // the answer would fail.
        peer_->delay(3000);
    } else {
        qputenv("KESTRANE_SUPABASE_BASE_URL", "http://127.0.0.1:9/rest/v1");
    }
    QElapsedTimer clock;
    clock.start();
    MainWindow window;
    window.show();
    // Taken before any wait, so it measures only the building and showing of the window.
    const qint64 shown_after = clock.elapsed();
    ClusterPanel *panel = window.log_tab()->cluster_panel();
    QVERIFY(panel);
    // Shown before any answer: the read starts once the window is painted, and runs behind it.
    QVERIFY2(shown_after < 2500, qPrintable(QString::number(shown_after)));
    QCOMPARE(panel->reads_started(), 0);
    QCOMPARE(panel->cluster_count_label()->text(), QStringLiteral("0 spots"));
    QTRY_COMPARE_WITH_TIMEOUT(panel->reads_started(), 1, 5000);
    // With a three-second answer the read must still be running. A refused connection may already
    // have ended it, so nothing is asked in that case.
    if (reachable)
        QVERIFY(panel->refresh_running());
    // The library behind the service's HTTPS is loaded on a worker before the read starts
    // (the local service here is plain HTTP: the read itself loads nothing of it).
    QFile maps(QStringLiteral("/proc/self/maps"));
    // The file exists only on Linux; elsewhere it cannot be opened and the check is passed over.
    if (maps.open(QIODevice::ReadOnly))
        QVERIFY(maps.readAll().contains("libssl"));

    QTRY_VERIFY_WITH_TIMEOUT(!panel->refresh_running(), 20000);
    QCOMPARE(panel->cluster_count_label()->text(), reachable ? QStringLiteral("1 spots") : QStringLiteral("Erreur connexion"));
    QCOMPARE(panel->cluster_tree()->topLevelItemCount(), reachable ? 1 : 0);
    // The start-up read is silent: a failure appears in the label but opens no message box.
    QCOMPARE(fx_->prompter.summary(), QStringList());
    // The first timer step found the start-up read running: one read, then the real period.
    QCOMPARE(panel->reads_started(), 1);
    QVERIFY(panel->refresh_timer()->isActive());
    QCOMPARE(panel->refresh_timer()->interval(), DX_CLUSTER_REFRESH_MS);
    if (reachable)
        QCOMPARE(peer_->request_count(QStringLiteral("GET")), 1);
}

void TestClusterPanel::refresh_failure_keeps_rows_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("unreachable") << "unreachable";
    QTest::newRow("error status") << "503";
    QTest::newRow("not JSON") << "garbage";
}

void TestClusterPanel::refresh_failure_keeps_rows()
{
    QFETCH(QString, how);
    need_db();
    peer_->add_spot(QStringLiteral("16 FRS 010"), 120, QStringLiteral("Belgique"));
    peer_->add_spot(QStringLiteral("QRV"), 60);
    // A good read comes first, so that there are two rows to lose when the service stops answering
    // properly.
    make_panel();
    QCOMPARE(panel_->cluster_count_label()->text(), QStringLiteral("2 spots"));

    if (how == QLatin1String("unreachable"))
        qputenv("KESTRANE_SUPABASE_BASE_URL", "http://127.0.0.1:9/rest/v1");
    else if (how == QLatin1String("503"))
        peer_->canned(503, R"({"message":"down"})");
    else
        peer_->canned(200, "<html>not json</html>", false, QStringLiteral("text/html"));

    // A silent refresh (the timer's) says nothing.
    panel_->refresh_dx_cluster(true);
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->refresh_running(), 20000);
    QCOMPARE(panel_->cluster_count_label()->text(), QStringLiteral("Erreur connexion"));
    // The label changed to the error even though the refresh was silent; only the message box is
    // held back.
    QCOMPARE(fx_->prompter.shown.size(), 0);

    // "Rafraîchir" says it, and the rows of the last good read stay.
    QTest::mouseClick(panel_->btn_refresh(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(fx_->prompter.shown.size(), 1, 20000);
    QCOMPARE(panel_->cluster_count_label()->text(), QStringLiteral("Erreur connexion"));
    QCOMPARE(panel_->cluster_tree()->topLevelItemCount(), 2);
    // The cache is kept in step with the tree, because it must still describe the rows on screen
    // after a failed read.
    QCOMPARE(panel_->cluster_spots_cache().size(), 2);
    // Newest first: QRV is 60 seconds old and the other spot 120, although it was stored first.
    QCOMPARE(column(panel_->cluster_tree(), 4), QStringList({"QRV", "16 FRS 010"}));
    const ShownBox box = fx_->prompter.shown.first();
    QCOMPARE(box.kind, BoxKind::Error);
    QCOMPARE(box.title, QStringLiteral("DX Cluster PMR"));
    // The fixed opening is 32 characters long with its two line breaks, so a longer text proves
    // that a reason follows it.
    QVERIFY2(box.text.startsWith(QStringLiteral("Impossible de lire le cluster.\n\n")) && box.text.size() > 32,
             qPrintable(box.text));
    // The reason may come from the network layer, and the service key must not appear in what the
    // user reads.
    QVERIFY(!box.text.contains(QString::fromLatin1(SpotPeer::key())));
}

void TestClusterPanel::rows_flags_and_count()
{
    need_db();
    make_panel();
    QCOMPARE(panel_->cluster_count_label()->text(), QStringLiteral("0 spots"));
    QCOMPARE(panel_->cluster_tree()->topLevelItemCount(), 0);

    peer_->add_spot(QStringLiteral("QRV"), 60, QStringLiteral("Belgique"));
    panel_->refresh_dx_cluster();
    QTRY_COMPARE_WITH_TIMEOUT(panel_->cluster_count_label()->text(), QStringLiteral("1 spots"), 20000);

    // Each spot is younger than the one before, so the tree shows them in the reverse of the order
    // in which they are added here.
    peer_->add_spot(QStringLiteral("16 FRS 010"), 50, QStringLiteral(""));
    peer_->add_spot(QStringLiteral("QRV"), 40, QStringLiteral("Atlantide"), QStringLiteral("14 FRS 128"));
    peer_->add_spot(QStringLiteral("F4KQZ"), 30, QStringLiteral("Royaume Uni"));
    // A DX of "none" counts as empty: the spotter's division gives the flag.
    peer_->add_spot(QStringLiteral("none"), 20, QStringLiteral(""), QStringLiteral("1 FRS 500"));
    // Six spots are stored by now but five are expected: one that is nine hours old is left out of
    // the list.
    peer_->add_spot(QStringLiteral("OLD"), 9 * 3600);
    panel_->refresh_dx_cluster();
    QTRY_COMPARE_WITH_TIMEOUT(panel_->cluster_count_label()->text(), QStringLiteral("5 spots"), 20000);
    QCOMPARE(fx_->prompter.shown.size(), 0);

    QTreeWidget *tree = panel_->cluster_tree();
    // Traced from the newest: DX "none" with spotter 1 FRS gives IT, Royaume Uni gives GB, the
    // unknown Atlantide gives WORLD, an empty country with DX 16 FRS gives BE, and Belgique gives
    // BE. The Atlantide row shows that an unknown country does not fall back on the callsigns,
    // which would have led to division 14.
    const QStringList codes{"IT", "GB", "WORLD", "BE", "BE"};
    QStringList cached;
    for (const ClusterRow &r : panel_->cluster_spots_cache())
        cached << r.flag;
    QCOMPARE(cached, codes);
    for (int i = 0; i < codes.size(); ++i)
        QVERIFY2(shown_flag(tree, i) == flag_of(codes.at(i)), qPrintable(codes.at(i)));
    // Columns: date, heure, spotter, dx, ch, mode, rx, commentaire.
    const QStringList first = row_texts(tree, 1);
    // Row 1 is the F4KQZ spot. The first two texts depend on the clock, so they are dropped here
    // and only checked for their format below.
    QCOMPARE(first.mid(2), QStringList({"14 FRS 128", "F4KQZ", "8", "FM", "59", "test"}));
    QVERIFY(QDate::fromString(first.at(0), QStringLiteral("dd/MM/yyyy")).isValid());
    QVERIFY(QTime::fromString(first.at(1), QStringLiteral("HH:mm")).isValid());
    QStringList headings;
    for (int c = 0; c < tree->columnCount(); ++c)
        headings << tree->headerItem()->text(c);
    QCOMPARE(headings, QStringList({"Pays", "Date", "Heure", "Spotter", "DX", "CH", "Mode", "RX", "Commentaire"}));
}

void TestClusterPanel::answers_that_are_not_spots_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("stall");
    QTest::addColumn<QString>("label");
    // The rows left after a failure depend on how far the reading got: text that cannot be parsed
    // changes nothing, while a parsed answer replaces the table before its elements are looked at.
    QTest::addColumn<QStringList>("dx"); // the DX column after the refresh
    const QStringList before{"BEFORE"};
    QTest::newRow("not JSON: previous rows stay") << QByteArray("{[") << false << "Erreur connexion" << before;
    QTest::newRow("object: table emptied") << QByteArray(R"({"callsign_dx":"X"})") << false << "Erreur connexion"
                                           << QStringList();
    // Elements are taken one by one: A is shown, the number 7 stops the reading, and B is never
    // reached.
    QTest::newRow("numbers: rows before the bad one stay")
        << QByteArray(R"([{"callsign_dx":"A","created_at":"2020-01-01T00:00:00Z"},7,{"callsign_dx":"B"}])") << false
        << "Erreur connexion" << QStringList({"A"});
    // The byte FF cannot occur in UTF-8. It becomes the replacement character and the rest of the
    // text is kept.
    QTest::newRow("invalid UTF-8 shown replaced") << QByteArray("[{\"callsign_dx\":\"F\xFFX\"}]") << false << "1 spots"
                                                  << QStringList({QStringLiteral("F\uFFFDX")});
    QTest::newRow("month 13: shown without a date")
        << QByteArray(R"([{"callsign_dx":"A","created_at":"2024-13-45"}])") << false << "1 spots" << QStringList({"A"});
    QTest::newRow("every key missing") << QByteArray("[{}]") << false << "1 spots" << QStringList({""});
    // The brackets are balanced, so only their depth makes this unacceptable. It must end as an
    // ordinary read error and not as an exhausted stack.
    QTest::newRow("nested 300 000 deep: previous rows stay")
        << (QByteArray(300000, '[') + QByteArray(300000, ']')) << false << "Erreur connexion" << before;
    // What was received is valid JSON, but the answer is never completed, so its rows must not be
    // used. The time limit ends the read.
    QTest::newRow("body never finished: previous rows stay")
        << QByteArray(R"([{"callsign_dx":"A"},{"callsign_dx":"B"}])") << true << "Erreur connexion" << before;
}

void TestClusterPanel::answers_that_are_not_spots()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, stall);
    QFETCH(QString, label);
    QFETCH(QStringList, dx);
    // Keeps the stalled row short: the read is given up after 1.5 seconds, well within the 20
    // seconds waited below.
    qputenv("KESTRANE_SUPABASE_TIMEOUT_MS", "1500");
    peer_->canned(200, R"([{"callsign_dx":"BEFORE","created_at":null}])");
    make_panel();
    QCOMPARE(column(panel_->cluster_tree(), 4), QStringList({"BEFORE"}));

    peer_->canned(200, body, stall);
    panel_->refresh_dx_cluster();
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->refresh_running(), 20000);
    QCOMPARE(panel_->cluster_count_label()->text(), label);
    QCOMPARE(column(panel_->cluster_tree(), 4), dx);
    QCOMPARE(panel_->cluster_spots_cache().size(), dx.size());
    // The expected label also decides about the box: this refresh is not silent, so a failure must
    // open exactly one and a success none.
    const bool failed = label == QLatin1String("Erreur connexion");
    QCOMPARE(fx_->prompter.shown.size(), failed ? 1 : 0);
    if (failed)
        QVERIFY(fx_->prompter.shown.first().text.startsWith(QStringLiteral("Impossible de lire le cluster.\n\n")));
    else
        QCOMPARE(row_texts(panel_->cluster_tree(), 0).mid(0, 2), QStringList({"", ""})); // no readable date
}

void TestClusterPanel::panel_gone_before_its_first_read()
{
    need_db();
    // Closed before it is painted: its first read never starts.
    fx_->make_tab();
    fx_->tab->show();
    // Destroyed straight after show(), before the event loop has had a chance to paint it.
    fx_->tab.reset();
    // Leaves time for a read that was wrongly scheduled to reach the peer before the requests are
    // counted.
    QTest::qWait(300);
    QCOMPARE(peer_->request_count(QStringLiteral("GET")), 0);
    // Closed once painted, while the library behind HTTPS may still be loading: nothing is
    // left running that reaches the panel.
    fx_->make_tab();
    fx_->tab->show();
    // The window handle can still be null just after show(), so it is tested before it is asked
    // whether the window is on screen.
    QTRY_VERIFY_WITH_TIMEOUT(fx_->tab->windowHandle() && fx_->tab->windowHandle()->isExposed(), 5000);
    fx_->tab.reset();
    QTest::qWait(300);
    // Both outcomes are right: the read may have gone out before the tab was destroyed, or not.
    // Getting here without a crash is the other half of the test.
    QVERIFY(peer_->request_count(QStringLiteral("GET")) <= 1);
}

void TestClusterPanel::one_read_at_a_time()
{
    peer_->canned(200, "[]");
    // Holds the first answer back long enough for the three requests below to arrive while that
    // read is running.
    peer_->delay(800);
    make_panel(false);
    QVERIFY(panel_->refresh_running());
    QCOMPARE(panel_->reads_started(), 1);

    // A silent refresh asked meanwhile is dropped; one the user asked for waits, then runs.
    panel_->refresh_dx_cluster(true);
    QCOMPARE(panel_->reads_started(), 1);
    QTest::mouseClick(panel_->btn_refresh(), Qt::LeftButton);
    // The second click adds nothing: waiting is a single flag, not a queue, so three requests
    // during the read lead to one more read and a total of two.
    QTest::mouseClick(panel_->btn_refresh(), Qt::LeftButton);
    QCOMPARE(panel_->reads_started(), 1);
    QVERIFY(panel_->refresh_waiting());

    QTRY_COMPARE_WITH_TIMEOUT(panel_->reads_started(), 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->refresh_running(), 20000);
    QVERIFY(!panel_->refresh_waiting());
    QCOMPARE(peer_->request_count(QStringLiteral("GET")), 2);
    QCOMPARE(panel_->cluster_count_label()->text(), QStringLiteral("0 spots"));
}

void TestClusterPanel::auto_box_controls_the_timer()
{
    // Set before the panel is built, so that its timer starts with the short period.
    qputenv("KESTRANE_CLUSTER_REFRESH_MS", "150");
    peer_->canned(200, "[]");
    make_panel();
    QVERIFY(panel_->cluster_auto_var()->isChecked());
    // Ticked: the timer reads again and again.
    QTRY_VERIFY_WITH_TIMEOUT(peer_->request_count(QStringLiteral("GET")) >= 4, 20000);

    panel_->cluster_auto_var()->setChecked(false);
    // A read already under way when the box was unticked may still finish. The counts are taken
    // after it, so that they should no longer move.
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->refresh_running(), 20000);
    const int reads = panel_->reads_started();
    const int gets = peer_->request_count(QStringLiteral("GET"));
    // Ten periods with the box unticked: the timer keeps stepping but nothing is read.
    QTest::qWait(1500);
    QCOMPARE(panel_->reads_started(), reads);
    QCOMPARE(peer_->request_count(QStringLiteral("GET")), gets);
    QVERIFY(panel_->refresh_timer()->isActive());
    QCOMPARE(fx_->prompter.shown.size(), 0);

    // Ticking it reads nothing by itself; the next step does.
    panel_->cluster_auto_var()->setChecked(true);
    // Checked before the event loop runs again, so a read started by the tick itself would show
    // here.
    QCOMPARE(panel_->reads_started(), reads);
    QTRY_VERIFY_WITH_TIMEOUT(panel_->reads_started() > reads, 5000);
    // A separate wait, because a read counts as started before its request reaches the peer.
    QTRY_VERIFY_WITH_TIMEOUT(peer_->request_count(QStringLiteral("GET")) > gets, 5000);
}

void TestClusterPanel::posting_dialog_starts_from_the_form()
{
    make_panel();
    LogTab &tab = *fx_->tab;
    tab.form().ville_var()->setText(QStringLiteral("Épernay"));
    tab.form().locator_var()->setText(QStringLiteral("jn19xb"));
    // Left empty on purpose: the dialog is expected to fill in France.
    tab.form().pays_var()->setText(QString());
    tab.form().canal_var()->setCurrentText(QStringLiteral("5"));
    tab.form().freq_var()->setText(QStringLiteral("446.05625 MHz"));
    tab.form().mode_var()->setCurrentText(QStringLiteral("DMR"));
    // Counts as no value, so the dialog's field must come up empty and not show the word.
    tab.form().rx_var()->setText(QStringLiteral("None"));
    tab.form().pwr_var()->setText(QStringLiteral("2w"));

    SpotPostDialog *d = open_post_dialog();
    QVERIFY(d);
    QVERIFY(QTest::qWaitForWindowExposed(d));
    QVERIFY(d->isModal());
    QCOMPARE(d->windowTitle(), QStringLiteral("Poster un spot DX PMR"));
    QCOMPARE(d->size(), QSize(650, 430));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(d->minimumSize(), d->maximumSize());
    // Compares all fields at once. The locator comes out in upper case, the DX and the comment
    // have their own starting texts, and the azimuth starts empty.
    QCOMPARE(QStringList({d->spotter_var()->text(), d->dx_var()->text(), d->ville_var()->text(), d->locator_var()->text(),
                          d->pays_var()->text(), d->canal_var()->currentText(), d->freq_var()->text(),
                          d->mode_var()->currentText(), d->rx_var()->text(), d->pwr_var()->text(),
                          d->azimut_var()->text(), d->commentaire_var()->text()}),
             QStringList({"14 FRS 128", "QRV", "Épernay", "JN19XB", "France", "5", "446.05625 MHz", "DMR", "", "2w", "",
                          "QRV / appel DX PMR"}));
    QVERIFY(find_button(d, QStringLiteral("Publier sur le cluster")));
    QVERIFY(find_button(d, QStringLiteral("Annuler")));

    // Read once: later changes of the form do not reach the dialog.
    tab.form().ville_var()->setText(QStringLiteral("Troyes"));
    QCOMPARE(d->ville_var()->text(), QStringLiteral("Épernay"));

    // "DMR" stays until another mode is picked, then leaves the list.
    QCOMPARE(d->mode_var()->count(), 6);
    d->mode_var()->setCurrentIndex(1);
    // Setting the index from code does not emit activated(), which Qt keeps for choices made by
    // the user, so the test emits it itself. The channel box below needs the same.
    emit d->mode_var()->activated(1);
    QCOMPARE(d->mode_var()->currentText(), QStringLiteral("AM"));
    QCOMPARE(d->mode_var()->count(), 5);

    // Choosing channel 8 sets its frequency; typing a frequency changes nothing else.
    d->canal_var()->setCurrentIndex(7);
    emit d->canal_var()->activated(7);
    QCOMPARE(d->freq_var()->text(), QStringLiteral("446.09375 MHz"));
    d->freq_var()->setText(QStringLiteral("446.1 MHz"));
    QCOMPARE(d->canal_var()->currentText(), QStringLiteral("8"));

    // "Annuler" closes without posting.
    QTest::mouseClick(d->btn_cancel(), Qt::LeftButton);
    // The panel's pointer to the dialog is cleared once the dialog has closed, which may take a
    // turn of the event loop.
    QTRY_VERIFY(!panel_->post_dialog());
    QCOMPARE(peer_->request_count(QStringLiteral("POST")), 0);
}

void TestClusterPanel::posting_refused_data()
{
    QTest::addColumn<QString>("spotter");
    QTest::addColumn<QString>("dx");
    QTest::addColumn<QString>("warning");
    QTest::newRow("no spotter") << "" << "QRV" << "Indicatif spotter obligatoire.";
    // The word "none" is treated as an empty field, in capitals or not, for the spotter as for the
    // DX.
    QTest::newRow("spotter none") << "NONE" << "QRV" << "Indicatif spotter obligatoire.";
    QTest::newRow("no DX") << "14 FRS 128" << "" << "Indicatif DX ou message QRV obligatoire.";
    QTest::newRow("DX none") << "14 FRS 128" << "none" << "Indicatif DX ou message QRV obligatoire.";
    QTest::newRow("neither: the spotter first") << "" << "" << "Indicatif spotter obligatoire.";
}

void TestClusterPanel::posting_refused()
{
    QFETCH(QString, spotter);
    QFETCH(QString, dx);
    QFETCH(QString, warning);
    make_panel();
    SpotPostDialog *d = open_post_dialog();
    d->spotter_var()->setText(spotter);
    d->dx_var()->setText(dx);
    // The refusal comes from the dialog's own check and is immediate, so the box can be read
    // without waiting.
    QTest::mouseClick(d->btn_publish(), Qt::LeftButton);
    QCOMPARE(fx_->prompter.summary(), QStringList({QStringLiteral("DX Cluster PMR|") + warning}));
    QCOMPARE(fx_->prompter.shown.first().kind, BoxKind::Warning);
    QVERIFY(panel_->post_dialog() && panel_->post_dialog()->isVisible());
    QVERIFY(!d->posting());
    // Nothing may reach the service when a required field is missing.
    QCOMPARE(peer_->request_count(QStringLiteral("POST")), 0);
}

void TestClusterPanel::posting_sends_then_refreshes()
{
    need_db();
    make_panel();
    fx_->tab->form().pays_var()->setText(QString());
    SpotPostDialog *d = open_post_dialog();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    d->spotter_var()->setText(QStringLiteral("  F4KQZ "));
    d->canal_var()->setCurrentIndex(7);
    emit d->canal_var()->activated(7);
    d->azimut_var()->setText(QStringLiteral("116°"));
    d->commentaire_var()->setText(QStringLiteral("QRV canal 8 depuis Épernay"));
    // Keeps the post running long enough to look at the dialog in that state.
    peer_->delay(700);
    QTest::mouseClick(d->btn_publish(), Qt::LeftButton);
    // While the post runs its button stays disabled and a second press sends nothing.
    QVERIFY(d->posting());
    QVERIFY(!d->btn_publish()->isEnabled());
    // Calls the method directly, which gets round the disabled button: the dialog itself must
    // refuse a second post while one is running.
    d->publish();

    QTRY_VERIFY_WITH_TIMEOUT(!panel_->post_dialog(), 20000);
    QCOMPARE(peer_->request_count(QStringLiteral("POST")), 1);
    // The refresh that follows is not silent and shows the new spot.
    QTRY_COMPARE_WITH_TIMEOUT(panel_->cluster_count_label()->text(), QStringLiteral("1 spots"), 20000);
    QCOMPARE(fx_->prompter.shown.size(), 0);
    // The last request must be the read, which shows that the refresh was sent after the post and
    // not beside it.
    QCOMPARE(peer_->requests().last().method, QStringLiteral("GET"));

    // Read straight from the table, so that the check does not depend on how the panel displays a
    // spot.
    const QJsonArray rows = peer_->sql(QStringLiteral(
        "SELECT callsign_from, callsign_dx, pays, drapeau, canal, frequence, mode, azimut IS NULL, commentaire "
        "FROM public.dx_spots"));
    QCOMPARE(rows.size(), 1);
    // The blanks around the spotter are stored as typed, the empty country became France with its
    // flag code, and channel 8 brought its frequency. The azimuth typed as 116° is stored as null.
    QCOMPARE(rows.first().toArray().toVariantList(),
             QVariantList({"  F4KQZ ", "QRV", "France", "FR", "8", "446.09375 MHz", "FM", true, "QRV canal 8 depuis Épernay"}));
    QCOMPARE(panel_->cluster_spots_cache().first().commentaire, QStringLiteral("QRV canal 8 depuis Épernay"));
}

void TestClusterPanel::posting_failure_keeps_the_dialog_data()
{
    // Refused by the service's table: sent as typed by the dialog, which does not trim.
    QTest::addColumn<QString>("spotter");
    QTest::addColumn<QString>("comment");
    // The limit is on characters: these 600 take 1200 bytes in UTF-8.
    QTest::newRow("comment over 500 characters") << "14 FRS 128" << QString(600, u'é');
    // Passes the dialog's check for an empty spotter, because blanks are not trimmed there, and is
    // then refused by the table.
    QTest::newRow("spotter of blanks alone") << "   " << "QRV";
}

void TestClusterPanel::posting_failure_keeps_the_dialog()
{
    QFETCH(QString, spotter);
    QFETCH(QString, comment);
    need_db();
    make_panel();
    SpotPostDialog *d = open_post_dialog();
    const QString long_text = comment;
    d->spotter_var()->setText(spotter);
    d->commentaire_var()->setText(long_text);
    d->ville_var()->setText(QStringLiteral("Reims"));
    QTest::mouseClick(d->btn_publish(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(fx_->prompter.shown.size(), 1, 20000);
    const ShownBox box = fx_->prompter.shown.first();
    QCOMPARE(box.kind, BoxKind::Error);
    QCOMPARE(box.title, QStringLiteral("DX Cluster PMR"));
    // This opening is also 32 characters long, so the length check asks for a reason after it.
    QVERIFY2(box.text.startsWith(QStringLiteral("Impossible de publier le spot.\n\n")) && box.text.size() > 32,
             qPrintable(box.text));
    // The dialog stays, with everything typed, ready for another try.
    QVERIFY(panel_->post_dialog() == d && d->isVisible());
    QCOMPARE(d->commentaire_var()->text(), long_text);
    QCOMPARE(d->ville_var()->text(), QStringLiteral("Reims"));
    QVERIFY(d->btn_publish()->isEnabled());
    // The refusal must leave nothing behind in the table.
    QCOMPARE(peer_->count_spots(), 0);
    QCOMPARE(peer_->request_count(QStringLiteral("GET")), 1); // no refresh after a failed post
}

void TestClusterPanel::detail_of_the_selected_spot()
{
    // A canned answer keeps the order and the texts fixed. The second spot has no date and an
    // empty country.
    peer_->canned(200, R"([{"callsign_dx":"16 FRS 010","callsign_from":"14 FRS 128","pays":"France",
                            "created_at":"2099-03-31T23:30:00+00:00","canal":"8","mode":"FM","signal":"59",
                            "commentaire":"Premier"},
                           {"callsign_dx":"QRV","callsign_from":"F4KQZ","pays":"","commentaire":"Second"}])");
    make_panel();
    QTreeWidget *tree = panel_->cluster_tree();
    QCOMPARE(tree->topLevelItemCount(), 2);

    // No selection: a double-click below the rows opens nothing (and selects nothing).
    tree->clearSelection();
    // Five pixels above the bottom edge lies below the two rows, so the double-click hits no item.
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, QPoint(5, tree->viewport()->height() - 5));
    QVERIFY(tree->selectedItems().isEmpty());
    // Calling the method directly covers the other way in: without a selection it must do nothing
    // either.
    panel_->show_cluster_detail();
    QCOMPARE(detail_windows().size(), 0);

    // The selection decides which spot is shown, wherever the double-click lands.
    tree->topLevelItem(0)->setSelected(true);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, QPoint(5, tree->viewport()->height() - 5));
    QTRY_COMPARE(detail_windows().size(), 1);
    SpotDetailWindow *w = detail_windows().first();
    QCOMPARE(w->windowTitle(), QStringLiteral("Détail du spot DX Cluster"));
    QVERIFY(!w->isModal());
    // 23:30 UTC on 31 March is 01:30 on 1 April in French summer time, two hours ahead, so day and
    // hour must both come from the converted time. The first value is the flag code, not the
    // country's name.
    QCOMPARE(w->values(), QStringList({"FR", "01/04/2099", "01:30", "14 FRS 128", "16 FRS 010", "8", "FM", "59", "Premier"}));
    QCOMPARE(w->findChild<QLabel *>(QStringLiteral("label_Pays"))->text(), QStringLiteral("Pays :"));
    QCOMPARE(w->findChild<QLabel *>(QStringLiteral("value_Pays"))->text(), QStringLiteral("FR"));
    QCOMPARE(w->findChild<QLabel *>(QStringLiteral("value_Date"))->text(), QStringLiteral("01/04/2099"));

    // It keeps its values after a refresh, and another can be open beside it.
    peer_->canned(200, "[]");
    // Empties the table behind the open window, which must therefore hold its own copy of the spot
    // and not refer to a row or cache entry.
    panel_->refresh_dx_cluster();
    QTRY_COMPARE_WITH_TIMEOUT(panel_->cluster_count_label()->text(), QStringLiteral("0 spots"), 20000);
    QCOMPARE(w->findChild<QLabel *>(QStringLiteral("value_Commentaire"))->text(), QStringLiteral("Premier"));
    QVERIFY(w->isVisible());
    QTest::mouseClick(find_button(w, QStringLiteral("Fermer")), Qt::LeftButton);
    QTRY_COMPARE(detail_windows().size(), 0);
}

namespace {

// The memory this process holds (Linux), in kilobytes; -1 elsewhere.
qint64 resident_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Looks for a line such as "VmRSS:   12345 kB": the first six characters are the label, and
    // the first word after trimming is the number.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

void TestClusterPanel::hostile_spot_shown_literally()
{
    need_db();
    // A 256 MB file that a label reading markup would load whole as the picture's bytes.
    QTemporaryDir dir;
    // Only the size of the file matters, so it is extended without writing real picture data. The
    // temporary directory removes it at the end of the test.
    QFile big(dir.filePath(QStringLiteral("big.png")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(qint64(256) << 20));
    big.close();
    const QString image = QStringLiteral("<img src=\"%1\">").arg(big.fileName());
    const QString bold = QStringLiteral("<b>F4KQZ</b>");
    const QString font = QStringLiteral("<font size=7>X</font>");
    const QString link = QStringLiteral("<a href=x>FM</a>");
    // Stored through the real table, which takes these texts from anyone.
    QVERIFY(peer_->sql(QStringLiteral("INSERT INTO public.dx_spots (callsign_from, callsign_dx, pays, canal, mode, "
                                      "signal, commentaire) VALUES (%s, %s, 'France', '8', %s, '59', %s) RETURNING id"),
                       {font, bold, link, image})
                .size() == 1);
    make_panel();
    QTreeWidget *tree = panel_->cluster_tree();
    QCOMPARE(tree->topLevelItemCount(), 1);
    // The tree has to show the markup as text as well, exactly as stored.
    QCOMPARE(row_texts(tree, 0).mid(2), QStringList({font, bold, "8", link, "59", image}));

    // Measured with the panel already filled, so that the difference belongs to the detail window
    // alone.
    const qint64 before = resident_kib();
    tree->topLevelItem(0)->setSelected(true);
    panel_->show_cluster_detail();
    QTRY_COMPARE(detail_windows().size(), 1);
    SpotDetailWindow *w = detail_windows().first();
    (void)w->grab(); // painted, as the user sees it
    const qint64 after = resident_kib();
    qInfo("memory held before and after the detail window: %lld KiB, %lld KiB", before, after);
    // The limit of 64 MiB is a quarter of the file's size: enough for ordinary window memory, too
    // little if the file were loaded. Without a reading on both sides the check is passed over.
    if (before > 0 && after > 0)
        QVERIFY2(after - before < 64 * 1024, qPrintable(QStringLiteral("%1 KiB more").arg(after - before)));

    const QList<QPair<QString, QString>> shown{{"Spotter", font}, {"DX", bold}, {"Mode", link}, {"Commentaire", image}};
    for (const auto &[name, text] : shown) {
        const QLabel *value = w->findChild<QLabel *>(QStringLiteral("value_") + name);
        QVERIFY(value);
        // The format must be set to plain text explicitly. With Qt's default a label guesses from
        // its content, and these texts would be taken for markup.
        QCOMPARE(value->textFormat(), Qt::PlainText);
        QCOMPARE(value->text(), text);
    }
}

QTEST_MAIN(TestClusterPanel)
#include "tst_cluster_panel.moc"
