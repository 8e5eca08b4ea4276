// Logging from the keyboard: the callsign field has the focus when the form is ready, a
// click on a form button leaves the typed details alone, Ctrl+S and Ctrl+Return save from
// anywhere in the form, and the form says when a stored contact is being edited.

#include "data_fixture.h"

#include "widgets/flags.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace kestrane;
using namespace kestrane::testing;

class TestLogKeyboard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void click_on_save_keeps_typed_details_and_asks_the_update();
    void save_shortcuts_from_anywhere_in_the_form_data();
    void save_shortcuts_from_anywhere_in_the_form();
    void focus_returns_to_the_callsign();
    void editing_is_shown_in_the_form();
};

namespace {

LogTab &shown_tab(DataFixture &fx)
{
    LogTab &tab = fx.make_tab();
    tab.show();
    tab.activateWindow();
    return tab;
}

} // namespace

void TestLogKeyboard::initTestCase()
{
    init_flag_images();
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "60000");
}

void TestLogKeyboard::click_on_save_keeps_typed_details_and_asks_the_update()
{
    DataFixture fx;
    DataFixture::add_entry(QStringLiteral("F4AB"), QStringLiteral("Mathis"), QStringLiteral("Rocher"),
                          QStringLiteral("Troyes"), QStringLiteral("10 - Aube"), QStringLiteral("France"),
                          QStringLiteral("JN28AH"));
    LogTab &tab = shown_tab(fx);
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    // The details first, then the callsign, too short for the automatic lookup.
    tab.form().prenom_var()->setFocus();
    QTest::keyClicks(tab.form().prenom_var(), QStringLiteral("Paul"));
    tab.form().ville_var()->setFocus();
    QTest::keyClicks(tab.form().ville_var(), QStringLiteral("Reims"));
    tab.form().call_var()->setFocus();
    QTRY_VERIFY(tab.form().call_var()->hasFocus());
    QTest::keyClicks(tab.form().call_var(), QStringLiteral("f4ab"));
    QVERIFY(!tab.form().lookup_pending());

    // Another window taking the activation (as a question box does) is not the user
    // leaving the field: the typed details stay.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QCOMPARE(tab.form().prenom_var()->text(), QStringLiteral("Paul"));
    tab.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    QTRY_VERIFY(tab.form().call_var()->hasFocus());

    fx.prompter.answers << false;  // the directory stays as it is
    QTest::mouseClick(tab.form().btn_save_qso(), Qt::LeftButton);

    QCOMPARE(fx.prompter.summary(),
             QStringList{QStringLiteral("Mettre à jour la base indicatifs ?|L'indicatif F4AB existe déjà dans la base "
                                        "avec des informations différentes.\n\nPrénom : Mathis  →  Paul\nVille : "
                                        "Troyes  →  Reims\n\nVoulez-vous mettre à jour la fiche opérateur dans la "
                                        "base de données ?")});
    const QVariantMap stored = fx.contact(fx.last_id());
    QCOMPARE(stored.value("indicatif").toString(), QStringLiteral("F4AB"));
    QCOMPARE(stored.value("prenom").toString(), QStringLiteral("Paul"));
    QCOMPARE(stored.value("ville").toString(), QStringLiteral("Reims"));
    QCOMPARE(stored.value("locator").toString(), QString());
    // Every button of the form is still reached with Tab.
    for (QPushButton *b : {tab.form().btn_save_qso(), tab.form().btn_new(), tab.form().btn_locator(), tab.form().btn_reset_log()})
        QCOMPARE(b->focusPolicy(), Qt::TabFocus);
}

void TestLogKeyboard::save_shortcuts_from_anywhere_in_the_form_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::newRow("Ctrl+S in the callsign") << "call_var" << int(Qt::Key_S);
    QTest::newRow("Ctrl+Return in the notes") << "notes" << int(Qt::Key_Return);
    QTest::newRow("Ctrl+Enter in the town") << "ville_var" << int(Qt::Key_Enter);
}

void TestLogKeyboard::save_shortcuts_from_anywhere_in_the_form()
{
    QFETCH(QString, field);
    QFETCH(int, key);
    DataFixture fx;
    LogTab &tab = shown_tab(fx);
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    QTest::keyClicks(tab.form().call_var(), QStringLiteral("f4kqz"));
    tab.form().notes()->setPlainText(QStringLiteral("Bon signal"));
    auto *target = tab.findChild<QWidget *>(field);
    QVERIFY(target);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());

    fx.prompter.answers << false;  // not added to the directory
    QTest::keyClick(target, Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(fx.count_contacts(), 1);
    QCOMPARE(fx.contact(fx.last_id()).value("notes").toString(), QStringLiteral("Bon signal"));
    QCOMPARE(fx.contact(fx.last_id()).value("indicatif").toString(), QStringLiteral("F4KQZ"));
    // Ready for the next one.
    QVERIFY(tab.form().call_var()->text().isEmpty());
    QTRY_VERIFY(tab.form().call_var()->hasFocus());
}

void TestLogKeyboard::focus_returns_to_the_callsign()
{
    DataFixture fx;
    LogTab &tab = shown_tab(fx);
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    // At start: the first keystrokes go into the callsign.
    QTRY_VERIFY(tab.form().call_var()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("f4"));
    QCOMPARE(tab.form().call_var()->text(), QStringLiteral("F4"));

    tab.form().expedition_var()->setFocus();
    QTRY_VERIFY(tab.form().expedition_var()->hasFocus());
    QTest::mouseClick(tab.form().btn_new(), Qt::LeftButton);
    QTRY_VERIFY(tab.form().call_var()->hasFocus());

    QTest::keyClicks(tab.form().call_var(), QStringLiteral("f4kqz"));
    fx.prompter.answers << false;
    QTest::mouseClick(tab.form().btn_save_qso(), Qt::LeftButton);
    QCOMPARE(fx.count_contacts(), 1);
    QTRY_VERIFY(tab.form().call_var()->hasFocus());
}

void TestLogKeyboard::editing_is_shown_in_the_form()
{
    DataFixture fx;
    const qlonglong id = fx.insert_contact(QStringLiteral("F4KQZ"), QStringLiteral("05/03/2025"), 7);
    LogTab &tab = shown_tab(fx);
    QVERIFY(tab.form().editing_label()->isHidden());
    tab.table()->selectRow(0);
    tab.load_selected_qso();
    QVERIFY(tab.form().editing_label()->isVisible());
    QCOMPARE(tab.form().editing_label()->text(),
             QStringLiteral("Modification du QSO n° 7 (base %1) - « Nouveau » pour une nouvelle saisie").arg(id));
    // The Part's texts stay as they are.
    QCOMPARE(tab.form().btn_save_qso()->text(), QStringLiteral("Enregistrer QSO"));
    tab.form().clear_form();
    QVERIFY(tab.form().editing_label()->isHidden());
}

QTEST_MAIN(TestLogKeyboard)
#include "tst_log_keyboard.moc"
