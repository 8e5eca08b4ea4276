// The directory entry editor: initial values, typing rule, locator search and validation.

#include "directory/add_indicatif_dialog.h"
#include "storage/directory/directory_entries.h"

#include "layout_check.h"
#include "data_fixture.h"
#include "scripted.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Entries beyond the end of v come back from value(i) as empty text, so a short list clears the
// remaining fields. setText does not emit textEdited, unlike real typing, so the upper-case rule
// for typing is tested with key clicks elsewhere.
void set_fields(AddIndicatifDialog &d, const QStringList &v)
{
    // This order must match the rows of the data functions and values_of: indicatif, prenom, nom,
    // ville, departement, pays, locator. Swapping two entries here would silently put test values
    // into the wrong fields.
    const QList<QLineEdit *> edits{d.ind_edit(),  d.prenom_edit(), d.nom_edit(), d.ville_edit(),
                                   d.dept_edit(), d.pays_edit(),   d.loc_edit()};
    for (int i = 0; i < edits.size(); ++i)
        edits[i]->setText(v.value(i));
}

// Flattens the answer in the field order set_fields uses, so that a whole row can be compared at
// once and a failure names the first differing position.
QStringList values_of(const IndicatifValues &v)
{
    return {v.indicatif, v.prenom, v.nom, v.ville, v.departement, v.pays, v.locator};
}

} // namespace

class TestIndicatifEditor : public QObject {
    Q_OBJECT

private slots:
    void initial_values_data();
    void initial_values();
    void window_by_mode_data();
    void window_by_mode();
    void callsign_shows_upper_case_while_typing();
    void validate_tidies_values_data();
    void validate_tidies_values();
    void empty_callsign_is_refused_data();
    void empty_callsign_is_refused();
    void find_locator_data();
    void find_locator();
    void cancel_or_close_leaves_no_answer_data();
    void cancel_or_close_leaves_no_answer();
    void not_centred_on_its_parent();
};

void TestIndicatifEditor::initial_values_data()
{
    QTest::addColumn<QStringList>("given");    // indicatif, prenom, nom, ville, departement, pays, locator
    QTest::addColumn<QStringList>("expected"); // the seven fields as shown

    // Prefilled values are tidied before they are shown: "14frs1" is split into its groups, put in
    // capitals and its number padded from 1 to 001. The locator goes to upper case too.
    QTest::newRow("club callsign normalised") << QStringList{"14frs1", "Mathis", "Rocher", "Troyes", "10 - Aube", "France", "jn28ah"}
                                              << QStringList{"14 FRS 001", "Mathis", "Rocher", "Troyes", "10 - Aube", "France", "JN28AH"};
    // The word none, in any of these spellings, counts as a missing name or town. "Belgique"
    // stays, which shows that the default country replaces nothing but a missing one.
    QTest::newRow("missing values shown empty") << QStringList{"f4kqz", "None", "NONE", "none", "", "Belgique", ""}
                                                << QStringList{"F4KQZ", "", "", "", "", "Belgique", ""};
    QTest::newRow("empty country becomes France") << QStringList{"dupont", "", "", "", "", "", ""}
                                                  << QStringList{"DUPONT", "", "", "", "", "France", ""};
    // Separators inside a callsign become single spaces, and text that does not look like a club
    // callsign is kept rather than rejected.
    QTest::newRow("country none becomes France") << QStringList{"a-b/c", "", "", "", "", "none", ""}
                                                 << QStringList{"A B C", "", "", "", "", "France", ""};
}

void TestIndicatifEditor::initial_values()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, expected);
    // Each row needs all seven values because they are read by index and passed by position; the
    // last argument selects edit mode.
    AddIndicatifDialog d(nullptr, given[0], given[1], given[2], given[3], given[4], given[5], given[6], true);
    QCOMPARE(editor_fields(d), expected);
    // Opening the editor with complete values is not an answer: it stays empty until the user
    // saves.
    QVERIFY(!d.answer());
}

void TestIndicatifEditor::window_by_mode_data()
{
    QTest::addColumn<bool>("edit_mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("heading");
    QTest::newRow("add") << false << QStringLiteral("Ajouter un nouvel indicatif") << QStringLiteral("Ajouter un nouvel indicatif");
    QTest::newRow("edit") << true << QStringLiteral("Modifier un indicatif") << QStringLiteral("Modifier l'indicatif sélectionné");
}

void TestIndicatifEditor::window_by_mode()
{
    QFETCH(bool, edit_mode);
    QFETCH(QString, title);
    QFETCH(QString, heading);
    // The country is given here, so the default country plays no part in this test.
    AddIndicatifDialog d(nullptr, {}, {}, {}, {}, {}, QStringLiteral("France"), {}, edit_mode);
    QCOMPARE(d.windowTitle(), title);
    const QList<QLabel *> labels = d.findChildren<QLabel *>();
    // Guards the two at() calls below, which would abort the whole run on a shorter list. The
    // checks rely on the labels being found in this order: heading, hint, then the field labels.
    QVERIFY(labels.size() >= 2);
    QCOMPARE(labels.at(0)->text(), heading);
    QCOMPARE(labels.at(1)->text(), QStringLiteral("Modifie les renseignements puis enregistre dans la base locale."));
    QStringList field_labels;
    for (int i = 2; i < labels.size(); ++i)
        field_labels << labels.at(i)->text();
    // The extra parentheses are needed because QCOMPARE is a macro and would take the commas
    // inside the braces as separate arguments.
    QCOMPARE(field_labels, (QStringList{"Indicatif", "Prénom", "Nom", "Ville", "Département", "Pays", "Locator"}));
    QVERIFY(find_button(&d, QStringLiteral("Trouver locator")));
    QVERIFY(find_button(&d, QStringLiteral("Enregistrer dans la base")));
    QVERIFY(find_button(&d, QStringLiteral("Annuler")));

    // 640 x 450 and not resizable; every control fits inside and is drawn at its full size.
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.size(), QSize(640, 450));
    // Equal minimum and maximum sizes are what makes the window impossible to resize.
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QCOMPARE(hidden_controls(&d), QStringList());
}

void TestIndicatifEditor::callsign_shows_upper_case_while_typing()
{
    AddIndicatifDialog d(nullptr);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.ind_edit()->setFocus();
    // Keys arrive one at a time, so the rule runs after each letter. The result is "14FR" and not
    // "14 FR": spacing and padding wait until the value is saved, since they would disturb someone
    // still typing.
    QTest::keyClicks(d.ind_edit(), QStringLiteral("14fr"));
    QCOMPARE(d.ind_edit()->text(), QStringLiteral("14FR"));
    // Typing in the middle keeps the cursor where the user is.
    d.ind_edit()->setCursorPosition(2);
    // The cursor stands between "14" and "FR". Inserting one letter must leave it at 3; rewriting
    // the text with setText alone would send it to the end, at 5, and the next letter would land
    // in the wrong place.
    QTest::keyClicks(d.ind_edit(), QStringLiteral("x"));
    QCOMPARE(d.ind_edit()->text(), QStringLiteral("14XFR"));
    QCOMPARE(d.ind_edit()->cursorPosition(), 3);
    // The other fields keep what is typed.
    QTest::keyClicks(d.prenom_edit(), QStringLiteral("jean"));
    QCOMPARE(d.prenom_edit()->text(), QStringLiteral("jean"));
}

void TestIndicatifEditor::validate_tidies_values_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("saved");

    QTest::newRow("locator with trailing space")
        << QStringList{"14 FRS 128", "Mathis", "Rocher", "Troyes", "10 - Aube", "France", "jn28ah "}
        << QStringList{"14 FRS 128", "Mathis", "Rocher", "Troyes", "10 - Aube", "France", "JN28AH"};
    // Saving applies the same default country as opening does, so a field the user has cleared is
    // saved as France.
    QTest::newRow("empty country") << QStringList{"f4kqz", "", "", "", "", "", ""}
                                   << QStringList{"F4KQZ", "", "", "", "", "France", ""};
    QTest::newRow("blank country") << QStringList{"f4kqz", "", "", "", "", "   ", ""}
                                   << QStringList{"F4KQZ", "", "", "", "", "France", ""};
    // Trimming comes before the other rules: " 14frs12 " loses its spaces, then becomes "14 FRS
    // 012". The word none typed into a field is saved as empty text.
    QTest::newRow("surrounding spaces and none") << QStringList{" 14frs12 ", "  Jean ", "none", " Lyon", "69 ", " Italie ", "None"}
                                                 << QStringList{"14 FRS 012", "Jean", "", "Lyon", "69", "Italie", ""};
    // The locator's form is not checked on saving; the text is put in capitals and stored.
    QTest::newRow("any locator accepted") << QStringList{"x1", "", "", "", "", "", "nimporte"}
                                          << QStringList{"X1", "", "", "", "", "France", "NIMPORTE"};
}

void TestIndicatifEditor::validate_tidies_values()
{
    QFETCH(QStringList, fields);
    QFETCH(QStringList, saved);
    // Declared before the dialog, so it is destroyed after it and is in place for as long as the
    // dialog lives.
    ScriptedPrompter prompts;
    AddIndicatifDialog d(nullptr);
    d.show();
    set_fields(d, fields);
    QTest::mouseClick(find_button(&d, QStringLiteral("Enregistrer dans la base")), Qt::LeftButton);
    // Must come before the next line: the check leaves the function when there is no answer, so
    // the optional value is not dereferenced while empty.
    QVERIFY(d.answer());
    QCOMPARE(values_of(*d.answer()), saved);
    // result() is an int, and QCOMPARE wants both sides to have the same type.
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(!d.isVisible());
    QVERIFY(prompts.shown.isEmpty());
}

void TestIndicatifEditor::empty_callsign_is_refused_data()
{
    QTest::addColumn<QString>("callsign");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces") << QStringLiteral("   ");
    // Not blank as typed, but nothing is left once separators are tidied away. The row fails if
    // the emptiness check looks at the raw text instead of the normalised callsign.
    QTest::newRow("separators only") << QStringLiteral(" -/_ ");
}

void TestIndicatifEditor::empty_callsign_is_refused()
{
    QFETCH(QString, callsign);
    ScriptedPrompter prompts;
    AddIndicatifDialog d(nullptr);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // The names, town and country are filled in so that the callsign is the sole reason for the
    // refusal.
    set_fields(d, {callsign, "Jean", "Dupont", "Troyes", "", "France", ""});
    QTest::mouseClick(find_button(&d, QStringLiteral("Enregistrer dans la base")), Qt::LeftButton);
    // summary() gives each box as title and text joined by a bar. Comparing the whole list also
    // proves that one box was shown, not two.
    QCOMPARE(prompts.summary(), QStringList{QStringLiteral("Indicatif|L'indicatif est obligatoire.")});
    QCOMPARE(prompts.shown.first().kind, BoxKind::Warning);
    QVERIFY(!d.answer());
    QVERIFY(d.isVisible());
    // The user can then fill it in and save.
    d.ind_edit()->setText(QStringLiteral("f4kqz"));
    QTest::mouseClick(find_button(&d, QStringLiteral("Enregistrer dans la base")), Qt::LeftButton);
    QVERIFY(d.answer());
    QCOMPARE(d.answer()->indicatif, QStringLiteral("F4KQZ"));
}

void TestIndicatifEditor::find_locator_data()
{
    QTest::addColumn<QString>("ville");
    QTest::addColumn<QString>("departement");
    QTest::addColumn<QString>("service"); // how the geocoding stand-in answers
    QTest::addColumn<QString>("locator"); // expected field text afterwards
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("requests");
    const QString not_found = QStringLiteral("Locator|Ville non trouvée. Saisis le locator manuellement.");

    // Every row starts with AA00AA in the locator field, so an unchanged field can be told from a
    // found one. Zero requests means the place was found without the online service.
    QTest::newRow("known town") << "Paris" << "" << "ok" << "JN18EU" << "" << 0;
    QTest::newRow("town in another case") << "  TROYES " << "" << "ok" << "JN28AH" << "" << 0;
    // The service would answer JN19XB for this town, so both JN18EU and the zero show that the
    // department was used first.
    QTest::newRow("unknown town, department 75") << "Villebidon" << "75" << "ok" << "JN18EU" << "" << 0;
    QTest::newRow("unknown town, department with name") << "Villebidon" << "75 - Paris" << "ok" << "JN18EU" << "" << 0;
    // Namesakes: the department picks the place, without network.
    QTest::newRow("Valence, Drôme") << "Valence" << "26 - Drôme" << "hang" << "JN24KW" << "" << 0;
    // The same town name as the row above gives another locator because of the department. With
    // the service set to hang, a search that went online would show up as a request and a wait.
    QTest::newRow("Valence, Tarn-et-Garonne") << "valence" << "82 - Tarn-et-Garonne" << "hang" << "JN04KC" << "" << 0;
    QTest::newRow("unknown town and department, online") << "Villebidon" << "" << "ok" << "JN19XB" << "" << 1;
    // A failed search leaves the old locator in place instead of clearing it, and tells the user
    // to type it.
    QTest::newRow("unknown town, nothing online") << "Villebidon" << "" << "empty" << "AA00AA" << not_found << 1;
    QTest::newRow("unknown town, service error")
        << "Villebidon" << "" << "error" << "AA00AA"
        << "Locator|Ville absente de la liste intégrée et recherche en ligne impossible : le service a répondu par une "
           "erreur. Saisis le locator manuellement."
        << 1;
    // With neither town nor department there is nothing to ask, so the message is the same as for
    // an unknown town but no request is sent.
    QTest::newRow("nothing given") << "" << "" << "ok" << "AA00AA" << not_found << 0;
}

void TestIndicatifEditor::find_locator()
{
    QFETCH(QString, ville);
    QFETCH(QString, departement);
    QFETCH(QString, service);
    QFETCH(QString, locator);
    QFETCH(QString, box);
    QFETCH(int, requests);
    // Half a second keeps an unanswered request well under the 5 seconds the test waits below.
    ScopedEnv timeout("KESTRANE_GEOCODING_TIMEOUT_MS", "500");
    GeocodingPeer peer(service);
    ScriptedPrompter prompts;
    AddIndicatifDialog d(nullptr, QStringLiteral("F4KQZ"), {}, {}, ville, departement, QStringLiteral("France"),
                         QStringLiteral("AA00AA"));
    QPushButton *find = find_button(&d, QStringLiteral("Trouver locator"));
    QTest::mouseClick(find, Qt::LeftButton);
    // The button is enabled again when the search is over. The macro keeps the event loop running
    // while it waits, which an online answer needs; a built-in result passes at once.
    QTRY_VERIFY_WITH_TIMEOUT(find->isEnabled(), 5000);
    QCOMPARE(d.loc_edit()->text(), locator);
    QCOMPARE(prompts.summary(), box.isEmpty() ? QStringList{} : QStringList{box});
    // first() must not be called on an empty list, so the kind is checked only in rows that expect
    // a box.
    if (!box.isEmpty())
        QCOMPARE(prompts.shown.first().kind, BoxKind::Warning);
    QCOMPARE(peer.paths().size(), requests);
}

void TestIndicatifEditor::cancel_or_close_leaves_no_answer_data()
{
    QTest::addColumn<int>("how"); // 0 "Annuler", 1 window close, 2 Escape
    QTest::newRow("Annuler") << 0;
    QTest::newRow("closed from its frame") << 1;
    QTest::newRow("Escape") << 2;
}

void TestIndicatifEditor::cancel_or_close_leaves_no_answer()
{
    QFETCH(int, how);
    ScriptedPrompter prompts;
    AddIndicatifDialog d(nullptr, QStringLiteral("F4KQZ"));
    bool closed_by_script = false;
    // Registered before exec(), which does not return until the dialog is closed; nothing after it
    // could click a button.
    on_next_modal([&](QWidget *w) {
        auto *dialog = qobject_cast<AddIndicatifDialog *>(w);
        // Should another modal window turn up, it is closed so that the test does not hang, and
        // closed_by_script stays false so that it fails.
        if (!dialog) {
            w->close();
            return;
        }
        // A changed field makes the case meaningful: the edit must be dropped without a
        // confirmation box, as the check on prompts shows.
        dialog->prenom_edit()->setText(QStringLiteral("Jean"));
        if (how == 0)
            QTest::mouseClick(find_button(dialog, QStringLiteral("Annuler")), Qt::LeftButton);
        else if (how == 1)
            dialog->close();
        else
            QTest::keyClick(dialog->prenom_edit(), Qt::Key_Escape);
        closed_by_script = true;
    });
    d.exec();
    QVERIFY(closed_by_script);
    QVERIFY(!d.answer());
    QVERIFY(prompts.shown.isEmpty());
}

void TestIndicatifEditor::not_centred_on_its_parent()
{
    // The editor only sets its size; where it opens is the window system's choice, so it
    // is not moved over the middle of the main window as other dialogs are.
    // The parent lies well inside the screen, so that a centred editor would not be pushed
    // back by the screen's edges.
    QWidget parent;
    parent.setGeometry(80, 60, 640, 480);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    AddIndicatifDialog d(&parent, QStringLiteral("F4KQZ"));
    QRect geometry;
    on_next_modal([&](QWidget *w) {
        // Read while the dialog is open, because its place on screen is settled only once it has
        // been shown.
        geometry = w->geometry();
        w->close();
    });
    d.exec();
    QCOMPARE(geometry.size(), QSize(640, 450));
    const QPoint centre = parent.frameGeometry().center();
    // One axis off by more than a pixel is enough. The pixel allows for the rounding of center():
    // if the parent has no frame and stays where it was put, its centre is 399,299, and an editor
    // centred on it at 80,75 would have the same centre and fail.
    QVERIFY2(qAbs(geometry.center().x() - centre.x()) > 1 || qAbs(geometry.center().y() - centre.y()) > 1,
             qPrintable(QStringLiteral("editor at %1,%2").arg(geometry.x()).arg(geometry.y())));
}

QTEST_MAIN(TestIndicatifEditor)
#include "tst_indicatif_editor.moc"
