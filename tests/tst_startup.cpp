// Start-up as a user meets it: the first-run dialogs in order, what each answer writes, and
// what happens when the settings, the data folder or the database cannot be used.

#include "app/main_window.h"
#include "app/startup.h"
#include "log/log_tab.h"
#include "log/log_table_model.h"
#include "storage/log/contacts.h"
#include "app/startup_dialogs.h"
#include "widgets/window_util.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "data_fixture.h"
#include "scripted.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTest>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Records the title of every dialog shown during prepare() and answers it with `act`.
struct DialogScript {
    // In order of appearance, so a test can check both which dialogs came and in what sequence.
    QStringList titles;
    // Used up from the front, one for each dialog. A test that spans two starts can queue the
    // answers for both.
    QList<std::function<void(QDialog *)>> steps;

    // Has to be called before prepare(), which blocks while a dialog is open. It prepares for one
    // dialog at a time and calls itself again for the next. The handler keeps `this`, so the
    // script must outlive the start-up it drives and must not be moved.
    void arm()
    {
        // With the queue empty no handler is registered, which ends the chain after the last step.
        if (steps.isEmpty())
            return;
        on_next_modal([this](QWidget *w) {
            auto *dialog = qobject_cast<QDialog *>(w);
            titles << w->windowTitle();
            // The step leaves the queue before arm() runs, so that call sees what remains for
            // later dialogs.
            auto step = steps.takeFirst();
            // Armed before the step runs: the step usually closes this dialog, and start-up may
            // then open the next one, which must find its handler in place.
            arm();
            if (dialog)
                step(dialog);
            // A failed check inside a step must not leave start-up waiting forever.
            if (QTest::currentTestFailed() && w->isVisible())
                w->close();
        });
    }
};

// Settings that ask nothing at start, with a data folder made in `home`: that folder.
QString save_complete_settings(TempHome &home)
{
    // Callsign, locator and an existing data folder are together enough for a start without
    // dialogs; completeSettingsAskNothing() relies on that.
    const QString data = home.file(QStringLiteral("data"));
    // The folder must exist: a data_dir that cannot be found brings the installation dialog back.
    QDir().mkpath(data);
    Settings cfg = Settings::object();
    cfg["data_dir"] = data.toStdString();
    cfg["my_call"] = "F4KQZ";
    cfg["qra_locator"] = "JN28AH";
    save_config(cfg);
    return data;
}

// Presses the button bearing this text. A failed QVERIFY2 returns from this helper alone, not from
// the step that called it; DialogScript then sees the failure and closes the dialog.
void click(QDialog *d, const char *text)
{
    QPushButton *b = find_button(d, QString::fromUtf8(text));
    QVERIFY2(b, text);
    b->click();
}

} // namespace

// Most cases run prepare() against a temporary home and look at what is left on disk; the others
// drive a single dialog or a window helper directly. Message boxes and folder choosers go to
// `prompts`, which records them and supplies the answers.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so recorded boxes and queued
    // answers never carry over from one to the next.
    void init() { prompts = std::make_unique<ScriptedPrompter>(); }
    void cleanup() { prompts.reset(); }

    void firstRunAsksThreeThingsInOrder();
    void closedIdentityAndSkippedHome();
    void missingDataFolderAsksOnlyForIt();
    void completeSettingsAskNothing();
    void brokenSettingsFileAsksEverything();
    void emptyCallsignIsRefused();
    void centerWindow();
    void workWaitsForTheFirstPaint_data();
    void workWaitsForTheFirstPaint();
    void identityDefaults_data();
    void identityDefaults();
    void homeDialogFindsTownLocator_data();
    void homeDialogFindsTownLocator();
    void setupDialogBrowse();
    void returnValidatesTheDialogs();
    void unwritableSettingsStop();
    void notADatabaseStops_data();
    void notADatabaseStops();
    void windowBuiltWhileTheDatabaseIsMadeReady_data();
    void windowBuiltWhileTheDatabaseIsMadeReady();
    void lockedUpgradeStopsAndLeavesDatabase();

private:
    // Lives for one test or data row, between init() and cleanup().
    std::unique_ptr<ScriptedPrompter> prompts;
};

// Plays a whole first start and checks the settings file byte for byte. The values typed are
// deliberately untidy, with blanks, lower case and the word "none", so the file shows what
// start-up normalises.
void TestStartup::firstRunAsksThreeThingsInOrder()
{
    TempHome home;
    // Neither folder of this path has been made here; start-up must create both before it can put
    // the database there.
    const QString chosen = home.file(QStringLiteral("Radio/Logbook"));
    DialogScript script;
    script.steps << [&](QDialog *d) {
        auto *setup = qobject_cast<SetupDialog *>(d);
        QVERIFY(setup);
        // The first window of the program already bears its icon, in every size built in.
        const QList<QSize> sizes = d->windowIcon().availableSizes();
        for (const int size : {48, 128, 256})
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QStringLiteral("no %1 px icon").arg(size)));
        QCOMPARE(setup->folder_edit()->text(), QDir::toNativeSeparators(default_data_dir()));
        // The blanks around the path must go: the settings and DATA_DIR are compared with the bare
        // path below.
        setup->folder_edit()->setText(QStringLiteral("  ") + chosen + QStringLiteral(" "));
        click(d, "Valider");
    };
    script.steps << [&](QDialog *d) {
        auto *profile = qobject_cast<ProfileDialog *>(d);
        QVERIFY(profile);
        QCOMPARE(profile->focusWidget(), static_cast<QWidget *>(profile->call_edit()));
        // The field raises letters while they are typed. The full form comes later: 14FRS1 is
        // saved as 14 FRS 001, with the number filled to three digits.
        type_text(profile->call_edit(), QStringLiteral("14frs1"));
        QCOMPARE(profile->call_edit()->text(), QStringLiteral("14FRS1"));
        profile->prenom_edit()->setText(QStringLiteral(" Zoé "));
        // The word "none" counts as no address and is saved as empty text.
        profile->email_edit()->setText(QStringLiteral("none"));
        click(d, "Continuer");
    };
    script.steps << [&](QDialog *d) {
        auto *qra = qobject_cast<QRADialog *>(d);
        QVERIFY(qra);
        // These are the values proposed when the settings hold no home position yet.
        QCOMPARE(qra->mode_combo()->currentText(), QStringLiteral("Domicile"));
        QCOMPARE(qra->city_edit()->text(), QStringLiteral("Troyes"));
        QCOMPARE(qra->locator_edit()->text(), QStringLiteral("JN28AH"));
        QCOMPARE(qra->call_edit()->text(), QStringLiteral("14 FRS 001")); // the answer just given
        qra->mode_combo()->setCurrentText(QStringLiteral("Expédition"));
        qra->locator_edit()->setText(QStringLiteral("jn28ah"));
        click(d, "Valider");
    };
    // prepare() does not return until the three dialogs are answered, so the script has to be
    // ready first.
    script.arm();
    prepare();

    QCOMPARE(script.titles, (QStringList{QStringLiteral("Installation - Kestrane"),
                                         QStringLiteral("Bienvenue dans Kestrane"), QStringLiteral("QRA de départ")}));
    // Fixes the layout too: two-blank indentation, keys in the order the dialogs supplied them,
    // UTF-8 letters and no final newline. The literal is split before "dition" because d is a hex
    // digit and would otherwise be taken into the \xA9 escape.
    const QByteArray expected = "{\n  \"data_dir\": \"" + chosen.toUtf8() + "\",\n"
                                "  \"my_call\": \"14 FRS 001\",\n"
                                "  \"prenom\": \"Zo\xC3\xA9\",\n"
                                "  \"email\": \"\",\n"
                                "  \"qra_mode\": \"Exp\xC3\xA9" "dition\",\n"
                                "  \"qra_city\": \"Troyes\",\n"
                                "  \"qra_locator\": \"JN28AH\"\n}";
    QCOMPARE(read_file(config_file_path()), expected);
    // Besides the file, start-up must set the globals used by the rest of the program, here the
    // data folder, the database path and APP_CONFIG.
    QCOMPARE(DATA_DIR, chosen);
    QCOMPARE(DB_PATH, QDir(chosen).filePath(QStringLiteral("kestrane.db")));
    QVERIFY(QFileInfo::exists(DB_PATH));
    QCOMPARE(config_text(APP_CONFIG, "qra_locator"), QStringLiteral("JN28AH"));
    QVERIFY(prompts->shown.isEmpty());
}

// Follows three kinds of refusal over successive starts in one home. A closed identity dialog
// stores the callsign USER, so it does not come back, while a skipped home position stores nothing
// and is asked again.
void TestStartup::closedIdentityAndSkippedHome()
{
    TempHome home;
    DialogScript script;
    script.steps << [](QDialog *d) { click(d, "Utiliser le dossier par défaut"); };
    script.steps << [](QDialog *d) { d->close(); };
    script.steps << [](QDialog *d) { click(d, "Ignorer"); };
    script.arm();
    prepare();
    // Read back from the disk, so the checks see what the next start will see.
    const Settings cfg = load_config();
    // No first name, email or qra keys: a dialog that was not validated leaves no empty entries
    // behind.
    QCOMPARE(settings_keys(cfg), (QStringList{QStringLiteral("data_dir"), QStringLiteral("my_call")}));
    QCOMPARE(config_text(cfg, "my_call"), QStringLiteral("USER"));
    QCOMPARE(config_text(cfg, "data_dir"), QDir::toNativeSeparators(default_data_dir()));

    // Next start: only the home position comes back; closing it saves nothing again.
    DialogScript again;
    again.steps << [](QDialog *d) { d->close(); };
    again.arm();
    prepare();
    QCOMPARE(again.titles, QStringList{QStringLiteral("QRA de départ")});
    QCOMPARE(settings_keys(load_config()), (QStringList{QStringLiteral("data_dir"), QStringLiteral("my_call")}));

    // "Valider" with an empty locator saves it empty: the dialog still comes back.
    DialogScript third;
    // An empty locator is stored but does not count as answered, so the next start has to ask once
    // more.
    third.steps << [](QDialog *d) {
        qobject_cast<QRADialog *>(d)->locator_edit()->clear();
        click(d, "Valider");
    };
    // Meant for the second prepare() below. The handler armed during the first start stays in wait
    // until then.
    third.steps << [](QDialog *d) { click(d, "Ignorer"); };
    third.arm();
    prepare();
    QCOMPARE(config_text(load_config(), "qra_locator"), QString());
    prepare();
    QCOMPARE(third.titles, (QStringList{QStringLiteral("QRA de départ"), QStringLiteral("QRA de départ")}));
}

// A data folder that has gone must not cost the other answers: one dialog is shown, and the rest
// of the file survives, including a key the program does not know.
void TestStartup::missingDataFolderAsksOnlyForIt()
{
    TempHome home;
    write_file(config_file_path(),
              "{\n  \"data_dir\": \"/no/such/drive/Kestrane\",\n  \"my_call\": \"F4KQZ\",\n  \"extra\": \"kept\",\n"
              "  \"qra_locator\": \"JN18EU\"\n}");
    DialogScript script;
    script.steps << [](QDialog *d) {
        // The missing folder is not proposed again.
        QCOMPARE(qobject_cast<SetupDialog *>(d)->folder_edit()->text(), QDir::toNativeSeparators(default_data_dir()));
        click(d, "Valider");
    };
    script.arm();
    prepare();
    QCOMPARE(script.titles, QStringList{QStringLiteral("Installation - Kestrane")});
    const Settings cfg = load_config();
    // The new folder replaces the value in place: data_dir stays first and the other keys keep
    // their order.
    QCOMPARE(settings_keys(cfg), (QStringList{QStringLiteral("data_dir"), QStringLiteral("my_call"), QStringLiteral("extra"),
                                        QStringLiteral("qra_locator")}));
    QCOMPARE(config_text(cfg, "data_dir"), QDir::toNativeSeparators(default_data_dir()));
    QCOMPARE(config_text(cfg, "extra"), QStringLiteral("kept"));
    QVERIFY(QFileInfo::exists(QDir(default_data_dir()).filePath(QStringLiteral("kestrane.db"))));
}

// With complete settings start-up shows nothing and leaves the settings file as it was, but still
// prepares the data folder, here by making Cartes in it.
void TestStartup::completeSettingsAskNothing()
{
    TempHome home;
    const QString data = save_complete_settings(home);
    const QByteArray before = read_file(config_file_path());
    // Shared with the handler because the handler is expected not to fire and may outlast this
    // function; a reference to a local list could then dangle.
    auto shown = std::make_shared<QStringList>();
    // Should a dialog appear after all, it is noted and closed, so the test fails with its title
    // instead of hanging in prepare().
    on_next_modal([shown](QWidget *w) { *shown << w->windowTitle(); w->close(); }, 300);
    prepare();
    QTest::qWait(400);
    QVERIFY2(shown->isEmpty(), qPrintable(shown->join(QLatin1Char(','))));
    // Compared as bytes: even rewriting the same settings in another layout would fail.
    QCOMPARE(read_file(config_file_path()), before);
    QVERIFY(QFileInfo(QDir(data).filePath(QStringLiteral("Cartes"))).isDir());
}

// A file that is not valid JSON is treated like no file at all: all three dialogs come, and the
// answers replace its content.
void TestStartup::brokenSettingsFileAsksEverything()
{
    TempHome home;
    write_file(config_file_path(), "{");
    DialogScript script;
    script.steps << [](QDialog *d) { click(d, "Utiliser le dossier par défaut"); };
    script.steps << [](QDialog *d) {
        // A name that does not have the form of a callsign is accepted and simply put in capitals.
        type_text(qobject_cast<ProfileDialog *>(d)->call_edit(), QStringLiteral("Mathis"));
        click(d, "Continuer");
    };
    script.steps << [](QDialog *d) { click(d, "Valider"); };
    script.arm();
    prepare();
    QCOMPARE(script.titles.size(), 3);
    const Settings cfg = load_config();
    QCOMPARE(config_text(cfg, "my_call"), QStringLiteral("MATHIS"));
    QCOMPARE(settings_keys(cfg), (QStringList{"data_dir", "my_call", "prenom", "email", "qra_mode", "qra_city", "qra_locator"}));
}

// The identity dialog stays open without an answer until it gets a callsign. The warning goes to
// the scripted prompter, so no real box blocks the test.
void TestStartup::emptyCallsignIsRefused()
{
    TempHome home;
    ProfileDialog dialog(nullptr, Settings::object());
    dialog.show();
    // Not empty as typed, but nothing is left once separators and blanks are taken out, so it must
    // be refused like an empty field.
    dialog.call_edit()->setText(QStringLiteral(" -/ "));
    QTest::keyClick(dialog.call_edit(), Qt::Key_Return);
    QCOMPARE(prompts->summary(), QStringList{QStringLiteral("Indicatif obligatoire|Veuillez saisir votre indicatif, pseudo ou call sign.")});
    QCOMPARE(prompts->shown.first().kind, BoxKind::Warning);
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.answer());

    // Return with a callsign answers like "Continuer".
    dialog.call_edit()->setText(QStringLiteral("f4kqz/p"));
    QTest::keyClick(dialog.call_edit(), Qt::Key_Return);
    QVERIFY(dialog.answer());
    QCOMPARE(QString::fromStdString((*dialog.answer())["my_call"].get<std::string>()), QStringLiteral("F4KQZ P"));
    // Still the one warning from the first attempt: the valid callsign raised no other.
    QCOMPARE(prompts->shown.size(), 1);
}

// A window that notes when it is painted.
class PaintedWindow : public QWidget {
public:
    // Lets the deferred work record how many paints came before it.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

// The three fates of a window that has work waiting: painted, never painted, or destroyed before
// it is shown.
void TestStartup::workWaitsForTheFirstPaint_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("shown") << "shown";
    QTest::newRow("never shown") << "never shown";
    QTest::newRow("gone before it shows") << "gone";
}

// Checks the contract of after_first_paint(): the work runs once, after a paint if there is one,
// after a delay if there is none, and not at all when the window has gone.
void TestStartup::workWaitsForTheFirstPaint()
{
    QFETCH(QString, window);
    auto win = std::make_unique<PaintedWindow>();
    int runs = 0;
    // Stays at -1 until the work runs, which keeps "not run" apart from "run with zero paints".
    int paints_before = -1;
    after_first_paint(win.get(), [&] {
        ++runs;
        paints_before = win->paints;
    });
    // A turn of the event loop alone must not start the work: the window has not been shown yet.
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0);
    if (window == QLatin1String("shown")) {
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        QTRY_COMPARE(runs, 1);
        // At least one paint must come before the work; a system may well paint more than once
        // while showing the window.
        QVERIFY(paints_before >= 1);
        // Once only, whatever the later paints.
        win->repaint();
        QTest::qWait(100);
        QCOMPARE(runs, 1);
    } else if (window == QLatin1String("never shown")) {
        // Not painted at all (started minimised): the work still runs, a little later.
        QTest::qWait(1000);
        // One second without a paint is not enough to start the work. It must then run within the
        // next five seconds, with the paint count still at zero.
        QCOMPARE(runs, 0);
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 5000);
        QCOMPARE(paints_before, 0);
    } else {
        // Destroys the window while the work is pending. The work reads win->paints, and win is
        // now empty, so it must be dropped along with the window.
        win.reset();
        QTest::qWait(3500);
        QCOMPARE(runs, 0);
    }
}

// Covers placing a window over its parent, clamping at the screen corner, keeping the window's own
// size, and falling back to the screen without a parent.
void TestStartup::centerWindow()
{
    QWidget parent;
    parent.setGeometry(300, 200, 800, 600);
    parent.show();
    // The frame includes the title bar and borders, which the window system may add only when the
    // window is shown, so it is read after this wait.
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    const QRect frame = parent.frameGeometry();
    QWidget win;
    center_window(&win, &parent, 640, 240);
    // Half of 640 and half of 240 are taken from the centre of the frame. For a frame of 800 by
    // 600 at (300, 200) the centre is (700, 500) and the window goes to (380, 380).
    QCOMPARE(win.geometry(), QRect(frame.x() + frame.width() / 2 - 320, frame.y() + frame.height() / 2 - 120, 640, 240));

    // A small parent near the corner would put a big window off the screen: clamped to 0.
    parent.setGeometry(0, 0, 100, 80);
    // The centre of this parent is (50, 40), which would put the window at (-270, -80) without the
    // clamp.
    center_window(&win, &parent, 640, 240);
    QCOMPARE(win.geometry().topLeft(), QPoint(0, 0));
    QCOMPARE(win.size(), QSize(640, 240));

    // No size given: the window keeps its own.
    win.resize(300, 150);
    center_window(&win, &parent);
    QCOMPARE(win.size(), QSize(300, 150));

    // Without a parent: centred on the screen.
    QWidget alone;
    center_window(&alone, nullptr, 560, 320);
    const QRect screen = alone.screen()->geometry();
    // On a screen of 1920 by 1080 at the origin this gives (680, 380). The max() repeats the clamp
    // to 0 that applies with a parent.
    QCOMPARE(alone.geometry(), QRect(std::max(0, screen.x() + screen.width() / 2 - 280),
                                     std::max(0, screen.y() + screen.height() / 2 - 160), 560, 320));
}

// Which stored values the identity dialog offers. The key prenom wins over the older first_name by
// being present, not by having content: an empty prenom gives an empty field.
void TestStartup::identityDefaults_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("prenom");
    QTest::addColumn<QString>("email");
    QTest::newRow("nothing") << QByteArray("{}") << "" << "" << "";
    QTest::newRow("current keys") << QByteArray(R"({"my_call":"F4KQZ","prenom":"Zoé","first_name":"Old","email":"z@x.fr"})")
                                  << "F4KQZ" << "Zoé" << "z@x.fr";
    QTest::newRow("older first-name key") << QByteArray(R"({"first_name":"Old"})") << "" << "Old" << "";
    QTest::newRow("empty prenom still wins") << QByteArray(R"({"prenom":"","first_name":"Old"})") << "" << "" << "";
}

// The settings go straight to the constructor, so no settings file is needed, and the dialog is
// examined without being shown.
void TestStartup::identityDefaults()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, call);
    QFETCH(QString, prenom);
    QFETCH(QString, email);
    ProfileDialog dialog(nullptr, Settings::parse(json.constData()));
    QCOMPARE(dialog.call_edit()->text(), call);
    QCOMPARE(dialog.prenom_edit()->text(), prenom);
    QCOMPARE(dialog.email_edit()->text(), email);
}

// Each row names the town typed, the way the online service behaves, and what must follow. The
// number of requests shows whether the built-in places were enough.
void TestStartup::homeDialogFindsTownLocator_data()
{
    QTest::addColumn<QString>("town");
    QTest::addColumn<QString>("service"); // how the geocoding stand-in answers
    QTest::addColumn<QString>("locator");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("requests");
    const QString not_found = QStringLiteral("Locator|Ville non trouvée. Saisissez le locator manuellement.");
    QTest::newRow("paris") << "Paris" << "ok" << "JN18EU" << "" << 0;
    // Blanks at the ends are ignored and the underscore stands for the hyphen, so the town is
    // found without a request.
    QTest::newRow("sainte-savine") << " sainte_savine " << "ok" << "JN28AH" << "" << 0;
    // Any French place of 500 inhabitants or more, without network.
    QTest::newRow("Reims, built in") << "Reims" << "hang" << "JN29AG" << "" << 0;
    // Matches although the town is abbreviated and typed without hyphens or accent.
    QTest::newRow("St-Dié, built in") << "st die des vosges" << "hang" << "JN38LG" << "" << 0;
    // What the built-in places lack goes to the online service.
    QTest::newRow("hamlet, online") << "Bellevue-en-Vesle" << "ok" << "JN19XB" << "" << 1;
    // The number is no town, and the service finds nothing either. The proposed JN28AH stays in
    // the field and a box asks for the locator by hand.
    QTest::newRow("department alone, nothing online") << "75" << "empty" << "JN28AH" << not_found << 1;
    // A silent service gets its own message, distinct from a town that was looked up and not
    // found; the locator is left untouched here too.
    QTest::newRow("hamlet, service silent")
        << "Bellevue-en-Vesle" << "hang" << "JN28AH"
        << "Locator|Ville absente de la liste intégrée et recherche en ligne impossible : le service ne répond pas. "
           "Saisissez le locator manuellement."
        << 1;
}

void TestStartup::homeDialogFindsTownLocator()
{
    QFETCH(QString, town);
    QFETCH(QString, service);
    QFETCH(QString, locator);
    QFETCH(QString, box);
    QFETCH(int, requests);
    // Keeps the rows with a silent service short: the search gives up after half a second, well
    // within the five seconds allowed below.
    ScopedEnv timeout("KESTRANE_GEOCODING_TIMEOUT_MS", "500");
    GeocodingPeer peer(service);
    QRADialog dialog(nullptr, Settings::object());
    dialog.city_edit()->setText(town);
    QPushButton *find = find_button(&dialog, QStringLiteral("Trouver locator"));
    find->click();
    // An online search leaves the dialog free meanwhile; its answer comes on the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(find->isEnabled(), 5000);
    QCOMPARE(dialog.locator_edit()->text(), locator);
    QCOMPARE(prompts->summary(), box.isEmpty() ? QStringList{} : QStringList{box});
    QCOMPARE(peer.paths().size(), requests);
    // The dialog's answer also carries the operator's callsign, normalised.
    dialog.call_edit()->setText(QStringLiteral("14-frs-7"));
    find_button(&dialog, QStringLiteral("Valider"))->click();
    // The town is stored as typed: " sainte_savine " keeps its blanks and underscore even though
    // the search saw through them. The callsign 14-frs-7 becomes 14 FRS 007.
    QCOMPARE(QString::fromStdString(dialog.answer()->dump()),
             QStringLiteral(R"({"qra_mode":"Domicile","qra_city":"%1","qra_locator":"%2","my_call":"14 FRS 007"})")
                 .arg(town, locator));
}

// Exercises the folder chooser through the scripted prompter: one cancelled choice, one real
// choice, then a field left blank.
void TestStartup::setupDialogBrowse()
{
    TempHome home;
    SetupDialog dialog;
    // Used in order, one for each click on the button; the empty text stands for a chooser that
    // was cancelled.
    prompts->answers << QString() << home.file(QStringLiteral("Elsewhere"));
    QPushButton *browse = find_button(&dialog, QStringLiteral("Parcourir"));
    browse->click(); // cancelled: nothing changes
    QCOMPARE(dialog.folder_edit()->text(), QDir::toNativeSeparators(default_data_dir()));
    browse->click();
    QCOMPARE(dialog.folder_edit()->text(), QDir::toNativeSeparators(home.file(QStringLiteral("Elsewhere"))));
    QCOMPARE(prompts->chooser_titles.first(), QStringLiteral("Choisir le dossier de données Kestrane"));
    QCOMPARE(prompts->chooser_start_dirs.first(), QDir::homePath());
    // An emptied folder text falls back to the default folder.
    dialog.folder_edit()->setText(QStringLiteral("   "));
    find_button(&dialog, QStringLiteral("Valider"))->click();
    QCOMPARE(*dialog.answer(), QDir::toNativeSeparators(default_data_dir()));
}

// Return in a field validates the data-folder and home-position dialogs; Tab reaches "Trouver
// locator" right after the town.
void TestStartup::returnValidatesTheDialogs()
{
    TempHome home;
    SetupDialog setup;
    setup.show();
    QVERIFY(QTest::qWaitForWindowActive(&setup));
    const QString folder = QDir::toNativeSeparators(home.file(QStringLiteral("Radio")));
    setup.folder_edit()->setFocus();
    setup.folder_edit()->setText(folder);
    QTest::keyClick(setup.folder_edit(), Qt::Key_Return);
    // Return must store the folder and also close the dialog as accepted, which is checked next.
    QCOMPARE(setup.answer(), std::optional<QString>(folder));
    QCOMPARE(setup.result(), int(QDialog::Accepted));

    QRADialog qra(nullptr, Settings::object());
    qra.show();
    QVERIFY(QTest::qWaitForWindowActive(&qra));
    qra.city_edit()->setFocus();
    // Focus can arrive a little after the request; pressing Tab earlier would start from another
    // widget.
    QTRY_VERIFY(qra.city_edit()->hasFocus());
    QTest::keyClick(qra.city_edit(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(find_button(&qra, QStringLiteral("Trouver locator"))));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(qra.locator_edit()));
    qra.locator_edit()->setText(QStringLiteral("JN18EU"));
    QTest::keyClick(qra.locator_edit(), Qt::Key_Return);
    QVERIFY(qra.answer().has_value());
    QCOMPARE(QString::fromStdString((*qra.answer())["qra_locator"].get<std::string>()), QStringLiteral("JN18EU"));
}

// Settings that cannot be saved must stop the start with an explanation, before anything else is
// created on the disk.
void TestStartup::unwritableSettingsStop()
{
    TempHome home;
    // A folder bearing the file's name makes the save fail for any user, whereas a removed write
    // permission would not stop an administrator account.
    QDir(home.path()).mkdir(QStringLiteral(".kestrane_config.json")); // a folder where the file should be
    DialogScript script;
    // A single step is enough: the save that follows the first dialog has to fail, so no further
    // dialog is expected.
    script.steps << [](QDialog *d) { click(d, "Utiliser le dossier par défaut"); };
    script.arm();
    try {
        prepare();
        QFAIL("start-up went on without its settings");
    } catch (const StartupError &e) {
        QVERIFY2(e.text().startsWith(QStringLiteral("Impossible d'enregistrer les paramètres")), qPrintable(e.text()));
        // A blank line parts the general sentence from the detail that follows it.
        QVERIFY(e.text().contains(QStringLiteral("\n\n")));
    }
    // This holds only while the settings are saved before the data folder is made; turning that
    // order round would leave an empty folder behind.
    QVERIFY(!QFileInfo::exists(default_data_dir())); // nothing half-made
}

// Both ways of starting must report the same error: prepare() in one go, and the split form that
// builds the window while the database is being made ready.
void TestStartup::notADatabaseStops_data()
{
    QTest::addColumn<bool>("behind");
    QTest::newRow("in one go") << false;
    QTest::newRow("behind the window being built") << true;
}

// Puts a text file where the database belongs. Start-up has to refuse it and leave it unchanged,
// since it may be something the user wants to keep.
void TestStartup::notADatabaseStops()
{
    QFETCH(bool, behind);
    TempHome home;
    const QString data = save_complete_settings(home);
    const QByteArray junk = "these are my notes, not a database\n";
    write_file(QDir(data).filePath(QStringLiteral("kestrane.db")), junk);
    try {
        if (behind) {
            // The split form needs the settings first: they say in which folder the database lies.
            prepare_settings();
            // The window under construction goes with the error, before it is ever shown.
            MainWindow window(prepare_database_behind());
        } else {
            prepare();
        }
        QFAIL("start-up accepted a file that is not a database");
    } catch (const StartupError &e) {
        QVERIFY2(e.text().startsWith(QStringLiteral("Impossible d'ouvrir ou de mettre à jour la base de données")),
                 qPrintable(e.text()));
        // The message ends with SQLite's own reason, which tells this failure from a locked or
        // unreachable file.
        QVERIFY2(e.text().endsWith(QStringLiteral("file is not a database")), qPrintable(e.text()));
    }
    // Proves that the refused file was neither replaced by a new database nor partly written over.
    QCOMPARE(read_file(QDir(data).filePath(QStringLiteral("kestrane.db"))), junk);
}

// Zero contacts means that no database file exists at all before the start; with three, an earlier
// start has made and filled it.
void TestStartup::windowBuiltWhileTheDatabaseIsMadeReady_data()
{
    QTest::addColumn<int>("contacts");
    QTest::newRow("first start, no database yet") << 0;
    QTest::newRow("a log of three contacts") << 3;
}

// Checks that the split start ends in the same state as prepare(): tables made, directory seeded,
// log loaded and next number offered. Nothing may appear on the screen on the way.
void TestStartup::windowBuiltWhileTheDatabaseIsMadeReady()
{
    QFETCH(int, contacts);
    TempHome home;
    const QString data = save_complete_settings(home);
    if (contacts > 0) {
        // A first complete start creates the tables that insert_contact() writes to.
        prepare();
        for (int i = 1; i <= contacts; ++i) {
            Contact v;
            v.progressive = QString::number(i);
            // The leading zero is fixed in the pattern, so dates are right up to nine contacts.
            // Each contact is a day later than the one before, which makes the highest number the
            // newest.
            v.date_qso = QStringLiteral("0%1/05/2026").arg(i);
            v.heure_qso = QStringLiteral("10:00");
            v.indicatif = QStringLiteral("14 FRS %1").arg(i);
            insert_contact(v, QStringLiteral("2026-05-0%1 10:00:00").arg(i));
        }
        // Ends the use of the first connection, so the start under test opens the file afresh.
        close_database_connection();
    }

    auto shown = std::make_shared<QStringList>();
    on_next_modal([shown](QWidget *w) { *shown << w->windowTitle(); w->close(); }, 300);
    // Runs before the call below, which depends on the data folder found in the settings.
    prepare_settings();
    // The pending database work is handed to the window, which finishes building with it; the
    // checks below find the log already loaded.
    MainWindow window(prepare_database_behind());
    QTest::qWait(400);
    QVERIFY2(shown->isEmpty(), qPrintable(shown->join(QLatin1Char(','))));
    // The file is made and seeded, the log's newest contacts are in its table, newest first,
    // and the form offers the next number, as after prepare().
    DbConnection conn;
    QSqlQuery seeded = conn.exec(QStringLiteral("SELECT COUNT(*) FROM indicatifs"));
    QVERIFY(conn.next(seeded));
    QVERIFY2(seeded.value(0).toInt() > 0, "the directory was not seeded");
    // Ends the SELECT, so this connection does not go on holding a read on the database while the
    // window is examined.
    seeded.finish();
    QCOMPARE(window.log_tab()->table_model()->rowCount(), contacts);
    if (contacts > 0) {
        // Row 0 must hold the newest contact and column 4 its callsign: with three contacts, 14
        // FRS 3.
        const QModelIndex newest = window.log_tab()->table_model()->index(0, 4);
        QCOMPARE(window.log_tab()->table_model()->data(newest).toString(), QStringLiteral("14 FRS %1").arg(contacts));
    }
    // One more than the number of contacts: 1 for an empty log, 4 after three.
    QCOMPARE(window.log_tab()->form().progressive_var()->text(), QString::number(contacts + 1));
}

// An upgrade that cannot take the write lock must leave both old tables as they were and name the
// cause. Once the lock is gone, the next start must complete the same upgrade and keep the data.
void TestStartup::lockedUpgradeStopsAndLeavesDatabase()
{
    TempHome home;
    const QString data = home.file(QStringLiteral("data"));
    const QString db = QDir(data).filePath(QStringLiteral("kestrane.db"));
    QDir().mkpath(data);
    // A database of an older version: its log lacks five columns, its directory two.
    DB_PATH = db;
    {
        DbConnection conn;
        conn.exec(QStringLiteral("CREATE TABLE contacts (id INTEGER PRIMARY KEY AUTOINCREMENT, progressive INTEGER, "
                                 "date_qso TEXT, heure_qso TEXT, indicatif TEXT, notes TEXT)"));
        conn.exec(QStringLiteral("CREATE TABLE indicatifs (id INTEGER PRIMARY KEY AUTOINCREMENT, id_dmr TEXT, "
                                 "indicatif TEXT UNIQUE, prenom TEXT, ville TEXT, departement TEXT, pays TEXT)"));
        conn.exec(QStringLiteral("INSERT INTO contacts (progressive, indicatif) VALUES (1, 'F4KQZ')"));
    }
    const auto columns = [](const char *table) {
        DbConnection conn;
        QSqlQuery q = conn.exec(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {QString::fromLatin1(table)});
        QStringList names;
        while (conn.next(q))
            names << q.value(0).toString();
        return names.join(QLatin1Char(','));
    };
    const QString old_contacts = columns("contacts");
    const QString old_indicatifs = columns("indicatifs");
    // Emptied again so that the path used by the start under test comes from the settings, not
    // from the preparation above.
    DB_PATH.clear();
    // Writes settings that point to the folder already holding the old database; making a folder
    // that exists changes nothing in it.
    QCOMPARE(save_complete_settings(home), data);

    // Another program holds the write lock for the whole start.
    QProcess holder;
    holder.start(QStringLiteral("python3"), {QStringLiteral(KESTRANE_TEST_PEERS_DIR "/hold_db_lock.py"), db});
    QVERIFY2(holder.waitForStarted(10000), "python3 is needed to hold the lock");
    // The comma expression waits up to 100 ms for output, then tests whether a whole line has
    // come. Start-up must not begin before the helper has confirmed its lock.
    QTRY_VERIFY_WITH_TIMEOUT((holder.waitForReadyRead(100), holder.canReadLine()), 20000);
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    try {
        prepare();
        QFAIL("start-up went on with a database it could not upgrade");
    } catch (const StartupError &e) {
        // The text names the database file and gives the lock as the reason, so the user knows
        // which program to look for.
        QVERIFY2(e.text().startsWith(QStringLiteral("Impossible d'ouvrir ou de mettre à jour la base de données %1.\n\n"
                                                    "La base de données est verrouillée par un autre programme.")
                                         .arg(QDir::toNativeSeparators(db))),
                 qPrintable(e.text()));
        // The column nom is the first one missing from contacts, so the upgrade stops there,
        // before it has changed anything.
        QVERIFY2(e.text().contains(QStringLiteral("Impossible d'ajouter la colonne nom à la table contacts ; la base de "
                                                  "données est restée telle quelle.")),
                 qPrintable(e.text()));
    }
    // Both tables are compared, so an upgrade that changed one and then failed on the other would
    // be caught.
    QCOMPARE(columns("contacts"), old_contacts);
    QCOMPARE(columns("indicatifs"), old_indicatifs);

    // The lock gone, the next start upgrades it and keeps the contact.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(holder.exitCode(), 0);
    prepare();
    // New columns go to the end of a table, so the old list must reappear unchanged, followed by
    // the five that were missing.
    QCOMPARE(columns("contacts"), old_contacts + QStringLiteral(",nom,pwr,mode,azimut,updated_at"));
    QCOMPARE(columns("indicatifs"), old_indicatifs + QStringLiteral(",nom,locator"));
    DbConnection conn;
    QSqlQuery q = conn.exec(QStringLiteral("SELECT indicatif FROM contacts"));
    QVERIFY(conn.next(q));
    QCOMPARE(q.value(0).toString(), QStringLiteral("F4KQZ"));
}

// Creates a QApplication, which the dialogs and windows of these tests require.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
