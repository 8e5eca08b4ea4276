// The quick entry form of the "Log DX" tab: typing rules and the debounced lookup, the
// "Locator" button and its online search, adding a callsign, channel, flag, distance and
// the "Nouveau" button.

#include "data_fixture.h"
#include "storage/directory/directory_entries.h"

#include "widgets/flags.h"
#include "core/build_settings.h"
#include "core/constants.h"
#include "directory/add_indicatif_dialog.h"

#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <optional>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Expected both when the entry has no town to search and when the service answers with an empty
// list. locator_button_refusals() also picks its checks by comparing with it.
const QString NO_CITY = QStringLiteral(
    "La fiche indicatif est trouvée, mais aucune ville exploitable n'a permis de calculer le locator.");

// A complete entry with its own locator, so a lookup can fill the whole form without the town or
// department tables.
void seed_mathis()
{
    DataFixture::add_entry(QStringLiteral("14 FRS 128"), QStringLiteral("Mathis"), QStringLiteral("Rocher"),
                          QStringLiteral("Troyes"), QStringLiteral("10 - Aube"), QStringLiteral("France"),
                          QStringLiteral("JN28AH"));
}

// A directory entry written directly, so that its locator may stay empty.
void seed_raw(const QString &call, const QString &ville, const QString &dept, const QString &pays,
              const QString &locator = QString())
{
    // First name, name and id_dmr are the same for each entry written here. The write-back test
    // later looks for 'D1' to see that saving a locator leaves the rest of the entry in place.
    DataFixture::sql(QStringLiteral("INSERT INTO indicatifs (id_dmr, indicatif, prenom, nom, ville, departement, "
                                   "pays, locator) VALUES ('D1', ?, 'Léa', 'Martin', ?, ?, ?, ?)"),
                    {call, ville, dept, pays, locator});
}

} // namespace

// Each test builds its own fixture and tab, after setting the environment it needs. Tests that
// must not see the timer fire set the lookup delay to 60000 ms, while those that wait for the
// lookup keep it short.
class TestLogForm : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests, as the flag pictures are shared by the tabs they create.
    void initTestCase();
    void init();

    void typing_upper_cases_and_looks_up_once_after_the_last_key();
    void typing_threshold_data();
    void typing_threshold();
    void return_on_unknown_callsign_data();
    void return_on_unknown_callsign();
    void focus_out_looks_up_at_once();
    void lookup_takes_locator_from_tables_data();
    void lookup_takes_locator_from_tables();
    void channel_sets_frequency();
    void flag_follows_country_then_callsign_data();
    void flag_follows_country_then_callsign();
    void distance_and_azimuth_data();
    void distance_and_azimuth();
    void new_contact_resets_the_form();
    void clearing_leaves_the_pending_lookup_data();
    void clearing_leaves_the_pending_lookup();
    void locator_button_refusals_data();
    void locator_button_refusals();
    void locator_button_resolves_and_writes_back_data();
    void locator_button_resolves_and_writes_back();
    void locator_button_service_failures_data();
    void locator_button_service_failures();
    void add_indicatif_button_data();
    void add_indicatif_button();
    void directory_edit_reaches_the_form();
};

void TestLogForm::initTestCase()
{
    init_flag_images();
}

// Runs before each data row and, with no cleanup() in this class, is what puts back a delay or
// timeout changed by the row before.
void TestLogForm::init()
{
    // Most tests need the lookup but not the wait; one keeps the real 700 ms.
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "40");
    qunsetenv("KESTRANE_GEOCODING_TIMEOUT_MS");
}

void TestLogForm::typing_upper_cases_and_looks_up_once_after_the_last_key()
{
    // Removes the short delay set by init(), so the program's default is what gets measured.
    qunsetenv("KESTRANE_LOOKUP_DEBOUNCE_MS");
    QCOMPARE(build::lookup_debounce_ms(), 700);
    DataFixture fx;
    seed_mathis();
    LogTab &tab = fx.make_tab();

    // Keys 150 ms apart: far less than the debounce, so each restarts it.
    QTest::keyClicks(tab.form().call_var(), QStringLiteral("14frs12"), Qt::NoModifier, 150);
    // The fifth character has already scheduled a lookup by now, and the later keys have kept
    // putting it off.
    QCOMPARE(tab.form().auto_lookup_count(), 0);
    // Started just before the last key, so the time measured cannot come out shorter than the
    // form's own wait. A delay counted from the fifth character without restarting would end too
    // soon for the check below.
    QElapsedTimer since_last_key;
    since_last_key.start();
    QTest::keyClick(tab.form().call_var(), Qt::Key_8);
    // Typing changes nothing but the letter case. The spaces of the stored callsign arrive later,
    // with the lookup.
    QCOMPARE(tab.form().call_var()->text(), QStringLiteral("14FRS128"));
    QCOMPARE(tab.form().auto_lookup_count(), 0);
    QVERIFY(tab.form().lookup_pending());
    QCOMPARE(tab.form().prenom_var()->text(), QString());

    // The limit of 3 s is far above the 700 ms delay, so a slow machine does not fail here.
    QTRY_COMPARE_WITH_TIMEOUT(tab.form().auto_lookup_count(), 1, 3000);
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(since_last_key.elapsed() >= 660, "the lookup ran before the debounce had elapsed");
    // The form replaces the typed 14FRS128 with the callsign as stored, then fills in the entry.
    QCOMPARE(tab.form().call_var()->text(), QStringLiteral("14 FRS 128"));
    QCOMPARE(tab.form().prenom_var()->text(), QStringLiteral("Mathis"));
    QCOMPARE(tab.form().nom_var()->text(), QStringLiteral("Rocher"));
    QCOMPARE(tab.form().ville_var()->text(), QStringLiteral("Troyes"));
    QCOMPARE(tab.form().dept_var()->text(), QStringLiteral("10 - Aube"));
    QCOMPARE(tab.form().pays_var()->text(), QStringLiteral("France"));
    QCOMPARE(tab.form().locator_var()->text(), QStringLiteral("JN28AH"));
    QCOMPARE(tab.form().distance_var()->text(), QStringLiteral("136.6"));
    QCOMPARE(tab.form().azimut_var()->text(), QStringLiteral("116°"));
    QCOMPARE(tab.form().contact_flag_code(), QStringLiteral("FR"));
    // The program's own write of the stored callsign schedules nothing more.
    QVERIFY(!tab.form().lookup_pending());
    QCOMPARE(tab.form().auto_lookup_count(), 1);
    // A lookup started by the timer works silently, whatever it finds.
    QVERIFY(fx.prompter.shown.isEmpty());
}

// A lookup needs five characters once spaces and the separators - / _ are left out: "1-4/f_r s" is
// nine characters long but counts 1, 4, F, R and S. The shown text keeps the separators as typed.
void TestLogForm::typing_threshold_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("scheduled");
    QTest::newRow("3 significant") << "14 f" << "14 F" << false;
    QTest::newRow("4 significant") << "f4kq" << "F4KQ" << false;
    QTest::newRow("separators do not count") << "1-4/f_r s" << "1-4/F_R S" << true;
    QTest::newRow("only separators") << "- / _ -" << "- / _ -" << false;
    QTest::newRow("5 significant") << "f4kqz" << "F4KQZ" << true;
    QTest::newRow("accented letters upper-cased") << "éric1" << "ÉRIC1" << true;
}

void TestLogForm::typing_threshold()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, scheduled);
    // A minute's delay keeps a scheduled lookup pending for the whole test, so lookup_pending()
    // can be read without a race against the timer.
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "60000");
    DataFixture fx;
    LogTab &tab = fx.make_tab();
    // Goes through a helper that can type letters such as é.
    type_unicode(tab.form().call_var(), typed);
    QCOMPARE(tab.form().call_var()->text(), shown);
    QCOMPARE(tab.form().lookup_pending(), scheduled);

    // Two backspaces take "1-4/F_R S" to four significant characters and "F4KQZ" to three, both
    // under the threshold.
    if (scheduled) {
        // Falling back under five characters does not cancel the pending lookup.
        QTest::keyClick(tab.form().call_var(), Qt::Key_Backspace);
        QTest::keyClick(tab.form().call_var(), Qt::Key_Backspace);
        QVERIFY(tab.form().lookup_pending());
    }
}

void TestLogForm::return_on_unknown_callsign_data()
{
    QTest::addColumn<bool>("add");
    QTest::newRow("declined") << false;
    QTest::newRow("added") << true;
}

// The same unknown callsign is first looked up by the timer, which must stay silent, and then by
// Return, which must ask whether to add it.
void TestLogForm::return_on_unknown_callsign()
{
    QFETCH(bool, add);
    DataFixture fx;
    LogTab &tab = fx.make_tab();
    QSignalSpy directory_changed(&tab, &LogTab::directory_changed);
    QTest::keyClicks(tab.form().call_var(), QStringLiteral("f4kqz"));
    // Waiting here also gets the timer's lookup out of the way, so what is shown later comes from
    // Return.
    QTRY_COMPARE(tab.form().auto_lookup_count(), 1);
    QVERIFY2(fx.prompter.shown.isEmpty(), "a silent lookup showed something");

    // The answer is queued before the key is pressed, because the question is asked and answered
    // while the key is being handled.
    fx.prompter.answers << add;
    // The handler is set up beforehand too: the dialog is modal, so keyClick() does not come back
    // until it has closed.
    if (add) {
        on_next_modal([](QWidget *w) {
            auto *dialog = qobject_cast<AddIndicatifDialog *>(w);
            QVERIFY(dialog);
            // The dialog opens with the callsign of the form, so the user adds just the missing
            // details.
            QCOMPARE(dialog->ind_edit()->text(), QStringLiteral("F4KQZ"));
            dialog->ville_edit()->setText(QStringLiteral("Lyon"));
            dialog->validate();
        });
    }
    QTest::keyClick(tab.form().call_var(), Qt::Key_Return);

    QCOMPARE(fx.prompter.shown.first().kind, BoxKind::Question);
    QCOMPARE(fx.prompter.shown.first().title, APP_NAME);
    QCOMPARE(fx.prompter.shown.first().text, QStringLiteral("Indicatif inconnu. Voulez-vous l'ajouter à la base ?"));
    // The new entry must be stored, announced once and brought back into the form. JN25KU comes
    // from the town, Lyon, as no locator was entered.
    if (add) {
        const auto entry = lookup_call(QStringLiteral("F4KQZ"));
        QVERIFY(entry);
        QCOMPARE(entry->ville, QStringLiteral("Lyon"));
        QCOMPARE(tab.form().locator_var()->text(), QStringLiteral("JN25KU"));
        QCOMPARE(fx.prompter.summary().last(), APP_NAME + QStringLiteral("|Indicatif ajouté à la base locale."));
        QCOMPARE(directory_changed.size(), 1);
    } else {
        // Declining leaves the question as the one message and changes neither the directory nor
        // the form.
        QCOMPARE(fx.prompter.shown.size(), 1);
        QVERIFY(!lookup_call(QStringLiteral("F4KQZ")));
        QCOMPARE(tab.form().ville_var()->text(), QString());
        QCOMPARE(directory_changed.size(), 0);
    }
}

// Leaving the callsign field runs the lookup at once. The delay of a minute makes sure that the
// timer cannot be what filled the form.
void TestLogForm::focus_out_looks_up_at_once()
{
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "60000");
    DataFixture fx;
    seed_mathis();
    LogTab &tab = fx.make_tab();
    tab.show();
    // Focus events reach a field only in an active window, so the tab has to be shown and
    // activated first.
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    tab.form().call_var()->setFocus();
    QTRY_VERIFY(tab.form().call_var()->hasFocus());
    QTest::keyClicks(tab.form().call_var(), QStringLiteral("14 frs 128"));
    // Shows that typing had scheduled a lookup, which the change of focus then has to drop.
    QVERIFY(tab.form().lookup_pending());
    QCOMPARE(tab.form().prenom_var()->text(), QString());

    tab.form().prenom_var()->setFocus();
    // Read straight after setFocus() with no waiting: the lookup runs inside the focus change.
    QCOMPARE(tab.form().call_var()->text(), QStringLiteral("14 FRS 128"));
    QCOMPARE(tab.form().prenom_var()->text(), QStringLiteral("Mathis"));
    // The counter covers lookups started by the timer; the one made on leaving the field does not
    // add to it.
    QCOMPARE(tab.form().auto_lookup_count(), 0);
    // The pending lookup would only repeat it, over later edits.
    QVERIFY(!tab.form().lookup_pending());

    // Unknown callsign: leaving the field shows nothing, and the details of the station looked
    // up before leave with it.
    tab.form().call_var()->setFocus();
    // The details of the first station are still in the form at this point, which is what the last
    // checks depend on.
    tab.form().call_var()->clear();
    QTest::keyClicks(tab.form().call_var(), QStringLiteral("f0zzz"));
    tab.form().prenom_var()->setFocus();
    QVERIFY(fx.prompter.shown.isEmpty());
    QCOMPARE(tab.form().prenom_var()->text(), QString());
    QCOMPARE(tab.form().ville_var()->text(), QString());
}

// The sources are tried in order: stored locator, town table, department table. Troyes would give
// JN28AH from the town table, so JN18EU in the first row shows that the stored value wins.
// "Ailleurs" is in no table and leaves the department to decide.
void TestLogForm::lookup_takes_locator_from_tables_data()
{
    QTest::addColumn<QString>("ville");
    QTest::addColumn<QString>("dept");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("locator");
    QTest::newRow("stored wins") << "Troyes" << "" << "JN18EU" << "JN18EU";
    QTest::newRow("town table") << "Sainte-Savine" << "" << "" << "JN28AH";
    QTest::newRow("department table") << "Ailleurs" << "13 - Bouches-du-Rhône" << "" << "JN23VF";
    // With neither a known town nor a known department the field stays empty, which is not an
    // error.
    QTest::newRow("neither") << "Ailleurs" << "51 - Marne" << "" << "";
}

void TestLogForm::lookup_takes_locator_from_tables()
{
    QFETCH(QString, ville);
    QFETCH(QString, dept);
    QFETCH(QString, stored);
    QFETCH(QString, locator);
    DataFixture fx;
    seed_raw(QStringLiteral("14 FRS 300"), ville, dept, QString(), stored);
    LogTab &tab = fx.make_tab();
    // Filled in beforehand, so an empty country at the end means that the lookup overwrote it, not
    // that it skipped the field.
    tab.form().pays_var()->setText(QStringLiteral("Belgique"));
    // The text is set by code, not typed, and still schedules a lookup.
    tab.form().call_var()->setText(QStringLiteral("14frs300"));
    QTRY_COMPARE(tab.form().auto_lookup_count(), 1);
    QCOMPARE(tab.form().call_var()->text(), QStringLiteral("14 FRS 300"));
    QCOMPARE(tab.form().ville_var()->text(), ville);
    QCOMPARE(tab.form().locator_var()->text(), locator);
    // The country is taken as stored, without a default.
    QCOMPARE(tab.form().pays_var()->text(), QString());
    QCOMPARE(tab.form().contact_flag_code(), QStringLiteral("FR")); // from the callsign's division
}

void TestLogForm::channel_sets_frequency()
{
    DataFixture fx;
    LogTab &tab = fx.make_tab();
    // A new form starts on channel 1 with its frequency already filled in.
    QCOMPARE(tab.form().canal_var()->currentText(), QStringLiteral("1"));
    QCOMPARE(tab.form().freq_var()->text(), QStringLiteral("446.00625 MHz"));
    QCOMPARE(tab.form().canal_var()->count(), 16);

    // The steps are 12.5 kHz from 446.00625 MHz: channel 8 is 446.00625 + 7 × 0.0125 = 446.09375.
    // Channel 2 comes last because the rest of the test continues from it.
    const QList<std::pair<int, QString>> cases{
        {16, QStringLiteral("446.19375 MHz")}, {8, QStringLiteral("446.09375 MHz")}, {2, QStringLiteral("446.01875 MHz")}};
    for (const auto &[channel, frequency] : cases) {
        // setCurrentText() changes the current item without sending activated(), so the form must
        // also follow a plain change of channel.
        tab.form().canal_var()->setCurrentText(QString::number(channel));
        QCOMPARE(tab.form().freq_var()->text(), frequency);
    }

    // A typed frequency stays while other fields change ...
    tab.form().freq_var()->setText(QStringLiteral("446.020 MHz"));
    tab.form().call_var()->setText(QStringLiteral("F4KQZ"));
    // Clearing the form spares channel and frequency, so that the next contact can be logged on
    // the same channel.
    tab.form().clear_form();
    QCOMPARE(tab.form().freq_var()->text(), QStringLiteral("446.020 MHz"));
    QCOMPARE(tab.form().canal_var()->currentText(), QStringLiteral("2"));
    // ... until the channel is chosen again, even the same one.
    emit tab.form().canal_var()->activated(1);
    // Index 1 is channel 2, already the current one. Qt sends activated() even when the same item
    // is picked again, whereas the signals for a changed item would stay silent.
    QCOMPARE(tab.form().freq_var()->text(), QStringLiteral("446.01875 MHz"));
}

// The country decides first, then the division number at the start of the callsign: 16 gives BE,
// but "Royaume-Uni" overrides it with GB. F4KQZ has no such number, so with an unknown country the
// result is WORLD.
void TestLogForm::flag_follows_country_then_callsign_data()
{
    QTest::addColumn<QString>("pays");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("code");
    QTest::newRow("country") << "Belgique" << "" << "BE";
    QTest::newRow("country wins over callsign") << "Royaume-Uni" << "16 FRS 042" << "GB";
    QTest::newRow("callsign when country unknown") << "" << "16 FRS 042" << "BE";
    QTest::newRow("nothing") << "" << "" << "WORLD";
    QTest::newRow("unknown both") << "Atlantide" << "F4KQZ" << "WORLD";
}

void TestLogForm::flag_follows_country_then_callsign()
{
    QFETCH(QString, pays);
    QFETCH(QString, call);
    QFETCH(QString, code);
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "60000");
    DataFixture fx;
    LogTab &tab = fx.make_tab();
    // An empty form already shows the world flag, so the first state is defined before either
    // field changes.
    QCOMPARE(tab.form().contact_flag_code(), QStringLiteral("WORLD"));
    tab.form().call_var()->setText(call);
    tab.form().pays_var()->setText(pays);
    QCOMPARE(tab.form().contact_flag_code(), code);

    // The picture is 24 × 16: a flag of 22 × 14 with a grey border one pixel wide on each side.
    // The two opposite corners checked here belong to the border.
    const QImage canvas = tab.form().contact_flag_canvas()->pixmap().toImage();
    QCOMPARE(canvas.size(), QSize(24, 16));
    QCOMPARE(QColor(canvas.pixel(0, 0)), QColor(0xd9, 0xd9, 0xd9));
    QCOMPARE(QColor(canvas.pixel(23, 15)), QColor(0xd9, 0xd9, 0xd9));
    const QImage flag = get_flag_image(code);
    QCOMPARE(flag.size(), QSize(22, 14));
    // Flag pixel (x, y) sits at (x + 1, y + 1) because of the border. Going through QColor
    // compares the colours alone, whatever pixel format the two images use.
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 22; ++x)
            QCOMPARE(QColor(canvas.pixel(x + 1, y + 1)).rgb(), QColor(flag.pixel(x, y)).rgb());
}

// The two "kept" rows lack one end of the path: no home locator, or "JN2", which is incomplete.
// The old values must then stay instead of being blanked.
void TestLogForm::distance_and_azimuth_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("locator");
    QTest::addColumn<QString>("distance");
    QTest::addColumn<QString>("azimut");
    QTest::newRow("both known") << "JN28AH" << "JN18EU" << "136.6" << "297°";
    QTest::newRow("no home: kept") << "" << "JN18EU" << "old" << "old°";
    QTest::newRow("bad locator: kept") << "JN28AH" << "JN2" << "old" << "old°";
}

void TestLogForm::distance_and_azimuth()
{
    QFETCH(QString, home);
    QFETCH(QString, locator);
    QFETCH(QString, distance);
    QFETCH(QString, azimut);
    // The home locator is given to the fixture before the tab exists; an empty one means that the
    // user has not set it.
    DataFixture fx(home);
    LogTab &tab = fx.make_tab();
    // Recognisable old values tell "left alone" apart from "cleared" and from "computed again".
    tab.form().distance_var()->setText(QStringLiteral("old"));
    tab.form().azimut_var()->setText(QStringLiteral("old°"));
    tab.form().locator_var()->setText(locator);
    tab.form().calc_dist_az();
    QCOMPARE(tab.form().distance_var()->text(), distance);
    QCOMPARE(tab.form().azimut_var()->text(), azimut);
}

// Covers the three ways "Nouveau" treats a field: emptied, put back to its default, or kept.
void TestLogForm::new_contact_resets_the_form()
{
    DataFixture fx;
    // The form proposes the highest progressive number plus one, here 41 + 1, so the contact has
    // to be in the log before the tab is made.
    DataFixture::insert_contact(QStringLiteral("14 FRS 001"), QStringLiteral("05/03/2025"), 41);
    LogTab &tab = fx.make_tab();
    QCOMPARE(tab.form().progressive_var()->text(), QStringLiteral("42"));
    QCOMPARE(tab.form().date_var()->text(), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(tab.form().time_var()->text()).hasMatch());
    QCOMPARE(tab.form().rx_var()->text(), QStringLiteral("59"));
    QCOMPARE(tab.form().pwr_var()->text(), QStringLiteral("0.5w"));
    QCOMPARE(tab.form().mode_var()->currentText(), QStringLiteral("FM"));

    // Filling the text fields with "x" makes a field that the reset forgets show up below.
    for (QLineEdit *e : {tab.form().progressive_var(), tab.form().date_var(), tab.form().time_var(), tab.form().call_var(), tab.form().prenom_var(),
                         tab.form().nom_var(), tab.form().ville_var(), tab.form().dept_var(), tab.form().pays_var(), tab.form().locator_var(),
                         tab.form().rx_var(), tab.form().pwr_var(), tab.form().distance_var(), tab.form().azimut_var(), tab.form().expedition_var()})
        e->setText(QStringLiteral("x"));
    // The channel is set before the frequency because choosing a channel writes its own frequency:
    // 446.08 would otherwise be replaced.
    tab.form().canal_var()->setCurrentText(QStringLiteral("7"));
    tab.form().freq_var()->setText(QStringLiteral("446.08 MHz"));
    tab.form().mode_var()->setCurrentText(QStringLiteral("DMR"));
    tab.form().notes()->setPlainText(QStringLiteral("note"));
    // Added while the form is open. The number must be read from the log again at the click,
    // giving 43, and not counted on from the 42 proposed earlier.
    DataFixture::insert_contact(QStringLiteral("14 FRS 002"), QStringLiteral("05/03/2025"), 42);

    QTest::mouseClick(tab.form().btn_new(), Qt::LeftButton);

    // Fields that describe the other station or the contact itself, for which there is no default.
    for (QLineEdit *e : {tab.form().call_var(), tab.form().prenom_var(), tab.form().nom_var(), tab.form().ville_var(), tab.form().dept_var(),
                         tab.form().pays_var(), tab.form().locator_var(), tab.form().distance_var(), tab.form().azimut_var(), tab.form().expedition_var()})
        QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
    QCOMPARE(tab.form().rx_var()->text(), QStringLiteral("59"));
    QCOMPARE(tab.form().pwr_var()->text(), QStringLiteral("0.5w"));
    QCOMPARE(tab.form().mode_var()->currentText(), QStringLiteral("FM"));
    QCOMPARE(tab.form().notes()->toPlainText(), QString());
    QCOMPARE(tab.form().progressive_var()->text(), QStringLiteral("43"));
    QCOMPARE(tab.form().date_var()->text(), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    // The clock may have moved on since the click, so the test asks just that the old text is
    // gone.
    QVERIFY(tab.form().time_var()->text() != QStringLiteral("x"));
    // Channel and typed frequency outlive the reset, even though 446.08 is not the exact frequency
    // of channel 7.
    QCOMPARE(tab.form().canal_var()->currentText(), QStringLiteral("7"));
    QCOMPARE(tab.form().freq_var()->text(), QStringLiteral("446.08 MHz"));
    // Without an editing id the form stands for a new contact, not for a change to a stored one.
    QVERIFY(!tab.form().editing_id().has_value());
    QCOMPARE(tab.form().contact_flag_code(), QStringLiteral("WORLD"));
}

// "Nouveau" forgets the pending lookup without cancelling it: it runs at its time on whatever
// the field then holds, and a callsign typed after the clearing gets a lookup of its own.
void TestLogForm::clearing_leaves_the_pending_lookup_data()
{
    // "lookups" counts the one left over from before the click plus, where enough is typed
    // afterwards, the new one. "14 f" has three significant characters and adds none, so its count
    // stays at 1.
    QTest::addColumn<QString>("typed_after");
    QTest::addColumn<int>("lookups");
    QTest::addColumn<QString>("prenom");
    QTest::newRow("nothing typed after") << "" << 1 << "";
    QTest::newRow("short callsign typed after") << "14 f" << 1 << "";
    QTest::newRow("callsign typed after") << "14frs128" << 2 << "Mathis";
}

void TestLogForm::clearing_leaves_the_pending_lookup()
{
    QFETCH(QString, typed_after);
    QFETCH(int, lookups);
    QFETCH(QString, prenom);
    // Long enough for the click and the typing to come before the first lookup runs, short enough
    // to wait for.
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "300");
    DataFixture fx;
    seed_mathis();
    LogTab &tab = fx.make_tab();
    QTest::keyClicks(tab.form().call_var(), QStringLiteral("f4kqz"));
    QVERIFY(tab.form().lookup_pending());

    QTest::mouseClick(tab.form().btn_new(), Qt::LeftButton);
    QCOMPARE(tab.form().call_var()->text(), QString());
    // The field is empty, yet the lookup scheduled by f4kqz is still due.
    QVERIFY(tab.form().lookup_pending());
    QTest::keyClicks(tab.form().call_var(), typed_after);

    QTRY_COMPARE_WITH_TIMEOUT(tab.form().auto_lookup_count(), lookups, 3000);
    // The wait above ends as soon as the number is reached. Letting the pending lookup finish and
    // comparing again catches one too many.
    QTRY_VERIFY(!tab.form().lookup_pending());
    QCOMPARE(tab.form().auto_lookup_count(), lookups);
    QCOMPARE(tab.form().prenom_var()->text(), prenom);
    QVERIFY(fx.prompter.shown.isEmpty());
}

// The three ways to stop before a search: no callsign once the separators are left out, no entry
// in the directory, and an entry with neither town nor known department.
void TestLogForm::locator_button_refusals_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty callsign") << " -/ " << "Renseigne d'abord l'indicatif dans la page Log DX.";
    QTest::newRow("not in the directory")
        << "f4zzz"
        << "Indicatif introuvable dans la base locale. Ajoute d'abord l'indicatif avec sa ville, puis relance Locator.";
    QTest::newRow("no usable town") << "14 frs 400" << NO_CITY;
}

void TestLogForm::locator_button_refusals()
{
    QFETCH(QString, call);
    QFETCH(QString, message);
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "60000");
    DataFixture fx;
    GeocodingPeer peer(QStringLiteral("ok"));
    seed_raw(QStringLiteral("14 FRS 400"), QString(), QStringLiteral("99"), QStringLiteral(""));
    LogTab &tab = fx.make_tab();
    tab.form().call_var()->setText(call);
    // Typed in the form but not stored. The search must use the town of the directory entry, so
    // this one cannot rescue the third case.
    tab.form().ville_var()->setText(QStringLiteral("Form town"));

    QTest::mouseClick(tab.form().btn_locator(), Qt::LeftButton);
    QTRY_COMPARE(fx.prompter.shown.size(), 1);
    QCOMPARE(fx.prompter.shown.first().kind, BoxKind::Warning);
    QCOMPARE(fx.prompter.shown.first().title, QStringLiteral("Locator"));
    QCOMPARE(fx.prompter.shown.first().text, message);
    // A refusal must leave the button ready for another try.
    QVERIFY(tab.form().btn_locator()->isEnabled());
    QCOMPARE(peer.paths().size(), 0);
    if (message == NO_CITY) {
        // The form takes the entry, with France for its empty country.
        QCOMPARE(tab.form().call_var()->text(), QStringLiteral("14 FRS 400"));
        QCOMPARE(tab.form().ville_var()->text(), QString());
        QCOMPARE(tab.form().dept_var()->text(), QStringLiteral("99"));
        QCOMPARE(tab.form().pays_var()->text(), QStringLiteral("France"));
        QCOMPARE(tab.form().locator_var()->text(), QString());
    } else {
        // In the other two cases no entry was found, so what the user typed stays.
        QCOMPARE(tab.form().ville_var()->text(), QStringLiteral("Form town"));
    }
}

// The rows follow the order of the sources, from the stored locator to the online service. "query"
// is the exact request expected, empty when none may be sent, and "written_back" tells whether the
// directory gains a locator.
void TestLogForm::locator_button_resolves_and_writes_back_data()
{
    QTest::addColumn<QString>("ville");
    QTest::addColumn<QString>("dept");
    QTest::addColumn<QString>("pays");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("locator");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("written_back");
    // The stored JN19XB differs from the JN19XA that the built-in places give for the same town,
    // which shows that the stored one is used. There is nothing to write back.
    QTest::newRow("stored locator") << "Épernay" << "" << "France" << "JN19XB" << "JN19XB" << "" << false;
    QTest::newRow("town table") << "Troyes" << "" << "France" << "" << "JN28AH" << "" << true;
    QTest::newRow("department table") << "Ailleurs" << "75 - Paris" << "France" << "" << "JN18EU" << "" << true;
    // Épernay is one of the French places built into the program: no request.
    QTest::newRow("built-in French places") << "epernay" << "51 - Marne" << "France" << "" << "JN19XA" << "" << true;
    // A hamlet the built-in places do not hold goes to the online service.
    QTest::newRow("online")
        << "Bellevue-en-Vesle" << "51 - Marne" << "France" << "" << "JN19XB"
        << "/search?q=Bellevue-en-Vesle%2C+51+-+Marne%2C+France&format=json&limit=1&addressdetails=1" << true;
    // The query joins town, department and country with commas and leaves out an empty department,
    // while an empty country is searched as France.
    QTest::newRow("online, empty country searched as France")
        << "Bellevue-en-Vesle" << "" << "" << "" << "JN19XB"
        << "/search?q=Bellevue-en-Vesle%2C+France&format=json&limit=1&addressdetails=1" << true;
}

void TestLogForm::locator_button_resolves_and_writes_back()
{
    QFETCH(QString, ville);
    QFETCH(QString, dept);
    QFETCH(QString, pays);
    QFETCH(QString, stored);
    QFETCH(QString, locator);
    QFETCH(QString, query);
    QFETCH(bool, written_back);
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "60000");
    // A known home locator is needed for the distance and azimuth checked further down.
    DataFixture fx(QStringLiteral("JN28AH"));
    GeocodingPeer peer(QStringLiteral("ok"));
    seed_raw(QStringLiteral("14 FRS 500"), ville, dept, pays, stored);
    LogTab &tab = fx.make_tab();
    QSignalSpy directory_changed(&tab, &LogTab::directory_changed);
    // Hyphens and small letters still find the entry stored as 14 FRS 500.
    tab.form().call_var()->setText(QStringLiteral("14-frs-500"));

    QTest::mouseClick(tab.form().btn_locator(), Qt::LeftButton);
    if (!query.isEmpty()) {
        // While the service is asked, the button cannot start a second search.
        QVERIFY(!tab.form().btn_locator()->isEnabled());
        QVERIFY(tab.form().locator_search_running());
        // A second call during the search must do nothing. The single message and the single
        // request checked below would both double otherwise.
        tab.form().generate_locator_from_call();
    }
    QTRY_COMPARE_WITH_TIMEOUT(fx.prompter.shown.size(), 1, 5000);
    QVERIFY(tab.form().btn_locator()->isEnabled());
    QCOMPARE(fx.prompter.summary(),
             QStringList{QStringLiteral("Locator|Locator trouvé pour 14 FRS 500 : %1").arg(locator)});
    // Compares the whole list, so a request sent twice fails as well as a wrong one.
    QCOMPARE(peer.paths(), query.isEmpty() ? QStringList() : QStringList{query});

    QCOMPARE(tab.form().call_var()->text(), QStringLiteral("14 FRS 500"));
    QCOMPARE(tab.form().prenom_var()->text(), QStringLiteral("Léa"));
    QCOMPARE(tab.form().ville_var()->text(), ville);
    // The form shows France for an entry without a country, the same default as in the query.
    QCOMPARE(tab.form().pays_var()->text(), pays.isEmpty() ? QStringLiteral("France") : pays);
    QCOMPARE(tab.form().locator_var()->text(), locator);
    QVERIFY(!tab.form().distance_var()->text().isEmpty());
    QVERIFY(tab.form().azimut_var()->text().endsWith(QStringLiteral("°")));

    // Read back from the directory: the locator is there now, and the id and town show that the
    // entry was updated without losing its other fields.
    const auto entry = lookup_call(QStringLiteral("14 FRS 500"));
    QVERIFY(entry);
    QCOMPARE(entry->locator, locator);
    QCOMPARE(entry->id_dmr, QStringLiteral("D1"));
    QCOMPARE(entry->ville, ville);
    // The signal is tied to an actual write, so a locator that was already stored does not
    // announce a change.
    QCOMPARE(directory_changed.size(), written_back ? 1 : 0);
}

void TestLogForm::locator_button_service_failures_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("message");
    // One text with two possible reasons: an answer that cannot be used, be it an error status or
    // something other than JSON, and no answer at all. It names the town and tells the user how to
    // go on.
    const QString failed = QStringLiteral(
        "La fiche indicatif est trouvée, mais sa ville « Bellevue-en-Vesle » n'est pas dans la liste intégrée et la "
        "recherche en ligne n'a pas abouti : %1.\n\nSaisis le locator à la main, ou relance Locator une fois le "
        "réseau revenu.");
    QTest::newRow("error status") << "error" << failed.arg(QStringLiteral("le service a répondu par une erreur"));
    QTest::newRow("not JSON") << "garbage" << failed.arg(QStringLiteral("le service a répondu par une erreur"));
    QTest::newRow("never answers") << "hang" << failed.arg(QStringLiteral("le service ne répond pas"));
    QTest::newRow("refused") << "refused" << failed.arg(QStringLiteral("le service ne répond pas"));
    // Only a service that answered, without the town, means the town was not found.
    QTest::newRow("empty list") << "empty" << NO_CITY;
}

void TestLogForm::locator_button_service_failures()
{
    QFETCH(QString, mode);
    QFETCH(QString, message);
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "60000");
    // With a limit of 1.5 s the service that never answers is given up well within the 8 s allowed
    // below.
    ScopedEnv timeout("KESTRANE_GEOCODING_TIMEOUT_MS", "1500");
    DataFixture fx;
    // "refused": the service's port is closed.
    GeocodingPeer peer(mode == QLatin1String("refused") ? QStringLiteral("ok") : mode);
    std::optional<ScopedEnv> closed;
    // The program is pointed at a closed port after the peer has been made, so the peer must see
    // no request in this row.
    if (mode == QLatin1String("refused"))
        closed.emplace("KESTRANE_GEOCODING_BASE", "http://127.0.0.1:9");
    seed_raw(QStringLiteral("14 FRS 600"), QStringLiteral("Bellevue-en-Vesle"), QStringLiteral("51 - Marne"),
             QStringLiteral("France"));
    LogTab &tab = fx.make_tab();
    QSignalSpy directory_changed(&tab, &LogTab::directory_changed);
    tab.form().call_var()->setText(QStringLiteral("14 FRS 600"));
    // Not the entry's value: the stored locator is empty, and the form must show that at the end
    // instead of this leftover.
    tab.form().locator_var()->setText(QStringLiteral("IN99"));

    tab.form().generate_locator_from_call();
    // The call has returned while the search still runs, which is what the disabled button shows.
    QVERIFY(!tab.form().btn_locator()->isEnabled());
    // The wait does not hold the keyboard: what is typed meanwhile reaches its field.
    QTest::keyClicks(tab.form().prenom_var(), QStringLiteral("Zoe"));
    QCOMPARE(tab.form().prenom_var()->text(), QStringLiteral("Zoe"));
    QTRY_COMPARE_WITH_TIMEOUT(fx.prompter.shown.size(), 1, 8000);
    QCOMPARE(fx.prompter.summary(), QStringList{QStringLiteral("Locator|") + message});
    QCOMPARE(fx.prompter.shown.first().kind, BoxKind::Warning);
    QVERIFY(tab.form().btn_locator()->isEnabled());
    // One request for a service that can be reached, so a failure is not retried behind the user's
    // back.
    QCOMPARE(peer.paths().size(), mode == QLatin1String("refused") ? 0 : 1);
    QCOMPARE(tab.form().ville_var()->text(), QStringLiteral("Bellevue-en-Vesle"));
    QCOMPARE(tab.form().locator_var()->text(), QString());
    // A failed search must not touch the directory: the locator stays empty and no change is
    // announced.
    QCOMPARE(lookup_call(QStringLiteral("14 FRS 600"))->locator, QString());
    QCOMPARE(directory_changed.size(), 0);
}

void TestLogForm::add_indicatif_button_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("saved") << true;
    QTest::newRow("cancelled") << false;
}

void TestLogForm::add_indicatif_button()
{
    QFETCH(bool, save);
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "60000");
    DataFixture fx;
    LogTab &tab = fx.make_tab();
    QSignalSpy directory_changed(&tab, &LogTab::directory_changed);
    // Normalising pads the number to three digits: 14/frs/7 becomes 14 FRS 007 in the dialog and
    // in the directory.
    tab.form().call_var()->setText(QStringLiteral("14/frs/7"));
    tab.form().prenom_var()->setText(QStringLiteral("Jean"));
    // This town is in no table, so the locator found after saving has to come from the department.
    tab.form().ville_var()->setText(QStringLiteral("Ailleurs"));
    tab.form().dept_var()->setText(QStringLiteral("69 - Rhône"));

    // Collected inside the handler and compared after the click, when the dialog has closed and
    // the check covers both rows.
    QStringList seen;
    on_next_modal([&seen, save](QWidget *w) {
        auto *dialog = qobject_cast<AddIndicatifDialog *>(w);
        QVERIFY(dialog);
        seen << dialog->ind_edit()->text() << dialog->prenom_edit()->text() << dialog->ville_edit()->text()
             << dialog->dept_edit()->text() << dialog->pays_edit()->text();
        if (save) {
            // The spaces around the name must be gone from the stored entry.
            dialog->nom_edit()->setText(QStringLiteral("  Dupont "));
            dialog->validate();
        } else {
            dialog->reject();
        }
    });
    QTest::mouseClick(tab.form().btn_add_indicatif(), Qt::LeftButton);

    // The dialog takes its values from the form; France is the default for the country, which the
    // form left empty.
    QCOMPARE(seen, (QStringList{QStringLiteral("14 FRS 007"), QStringLiteral("Jean"), QStringLiteral("Ailleurs"),
                                QStringLiteral("69 - Rhône"), QStringLiteral("France")}));
    const auto entry = lookup_call(QStringLiteral("14 FRS 007"));
    if (!save) {
        QVERIFY(!entry);
        QVERIFY(fx.prompter.shown.isEmpty());
        // After cancelling, the form keeps the text as typed, upper-cased but not normalised.
        QCOMPARE(tab.form().call_var()->text(), QStringLiteral("14/FRS/7"));
        QCOMPARE(directory_changed.size(), 0);
        return;
    }
    QVERIFY(entry);
    QCOMPARE(entry->nom, QStringLiteral("Dupont"));
    QCOMPARE(entry->locator, QStringLiteral("JN25KU"));
    QCOMPARE(tab.form().call_var()->text(), QStringLiteral("14 FRS 007"));
    QCOMPARE(tab.form().nom_var()->text(), QStringLiteral("Dupont"));
    QCOMPARE(tab.form().pays_var()->text(), QStringLiteral("France"));
    QCOMPARE(tab.form().locator_var()->text(), QStringLiteral("JN25KU"));
    // Saving also computes the distance from the new locator, without a lookup of its own.
    QCOMPARE(tab.form().distance_var()->text(), QStringLiteral("383.0"));
    QCOMPARE(directory_changed.size(), 1);
    QCOMPARE(fx.prompter.summary(), QStringList{APP_NAME + QStringLiteral("|Indicatif ajouté à la base locale.")});
}

// An entry edited elsewhere reaches the form only when it belongs to the callsign in the field.
void TestLogForm::directory_edit_reaches_the_form()
{
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "60000");
    DataFixture fx;
    LogTab &tab = fx.make_tab();
    tab.form().call_var()->setText(QStringLiteral("14frs128"));
    // Not part of a directory entry, so applying one must leave it alone.
    tab.form().expedition_var()->setText(QStringLiteral("Sommet"));

    IndicatifValues other;
    other.indicatif = QStringLiteral("14 FRS 129");
    other.ville = QStringLiteral("Lyon");
    // 14 FRS 129 is not the callsign in the form, so its town must not appear there.
    tab.form().apply_directory_edit(other);
    QCOMPARE(tab.form().ville_var()->text(), QString());

    IndicatifValues saved;
    // Written with spaces, while the field holds 14FRS128: the two must be matched without regard
    // to separators.
    saved.indicatif = QStringLiteral("14 FRS 128");
    saved.prenom = QStringLiteral("Mathis");
    saved.nom = QStringLiteral("Rocher");
    saved.ville = QStringLiteral("Troyes");
    saved.departement = QStringLiteral("10 - Aube");
    saved.pays = QStringLiteral("France");
    // The locator of this entry was left empty on purpose, so the form has to work it out from the
    // town before it can give a distance.
    tab.form().apply_directory_edit(saved);
    QCOMPARE(tab.form().call_var()->text(), QStringLiteral("14FRS128")); // the callsign stays as typed
    QCOMPARE(tab.form().prenom_var()->text(), QStringLiteral("Mathis"));
    QCOMPARE(tab.form().ville_var()->text(), QStringLiteral("Troyes"));
    QCOMPARE(tab.form().locator_var()->text(), QStringLiteral("JN28AH")); // from the town table
    QCOMPARE(tab.form().distance_var()->text(), QStringLiteral("136.6"));
    QCOMPARE(tab.form().expedition_var()->text(), QStringLiteral("Sommet"));
}

QTEST_MAIN(TestLogForm)
#include "tst_log_form.moc"
