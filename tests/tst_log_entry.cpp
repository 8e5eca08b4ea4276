// What the entry form stores is what the operator means: distance and azimuth follow the
// locator, details follow the callsign, a save completes the pending lookup, the mode is kept,
// the time follows the clock until the contact starts, doubtful values are asked about, and
// the keyboard reaches everything by name.

#include "data_fixture.h"
#include "storage/directory/directory_entries.h"

#include "app/startup_dialogs.h"
#include "core/callsign.h"
#include "core/constants.h"
#include "core/locator.h"
#include "core/qso_checks.h"
#include "directory/add_indicatif_dialog.h"
#include "formats/log_csv.h"
#include "log/log_table_model.h"
#include "log/qso_entry_form.h"
#include "storage/log/contacts.h"
#include "storage/transfer/log_csv.h"
#include "storage/transfer/log_import.h"
#include "widgets/flags.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Locator given to each DataFixture in the tests. from_home() measures from the same place, so
// expected distances match only while fixture and helper share this value.
const QString HOME = QStringLiteral("JN18EU");
const QString CHECK_TITLE = QStringLiteral("Vérification du QSO");

// Puts 14 FRS 128 in the directory, with a locator the test can choose. Callers build their
// DataFixture first.
void seed_mathis(const QString &locator = QStringLiteral("JN38VN"))
{
    DataFixture::add_entry(QStringLiteral("14 FRS 128"), QStringLiteral("Mathis"), QStringLiteral("Rocher"),
                          QStringLiteral("Troyes"), QStringLiteral("10 - Aube"), QStringLiteral("France"), locator);
}

// The tab is shown and activated because keyboard focus works only in an active window. Activation
// is asynchronous, so tests that depend on focus wait with qWaitForWindowActive() before typing.
LogTab &shown_tab(DataFixture &fx)
{
    LogTab &tab = fx.make_tab();
    tab.show();
    tab.activateWindow();
    return tab;
}

// Types into a field as the operator does: focus, then key presses.
void type_into(QLineEdit *field, const QString &text)
{
    // Key presses make a QLineEdit report an edit by the user, which setText() does not. The text
    // goes in at the cursor and nothing is removed first, so the field must be empty unless adding
    // to it is wanted.
    field->setFocus();
    QTest::keyClicks(field, text);
}

// Replaces a field's text as the operator does: select all, then type.
void retype(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    // Deleting the selection first makes the field pass through empty, so the form sees the old
    // value vanish before the first new character arrives.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Gives the distance first and the azimuth second. Expected values come from distance_azimuth()
// itself, so the tests check which locator the form measured to, not the geometry.
std::pair<QString, QString> from_home(const QString &locator)
{
    return distance_azimuth(HOME, locator);
}

// Asks Qt's accessibility layer, as a screen reader would. A widget without an interface gives an
// empty string, which every_control_has_its_name() counts as a missing name.
QString accessible_name(QWidget *w)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Apart from the pure helper checks, each test builds its own DataFixture, so
// contacts, directory and prompter start afresh. Tests that save a contact queue the answers to
// the expected questions first, then read the stored row back instead of relying on what the form
// displays.
class TestLogEntry : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void plausibility_helpers_data();
    void plausibility_helpers();

    void distance_follows_the_locator_data();
    void distance_follows_the_locator();
    void details_follow_the_callsign_data();
    void details_follow_the_callsign();
    void save_completes_the_pending_lookup_data();
    void save_completes_the_pending_lookup();
    void mode_round_trip();
    void clock_runs_until_the_contact_starts_data();
    void clock_runs_until_the_contact_starts();
    void doubtful_values_are_asked_about_data();
    void doubtful_values_are_asked_about();
    void same_station_with_or_without_spaces();
    void directory_offer_can_be_muted();
    void directory_offer_saves_with_return();

    void keyboard_paths();
    void tab_follows_the_rows();
    void every_control_has_its_name();
};

// Runs once before all tests, so the flag images are set up before any form is built.
void TestLogEntry::initTestCase()
{
    init_flag_images();
}

// Runs before every test and every data row. The one-minute delay keeps the automatic lookup from
// firing by itself, so a test gets one only by leaving the field or saving. It also undoes the 50
// ms that details_follow_the_callsign() sets, since the environment is shared by the whole
// process.
void TestLogEntry::init()
{
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "60000");
}

// ---------------------------------------------------------------------------------------

void TestLogEntry::plausibility_helpers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("good");
    QTest::newRow("club callsign") << "call" << "14 FRS 128" << true;
    QTest::newRow("compact club callsign") << "call" << "14frs128" << true;
    QTest::newRow("amateur callsign") << "call" << "F4ABC" << true;
    QTest::newRow("portable with slash") << "call" << "ea3/f4abc/p" << true;
    QTest::newRow("pasted sentence") << "call" << "Bonjour Mathis, je t'entends 5/9 depuis la colline de Montgueux"
                                     << false;
    // A callsign needs both letters and digits: this row has no digit, the next one has no letter.
    QTest::newRow("word without digit") << "call" << "Reims" << false;
    QTest::newRow("number alone") << "call" << "12345" << false;
    QTest::newRow("punctuation") << "call" << "F4-AB.C" << false;
    // "14 FRS 128" passes with three parts, so a fourth is what makes this one fail.
    QTest::newRow("four parts") << "call" << "14 FRS 128 P" << false;
    QTest::newRow("locator 4") << "locator" << "JN18" << true;
    QTest::newRow("locator 6 lower case") << "locator" << "jn18eu" << true;
    QTest::newRow("locator 8") << "locator" << "JN18EU45" << true;
    // Sub-squares run from A to X: JN18XX99 is a real locator, JN18YZ99 is not.
    QTest::newRow("locator 8, last sub-square") << "locator" << "JN18XX99" << true;
    QTest::newRow("sub-square past X") << "locator" << "JN18YZ99" << false;
    QTest::newRow("locator field past R") << "locator" << "ZZ18EU" << false;
    // Locators are built from pairs of characters, so a length of 5 cuts a pair in half.
    QTest::newRow("locator 5") << "locator" << "JN18E" << false;
    QTest::newRow("date") << "date" << "28/02/2026" << true;
    QTest::newRow("leap day") << "date" << "29/02/2024" << true;
    QTest::newRow("31 February") << "date" << "31/02/2026" << false;
    // 5 March 2025 is a real day, but the day and month must be written with two digits.
    QTest::newRow("short date") << "date" << "5/3/2025" << false;
    QTest::newRow("time") << "time" << "23:59" << true;
    QTest::newRow("24:00") << "time" << "24:00" << false;
    QTest::newRow("French hours") << "time" << "9h30" << false;
}

void TestLogEntry::plausibility_helpers()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(bool, good);
    // Only three kinds are named; anything else is checked as a time. A misspelled kind in the
    // data would therefore be tested against qso_time() without any warning.
    if (kind == QLatin1String("call"))
        QCOMPARE(looks_like_callsign(text), good);
    else if (kind == QLatin1String("locator"))
        QCOMPARE(is_maidenhead_locator(text), good);
    else if (kind == QLatin1String("date"))
        QCOMPARE(qso_date(text).has_value(), good);
    else
        QCOMPARE(qso_time(text).has_value(), good);

    // A fixed "now", 30 seconds into its minute, sets the boundary: 18:45 has already begun and is
    // not in the future, while 18:46 is. These checks do not depend on the row and run again for
    // each one.
    const QDateTime now(QDate(2026, 3, 5), QTime(18, 45, 30));
    QVERIFY(!qso_in_future(QDate(2026, 3, 5), QTime(18, 45), now));
    QVERIFY(qso_in_future(QDate(2026, 3, 5), QTime(18, 46), now));
    // Without a time, the date alone decides.
    QVERIFY(qso_in_future(QDate(2026, 3, 6), std::nullopt, now));
    // 23:59 is later in the day than 18:45, but on the day before: the date is compared before the
    // time.
    QVERIFY(!qso_in_future(QDate(2026, 3, 4), QTime(23, 59), now));
}

// ---------------------------------------------------------------------------------------

void TestLogEntry::distance_follows_the_locator_data()
{
    QTest::addColumn<bool>("lookup_first");     // 14frs128 typed and looked up (JN38VN) first
    QTest::addColumn<QString>("typed_distance"); // typed by hand before the locator, or empty
    QTest::addColumn<QString>("typed_locator");
    QTest::addColumn<QString>("stored_locator");
    QTest::addColumn<QString>("stored_distance"); // "<home>": the distance from home to it
    QTest::newRow("locator changed after a lookup") << true << "" << "JN37NX" << "JN37NX" << "<home>";
    QTest::newRow("hand-typed locator, lower case") << false << "" << "jn29bf" << "JN29BF" << "<home>";
    // The distance from the lookup belonged to JN38VN. Once the locator is unusable it must go,
    // not stay behind as a figure for a place no longer shown.
    QTest::newRow("lookup's locator made unusable") << true << "" << "JN3" << "JN3" << "";
    // These two rows form a pair: a distance typed by hand survives a locator that cannot be
    // measured, but gives way to one that can.
    QTest::newRow("hand-typed distance, unusable locator") << false << "12.5" << "xx" << "XX" << "12.5";
    QTest::newRow("hand-typed distance, usable locator") << false << "12.5" << "JN28AH" << "JN28AH" << "<home>";
}

void TestLogEntry::distance_follows_the_locator()
{
    QFETCH(bool, lookup_first);
    QFETCH(QString, typed_distance);
    QFETCH(QString, typed_locator);
    QFETCH(QString, stored_locator);
    QFETCH(QString, stored_distance);
    DataFixture fx(HOME);
    seed_mathis();
    LogTab &tab = shown_tab(fx);
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    // Two ways to start: a callsign the directory knows, which fills the locator and distance, or
    // one it does not know, which leaves them to the operator.
    if (lookup_first) {
        type_into(tab.form().call_var(), QStringLiteral("14frs128"));
        QTest::keyClick(tab.form().call_var(), Qt::Key_Tab);  // leaving the field looks up at once
        QCOMPARE(tab.form().locator_var()->text(), QStringLiteral("JN38VN"));
        QCOMPARE(tab.form().distance_var()->text(), from_home(QStringLiteral("JN38VN")).first);
    } else {
        // Only 14 FRS 128 is seeded, so nothing is filled in for this callsign.
        type_into(tab.form().call_var(), QStringLiteral("f4kqz"));
    }
    // The distance goes in before the locator because the rows describe what a later locator does
    // to a distance already there.
    if (!typed_distance.isEmpty())
        type_into(tab.form().distance_var(), typed_distance);
    // Typed key by key, JN28AH passes through JN28, which is a valid locator, and JN28A, which is
    // not. The form has to end up right after those intermediate states.
    retype(tab.form().locator_var(), typed_locator);
    // The field itself shows capitals before any save: "jn29bf" already reads JN29BF here.
    QCOMPARE(tab.form().locator_var()->text(), stored_locator);

    // A distance typed by hand comes without an azimuth.
    const auto expected = stored_distance == QLatin1String("<home>") ? from_home(stored_locator)
                                                                     : std::pair<QString, QString>(stored_distance, {});
    QCOMPARE(tab.form().distance_var()->text(), expected.first);
    QCOMPARE(tab.form().azimut_var()->text(), expected.second);

    fx.prompter.answers << true << false;  // odd locators are kept; no directory entry
    // A usable locator raises no question, so the answer meant for it is dropped. Left in the
    // queue, that "yes" would go to the next question asked.
    if (is_maidenhead_locator(stored_locator))
        fx.prompter.answers.removeFirst();
    tab.form().save_contact();
    // The stored contact must carry the same three values the form showed, including an empty
    // distance or azimuth.
    const QVariantMap c = DataFixture::contact(DataFixture::last_id());
    QCOMPARE(c.value("locator").toString(), stored_locator);
    QCOMPARE(c.value("distance_km").toString(), expected.first);
    QCOMPARE(c.value("azimut").toString(), expected.second);
}

void TestLogEntry::details_follow_the_callsign_data()
{
    QTest::addColumn<QString>("corrected");
    QTest::addColumn<QString>("stored_call");
    QTest::addColumn<QStringList>("stored"); // prénom, nom, ville, dept, locator
    // The town was typed by the operator over the lookup's: it stays.
    QTest::newRow("new callsign unknown") << "f4 abc" << "F4 ABC"
                                          << QStringList{"", "", "Reims", "", ""};
    // Here the directory has a town of its own, so Namur replaces even the hand-typed Reims. The
    // département stays empty because that entry has none. The short number also finds its entry:
    // 16frs42 becomes 16 FRS 042.
    QTest::newRow("new callsign known") << "16frs42" << "16 FRS 042"
                                        << QStringList{"Lucie", "Marchal", "Namur", "", "JO20IL"};
    // Four characters are fewer than the five from which the test waits for an automatic lookup,
    // so the save follows the typing directly.
    QTest::newRow("short correction, saved at once") << "F4AB" << "F4AB" << QStringList{"", "", "Reims", "", ""};
}

void TestLogEntry::details_follow_the_callsign()
{
    QFETCH(QString, corrected);
    QFETCH(QString, stored_call);
    QFETCH(QStringList, stored);
    // A short delay lets the automatic lookup fire while the test waits, without leaving the
    // field. init() puts the long one back before the next test.
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "50");
    DataFixture fx(HOME);
    seed_mathis(QStringLiteral("JN28AH"));
    DataFixture::add_entry(QStringLiteral("16 FRS 042"), QStringLiteral("Lucie"), QStringLiteral("Marchal"),
                          QStringLiteral("Namur"), QString(), QStringLiteral("Belgique"), QStringLiteral("JO20IL"));
    LogTab &tab = shown_tab(fx);
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    type_into(tab.form().call_var(), QStringLiteral("14frs128"));
    // Polls until the delayed lookup has filled the form; comparing at once would run ahead of it.
    QTRY_COMPARE(tab.form().prenom_var()->text(), QStringLiteral("Mathis"));
    // Shows that a distance was really there. Otherwise an empty one at the end could simply mean
    // that none had ever been worked out.
    QVERIFY(!tab.form().distance_var()->text().isEmpty());
    // Overwrites the "Troyes" from the lookup, which makes the town the operator's own value.
    retype(tab.form().ville_var(), QStringLiteral("Reims"));

    // Taken before the correction, so that the lookup of the new callsign can be told from the
    // first one.
    const int lookups = tab.form().auto_lookup_count();
    retype(tab.form().call_var(), corrected);
    // Length is counted without spaces: "f4 abc" gives F4ABC, five characters, and a lookup is
    // awaited. "F4AB" gives four, so nothing is awaited and saving must clear the old details by
    // itself.
    if (compact_call(corrected).size() >= 5)
        QTRY_COMPARE(tab.form().auto_lookup_count(), lookups + 1);

    fx.prompter.answers << false << false;  // not added; the directory stays as it is
    tab.form().save_contact();
    const QVariantMap c = DataFixture::contact(DataFixture::last_id());
    QCOMPARE(c.value("indicatif").toString(), stored_call);
    QCOMPARE((QStringList{c.value("prenom").toString(), c.value("nom").toString(), c.value("ville").toString(),
                          c.value("departement").toString(), c.value("locator").toString()}),
             stored);
    // The distance has to match the locator that was stored: none for F4 ABC, the one to JO20IL
    // for 16 FRS 042.
    const QString locator = stored.last();
    QCOMPARE(c.value("distance_km").toString(), locator.isEmpty() ? QString() : from_home(locator).first);
}

void TestLogEntry::save_completes_the_pending_lookup_data()
{
    QTest::addColumn<bool>("shortcut"); // Ctrl+S, else the button
    QTest::newRow("Ctrl+S") << true;
    QTest::newRow("Enregistrer QSO") << false;
}

void TestLogEntry::save_completes_the_pending_lookup()
{
    QFETCH(bool, shortcut);
    DataFixture fx(HOME);
    DataFixture::add_entry(QStringLiteral("14 FRS 007"), QStringLiteral("Paul"), QStringLiteral("Girard"),
                          QStringLiteral("Troyes"), QStringLiteral("10 - Aube"), QStringLiteral("France"),
                          QStringLiteral("JN28AH"));
    LogTab &tab = shown_tab(fx);
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    type_into(tab.form().call_var(), QStringLiteral("14 frs 7"));
    // Guards the point of the test: with the one-minute delay the lookup has not run yet, so the
    // details found below can only come from the save completing it.
    QVERIFY(tab.form().lookup_pending());
    if (shortcut)
        QTest::keyClick(tab.form().call_var(), Qt::Key_S, Qt::ControlModifier);
    else
        QTest::mouseClick(tab.form().btn_save_qso(), Qt::LeftButton);
    // No box at all, not even the offer to add the callsign to the directory: by the time that is
    // decided, the lookup has found the entry. On failure the boxes shown are printed.
    QVERIFY2(fx.prompter.shown.isEmpty(), qPrintable(fx.prompter.summary().join('\n')));
    const QVariantMap c = DataFixture::contact(DataFixture::last_id());
    // Typed as "14 frs 7", stored the way the directory writes it.
    QCOMPARE(c.value("indicatif").toString(), QStringLiteral("14 FRS 007"));
    QCOMPARE(c.value("prenom").toString(), QStringLiteral("Paul"));
    QCOMPARE(c.value("ville").toString(), QStringLiteral("Troyes"));
    QCOMPARE(c.value("locator").toString(), QStringLiteral("JN28AH"));
    QCOMPARE(c.value("distance_km").toString(), from_home(QStringLiteral("JN28AH")).first);
}

void TestLogEntry::mode_round_trip()
{
    DataFixture fx(HOME);
    seed_mathis();
    LogTab &tab = shown_tab(fx);
    type_into(tab.form().call_var(), QStringLiteral("14frs128"));
    tab.form().mode_var()->setCurrentText(QStringLiteral("DMR"));
    tab.form().save_contact();
    const qlonglong id = DataFixture::last_id();
    QCOMPARE(DataFixture::contact(id).value("mode").toString(), QStringLiteral("DMR"));
    // After a save the mode goes back to FM, so DMR does not slip into the next contact.
    QCOMPARE(tab.form().mode_var()->currentText(), QStringLiteral("FM"));  // the next contact
    QCOMPARE(tab.table_model()->headerData(LogTableModel::Mode, Qt::Horizontal).toString(), QStringLiteral("Mode"));
    // The table already shows the new contact; the test asks for no refresh.
    QCOMPARE(tab.table_model()->value(0, LogTableModel::Mode), QStringLiteral("DMR"));

    // Loaded back, saved again unchanged.
    tab.table()->selectRow(0);
    tab.load_selected_qso();
    QCOMPARE(tab.form().mode_var()->currentText(), QStringLiteral("DMR"));
    // Saving a loaded contact rewrites it under its own id. Were it added as a new one, the files
    // read below would hold two contacts instead of one.
    tab.form().save_contact();
    QVERIFY2(fx.prompter.shown.isEmpty(), qPrintable(fx.prompter.summary().join('\n')));
    QCOMPARE(DataFixture::contact(id).value("mode").toString(), QStringLiteral("DMR"));

    // Export and backup carry it; restoring the backup brings it back.
    for (const ContactDump dump : {ContactDump::Export, ContactDump::Backup}) {
        // The backup's name is used again for the restore further down, so the two must stay the
        // same.
        const QString path = fx.home.file(dump == ContactDump::Export ? QStringLiteral("export.csv")
                                                                      : QStringLiteral("backup.csv"));
        write_contacts_csv(path, dump);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        LogCsvReader reader(&file);
        QList<ContactRecord> read;
        ContactRecord record;
        std::optional<qlonglong> row_id;
        // The reader fills the same record on each turn, and the list keeps a copy of it. The loop
        // ends when next() finds no further contact.
        while (reader.next(record, row_id))
            read.append(record);
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.first().value(QStringLiteral("mode")), QStringLiteral("DMR"));
    }
    // Empties the log, so that the contact found after the import can only come from the backup.
    DataFixture::sql(QStringLiteral("DELETE FROM contacts"));
    TransferControl control;
    LogImport restore(fx.home.file(QStringLiteral("backup.csv")));
    // The import takes two steps, in this order: stage(), then commit(), whose result is compared
    // with the single contact in the file.
    restore.stage(control);
    QCOMPARE(restore.commit(control), 1);
    QCOMPARE(DataFixture::contact(DataFixture::last_id()).value("mode").toString(), QStringLiteral("DMR"));

    // A contact stored before the mode was kept shows FM when loaded.
    const qlonglong old = DataFixture::insert_contact(QStringLiteral("F4KQZ"));
    // The contact was written straight to storage, behind the table's back, so the table has to be
    // reloaded before its row can be selected.
    tab.refresh_log();
    tab.table()->selectRow(0);
    tab.load_selected_qso();
    // The log also holds the restored DMR contact. This confirms that row 0 is the old one, and
    // that it was really loaded, before FM is checked; an empty form would show FM as well.
    QCOMPARE(tab.form().editing_id(), std::optional<qlonglong>(old));
    QCOMPARE(tab.form().mode_var()->currentText(), QStringLiteral("FM"));
}

void TestLogEntry::clock_runs_until_the_contact_starts_data()
{
    QTest::addColumn<QString>("field"); // where the operator types first; empty: nowhere
    QTest::addColumn<bool>("running");
    QTest::newRow("nothing typed") << "" << true;
    QTest::newRow("first key in the callsign") << "call_var" << false;
    QTest::newRow("time edited") << "time_var" << false;
    QTest::newRow("date edited") << "date_var" << false;
    // Of the fields tried here, the callsign, date and time mark the start of a contact. A town
    // typed beforehand leaves the clock running.
    QTest::newRow("first key in the town") << "ville_var" << true;
}

void TestLogEntry::clock_runs_until_the_contact_starts()
{
    QFETCH(QString, field);
    QFETCH(bool, running);
    DataFixture fx(HOME);
    LogTab &tab = shown_tab(fx);
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    if (!field.isEmpty()) {
        // Fields are found by object name, so the names in the data rows must match those set in
        // the form.
        auto *edit = tab.findChild<QLineEdit *>(field);
        QVERIFY(edit);
        type_into(edit, QStringLiteral("1"));
    }
    QCOMPARE(tab.form().clock_running(), running);
    // An hour-old start: the clock brings it back to now, unless the contact has started.
    tab.form().date_var()->setText(QStringLiteral("01/01/2020"));
    // setText() does not count as typing, so planting these old values does not stop a running
    // clock.
    tab.form().time_var()->setText(QStringLiteral("07:00"));
    // A running clock has to rewrite both fields within this time, and a stopped one must leave
    // them alone for just as long.
    QTest::qWait(1300);
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    // Comparing with "running" checks both directions: the date must be back to today when the
    // clock runs, and must still be 01/01/2020 when it has stopped.
    QCOMPARE(tab.form().date_var()->text() == today, running);
    QCOMPARE(tab.form().time_var()->text() != QStringLiteral("07:00"), running);

    // A new contact follows the clock again.
    tab.form().clear_form();
    // Clearing restarts the clock even in the rows where typing had stopped it, and the date is
    // right at once, without waiting for a tick.
    QVERIFY(tab.form().clock_running());
    QCOMPARE(tab.form().date_var()->text(), today);
}

void TestLogEntry::doubtful_values_are_asked_about_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("answer");
    // Two days ahead remains in the future even if midnight passes during the run. One day ahead
    // at 00:00 would not.
    const QString future = QDate::currentDate().addDays(2).toString(QStringLiteral("dd/MM/yyyy"));
    const QString sentence = QStringLiteral("Bonjour Mathis je t'entends bien depuis la colline");
    // The question quotes the callsign in capitals because the field turns it into capitals before
    // the check.
    const QString call_q = QStringLiteral("« %1 » ne ressemble pas à un indicatif.").arg(sentence.toUpper());
    const QString date_q = QStringLiteral("La date « 31/02/2026 » n'est pas une date réelle au format jj/mm/aaaa.");
    const QString time_q = QStringLiteral("L'heure « 25:10 » n'est pas une heure réelle au format hh:mm.");
    const QString future_q = QStringLiteral("La date et l'heure du QSO (%1 à 00:00) sont dans le futur.").arg(future);
    const QString loc_q = QStringLiteral("Le locator « JN18YZ99 » n'est pas un locator Maidenhead valide (4, 6 ou 8 "
                                         "caractères, par exemple JN18 ou JN18EU).");
    // Each doubtful value is tried with both answers: "yes" stores it anyway, "no" stores nothing.
    for (const bool answer : {true, false}) {
        const char *yes_no = answer ? ", yes" : ", no";
        QTest::newRow(qPrintable(QStringLiteral("pasted sentence") + yes_no)) << "call_var" << sentence << call_q << answer;
        QTest::newRow(qPrintable(QStringLiteral("31 February") + yes_no)) << "date_var" << "31/02/2026" << date_q << answer;
        QTest::newRow(qPrintable(QStringLiteral("25:10") + yes_no)) << "time_var" << "25:10" << time_q << answer;
        QTest::newRow(qPrintable(QStringLiteral("future") + yes_no)) << "date_var" << future << future_q << answer;
        QTest::newRow(qPrintable(QStringLiteral("8 characters, not a locator") + yes_no))
            << "locator_var" << "JN18YZ99" << loc_q << answer;
    }
}

void TestLogEntry::doubtful_values_are_asked_about()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, question);
    QFETCH(bool, answer);
    DataFixture fx(HOME);
    LogTab &tab = shown_tab(fx);
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    // A plausible callsign, so that the field under test is the only one in doubt. Its first key
    // also stops the clock, which would otherwise overwrite the time and date set below.
    type_into(tab.form().call_var(), QStringLiteral("f4kqz"));
    // Midnight has already passed on any day, so today's date raises no question, and the text of
    // the "future" question becomes predictable.
    tab.form().time_var()->setText(QStringLiteral("00:00"));
    auto *edit = tab.findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->setText(value);

    // After a "no" the save stops at the doubt, and the second answer is left unused.
    fx.prompter.answers << answer << false;  // the doubt; then not added to the directory
    tab.form().save_contact();
    QCOMPARE(fx.prompter.shown.first().kind, BoxKind::Question);
    QCOMPARE(fx.prompter.shown.first().title, CHECK_TITLE);
    QCOMPARE(fx.prompter.shown.first().text, question + QStringLiteral("\n\nVoulez-vous enregistrer ce QSO quand même ?"));
    QVERIFY(fx.prompter.unexpected.isEmpty());
    QCOMPARE(DataFixture::count_contacts(), answer ? 1 : 0);
    if (answer) {
        // The doubt, then the offer to add the unknown callsign to the directory.
        QCOMPARE(fx.prompter.shown.size(), 2);
        const QString column = field == QLatin1String("call_var") ? QStringLiteral("indicatif")
            : field == QLatin1String("date_var")                  ? QStringLiteral("date_qso")
            : field == QLatin1String("time_var")                  ? QStringLiteral("heure_qso")
                                                                  : QStringLiteral("locator");
        // A confirmed value is stored as it was typed, even an impossible one such as 31/02/2026.
        // Only the callsign is put into its normal form.
        QCOMPARE(DataFixture::contact(DataFixture::last_id()).value(column).toString(),
                 column == QLatin1String("indicatif") ? normalize_call(value) : value);
    } else {
        // Nothing else is asked; the value waits, selected, for its correction.
        QCOMPARE(fx.prompter.shown.size(), 1);
        QCOMPARE(edit->text(), field == QLatin1String("call_var") ? value.toUpper() : value);
        // Focus may return only once events have been processed, hence the polling. With the whole
        // text selected, the next key typed replaces it.
        QTRY_VERIFY(edit->hasFocus());
        QCOMPARE(edit->selectedText(), edit->text());
    }
}

void TestLogEntry::same_station_with_or_without_spaces()
{
    DataFixture fx(HOME);
    DataFixture::add_entry(QStringLiteral("F4ABC"), QStringLiteral("Nina"), QString(), QStringLiteral("Reims"),
                          QString(), QStringLiteral("France"), QStringLiteral("JN29AG"));
    // The earlier contact must fall on the day the form shows, since duplicates are looked for
    // within one day.
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    // Logged earlier today, typed with a space.
    DataFixture::insert_contact(QStringLiteral("F4 ABC"), today);
    LogTab &tab = shown_tab(fx);
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    type_into(tab.form().call_var(), QStringLiteral("f4 abc"));
    // Leaving the field runs the lookup at once; the delayed one would not come within the test.
    QTest::keyClick(tab.form().call_var(), Qt::Key_Tab);
    // The directory knows it: its details and its own way of writing the callsign.
    QCOMPARE(tab.form().call_var()->text(), QStringLiteral("F4ABC"));
    QCOMPARE(tab.form().prenom_var()->text(), QStringLiteral("Nina"));

    // Saved as F4ABC: the contact stored as "F4 ABC" is the same station on the same day.
    fx.prompter.answers << false;
    tab.form().save_contact();
    // Exactly one box, written as title and text joined by "|". The callsigns are compared without
    // their spaces, otherwise F4ABC would not match the stored "F4 ABC".
    QCOMPARE(fx.prompter.summary(),
             QStringList{APP_NAME + QStringLiteral("|Doublon détecté : même indicatif déjà loggé ce jour. Voulez-vous "
                                                   "enregistrer quand même ?")});
    // Refusing the duplicate leaves only the earlier contact.
    QCOMPARE(DataFixture::count_contacts(), 1);
    // The directory search also ignores a hyphen, although the form's own check would not take
    // punctuation for a callsign.
    QVERIFY(lookup_call(QStringLiteral("f4-abc")).has_value());
}

void TestLogEntry::directory_offer_can_be_muted()
{
    DataFixture fx(HOME);
    LogTab &tab = shown_tab(fx);
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    type_into(tab.form().call_var(), QStringLiteral("f4kqz"));
    fx.prompter.answers << false;
    fx.prompter.ticks << true;  // "ne plus demander"
    tab.form().save_contact();
    QCOMPARE(fx.prompter.check_labels, QStringList{QStringLiteral("Ne plus demander jusqu'à la fermeture de Kestrane")});
    QCOMPARE(fx.prompter.shown.size(), 1);
    QVERIFY(tab.form().directory_offer_muted());

    // The next new callsign is saved without the offer.
    fx.prompter.clear();
    // type_into() adds to what is there, so this works only because the save emptied the callsign
    // field.
    type_into(tab.form().call_var(), QStringLiteral("f4xyz"));
    tab.form().save_contact();
    QVERIFY2(fx.prompter.shown.isEmpty(), qPrintable(fx.prompter.summary().join('\n')));
    // Muting silences the offer alone; both contacts are stored.
    QCOMPARE(DataFixture::count_contacts(), 2);
}

void TestLogEntry::directory_offer_saves_with_return()
{
    // Yes opens the editor filled in; Return in it saves the entry, and no box follows.
    DataFixture fx2(HOME);
    LogTab &second = shown_tab(fx2);
    QVERIFY(QTest::qWaitForWindowActive(&second));
    type_into(second.form().call_var(), QStringLiteral("f4kqz"));
    type_into(second.form().ville_var(), QStringLiteral("Reims"));
    fx2.prompter.answers << true;
    bool saved_by_return = false;
    // The editor opens inside save_contact(), which does not return until it closes. The handler
    // must therefore be set up beforehand.
    on_next_modal([&saved_by_return](QWidget *w) {
        auto *dialog = qobject_cast<AddIndicatifDialog *>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->ind_edit()->text(), QStringLiteral("F4KQZ"));
        QCOMPARE(dialog->ville_edit()->text(), QStringLiteral("Reims"));
        QTest::keyClick(dialog->prenom_edit(), Qt::Key_Return);
        // The editor holds an answer only once Return has accepted it.
        saved_by_return = dialog->answer().has_value();
    });
    second.form().save_contact();
    // Also fails if the editor never opened or a check inside the handler stopped early: those
    // checks leave only the handler, and the flag stays false.
    QVERIFY(saved_by_return);
    QCOMPARE(fx2.prompter.shown.size(), 1);  // the offer only
    QCOMPARE(lookup_call(QStringLiteral("F4KQZ"))->ville, QStringLiteral("Reims"));
    QCOMPARE(DataFixture::count_contacts(), 1);
}

// ---------------------------------------------------------------------------------------

void TestLogEntry::keyboard_paths()
{
    DataFixture fx(HOME);
    // Stored before the tab is made, so the table has it from the start.
    const qlonglong id = DataFixture::insert_contact(QStringLiteral("F4KQZ"));
    LogTab &tab = shown_tab(fx);
    QVERIFY(QTest::qWaitForWindowActive(&tab));

    // Ctrl+N and Escape start a new contact from anywhere in the form.
    for (const QKeyCombination keys : {QKeyCombination(Qt::ControlModifier, Qt::Key_N),
                                       QKeyCombination(Qt::NoModifier, Qt::Key_Escape)}) {
        // Clearing first makes selecting row 0 a real change on the second round as well.
        tab.table()->clearSelection();
        tab.table()->selectRow(0);
        tab.load_selected_qso();
        QCOMPARE(tab.form().editing_id(), std::optional<qlonglong>(id));
        // The notes are a text area with key handling of its own, which makes them a good place to
        // prove that the shortcuts get through.
        tab.form().notes()->setFocus();
        QTRY_VERIFY(tab.form().notes()->hasFocus());
        QTest::keyClick(tab.form().notes(), keys.key(), keys.keyboardModifiers());
        // A new contact means three things together: no contact being edited, an empty callsign,
        // and the cursor in it, ready to type.
        QVERIFY(!tab.form().editing_id());
        QVERIFY(tab.form().call_var()->text().isEmpty());
        QTRY_VERIFY(tab.form().call_var()->hasFocus());
    }

    // The Delete key in the table asks, "Non" being the answer by default.
    tab.table()->setFocus();
    tab.table()->selectRow(0);
    QTRY_VERIFY(tab.table()->hasFocus());
    fx.prompter.answers << false;
    QTest::keyClick(tab.table(), Qt::Key_Delete);
    QCOMPARE(fx.prompter.shown.size(), 1);
    QCOMPARE(fx.prompter.default_no_titles, QStringList{QStringLiteral("Confirmer suppression QSO")});
    QCOMPARE(DataFixture::count_contacts(), 1);
    // The refusal left the row selected, so the same key asks again; this time the contact goes.
    fx.prompter.answers << true;
    QTest::keyClick(tab.table(), Qt::Key_Delete);
    QCOMPARE(DataFixture::count_contacts(), 0);
}

void TestLogEntry::tab_follows_the_rows()
{
    DataFixture fx(HOME);
    LogTab &tab = shown_tab(fx);
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    // The order the operator meets, one Tab per step. A field added to the form needs its place
    // here too, or every later step is off by one. Tab must also leave the notes instead of being
    // typed into them.
    const QList<QWidget *> rows{tab.form().progressive_var(), tab.form().date_var(),     tab.form().time_var(),      tab.form().call_var(),
                                tab.form().prenom_var(),      tab.form().nom_var(),      tab.form().ville_var(),     tab.form().dept_var(),
                                tab.form().pays_var(),        tab.form().locator_var(),  tab.form().canal_var(),     tab.form().freq_var(),
                                tab.form().rx_var(),          tab.form().pwr_var(),      tab.form().mode_var(),      tab.form().distance_var(),
                                tab.form().azimut_var(),      tab.form().expedition_var(), tab.form().notes(),       tab.form().btn_save_qso()};
    rows.first()->setFocus();
    QTRY_VERIFY(rows.first()->hasFocus());
    for (qsizetype i = 1; i < rows.size(); ++i) {
        // The key goes to whatever has the focus, as on a real keyboard. The previous turn has
        // already checked that this is the expected field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(rows.at(i)->hasFocus(), qPrintable(QStringLiteral("Tab %1 reached %2")
                                                        .arg(i)
                                                        .arg(QApplication::focusWidget()->objectName())));
    }
}

void TestLogEntry::every_control_has_its_name()
{
    DataFixture fx(HOME);
    LogTab &tab = shown_tab(fx);
    // Gathered over all the windows and reported together at the end, so one run lists every
    // control that lacks a name.
    QStringList nameless;
    const auto check = [&nameless](QWidget *root) {
        for (QWidget *w : root->findChildren<QWidget *>()) {
            // Only controls the operator acts on are checked; labels and plain containers are
            // passed over.
            if (!(qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QPlainTextEdit *>(w)
                  || qobject_cast<QAbstractButton *>(w) || qobject_cast<QTableView *>(w)))
                continue;
            // The line inside an editable list, the clear button inside a line: read through them.
            if (qobject_cast<QComboBox *>(w->parentWidget()) || qobject_cast<QLineEdit *>(w->parentWidget())
                || qobject_cast<QAbstractItemView *>(w->parentWidget()))
                continue;
            // A name made only of spaces counts as missing.
            if (accessible_name(w).trimmed().isEmpty())
                nameless << QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()),
                                                        w->objectName());
        }
    };
    check(&tab.form());
    // Starting from the table's parent takes in the controls placed around the table as well as
    // the table itself.
    check(tab.table()->parentWidget());
    // A control can have a name that is not empty and still wrong, so a few are compared word for
    // word.
    QCOMPARE(accessible_name(tab.form().call_var()), QStringLiteral("Indicatif"));
    QCOMPARE(accessible_name(tab.table()), QStringLiteral("Journal des contacts"));

    // The dialogs are built but never shown; their names can be read without a visible window.
    AddIndicatifDialog editor(&tab, QStringLiteral("F4KQZ"));
    check(&editor);
    QCOMPARE(accessible_name(editor.ville_edit()), QStringLiteral("Ville"));
    // The first-run dialogs.
    SetupDialog setup;
    check(&setup);
    ProfileDialog profile(nullptr, Settings::object());
    check(&profile);
    QCOMPARE(accessible_name(profile.call_edit()), QStringLiteral("Indicatif / Call sign *"));
    QRADialog home(nullptr, Settings::object());
    check(&home);
    QCOMPARE(accessible_name(home.city_edit()), QStringLiteral("Ville"));
    QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join('\n')));
}

// Supplies main() with a QApplication, which widgets need. Because the test class is declared in a
// .cpp file, its generated .moc has to be included after it.
QTEST_MAIN(TestLogEntry)
#include "tst_log_entry.moc"
