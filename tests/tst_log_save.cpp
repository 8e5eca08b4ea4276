// Saving and editing contacts: the questions of the saving sequence in order, insert or
// update, the log table, loading a contact for editing, awkward input and database failures.

#include "data_fixture.h"
#include "storage/directory/directory_entries.h"

#include "core/callsign.h"
#include "core/constants.h"
#include "directory/add_indicatif_dialog.h"
#include "log/log_search_bar.h"
#include "log/log_table_model.h"

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTableView>
#include <QtTest>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Compared word for word with the box shown for a callsign the directory does not hold, so a
// change of wording in the form has to be made here too.
const QString ADD_QUESTION =
    QStringLiteral("Cet indicatif n'existe pas encore dans la base. Voulez-vous l'ajouter maintenant ?");
// Matched together with the box title, as the title|text entry that the prompter's summary gives
// for each box shown.
const QString DUPLICATE_QUESTION =
    QStringLiteral("Doublon détecté : même indicatif déjà loggé ce jour. Voulez-vous enregistrer quand même ?");

// Puts one known operator into the directory. Tests that need the saving sequence to pass without
// the add question seed this entry first. With no argument the last name is stored empty, which
// the update question later shows as "vide".
void seed_mathis(const QString &nom = QString())
{
    // A null QString binds as SQL NULL, so it is turned into an empty string first and the column
    // holds '' rather than NULL.
    DataFixture::sql(QStringLiteral("INSERT INTO indicatifs (id_dmr, indicatif, prenom, nom, ville, departement, pays, "
                                   "locator) VALUES ('2081428', '14 FRS 128', 'Mathis', ?, 'Troyes', '10 - Aube', "
                                   "'France', 'JN28AH')"),
                    {nom.isNull() ? QStringLiteral("") : nom});
}

// Types the same details as seed_mathis stores, so a save after it finds nothing to update in the
// directory. The last name is left untouched: a test that has loaded another contact's name must
// deal with that field itself.
void fill_as_mathis(LogTab &tab)
{
    tab.form().call_var()->setText(QStringLiteral("14 FRS 128"));
    tab.form().prenom_var()->setText(QStringLiteral("Mathis"));
    tab.form().ville_var()->setText(QStringLiteral("Troyes"));
    tab.form().dept_var()->setText(QStringLiteral("10 - Aube"));
    tab.form().pays_var()->setText(QStringLiteral("France"));
    tab.form().locator_var()->setText(QStringLiteral("JN28AH"));
}

// The point is in viewport coordinates, so clicks using it must go to table->viewport() and not to
// the table. The callsign column is used because it is visible; the Id column is hidden and has no
// rectangle to click.
QPoint row_centre(QTableView *table, int row)
{
    return table->visualRect(table->model()->index(row, LogTableModel::Indicatif)).center();
}

} // namespace

// Qt Test runs each private slot as a test, apart from init and the slots ending in _data, which
// supply the rows of the test of the same name. Every test builds its own DataFixture and tab, so
// no contact or directory entry is carried from one row to the next.
class TestLogSave : public QObject {
    Q_OBJECT

private slots:
    void init();

    void empty_callsign_data();
    void empty_callsign();
    void unknown_callsign_add_question_data();
    void unknown_callsign_add_question();
    void known_callsign_asks_nothing();
    void directory_update_question_data();
    void directory_update_question();
    void duplicate_question_data();
    void duplicate_question();
    void form_after_saving();
    void editing_updates_the_loaded_contact();
    void loading_runs_the_typing_rules_data();
    void loading_runs_the_typing_rules();
    void double_click_loads_the_selected_contact_data();
    void double_click_loads_the_selected_contact();
    void stored_channel_outside_the_plan_data();
    void stored_channel_outside_the_plan();
    void log_table_shows_latest_thousand();
    void table_after_a_save_is_the_reloaded_table_data();
    void table_after_a_save_is_the_reloaded_table();
    void awkward_input_is_stored_as_typed_data();
    void awkward_input_is_stored_as_typed();
    void database_failure_keeps_the_form_data();
    void database_failure_keeps_the_form();
};

// Qt Test calls this before every data row. Environment variables last for the whole process, so a
// test that shortens the delay to 40 ms has it put back here before the next one starts.
void TestLogSave::init()
{
    // No automatic lookup unless a test asks for it.
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "60000");
}

// Each row leaves no letter or digit once separators are dropped, so spaces, dashes, slashes and
// underscores alone count as no callsign.
void TestLogSave::empty_callsign_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("empty") << "";
    QTest::newRow("spaces") << "    ";
    QTest::newRow("dash and slash") << "-/";
    QTest::newRow("separators only") << " /-/ _ ";
}

// Without a callsign the save stops at a single warning: no question follows, no contact is
// written and the form keeps what was typed.
void TestLogSave::empty_callsign()
{
    QFETCH(QString, call);
    DataFixture fx;
    LogTab &tab = fx.make_tab();
    tab.form().call_var()->setText(call);
    tab.form().ville_var()->setText(QStringLiteral("Reims"));
    QTest::mouseClick(tab.form().btn_save_qso(), Qt::LeftButton);
    QCOMPARE(fx.prompter.summary(), QStringList{APP_NAME + QStringLiteral("|Indicatif obligatoire.")});
    QCOMPARE(fx.prompter.shown.first().kind, BoxKind::Warning);
    QCOMPARE(DataFixture::count_contacts(), 0);
    // The town is still there, so the user only has to add the callsign and save again.
    QCOMPARE(tab.form().ville_var()->text(), QStringLiteral("Reims"));
}

// The four ways through the add question. The stored callsign is the typed one unless the dialog
// was validated with another: "f4abc/p" is then stored as "F4ABC P", in upper case with the slash
// turned into a space.
void TestLogSave::unknown_callsign_add_question_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("dialog_call"); // empty: the dialog is cancelled
    QTest::addColumn<QString>("stored_call");
    QTest::newRow("no") << false << "" << "14 FRS 007";
    QTest::newRow("yes, dialog cancelled") << true << "" << "14 FRS 007";
    QTest::newRow("yes, added as typed") << true << "14 FRS 007" << "14 FRS 007";
    QTest::newRow("yes, callsign changed in the dialog") << true << "f4abc/p" << "F4ABC P";
}

// Whatever the answer, the contact itself is saved; the answer and the dialog decide only whether
// the directory gains an entry and which callsign the contact carries.
void TestLogSave::unknown_callsign_add_question()
{
    QFETCH(bool, answer);
    QFETCH(QString, dialog_call);
    QFETCH(QString, stored_call);
    DataFixture fx;
    LogTab &tab = fx.make_tab();
    // Typed in short form on purpose: it is stored as "14 FRS 007", split into groups, in upper
    // case and with the number padded to three digits.
    tab.form().call_var()->setText(QStringLiteral("14frs7"));
    tab.form().ville_var()->setText(QStringLiteral("Reims"));

    // Answers are queued before the click because the whole sequence of questions runs inside it.
    fx.prompter.answers << answer;
    bool dialog_seen = false;
    if (answer) {
        // The handler must be in place before the click, since the dialog opens and closes while
        // the click is still being handled. The callsign is captured by value, the flag by
        // reference so that the test can read it afterwards.
        on_next_modal([&dialog_seen, dialog_call](QWidget *w) {
            auto *dialog = qobject_cast<AddIndicatifDialog *>(w);
            QVERIFY(dialog);
            dialog_seen = true;
            if (dialog_call.isEmpty()) {
                dialog->reject();
                return;
            }
            // Replaces the callsign in the dialog before validating, which in the last row makes
            // it differ from the one in the form.
            dialog->ind_edit()->setText(dialog_call);
            dialog->validate();
        });
    }
    QTest::mouseClick(tab.form().btn_save_qso(), Qt::LeftButton);

    QCOMPARE(fx.prompter.shown.first().kind, BoxKind::Question);
    QCOMPARE(fx.prompter.shown.first().title, APP_NAME);
    QCOMPARE(fx.prompter.shown.first().text, ADD_QUESTION);
    // The dialog opens after a yes and stays away after a no.
    QCOMPARE(dialog_seen, answer);
    QVERIFY2(fx.prompter.unexpected.isEmpty(), qPrintable(fx.prompter.unexpected.join(QLatin1Char('\n'))));
    QCOMPARE(DataFixture::count_contacts(), 1);
    const QVariantMap c = DataFixture::contact(DataFixture::last_id());
    QCOMPARE(c.value(QStringLiteral("indicatif")).toString(), stored_call);
    QCOMPARE(c.value(QStringLiteral("ville")).toString(), QStringLiteral("Reims"));
    // An entry exists in the directory exactly when the dialog was validated. Both "no" and a
    // cancelled dialog leave the directory without it, although the contact is stored.
    QCOMPARE(lookup_call(stored_call).has_value(), !dialog_call.isEmpty());
}

void TestLogSave::known_callsign_asks_nothing()
{
    DataFixture fx;
    seed_mathis();
    LogTab &tab = fx.make_tab();
    // Only the callsign is typed, and without its spaces. Any detail found in the stored contact
    // must therefore have come from the directory, and the entry must have been found under the
    // normalized form.
    tab.form().call_var()->setText(QStringLiteral("14frs128"));
    QTest::mouseClick(tab.form().btn_save_qso(), Qt::LeftButton);
    QVERIFY2(fx.prompter.shown.isEmpty(), qPrintable(fx.prompter.summary().join(QLatin1Char('\n'))));
    const QVariantMap c = DataFixture::contact(DataFixture::last_id());
    QCOMPARE(c.value(QStringLiteral("indicatif")).toString(), QStringLiteral("14 FRS 128"));
    // Saved before the lookup's delay: the save completes it first, so the details are stored.
    QCOMPARE(c.value(QStringLiteral("prenom")).toString(), QStringLiteral("Mathis"));
    QCOMPARE(c.value(QStringLiteral("locator")).toString(), QStringLiteral("JN28AH"));
}

// Each row overwrites four fields after the lookup has filled them. The expected lines name only
// fields whose new value is not empty and differs from the directory by more than letter case or
// outer spaces.
void TestLogSave::directory_update_question_data()
{
    QTest::addColumn<QStringList>("form"); // prénom, nom, ville, locator
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("lines"); // empty: no question
    QTest::addColumn<QStringList>("after"); // the directory's prénom, nom, ville, locator
    const QStringList unchanged{"Mathis", "", "Troyes", "JN28AH"};
    // An empty directory value is shown as "vide". First name and locator match the entry, so they
    // get no line.
    QTest::newRow("town and empty name, yes")
        << QStringList{"Mathis", "Rocher", "Reims", "JN28AH"} << true
        << "Nom : vide  →  Rocher\nVille : Troyes  →  Reims" << QStringList{"Mathis", "Rocher", "Reims", "JN28AH"};
    // The emptied first name and locator are not listed as changes; only the town is. Answering no
    // leaves the entry as seeded.
    QTest::newRow("town, no") << QStringList{"", "", "Reims", ""} << false << "Ville : Troyes  →  Reims" << unchanged;
    // The typed "jn18eu" appears in the question and in the directory in upper case. The three
    // emptied fields keep the directory's values even though the answer is yes.
    QTest::newRow("emptied fields keep the directory's, yes")
        << QStringList{"", "", "", "jn18eu"} << true << "Locator : JN28AH  →  JN18EU"
        << QStringList{"Mathis", "", "Troyes", "JN18EU"};
    // " MATHIS " and "troyes" equal the entry once trimmed and compared without case, so no
    // question comes and the directory keeps its own spelling.
    QTest::newRow("letter case and spaces only") << QStringList{" MATHIS ", "", "troyes", "jn28ah"} << false << ""
                                                 << unchanged;
    QTest::newRow("everything emptied") << QStringList{"", "", "", ""} << false << "" << unchanged;
}

// Looks up a known callsign, changes the details and saves. The question, the directory entry, the
// directory_changed signal and the stored contact are then checked separately, because the answer
// affects the directory but not the contact.
void TestLogSave::directory_update_question()
{
    QFETCH(QStringList, form);
    QFETCH(bool, answer);
    QFETCH(QString, lines);
    QFETCH(QStringList, after);
    DataFixture fx;
    seed_mathis();
    LogTab &tab = fx.make_tab();
    QSignalSpy directory_changed(&tab, &LogTab::directory_changed);
    tab.form().call_var()->setText(QStringLiteral("14 frs 128"));
    // Return looks the callsign up at once; the details are typed after it.
    QTest::keyClick(tab.form().call_var(), Qt::Key_Return);
    // Typing must come after the lookup, which would otherwise write the directory's details over
    // these values. Empty strings here stand for fields the user has cleared.
    tab.form().prenom_var()->setText(form[0]);
    tab.form().nom_var()->setText(form[1]);
    tab.form().ville_var()->setText(form[2]);
    tab.form().locator_var()->setText(form[3]);

    // An answer is queued only where a question is expected, so the rows without one also show
    // that nothing is asked.
    if (!lines.isEmpty())
        fx.prompter.answers << answer;
    QTest::mouseClick(tab.form().btn_save_qso(), Qt::LeftButton);

    if (lines.isEmpty()) {
        QVERIFY(fx.prompter.shown.isEmpty());
    } else {
        QCOMPARE(fx.prompter.shown.size(), 1);
        QCOMPARE(fx.prompter.shown.first().title, QStringLiteral("Mettre à jour la base indicatifs ?"));
        // The whole text is compared, so the order of the lines, the arrow and the spacing around
        // it are part of what is checked.
        QCOMPARE(fx.prompter.shown.first().text,
                 QStringLiteral("L'indicatif 14 FRS 128 existe déjà dans la base avec des informations différentes."
                                "\n\n%1\n\nVoulez-vous mettre à jour la fiche opérateur dans la base de données ?")
                     .arg(lines));
    }
    const auto entry = lookup_call(QStringLiteral("14 FRS 128"));
    QCOMPARE((QStringList{entry->prenom, entry->nom, entry->ville, entry->locator}), after);
    // The DMR number, department and country are not among the changed fields and must survive the
    // update of the entry.
    QCOMPARE(entry->id_dmr, QStringLiteral("2081428"));
    QCOMPARE(entry->departement, QStringLiteral("10 - Aube"));
    QCOMPARE(entry->pays, QStringLiteral("France"));
    // The signal comes once after a yes and not at all otherwise. Rows without a question carry
    // the answer false, so they expect zero too.
    QCOMPARE(directory_changed.size(), answer ? 1 : 0);
    // Whatever the answer, the contact is saved with the form's values.
    QCOMPARE(DataFixture::count_contacts(), 1);
    QCOMPARE(DataFixture::contact(DataFixture::last_id()).value(QStringLiteral("ville")).toString(), form[2]);
}

// The log already holds "14 FRS 128" on 05/03/2025. A duplicate needs the same callsign after
// normalizing, so "14frs128" counts, and the same date text. The contacts column includes the one
// stored beforehand.
void TestLogSave::duplicate_question_data()
{
    QTest::addColumn<QString>("second_call");
    QTest::addColumn<QString>("second_date");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("contacts");
    QTest::newRow("same day, no") << "14frs128" << "05/03/2025" << true << false << 1;
    QTest::newRow("same day, yes") << "14 FRS 128" << "05/03/2025" << true << true << 2;
    QTest::newRow("another day") << "14 FRS 128" << "06/03/2025" << false << false << 2;
    // Kept as typed after the question about its form.
    QTest::newRow("date written differently") << "14 FRS 128" << "5/3/2025" << false << false << 2;
    QTest::newRow("another callsign") << "14 FRS 129" << "05/03/2025" << false << false << 2;
}

// Saves a second contact and compares the full list of boxes in order, which catches an extra
// question as well as a missing one.
void TestLogSave::duplicate_question()
{
    QFETCH(QString, second_call);
    QFETCH(QString, second_date);
    QFETCH(bool, asked);
    QFETCH(bool, answer);
    QFETCH(int, contacts);
    DataFixture fx;
    seed_mathis();
    // With this entry in the directory, the "another callsign" row is not met by the add question,
    // and an empty list of boxes can be expected.
    DataFixture::add_entry(QStringLiteral("14 FRS 129"), {}, {}, {}, {}, {}, {});
    DataFixture::insert_contact(QStringLiteral("14 FRS 128"), QStringLiteral("05/03/2025"));
    LogTab &tab = fx.make_tab();
    QSignalSpy log_changed(&tab, &LogTab::log_changed);
    tab.form().call_var()->setText(second_call);
    tab.form().date_var()->setText(second_date);
    tab.form().notes()->setPlainText(QStringLiteral("second"));

    // The date question comes before the duplicate check, and answers are queued in that same
    // order. No row triggers both.
    const bool odd_date = second_date == QLatin1String("5/3/2025");
    if (odd_date)
        fx.prompter.answers << true;
    if (asked)
        fx.prompter.answers << answer;
    QTest::mouseClick(tab.form().btn_save_qso(), Qt::LeftButton);

    QStringList expected;
    if (odd_date)
        expected << QStringLiteral("Vérification du QSO|La date « 5/3/2025 » n'est pas une date réelle au format "
                                   "jj/mm/aaaa.\n\nVoulez-vous enregistrer ce QSO quand même ?");
    if (asked)
        expected << APP_NAME + QLatin1Char('|') + DUPLICATE_QUESTION;
    // Exact comparison of every box shown, so in rows with neither an odd date nor a duplicate the
    // list must be empty.
    QCOMPARE(fx.prompter.summary(), expected);
    QCOMPARE(DataFixture::count_contacts(), contacts);
    if (asked && !answer) {
        // Nothing stored, the form as it was.
        // The callsign as the completed lookup wrote it.
        QCOMPARE(tab.form().call_var()->text(), normalize_call(second_call));
        QCOMPARE(tab.form().notes()->toPlainText(), QStringLiteral("second"));
        QCOMPARE(log_changed.size(), 0);
    } else {
        // A cleared callsign and one log_changed signal mark a completed save.
        QCOMPARE(tab.form().call_var()->text(), QString());
        QCOMPARE(log_changed.size(), 1);
    }
}

// Covers what a plain save stores and what the form looks like afterwards: which fields go back to
// their defaults, which stay for the next contact, and how the number moves on.
void TestLogSave::form_after_saving()
{
    DataFixture fx;
    seed_mathis();
    // The highest number in the log is 41, so the form offers 42 for this contact and 43 after it
    // is saved.
    DataFixture::insert_contact(QStringLiteral("14 FRS 128"), QStringLiteral("01/01/2024"), 41);
    LogTab &tab = fx.make_tab();
    QSignalSpy log_changed(&tab, &LogTab::log_changed);
    fill_as_mathis(tab);
    tab.form().canal_var()->setCurrentText(QStringLiteral("5"));
    // Not the plan's value for this channel: with channel 2 at 446.01875 and steps of 0.0125,
    // channel 5 is 446.05625 MHz. The typed frequency must be stored instead.
    tab.form().freq_var()->setText(QStringLiteral("446.055 MHz"));
    tab.form().rx_var()->setText(QStringLiteral("57"));
    tab.form().pwr_var()->setText(QStringLiteral("2w"));
    tab.form().mode_var()->setCurrentText(QStringLiteral("DMR"));
    // Blank lines and spaces around the text are there to be trimmed; what lies between them is
    // stored unchanged.
    tab.form().notes()->setPlainText(QStringLiteral("  \n Portable, antenne verticale \n "));
    QTest::mouseClick(tab.form().btn_save_qso(), Qt::LeftButton);

    QVERIFY(fx.prompter.shown.isEmpty());
    QCOMPARE(log_changed.size(), 1);
    const QVariantMap c = DataFixture::contact(DataFixture::last_id());
    QCOMPARE(c.value(QStringLiteral("progressive")).toLongLong(), 42);
    QCOMPARE(c.value(QStringLiteral("canal")).toString(), QStringLiteral("5"));
    QCOMPARE(c.value(QStringLiteral("frequence")).toString(), QStringLiteral("446.055 MHz"));
    QCOMPARE(c.value(QStringLiteral("signal_recu")).toString(), QStringLiteral("57"));
    QCOMPARE(c.value(QStringLiteral("pwr")).toString(), QStringLiteral("2w"));
    QCOMPARE(c.value(QStringLiteral("notes")).toString(), QStringLiteral("Portable, antenne verticale"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                .match(c.value(QStringLiteral("created_at")).toString())
                .hasMatch());
    // An empty updated_at tells a contact that has only been inserted from one saved again after
    // editing.
    QVERIFY(c.value(QStringLiteral("updated_at")).isNull());
    // The chosen mode is stored with the contact.
    QCOMPARE(c.value(QStringLiteral("mode")).toString(), QStringLiteral("DMR"));

    QCOMPARE(tab.form().progressive_var()->text(), QStringLiteral("43"));
    // The callsign, both reports' defaults and the mode are reset, while channel and frequency
    // stay as chosen for the next contact on the same channel.
    QCOMPARE(tab.form().call_var()->text(), QString());
    QCOMPARE(tab.form().rx_var()->text(), QStringLiteral("59"));
    QCOMPARE(tab.form().pwr_var()->text(), QStringLiteral("0.5w"));
    QCOMPARE(tab.form().mode_var()->currentText(), QStringLiteral("FM"));
    QCOMPARE(tab.form().canal_var()->currentText(), QStringLiteral("5"));
    QCOMPARE(tab.form().freq_var()->text(), QStringLiteral("446.055 MHz"));
    // The earlier contact and the new one, with the newest in row 0, without the test asking for a
    // reload.
    QCOMPARE(tab.table_model()->rowCount(), 2);
    QCOMPARE(tab.table_model()->value(0, LogTableModel::Progressive), QStringLiteral("42"));
}

// Follows one contact through its whole life: saved, changed behind the form's back, loaded by
// double click, completed by the lookup, edited, saved over itself and finally deleted. Several
// steps depend on the lookup delay, so their order matters.
void TestLogSave::editing_updates_the_loaded_contact()
{
    // Short enough for the lookup to run within the test, yet long enough to check the loaded
    // values before it does.
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "40");
    DataFixture fx;
    seed_mathis();
    DataFixture::insert_contact(QStringLiteral("14 FRS 001"), QStringLiteral("05/03/2025"), 1);
    LogTab &tab = fx.make_tab();
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    fill_as_mathis(tab);
    tab.form().date_var()->setText(QStringLiteral("05/03/2025"));
    tab.form().canal_var()->setCurrentText(QStringLiteral("9"));
    tab.form().freq_var()->setText(QStringLiteral("446.1 MHz"));
    tab.form().notes()->setPlainText(QStringLiteral("first line\nsecond line"));
    QTest::mouseClick(tab.form().btn_save_qso(), Qt::LeftButton);
    const qlonglong id = DataFixture::last_id();
    const QString created = DataFixture::contact(id).value(QStringLiteral("created_at")).toString();
    // What the directory lookup after loading will put back.
    DataFixture::sql(QStringLiteral("UPDATE contacts SET prenom = 'Autre', created_at = '2025-03-05 18:00:00' WHERE id = ?"),
                    {id});
    // The row was changed directly in the database, so the table has to be read again before it is
    // used.
    tab.refresh_log();
    // The lookup scheduled while the form was filled outlives the clearing after the save;
    // let it run on the emptied field first.
    QTRY_VERIFY(!tab.form().lookup_pending());
    // Taken once no lookup is waiting, so that the count after loading can grow only through the
    // loading itself.
    const int lookups_before = tab.form().auto_lookup_count();

    // Mode and channel are set to values the stored contact does not have. If loading skipped
    // either field, the checks below would find DMR or channel 2.
    tab.form().mode_var()->setCurrentText(QStringLiteral("DMR"));
    tab.form().canal_var()->setCurrentText(QStringLiteral("2"));
    QCOMPARE(tab.table_model()->value(0, LogTableModel::Id), QString::number(id));
    // A double click as the window system delivers it: press, release, then the double click.
    QTest::mouseClick(tab.table()->viewport(), Qt::LeftButton, {}, row_centre(tab.table(), 0));
    QTest::mouseDClick(tab.table()->viewport(), Qt::LeftButton, {}, row_centre(tab.table(), 0));

    // These checks run before the 40 ms have passed: the first name is still "Autre" from the
    // contact, not yet "Mathis" from the directory.
    QCOMPARE(tab.form().editing_id(), std::optional<qlonglong>(id));
    QCOMPARE(tab.form().call_var()->text(), QStringLiteral("14 FRS 128"));
    QCOMPARE(tab.form().prenom_var()->text(), QStringLiteral("Autre"));
    QCOMPARE(tab.form().canal_var()->currentText(), QStringLiteral("9"));
    QCOMPARE(tab.form().freq_var()->text(), QStringLiteral("446.1 MHz"));
    QCOMPARE(tab.form().notes()->toPlainText(), QStringLiteral("first line\nsecond line"));
    QCOMPARE(tab.form().mode_var()->currentText(), QStringLiteral("FM")); // the stored mode, not the one shown before
    QTRY_COMPARE(tab.form().prenom_var()->text(), QStringLiteral("Mathis")); // the lookup after loading
    // Loading fills many fields but must lead to one lookup only.
    QCOMPARE(tab.form().auto_lookup_count(), lookups_before + 1);

    tab.form().ville_var()->setText(QStringLiteral("Troyes"));
    tab.form().expedition_var()->setText(QStringLiteral("Mont Aigoual"));
    QTest::mouseClick(tab.form().btn_save_qso(), Qt::LeftButton);

    // Its own earlier save on the same day is not a duplicate.
    QVERIFY2(fx.prompter.shown.isEmpty(), qPrintable(fx.prompter.summary().join(QLatin1Char('\n'))));
    // Still two contacts, so the save updated the loaded one and did not insert a third.
    QCOMPARE(DataFixture::count_contacts(), 2);
    const QVariantMap c = DataFixture::contact(id);
    QCOMPARE(c.value(QStringLiteral("expedition")).toString(), QStringLiteral("Mont Aigoual"));
    // The value put in by the lookup is the one saved, replacing the "Autre" that was stored.
    QCOMPARE(c.value(QStringLiteral("prenom")).toString(), QStringLiteral("Mathis"));
    // The creation time set by hand earlier is unchanged; an update touches updated_at and leaves
    // created_at alone.
    QCOMPARE(c.value(QStringLiteral("created_at")).toString(), QStringLiteral("2025-03-05 18:00:00"));
    QVERIFY(!created.isEmpty());
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                .match(c.value(QStringLiteral("updated_at")).toString())
                .hasMatch());
    QCOMPARE(c.value(QStringLiteral("mode")).toString(), QStringLiteral("FM"));
    // The editing state ends with the save, otherwise the next new contact would overwrite this
    // one.
    QVERIFY(!tab.form().editing_id().has_value());

    // A row whose contact has gone meanwhile loads nothing.
    DataFixture::sql(QStringLiteral("DELETE FROM contacts WHERE id = ?"), {id});
    // The table has not been refreshed since the deletion, so row 0 still shows the deleted
    // contact and can be selected.
    tab.table()->selectRow(0);
    tab.load_selected_qso();
    QVERIFY(!tab.form().editing_id().has_value());
    QCOMPARE(tab.form().call_var()->text(), QString());
}

// Loading writes the callsign like typed text, whatever the field showed before; the lookup
// that follows puts the directory's details over the stored ones.
void TestLogSave::loading_runs_the_typing_rules_data()
{
    // The same callsign is the hard case: QLineEdit sends no textChanged when the text set is the
    // one it already holds, yet loading must still lead to a lookup.
    QTest::addColumn<QString>("shown_before");
    QTest::newRow("empty field") << "";
    QTest::newRow("another callsign") << "F4KQZ";
    QTest::newRow("the same callsign") << "14 FRS 128";
}

// Loads a contact over each starting text and expects the stored details first, then the
// directory's, after exactly one lookup.
void TestLogSave::loading_runs_the_typing_rules()
{
    QFETCH(QString, shown_before);
    DataFixture fx;
    seed_mathis();
    DataFixture::insert_contact(QStringLiteral("14 FRS 128"));
    LogTab &tab = fx.make_tab();
    // Set while the delay is still 60 seconds, so a lookup started by this text cannot run during
    // the test and be counted.
    tab.form().call_var()->setText(shown_before);

    // Shortened only now, after the tab exists, so the new delay has to apply to the lookup that
    // loading schedules.
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "40");
    tab.table()->selectRow(0);
    tab.load_selected_qso();
    QCOMPARE(tab.form().call_var()->text(), QStringLiteral("14 FRS 128"));
    // The contact's own first name, seen before the delay has passed; the next line waits for the
    // directory's to replace it.
    QCOMPARE(tab.form().prenom_var()->text(), QStringLiteral("Prénom"));
    QTRY_COMPARE(tab.form().prenom_var()->text(), QStringLiteral("Mathis"));
    QCOMPARE(tab.form().auto_lookup_count(), 1);
}

// A double click acts on the selected row, not on the point under the mouse, so both rows of data
// expect the same contact.
void TestLogSave::double_click_loads_the_selected_contact_data()
{
    QTest::addColumn<bool>("on_row");
    QTest::newRow("on the row") << true;
    QTest::newRow("below the rows") << false;
}

void TestLogSave::double_click_loads_the_selected_contact()
{
    QFETCH(bool, on_row);
    DataFixture fx;
    // Inserted first, so it is listed second. Using row 1 shows that the selection is followed and
    // not simply the top row.
    const qlonglong older = DataFixture::insert_contact(QStringLiteral("14 FRS 001"));
    DataFixture::insert_contact(QStringLiteral("14 FRS 002"));
    LogTab &tab = fx.make_tab();
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QTableView *table = tab.table();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row_centre(table, 1));
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1);

    // Five pixels above the bottom of the viewport. Two contacts do not fill the table, so no row
    // lies there; the check that follows confirms it.
    const QPoint pos = on_row ? row_centre(table, 1) : QPoint(20, table->viewport()->height() - 5);
    QCOMPARE(table->indexAt(pos).isValid(), on_row);
    // Press, release, double click and its release, as the window system delivers them.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, pos);

    QCOMPARE(tab.form().editing_id(), std::optional<qlonglong>(older));
    QCOMPARE(tab.form().call_var()->text(), QStringLiteral("14 FRS 001"));
    // Clicking below the rows must neither clear nor move the selection.
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().row(), 1);
}

// A stored channel that is not one of the sixteen is shown as it is (and saved again as it
// is), without the drop-down list keeping it once another channel is shown.
void TestLogSave::stored_channel_outside_the_plan_data()
{
    // Several channels in one row are loaded one after the other, and the entry expected in the
    // box is that of the last. The count is 16, or 17 while a channel outside the plan is shown.
    QTest::addColumn<QStringList>("loaded"); // the channels of the contacts loaded, in turn
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("after_key_up"); // the channel and frequency after the Up key
    QTest::addColumn<QString>("frequency");
    QTest::newRow("channel of the plan") << QStringList{"3"} << "3" << 16 << "2" << "446.01875 MHz";
    // The extra channel sits after the sixteen, so the Up key moves from it to 16.
    QTest::newRow("outside the plan") << QStringList{"17"} << "17" << 17 << "16" << "446.19375 MHz";
    // The "17" added first is dropped when "0" is shown, which is why the list has 17 entries and
    // not 18.
    QTest::newRow("two outside in turn") << QStringList{"17", "0"} << "0" << 17 << "16" << "446.19375 MHz";
    QTest::newRow("outside, then of the plan") << QStringList{"17", "3"} << "3" << 16 << "2" << "446.01875 MHz";
    // An empty stored channel is not part of the plan either and gets an entry of its own, so it
    // is not replaced by a channel on saving.
    QTest::newRow("empty") << QStringList{""} << "" << 17 << "16" << "446.19375 MHz";
}

void TestLogSave::stored_channel_outside_the_plan()
{
    QFETCH(QStringList, loaded);
    QFETCH(QString, shown);
    QFETCH(int, entries);
    QFETCH(QString, after_key_up);
    QFETCH(QString, frequency);
    DataFixture fx;
    QList<qlonglong> ids;
    for (const QString &canal : loaded) {
        // Each contact gets its own day, 01/03/2025 then 02/03/2025. They share a callsign, and on
        // the same day saving one would raise the duplicate question.
        ids << DataFixture::insert_contact(QStringLiteral("F4KQZ"), QStringLiteral("0%1/03/2025").arg(ids.size() + 1));
        // 446.2 MHz belongs to no channel of the plan, so finding it in the form shows that the
        // stored frequency was not replaced by one worked out from the channel.
        DataFixture::sql(QStringLiteral("UPDATE contacts SET canal = ?, frequence = '446.2 MHz' WHERE id = ?"),
                        {canal, ids.last()});
    }
    LogTab &tab = fx.make_tab();
    // The table lists the newest first.
    for (int row = int(ids.size()) - 1; row >= 0; --row) {
        tab.table()->selectRow(row);
        tab.load_selected_qso();
    }
    QCOMPARE(tab.form().editing_id(), std::optional<qlonglong>(ids.last()));
    QCOMPARE(tab.form().canal_var()->currentText(), shown);
    QCOMPARE(tab.form().freq_var()->text(), QStringLiteral("446.2 MHz"));
    QCOMPARE(tab.form().canal_var()->count(), entries);
    // The plan's own entries must stay complete and in order in front of the extra one.
    for (int i = 0; i < 16; ++i)
        QCOMPARE(tab.form().canal_var()->itemText(i), QString::number(i + 1));

    fx.prompter.answers << false; // not added to the directory
    QTest::mouseClick(tab.form().btn_save_qso(), Qt::LeftButton);
    QVERIFY2(fx.prompter.unexpected.isEmpty(), qPrintable(fx.prompter.unexpected.join(QLatin1Char('\n'))));
    const QVariantMap c = DataFixture::contact(ids.last());
    // A filled updated_at proves that the save really wrote the contact; without it, the unchanged
    // channel below would prove nothing.
    QVERIFY(!c.value(QStringLiteral("updated_at")).isNull());
    QCOMPARE(c.value(QStringLiteral("canal")).toString(), shown);

    // The user picks a channel of the plan: the list is the plan again.
    QTest::keyClick(tab.form().canal_var(), Qt::Key_Up);
    QCOMPARE(tab.form().canal_var()->currentText(), after_key_up);
    QCOMPARE(tab.form().freq_var()->text(), frequency);
    // Choosing a channel of the plan removes the extra entry, including the one kept after the
    // save.
    QCOMPARE(tab.form().canal_var()->count(), 16);
}

// Stores five contacts more than the table shows and checks both ends of the list, the headings
// and the way values are displayed.
void TestLogSave::log_table_shows_latest_thousand()
{
    DataFixture fx;
    {
        // The connection lives in its own block, so it is gone before the tab opens the log. One
        // transaction around all the inserts avoids a disk write for each.
        DbConnection conn;
        conn.begin();
        QSqlQuery insert = conn.prepare(QStringLiteral(
            "INSERT INTO contacts (progressive, indicatif, prenom, pays, distance_km) VALUES (?, ?, ?, ?, ?)"));
        // Only the last contact gets the special values: the word None as first name and a number
        // rather than text as distance. It is the newest, so it can be checked in row 0.
        for (int i = 1; i <= 1005; ++i)
            conn.run(insert, {i, QStringLiteral("F%1").arg(i), i == 1005 ? QStringLiteral("None") : QStringLiteral("P"),
                              QVariant(), i == 1005 ? QVariant(12) : QVariant(QStringLiteral("1.0"))});
        insert.finish();
        conn.commit();
    }
    LogTab &tab = fx.make_tab();
    LogTableModel *model = tab.table_model();
    QCOMPARE(model->columnCount(), 17);
    QStringList headings;
    for (int c = 0; c < model->columnCount(); ++c)
        headings << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headings, (QStringList{"ID", "N°", "Date", "Heure", "Indicatif", "Prénom", "Nom", "Ville", "Dept", "Pays",
                                    "Locator", "Canal", "RX", "PWR", "Distance", "Azimut", "Mode"}));
    // The id stays in the model although its column is hidden, because it is what ties a row to
    // its contact.
    QVERIFY(tab.table()->isColumnHidden(LogTableModel::Id));
    QCOMPARE(model->rowCount(), 1000);
    QCOMPARE(model->value(0, LogTableModel::Indicatif), QStringLiteral("F1005"));
    // Of 1005 contacts the five oldest, F1 to F5, are left out, so the last row is F6.
    QCOMPARE(model->value(999, LogTableModel::Indicatif), QStringLiteral("F6"));
    QCOMPARE(model->value(0, LogTableModel::Id), QString::number(DataFixture::last_id()));
    // Values through clean_value: the word none and NULL show as empty, numbers as digits.
    QCOMPARE(model->value(0, LogTableModel::Prenom), QString());
    QCOMPARE(model->value(0, LogTableModel::Pays), QString());
    QCOMPARE(model->value(0, LogTableModel::Distance), QStringLiteral("12"));
}

// Each row is a case where updating the table for one contact could differ from a reload: a full
// table that must drop its oldest row, a sort order, an edit in place, or a search the contact may
// enter or leave.
void TestLogSave::table_after_a_save_is_the_reloaded_table_data()
{
    QTest::addColumn<int>("stored");        // contacts already in the log
    QTest::addColumn<bool>("edit");         // edit the newest-but-one instead of adding one
    QTest::addColumn<int>("sort_column");   // -1: the log's own order
    QTest::addColumn<QString>("search");

    QTest::newRow("empty log") << 0 << false << -1 << "";
    QTest::newRow("a few contacts") << 5 << false << -1 << "";
    QTest::newRow("full table: the oldest leaves") << 1003 << false << -1 << "";
    QTest::newRow("full table, sorted by callsign") << 1003 << false << int(LogTableModel::Indicatif) << "";
    QTest::newRow("full table, sorted by date") << 1003 << false << int(LogTableModel::Date) << "";
    QTest::newRow("edited contact") << 1003 << true << -1 << "";
    QTest::newRow("edited contact, sorted by first name") << 20 << true << int(LogTableModel::Prenom) << "";
    QTest::newRow("search that takes the new contact in") << 30 << false << -1 << "troyes";
    QTest::newRow("search that leaves the new contact out") << 30 << false << -1 << "f7";
    // The contact edited is F29, whose town is Reims because 29 is odd. Saving changes the town to
    // Troyes, so the contact no longer matches and has to leave the table.
    QTest::newRow("edited contact under a search") << 30 << true << -1 << "reims";
    // A search of spaces alone counts as no search, so the full limit of 1000 rows applies.
    QTest::newRow("a search line of spaces only") << 1003 << false << -1 << "   ";
}

// After a save the table reads only the saved contact where it can; it must show exactly what
// reloading the whole table shows.
void TestLogSave::table_after_a_save_is_the_reloaded_table()
{
    QFETCH(int, stored);
    QFETCH(bool, edit);
    QFETCH(int, sort_column);
    QFETCH(QString, search);
    DataFixture fx;
    seed_mathis();
    {
        DbConnection conn;
        conn.begin();
        QSqlQuery insert = conn.prepare(QStringLiteral(
            "INSERT INTO contacts (progressive, date_qso, heure_qso, indicatif, prenom, ville) VALUES (?, ?, '10:00', ?, ?, ?)"));
        // The day is 1 + i % 28, from 01 to 28, so every date is real. First names repeat every
        // seven contacts, which gives the sort by first name equal values to put in a stable
        // order.
        for (int i = 1; i <= stored; ++i)
            conn.run(insert, {i, QStringLiteral("%1/01/2025").arg(1 + i % 28, 2, 10, QLatin1Char('0')), QStringLiteral("F%1").arg(i),
                              QStringLiteral("P%1").arg(i % 7), i % 2 ? QStringLiteral("Reims") : QStringLiteral("Troyes")});
        insert.finish();
        conn.commit();
    }
    LogTab &tab = fx.make_tab();
    // Sorting is set before the save, so the saved contact must be placed according to it and not
    // simply at the top.
    if (sort_column >= 0)
        tab.table()->sortByColumn(sort_column, Qt::DescendingOrder);
    if (!search.isEmpty()) {
        // The explicit refresh applies the search at once, whatever the search line itself does
        // when its text changes.
        tab.search_bar()->edit()->setText(search);
        tab.refresh_log();
    }
    if (edit) {
        // The newest but one, so that an edited contact wrongly moved to the top would show up in
        // the comparison.
        const qlonglong id = DataFixture::last_id() - 1;
        // A sort or a search can put the contact anywhere, so its row is found by id. The test
        // fails here if the starting table does not show it.
        int row = -1;
        for (int r = 0; r < tab.table_model()->rowCount(); ++r)
            if (tab.table_model()->value(r, LogTableModel::Id) == QString::number(id))
                row = r;
        QVERIFY(row >= 0);
        tab.table()->selectRow(row);
        tab.load_selected_qso();
    }
    fill_as_mathis(tab);
    tab.form().date_var()->setText(QStringLiteral("14/02/2025"));
    fx.prompter.answers << true << true;  // a duplicate, an update of the directory: save anyway
    tab.form().save_contact();
    QCOMPARE(DataFixture::count_contacts(), qlonglong(stored + (edit ? 0 : 1)));

    // Copies every cell in the order displayed, so the comparison covers row order as well as
    // content.
    const auto table = [&tab] {
        QList<QStringList> rows;
        for (int r = 0; r < tab.table_model()->rowCount(); ++r)
            rows << tab.table_model()->row_values(r);
        return rows;
    };
    // Must be taken before refresh_log, which replaces the rows left by the save.
    const QList<QStringList> after_save = table();
    tab.refresh_log();
    QCOMPARE(after_save, table());
    // Two empty tables would compare equal and prove nothing, so an empty result is accepted only
    // for the "f7" search.
    QVERIFY(!after_save.isEmpty() || search == QStringLiteral("f7"));
    // The limit worked out from the data: 5 stored and one added give 6, 20 with one edited stay
    // 20, and 1003 with one added are cut to 1000.
    if (search.trimmed().isEmpty())
        QCOMPARE(after_save.size(), std::min(stored + (edit ? 0 : 1), 1000));
}

// The log starts with number 7. Text that is not a whole number is stored but ignored for the next
// number: "abc", an empty field and "12abc" all lead to 8, while "30" leads to 31.
void TestLogSave::awkward_input_is_stored_as_typed_data()
{
    QTest::addColumn<QString>("progressive");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("text"); // every other field
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("next");
    // The checks before saving each ask once (callsign, date, time, locator); the user
    // answers yes to every one.
    QTest::addColumn<int>("doubts");
    // Mixes quotes, a semicolon, markup, an accent and a character outside the basic plane, to
    // show that values reach the database as bound data and come back whole.
    const QString odd = QStringLiteral("\"Le Grand\" ; <script>alert('x')</script> 📻 l'été");
    QTest::newRow("progressive as text") << "abc" << "05/03/2025" << "Reims" << "n" << "8" << 3;
    QTest::newRow("progressive empty") << "" << "05/03/2025" << "Reims" << "n" << "8" << 3;
    QTest::newRow("progressive with letters") << "12abc" << "05/03/2025" << "Reims" << "n" << "8" << 3;
    QTest::newRow("progressive as number") << "30" << "05/03/2025" << "Reims" << "n" << "31" << 3;
    // Callsign, time and locator hold "Reims" and account for three questions; the date written
    // without zeros adds the fourth.
    QTest::newRow("short date") << "9" << "5/3/2025" << "Reims" << "n" << "10" << 4;
    QTest::newRow("quotes, separator, markup, emoji") << "9" << odd << odd << odd + QStringLiteral("\nline 2") << "10"
                                                      << 4;
    // Three characters repeated 33333 times plus one make exactly 100 000. The closing "x" would
    // be missing if the text were cut short.
    QTest::newRow("100 000 characters of notes") << "9" << "05/03/2025" << "Reims"
                                                 << QStringLiteral("é;\"").repeated(33333) + QStringLiteral("x") << "10"
                                                 << 3;
}

// Fills every field with the given text, answers yes to each doubt and compares the stored columns
// one by one with what was typed.
void TestLogSave::awkward_input_is_stored_as_typed()
{
    QFETCH(QString, progressive);
    QFETCH(QString, date);
    QFETCH(QString, text);
    QFETCH(QString, notes);
    QFETCH(QString, next);
    QFETCH(int, doubts);
    DataFixture fx;
    DataFixture::insert_contact(QStringLiteral("F1"), QStringLiteral("01/01/2025"), 7);
    LogTab &tab = fx.make_tab();
    tab.form().progressive_var()->setText(progressive);
    tab.form().date_var()->setText(date);
    tab.form().time_var()->setText(text);
    tab.form().call_var()->setText(text);
    for (QLineEdit *e : {tab.form().prenom_var(), tab.form().nom_var(), tab.form().ville_var(), tab.form().dept_var(), tab.form().pays_var(),
                         tab.form().locator_var(), tab.form().freq_var(), tab.form().rx_var(), tab.form().pwr_var(), tab.form().distance_var(),
                         tab.form().azimut_var(), tab.form().expedition_var()})
        e->setText(text);
    // The added spaces and line breaks must be trimmed on saving, while line breaks inside the
    // notes stay.
    tab.form().notes()->setPlainText(QStringLiteral("  ") + notes + QStringLiteral("\n\n"));
    for (int i = 0; i < doubts; ++i)
        fx.prompter.answers << true;
    // Queued last because the add question comes after the checks on the values.
    fx.prompter.answers << false; // not added to the directory
    QTest::mouseClick(tab.form().btn_save_qso(), Qt::LeftButton);

    // One box for each doubt and one for the add question: four with three doubts, five with four.
    QCOMPARE(fx.prompter.shown.size(), doubts + 1);
    QVERIFY(fx.prompter.unexpected.isEmpty());
    QCOMPARE(DataFixture::count_contacts(), 2);
    const QVariantMap c = DataFixture::contact(DataFixture::last_id());
    QCOMPARE(c.value(QStringLiteral("progressive")).toString(), progressive);
    QCOMPARE(c.value(QStringLiteral("date_qso")).toString(), date);
    QCOMPARE(c.value(QStringLiteral("heure_qso")).toString(), text);
    QCOMPARE(c.value(QStringLiteral("indicatif")).toString(), normalize_call(text));
    for (const char *column : {"prenom", "nom", "ville", "departement", "pays", "frequence", "signal_recu",
                               "pwr", "distance_km", "azimut", "expedition"})
        QCOMPARE(c.value(QString::fromLatin1(column)).toString(), text);
    // Locators are kept in upper case.
    QCOMPARE(c.value(QStringLiteral("locator")).toString(), text.toUpper());
    QCOMPARE(c.value(QStringLiteral("notes")).toString(), notes);
    // The next number stays a whole number.
    QCOMPARE(tab.form().progressive_var()->text(), next);
    // The new contact heads the table and shows the same text, so display does not alter it
    // either.
    QCOMPARE(tab.table_model()->value(0, LogTableModel::Ville), text);
}

// Three different reasons for a write to fail, each of which must end in the same message and
// leave the form unchanged.
void TestLogSave::database_failure_keeps_the_form_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("writes refused") << "refused";
    QTest::newRow("locked by another program") << "locked";
    QTest::newRow("read-only file") << "readonly";
}

// Sets the obstacle only after the contact has been loaded and edited, clicks save, removes it and
// then checks. The second save at the end shows that the failure left nothing behind that blocks a
// later one.
void TestLogSave::database_failure_keeps_the_form()
{
    QFETCH(QString, obstacle);
    DataFixture fx;
    seed_mathis();
    const qlonglong earlier = DataFixture::insert_contact(QStringLiteral("14 FRS 128"), QStringLiteral("01/01/2025"), 1);
    LogTab &tab = fx.make_tab();
    QSignalSpy log_changed(&tab, &LogTab::log_changed);

    // Edit an existing contact, so the editing state must survive too.
    tab.table()->selectRow(0);
    tab.load_selected_qso();
    QCOMPARE(tab.form().editing_id(), std::optional<qlonglong>(earlier));
    fill_as_mathis(tab);
    // A loaded last name that differs from the directory's empty one would raise the update
    // question. An empty field raises none, so the error stays the only box.
    tab.form().nom_var()->clear();
    tab.form().notes()->setPlainText(QStringLiteral("Contact à ne pas perdre"));
    tab.form().expedition_var()->setText(QStringLiteral("Col du Donon"));

    std::unique_ptr<QSqlDatabase> locker;
    const QString locker_name = QStringLiteral("tst-locker");
    if (obstacle == QLatin1String("refused")) {
        // The form is editing, so the save is an UPDATE and this trigger aborts it. Reading the
        // log goes on working.
        DataFixture::sql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON contacts BEGIN "
                                       "SELECT RAISE(ABORT, 'attempt to write a readonly database'); END"));
    } else if (obstacle == QLatin1String("locked")) {
        // A second, separately named connection plays the other program; reusing the default name
        // would replace the application's connection.
        locker = std::make_unique<QSqlDatabase>(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), locker_name));
        locker->setDatabaseName(DB_PATH);
        locker->setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        QVERIFY(locker->open());
        QSqlQuery q(*locker);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing anything, so other
        // connections can still read but not write.
        QVERIFY(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
    } else {
        QVERIFY(QFile::setPermissions(DB_PATH, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        QFile probe(DB_PATH);
        // Accounts such as root ignore file permissions. The obstacle would then not exist, so the
        // permissions are put back and the row is skipped.
        if (probe.open(QIODevice::ReadWrite)) {
            probe.close();
            QFile::setPermissions(DB_PATH, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QSKIP("this account can write to read-only files");
        }
    }

    QTest::mouseClick(tab.form().btn_save_qso(), Qt::LeftButton);

    // Ends the lock, then destroys the QSqlDatabase object before removeDatabase, because Qt
    // expects no copy of a connection to be in use when its name is removed.
    if (locker) {
        QSqlQuery(*locker).exec(QStringLiteral("ROLLBACK"));
        locker->close();
        locker.reset();
        QSqlDatabase::removeDatabase(locker_name);
    }
    // Restored before the first check: a failing QCOMPARE or QVERIFY leaves the function, and the
    // file would stay read-only.
    QFile::setPermissions(DB_PATH, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QVERIFY2(fx.prompter.shown.size() == 1, qPrintable(fx.prompter.summary().join(QLatin1Char('\n'))));
    const ShownBox box = fx.prompter.shown.first();
    QCOMPARE(box.kind, BoxKind::Error);
    QCOMPARE(box.title, APP_NAME);
    QVERIFY2(box.text.startsWith(QStringLiteral("Impossible d'enregistrer le QSO.\n\n")), qPrintable(box.text));
    // More than three characters must follow the fixed sentence, so the box also has to give the
    // reason for the failure. The reason itself differs with the obstacle and is not compared.
    QVERIFY2(box.text.size() > QStringLiteral("Impossible d'enregistrer le QSO.\n\n").size() + 3, qPrintable(box.text));
    QCOMPARE(log_changed.size(), 0);
    // The form still knows which contact it is editing; without that, the retry would insert a
    // second one.
    QCOMPARE(tab.form().editing_id(), std::optional<qlonglong>(earlier));
    QCOMPARE(tab.form().call_var()->text(), QStringLiteral("14 FRS 128"));
    QCOMPARE(tab.form().notes()->toPlainText(), QStringLiteral("Contact à ne pas perdre"));
    QCOMPARE(tab.form().expedition_var()->text(), QStringLiteral("Col du Donon"));
    // The column is still empty in the database, so no part of the failed save was kept.
    QCOMPARE(DataFixture::contact(earlier).value(QStringLiteral("expedition")).toString(), QString());

    // Once the obstacle is gone the same form saves.
    if (obstacle == QLatin1String("refused"))
        DataFixture::sql(QStringLiteral("DROP TRIGGER refuse"));
    // Forgets the error box, so that the check after the second click sees only what that click
    // shows.
    fx.prompter.clear();
    QTest::mouseClick(tab.form().btn_save_qso(), Qt::LeftButton);
    QVERIFY(fx.prompter.shown.isEmpty());
    QCOMPARE(DataFixture::contact(earlier).value(QStringLiteral("notes")).toString(),
             QStringLiteral("Contact à ne pas perdre"));
    // The retry updated the loaded contact, so the log still holds just one.
    QCOMPARE(DataFixture::count_contacts(), 1);
}

// Supplies main with the application object that widgets need. The moc file is included after it
// because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(TestLogSave)
#include "tst_log_save.moc"
