// The message boxes the user really sees: every text is shown literally, so a callsign or a
// name holding markup keeps its angle brackets and the text keeps its line breaks.

#include "scripted.h"
#include "widgets/prompter.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace kestrane;
using namespace kestrane::testing;

// Drives real message boxes without a user: each test resets the prompter with
// set_prompter(nullptr), arms a handler through on_next_modal, then makes the call that opens the
// box. The handler has to be armed first, because the call returns only once the box is closed.
// What the handler saw comes back through shared pointers and is compared after the call returns.
// Both tests are table-driven by their _data methods.
class TestPrompter : public QObject {
    Q_OBJECT
private slots:
    void boxes_show_plain_text_data();
    void boxes_show_plain_text();
    void return_and_escape_answers_data();
    void return_and_escape_answers();
};

void TestPrompter::boxes_show_plain_text_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("information") << int(BoxKind::Information);
    QTest::newRow("warning") << int(BoxKind::Warning);
    QTest::newRow("error") << int(BoxKind::Error);
    // -1 is no BoxKind; the test takes any negative kind as the sign to call ask_yes_no instead of
    // show_box.
    QTest::newRow("yes/no question") << -1;
}

void TestPrompter::boxes_show_plain_text()
{
    QFETCH(int, kind);
    set_prompter(nullptr); // the real boxes
    const QString text = QStringLiteral("L'indicatif <b>14 FRS 128</b> existe déjà.\n\nPrénom : <i>Léa</i>  →  Zoé");
    auto seen = std::make_shared<QStringList>();
    // Starts at -1 because Qt::PlainText is 0: a zero start would let the format check pass with
    // no box seen.
    auto format = std::make_shared<int>(-1);
    on_next_modal([seen, format](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        // Another kind of window is closed so the blocked call can return; seen stays empty and
        // the comparisons below fail.
        if (!box) {
            w->close();
            return;
        }
        *format = int(box->textFormat());
        // qt_msgbox_label is the object name Qt gives the label holding the main text. If it is
        // not found, seen stays empty and the last comparison fails.
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
            *seen << label->text() << QString::number(int(label->textFormat()));
        // Any button will do here, since the answer is ignored; the click only ends the modal
        // call.
        box->buttons().constFirst()->click();
    });
    if (kind < 0)
        ask_yes_no(nullptr, QStringLiteral("Mettre à jour la base indicatifs ?"), text);
    else
        prompter().show_box(nullptr, BoxKind(kind), QStringLiteral("Kestrane"), text);

    QCOMPARE(*format, int(Qt::PlainText));
    QCOMPARE(*seen, QStringList({text, QString::number(int(Qt::PlainText))}));
}

// Return gives the default answer and Escape always "Non": "Oui" for an ordinary question, "Non"
// before destroying data; the tick box under a question reports its state.
void TestPrompter::return_and_escape_answers_data()
{
    QTest::addColumn<QString>("question"); // plain, destructive, with_check
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("answer");
    QTest::newRow("ordinary, Return") << "plain" << int(Qt::Key_Return) << false << true;
    QTest::newRow("ordinary, Escape") << "plain" << int(Qt::Key_Escape) << false << false;
    QTest::newRow("destructive, Return") << "destructive" << int(Qt::Key_Return) << false << false;
    QTest::newRow("destructive, Escape") << "destructive" << int(Qt::Key_Escape) << false << false;
    QTest::newRow("tick box ticked, Return") << "with_check" << int(Qt::Key_Return) << true << true;
    QTest::newRow("tick box left, Escape") << "with_check" << int(Qt::Key_Escape) << false << false;
}

void TestPrompter::return_and_escape_answers()
{
    QFETCH(QString, question);
    QFETCH(int, key);
    QFETCH(bool, tick);
    QFETCH(bool, answer);
    set_prompter(nullptr); // the real boxes
    auto box_seen = std::make_shared<bool>(false);
    on_next_modal([key, tick, box_seen](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            w->close();
            return;
        }
        *box_seen = true;
        if (tick && box->checkBox())
            box->checkBox()->setChecked(true);
        // The key goes to the box, not to a button, so the box's own default and escape buttons
        // decide the answer.
        QTest::keyClick(box, Qt::Key(key));
    });
    // Starts opposite to the expected state, so the call must write it: in the Escape row checked
    // goes in true and must come back false, even though the answer is no.
    bool checked = !tick;
    bool yes = false;
    if (question == QLatin1String("plain"))
        yes = prompter().ask_yes_no(nullptr, QStringLiteral("Kestrane"), QStringLiteral("Continuer ?"));
    else if (question == QLatin1String("destructive"))
        yes = prompter().ask_yes_no_default_no(nullptr, QStringLiteral("Confirmer suppression QSO"),
                                               QStringLiteral("Supprimer définitivement ce QSO ?"));
    else
        yes = prompter().ask_yes_no_with_check(nullptr, QStringLiteral("Kestrane"), QStringLiteral("Ajouter ?"),
                                               QStringLiteral("Ne plus demander"), checked);
    // Checked first, since a call that returned false without opening a box would otherwise
    // satisfy the rows expecting false.
    QVERIFY(*box_seen);
    QCOMPARE(yes, answer);
    if (question == QLatin1String("with_check"))
        QCOMPARE(checked, tick);
}

QTEST_MAIN(TestPrompter)
#include "tst_prompter.moc"
