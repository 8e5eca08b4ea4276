// The support form without a mail server: the mailto address handed to the mail client, the
// checks before sending, the reading of smtp_config.json and the fallbacks it leads to, and
// the header encoding of the message.

#include "data_fixture.h"

#include "app/main_window.h"
#include "support/support_mail.h"
#include "support/support_tab.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Fills in the support form, presses its buttons and compares what reaches the user: addresses
// handed to the desktop, message boxes and clipboard text. Most tests build a DataFixture first
// and a SupportTab after it, then read the fixture's record of events, where an opened address
// starts with "open:" and a box with "box:". The record keeps its order, so a test can require
// that the address was tried before the box spoke of it. Tests with a partner ending in _data run
// once per row of that partner. No mail is sent here: each attempt ends in a warning, an opened
// address or a copy on the clipboard.
const QByteArray SUPPORT = "support@tarvelis-creations.fr";

// Puts the three values into the widgets exactly as given, without trimming, so that rows with
// white space around them exercise the form's own clean-up.
void fill(SupportTab &tab, const QString &sender, const QString &subject, const QString &body)
{
    tab.support_sender_var()->setText(sender);
    tab.support_subject_var()->setText(subject);
    tab.support_message_text()->setPlainText(body);
}

// The query of the one mailto address opened, after "mailto:{support}?".
QByteArray opened_query(const OrderedUser &user)
{
    // QtTest macros return without a value and so cannot be used in a helper with a result.
    // Trouble is returned as text in angle brackets instead, which equals no expected query, and
    // the failed comparison then prints the count or the odd address.
    if (user.desktop.opened.size() != 1)
        return "<" + QByteArray::number(user.desktop.opened.size()) + " addresses opened>";
    // The encoded form keeps escapes as they were handed over. A decoded address would no longer
    // show whether a blank was sent as "+" or a line break as "%0A".
    const QByteArray url = user.desktop.opened.first().toEncoded();
    const QByteArray head = "mailto:" + SUPPORT + "?";
    return url.startsWith(head) ? url.mid(head.size()) : "<unexpected address " + url + ">";
}

} // namespace

// QtTest finds the tests through the private slots, runs them in the order declared and calls
// init() before each function and each data row, so a row never depends on the one before it.
class TestSupportMail : public QObject {
    Q_OBJECT

private slots:
    // The variable replaces the support address. One left over in the shell that starts the tests
    // would change the addresses compared below, so it is removed each time.
    void init() { qunsetenv("KESTRANE_SUPPORT_EMAIL"); }
    void mailto_worked_case();
    void mailto_address_data();
    void mailto_address();
    void mailto_matches_an_independent_encoder();
    void send_checks_in_order_data();
    void send_checks_in_order();
    void without_settings_file_the_mail_client_opens_first();
    void unusable_settings_fall_back_data();
    void unusable_settings_fall_back();
    void no_mail_client_copies_the_message_data();
    void no_mail_client_copies_the_message();
    void mail_handler_exit_status_data();
    void mail_handler_exit_status();
    void header_values_data();
    void header_values();
    void tab_contents();
    void about_button_opens_the_about_window();
};

// The shortest complete example, through the button itself: an empty subject becomes "Support
// Kestrane", the body is followed by the signature, and without a sender there is no reply line
// between them.
void TestSupportMail::mailto_worked_case()
{
    // Declared before the tab, the fixture is also destroyed after it, so its recorders outlive
    // the widgets that report to them.
    DataFixture fx{QString()};
    SupportTab tab;
    fill(tab, QString(), QString(), QStringLiteral("Bonjour"));
    tab.mail_button()->click();
    QCOMPARE(fx.user.desktop.opened.size(), 1);
    QCOMPARE(fx.user.desktop.opened.first().toEncoded(),
             QByteArray("mailto:support@tarvelis-creations.fr?subject=Support+Kestrane&body=Bonjour%0A%0A---%0A"
                        "Logiciel+%3A+Kestrane+2.2%0A%C3%89diteur+%3A+Tarvelis+Cr%C3%A9ations"));
    // The mail button is silent on success. The send button goes on to show a box even when the
    // mail client opens, as the tests of that path require.
    QVERIFY(fx.user.prompter.shown.isEmpty());
}

void TestSupportMail::mailto_address_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("query");
    // The signature shared by the rows: two line breaks, a line of three dashes, then two lines of
    // text. Blanks are written "+", the colon "%3A", and accented letters as their UTF-8 bytes, so
    // "é" gives %C3%A9.
    const QByteArray sig = "%0A%0A---%0ALogiciel+%3A+Kestrane+2.2%0A%C3%89diteur+%3A+Tarvelis+Cr%C3%A9ations";
    QTest::newRow("line breaks, blanks, accents")
        << "" << "Écran noir" << "Ligne un\nÉté à Reims" << "subject=%C3%89cran+noir&body=Ligne+un%0A%C3%89t%C3%A9+%C3%A0+Reims" + sig;
    // The reply line stands between body and signature with a blank line on either side: "Salut",
    // %0A%0A, the line itself, then the %0A%0A that opens the signature. The "@" becomes %40.
    QTest::newRow("sender adds the reply line")
        << "jean@exemple.fr" << "Aide" << "Salut"
        << "subject=Aide&body=Salut%0A%0AE-mail+de+r%C3%A9ponse+%3A+jean%40exemple.fr" + sig;
    // A sender of blanks and a tab counts as none, so no reply line appears. A subject of white
    // space only falls back to the default, and the body shrinks to "Texte".
    QTest::newRow("white space around is dropped")
        << "  \t" << "  \n" << "\n  Texte \t\n" << "subject=Support+Kestrane&body=Texte" + sig;
    // Left bare, "&" or "#" would end the value early and "+" would be read as a blank, so they
    // are escaped. The dot, hyphen, underscore and tilde pass unchanged.
    QTest::newRow("query delimiters escaped")
        << "" << "a+b&c=d/e:f@g?h#i%j" << "x_y.z-w~v"
        << "subject=a%2Bb%26c%3Dd%2Fe%3Af%40g%3Fh%23i%25j&body=x_y.z-w~v" + sig;
    // Only the typed body is trimmed, not the finished text: with nothing typed, the value still
    // starts with the two line breaks of the signature.
    QTest::newRow("empty body keeps the signature") << "" << "S" << "" << "subject=S&body=" + sig;
}

// Calls the slot directly instead of clicking, then compares the complete query, so an extra field
// or a changed field order fails as well.
void TestSupportMail::mailto_address()
{
    QFETCH(QString, sender);
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(QByteArray, query);
    DataFixture fx{QString()};
    SupportTab tab;
    fill(tab, sender, subject, body);
    tab.open_support_mailto();
    QCOMPARE(opened_query(fx.user), query);
}

// Compares the address with what Python's urlencode makes of the same subject and body. Expected
// strings typed by hand could repeat a mistake of the encoder; a second implementation is unlikely
// to.
void TestSupportMail::mailto_matches_an_independent_encoder()
{
    // Chosen where encoders tend to differ: characters outside the basic plane, which QString
    // holds as two units but UTF-8 as four bytes, tabs and CRLF, punctuation that some encoders
    // leave bare, combining marks, special blanks and separators, right-to-left text and brackets.
    const QStringList texts{
        QStringLiteral("📡 73 de F4KQZ"),
        QStringLiteral("tab\there\r\nCRLF"),
        QStringLiteral("100% sûr + «guillemets» ~*'()!$,;"),
        QStringLiteral("e\u0301 combining, \u00a0nbsp, \u2028 separator"),
        QStringLiteral("עברית ﺎﻠﻋﺮﺒﻳﺓ 中文"),
        QStringLiteral("[brackets] {braces} |pipe| \\backslash ^caret `grave`"),
    };
    QJsonArray cases;
    QList<QByteArray> ours;
    for (const QString &t : texts) {
        // A new fixture for each text keeps the number of opened addresses at one. With a shared
        // one, opened_query() would report "2 addresses opened" from the second text on.
        DataFixture fx{QString()};
        SupportTab tab;
        fill(tab, QStringLiteral("moi@exemple.fr"), t, t);
        tab.open_support_mailto();
        ours << opened_query(fx.user);
        // The reference is given the same two values the address carries.
        const SupportMessageValues v = tab.support_message_values();
        // Text widgets may normalise line breaks and special blanks, and the form trims, so the
        // raw text could differ from what was encoded. The pair matches the "subject, body" that
        // the script unpacks.
        cases.append(QJsonArray{v.subject, support_mailto_body(v)});
    }

    QProcess python;
    // One process handles the whole list, which spares an interpreter start per text. Line breaks
    // inside a value come out as %0D or %0A, so each printed line is exactly one case.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, urllib.parse\n"
                                 "for subject, body in json.load(sys.stdin):\n"
                                 "    print(urllib.parse.urlencode([('subject', subject), ('body', body)]))\n")});
    // A machine without Python skips the comparison instead of failing it.
    if (!python.waitForStarted(10000))
        QSKIP("/usr/bin/python3 is not installed");
    python.write(QJsonDocument(cases).toJson(QJsonDocument::Compact));
    // json.load reads to the end of its input. With the channel left open the script would wait
    // for more, and the test would run into the 20 second limit.
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(20000));
    const QList<QByteArray> reference = python.readAllStandardOutput().trimmed().split('\n');
    // Checked before the loop because a script that stopped early prints fewer lines, and
    // reference.at(i) would then run past the end. Even empty output splits into one empty entry,
    // not into the six needed.
    QCOMPARE(reference.size(), ours.size());
    for (int i = 0; i < ours.size(); ++i)
        QCOMPARE(ours.at(i), reference.at(i).trimmed());
}

// Rows give the first warning expected, in the order sender, subject, body. An empty warning marks
// a row that must pass.
void TestSupportMail::send_checks_in_order_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("warning");
    const QString no_sender = QStringLiteral("Indique ton adresse e-mail pour que le support puisse répondre.");
    const QString no_subject = QStringLiteral("Indique un sujet.");
    const QString no_body = QStringLiteral("Écris ton message avant l'envoi.");
    QTest::newRow("everything missing: sender first") << "" << "" << "" << no_sender;
    QTest::newRow("sender without @") << "jean.exemple.fr" << "Sujet" << "Bonjour" << no_sender;
    // Sending refuses a blank subject, whereas the mail button fills in the default one for the
    // same input.
    QTest::newRow("blank subject") << "a@b" << "   " << "Bonjour" << no_subject;
    // A lone "@" is enough for the sender check, so the next complaint is about the subject,
    // although the body is missing too.
    QTest::newRow("subject before body") << "@" << "" << "" << no_subject;
    // White space does not count towards the length: "  abcd \n" is eight characters in the widget
    // but four once trimmed, one short of the minimum of five.
    QTest::newRow("four characters") << "jean@exemple.fr" << "Sujet" << "  abcd \n" << no_body;
    // Each emoji takes two UTF-16 units, so QString::size() gives 6 for this text. The row holds
    // only if whole characters are counted: 2 letters + 2 emoji = 4.
    QTest::newRow("four characters, two of them emoji") << "a@b" << "Sujet" << QStringLiteral("ab📡📡") << no_body;
    // The position of the "@" does not matter, and " abcde " trims to exactly five characters, the
    // shortest body accepted.
    QTest::newRow("@ anywhere, five characters pass") << "@jean" << "Sujet" << " abcde " << QString();
}

void TestSupportMail::send_checks_in_order()
{
    QFETCH(QString, sender);
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(QString, warning);
    DataFixture fx{QString()};
    SupportTab tab;
    fill(tab, sender, subject, body);
    tab.send_button()->click();
    if (warning.isEmpty()) {
        // Checks passed: without a settings file the mail client takes over.
        QCOMPARE(fx.user.events.size(), 2);
        QVERIFY(fx.user.events.first().startsWith(QStringLiteral("open:mailto:")));
    } else {
        // Comparing the full list of events also proves that no address was opened and that only
        // one warning appeared, even where several fields are wrong.
        QCOMPARE(fx.user.events, QStringList{QStringLiteral("box:Support|") + warning});
        QCOMPARE(fx.user.prompter.shown.first().kind, BoxKind::Warning);
    }
    // Holds for both outcomes: neither a refusal nor the hand-over to the mail client may clear or
    // trim what the user typed.
    QCOMPARE(tab.support_message_text()->toPlainText(), body);
}

// With no smtp_config.json in the fixture's data, sending ends in the mail client. The exact list
// fixes the order too: first the address, then the box that announces it.
void TestSupportMail::without_settings_file_the_mail_client_opens_first()
{
    DataFixture fx{QString()};
    SupportTab tab;
    fill(tab, QStringLiteral("jean@exemple.fr"), QStringLiteral("Aide"), QStringLiteral("Bonjour"));
    tab.send_support_message();
    QCOMPARE(fx.user.events,
             QStringList({QStringLiteral("open:mailto:support@tarvelis-creations.fr?subject=Aide&body=Bonjour%0A%0A"
                                         "E-mail+de+r%C3%A9ponse+%3A+jean%40exemple.fr%0A%0A---%0ALogiciel+%3A+"
                                         "Kestrane+2.2%0A%C3%89diteur+%3A+Tarvelis+Cr%C3%A9ations"),
                          QStringLiteral("box:Support|Aucune configuration SMTP locale trouvée. Le logiciel mail va "
                                         "s'ouvrir avec le message prérempli.")}));
    // A missing settings file is an ordinary state and gets an information box. A file that is
    // present but unusable gets a warning, as unusable_settings_fall_back() checks.
    QCOMPARE(fx.user.prompter.shown.first().kind, BoxKind::Information);
    QCOMPARE(tab.support_message_text()->toPlainText(), QStringLiteral("Bonjour"));
}

// Each row is one file content and the detail its box must show. "exact" is false where the detail
// ends with the JSON parser's own wording, of which only the start is fixed.
void TestSupportMail::unusable_settings_fall_back_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("exact");
    QTest::newRow("enabled false") << QByteArray(R"({"enabled": false, "password": "s3cr3t"})") << "SMTP désactivé" << true;
    QTest::newRow("enabled missing") << QByteArray(R"({"host": "smtp.exemple.fr", "password": "s3cr3t"})")
                                     << "SMTP désactivé" << true;
    // "enabled" is judged by whether its value is empty, not by its type: 0, an empty text and an
    // empty list switch sending off. Further down, 1, the text "oui" and a filled object switch it
    // on.
    QTest::newRow("enabled zero") << QByteArray(R"({"enabled": 0, "password": "s3cr3t"})") << "SMTP désactivé" << true;
    QTest::newRow("enabled empty text") << QByteArray(R"({"enabled": "", "password": "s3cr3t"})") << "SMTP désactivé" << true;
    QTest::newRow("enabled empty list") << QByteArray(R"({"enabled": [], "password": "s3cr3t"})") << "SMTP désactivé" << true;
    QTest::newRow("no password") << QByteArray(R"({"enabled": true})") << "Mot de passe SMTP absent" << true;
    // The text "oui" gets past the first check, and the empty password then stops the attempt
    // exactly as a missing one does.
    QTest::newRow("empty password, text counts as true")
        << QByteArray(R"({"enabled": "oui", "password": ""})") << "Mot de passe SMTP absent" << true;
    // The port rows carry a password, so the port is the only thing left to object to. The message
    // repeats the rejected value as it was written.
    QTest::newRow("port not a number") << QByteArray(R"({"enabled": 1, "port": "quatre", "password": "s3cr3t"})")
                                       << "port SMTP invalide : quatre" << true;
    // A fraction is refused, not rounded down to 46, and the message shows 46.5.
    QTest::newRow("port with a fraction") << QByteArray(R"({"enabled": {"x": 1}, "port": 46.5, "password": "s3cr3t"})")
                                          << "port SMTP invalide : 46.5" << true;
    // A port may be written as text, but it must still fit the range of TCP ports, which ends at
    // 65535.
    QTest::newRow("port out of range") << QByteArray(R"({"enabled": true, "port": "70000", "password": "s3cr3t"})")
                                       << "port SMTP invalide : 70000" << true;
    QTest::newRow("not JSON") << QByteArray("enabled = true\npassword = s3cr3t\n") << "smtp_config.json illisible : "
                              << false;
    // Valid JSON with a list at the top level: parsing succeeds, and the refusal comes from the
    // check on the kind of value.
    QTest::newRow("not an object") << QByteArray(R"(["enabled", true])")
                                   << "smtp_config.json ne contient pas un objet JSON" << true;
}

void TestSupportMail::unusable_settings_fall_back()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, detail);
    QFETCH(bool, exact);
    DataFixture fx{QString()};
    // Written before the tab exists, so the result does not depend on when the tab reads the file.
    QVERIFY(write_file(fx.data_file(QStringLiteral("smtp_config.json")), file));
    SupportTab tab;
    fill(tab, QStringLiteral("jean@exemple.fr"), QStringLiteral("Aide"), QStringLiteral("Bonjour"));
    tab.send_support_message();

    // Unusable settings are refused within the call itself and no background send is started,
    // which is why the events can be checked at once without waiting.
    QVERIFY(!tab.sending());
    QCOMPARE(fx.user.events.size(), 2);
    QVERIFY(fx.user.events.at(0).startsWith(QStringLiteral("open:mailto:support@tarvelis-creations.fr?subject=Aide&")));
    const QString lead = QStringLiteral("box:Support|Envoi SMTP impossible. Le logiciel mail va s'ouvrir à la place.\n\nDétail : ");
    const QString box = fx.user.events.at(1);
    // This must hold before the detail is cut out with mid(lead.size()), as the cut only makes
    // sense behind that exact opening. On failure the whole box is printed.
    QVERIFY2(box.startsWith(lead), qPrintable(box));
    if (exact)
        QCOMPARE(box.mid(lead.size()), detail);
    else
        QVERIFY2(box.mid(lead.size()).startsWith(detail), qPrintable(box));
    // The password from the file must not appear in the box. This matters most in the row that is
    // not JSON, where an error message quoting the input would show it.
    QVERIFY(!box.contains(QStringLiteral("s3cr3t")));
    QCOMPARE(fx.user.prompter.shown.first().kind, BoxKind::Warning);
    QCOMPARE(tab.support_message_text()->toPlainText(), QStringLiteral("Bonjour"));
}

// Three ways to reach a missing mail client. "lead" is the text that precedes the common
// explanation, and empty settings mean that no file is written.
void TestSupportMail::no_mail_client_copies_the_message_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("lead");
    QTest::newRow("Ouvrir le mail") << "Ouvrir le mail" << QByteArray() << "";
    QTest::newRow("Envoyer, no SMTP settings") << "Envoyer" << QByteArray()
                                               << "Aucune configuration SMTP locale trouvée.\n\n";
    QTest::newRow("Envoyer, SMTP disabled") << "Envoyer" << QByteArray(R"({"enabled": false})")
                                            << "Envoi SMTP impossible.\n\nDétail : SMTP désactivé\n\n";
}

void TestSupportMail::no_mail_client_copies_the_message()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, settings);
    QFETCH(QString, lead);
    DataFixture fx{QString()};
    if (!settings.isEmpty())
        QVERIFY(write_file(fx.data_file(QStringLiteral("smtp_config.json")), settings));
    // The desktop has no handler for mailto: addresses.
    fx.user.desktop.answer = false;
    // A known text put there first, so that the comparison at the end proves the clipboard was
    // replaced by this click and not by an earlier row.
    QGuiApplication::clipboard()->setText(QStringLiteral("avant"));
    SupportTab tab;
    fill(tab, QStringLiteral("jean@exemple.fr"), QStringLiteral("Aide à l'émission"),
         QStringLiteral("Bonjour,\nplus de son sur le canal 8."));
    // The rows name buttons by their label, so the button is looked up by its text. It stays owned
    // by the tab.
    QPushButton *b = nullptr;
    for (QPushButton *candidate : tab.findChildren<QPushButton *>())
        if (candidate->text() == button)
            b = candidate;
    // A changed label ends the test here instead of leading to a call through a null pointer.
    QVERIFY(b);
    b->click();

    // The address was tried, then the box says so; no word of a mail program opening.
    QCOMPARE(fx.user.events.size(), 2);
    QVERIFY(fx.user.events.at(0).startsWith(QStringLiteral("open:mailto:support@tarvelis-creations.fr?subject=Aide")));
    // The reason comes first when there is one, then the same instructions for each route. The box
    // may not claim that a mail program is about to open.
    QCOMPARE(fx.user.events.at(1),
             QStringLiteral("box:Support|") + lead +
                 QStringLiteral("Aucun logiciel mail n'a pu s'ouvrir sur cet ordinateur.\n\nLe message complet "
                                "(adresse, sujet et texte) est copié dans le presse-papiers : ouvre ta messagerie ou "
                                "ton webmail, crée un nouveau message, colle-le (Ctrl+V) et envoie-le à "
                                "support@tarvelis-creations.fr."));
    QCOMPARE(fx.user.prompter.shown.first().kind, BoxKind::Warning);
    // The whole message is on the clipboard, as the mail client would have had it.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("À : support@tarvelis-creations.fr\nSujet : Aide à l'émission\n\nBonjour,\nplus de son "
                            "sur le canal 8.\n\nE-mail de réponse : jean@exemple.fr\n\n---\nLogiciel : Kestrane 2.2\n"
                            "Éditeur : Tarvelis Créations"));
    // The form keeps the message as well, so the clipboard is not its only copy.
    QCOMPARE(tab.support_message_text()->toPlainText(), QStringLiteral("Bonjour,\nplus de son sur le canal 8."));
}

// "status" is what the opener ends with, "busy_s" how many seconds it runs before that, and
// "opened" whether the form should count the mail program as started.
void TestSupportMail::mail_handler_exit_status_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("busy_s");
    QTest::addColumn<bool>("opened");
    QTest::newRow("handler opened the mail program") << 0 << 0 << true;
    QTest::newRow("no handler for mailto (xdg-open: 3)") << 3 << 0 << false;
    QTest::newRow("handler failed (xdg-open: 4)") << 4 << 0 << false;
    // A mail program started in the foreground: it has the address, and the window is not held.
    QTest::newRow("handler still busy") << 4 << 4 << true;
}

// Covers the real hand-over to the desktop, where success is known only from the exit status of
// another process. The result is read from the box, the clipboard and a file the script writes.
void TestSupportMail::mail_handler_exit_status()
{
#if !defined(Q_OS_UNIX) || defined(Q_OS_MACOS)
    QSKIP("The desktop's mail handler is xdg-open on Linux and BSD only.");
#else
    QFETCH(int, status);
    QFETCH(int, busy_s);
    QFETCH(bool, opened);
    DataFixture fx{QString()};
    // The desktop's own opener, a stand-in xdg-open found first on the PATH, that notes the
    // address it was given and ends with the status under test.
    QTemporaryDir bin;
    const QString asked = bin.filePath(QStringLiteral("asked"));
    // QString::arg() fills the lowest-numbered marker first, so the address file, the status and
    // the delay go to %1, %2 and %3 although %3 stands before %2 in the script. The last row
    // becomes "sleep 4" and then "exit 4".
    QVERIFY(write_file(bin.filePath(QStringLiteral("xdg-open")),
                       QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nsleep %3\nexit %2\n")
                           .arg(asked)
                           .arg(status)
                           .arg(busy_s)
                           .toUtf8()));
    // Without the execute permission the search through PATH would pass over the script and find
    // the system's own opener, if there is one.
    QVERIFY(QFile::setPermissions(bin.filePath(QStringLiteral("xdg-open")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray old_path = qgetenv("PATH");
    // The new folder goes in front so that its xdg-open is found first. The old entries stay
    // because the script still needs "sleep" from them.
    qputenv("PATH", bin.path().toUtf8() + ':' + old_path);
    // A failed QVERIFY returns from the function at once. The guard restores PATH on that way out
    // too, before the next row runs.
    const auto restore_path = qScopeGuard([old_path] { qputenv("PATH", old_path); });
    // Takes the fixture's recording desktop out of the path, so the address goes to the real
    // opener. From here on fx.user.desktop sees nothing.
    set_desktop(nullptr);
    QGuiApplication::clipboard()->setText(QStringLiteral("avant"));
    SupportTab tab;
    fill(tab, QStringLiteral("jean@exemple.fr"), QStringLiteral("Aide"), QStringLiteral("Bonjour"));
    QElapsedTimer held;
    held.start();
    tab.send_support_message();
    // The answer is awaited by the event loop, not on the window thread.
    QVERIFY2(held.elapsed() < 500, qPrintable(QString::number(held.elapsed())));
    // Runs the event loop until the box appears. In the busy row it has to come although the
    // script has not yet returned its 4, because a handler that keeps running counts as opened.
    QTRY_COMPARE_WITH_TIMEOUT(fx.user.prompter.shown.size(), 1, 5000);
    // The script writes the address before it sleeps, so the file is filled even while the handler
    // is still busy.
    QVERIFY(read_file(asked).startsWith("mailto:support@tarvelis-creations.fr?subject=Aide&body=Bonjour"));
    const ShownBox box = fx.user.prompter.shown.first();
    if (opened) {
        QCOMPARE(box.kind, BoxKind::Information);
        QVERIFY(box.text.contains(QStringLiteral("Le logiciel mail va s'ouvrir")));
        // When the mail program opened, the user's clipboard has to stay as it was. The copy is
        // made only for the failure.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("avant"));
    } else {
        QCOMPARE(box.kind, BoxKind::Warning);
        QVERIFY(!box.text.contains(QStringLiteral("va s'ouvrir")));
        QVERIFY(box.text.contains(QStringLiteral("Aucun logiciel mail n'a pu s'ouvrir")));
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(
            QStringLiteral("À : support@tarvelis-creations.fr\nSujet : Aide\n\nBonjour")));
    }
#endif
}

void TestSupportMail::header_values_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded"); // empty: check the encoded-word form instead
    QTest::newRow("plain ASCII as it is") << "Support Kestrane" << QByteArray("Support Kestrane");
    // CR and LF are replaced one by one, hence two blanks. A break left in place would end the
    // header, and the rest of the value would be read as a header of its own.
    QTest::newRow("line breaks become blanks") << "Sujet\r\nBcc: x@y.fr" << QByteArray("Sujet  Bcc: x@y.fr");
    // The tab counts as a control character here, and the blank that replaces the final one is
    // kept: "a", two blanks, "b", one blank.
    QTest::newRow("control characters become blanks") << QStringLiteral("a\x01\tb\x7f") << QByteArray("a  b ");
    // The three letters are five bytes in UTF-8, C3 89 74 C3 A9, which Base64 turns into the eight
    // characters between the markers.
    QTest::newRow("accents encoded") << "Été" << QByteArray("=?UTF-8?B?w4l0w6k=?=");
    // Plain ASCII, yet it starts like an encoded word, and a mail reader might try to decode it.
    // Encoding it brings the literal text back.
    QTest::newRow("encoded-word lookalike encoded") << "=?x?" << QByteArray("=?UTF-8?B?PT94Pw==?=");
    // Seven bytes repeated 40 times make 280. A 75 character word has 63 left inside its markers,
    // so 60 of Base64 or 45 bytes, and the value needs at least seven words.
    QTest::newRow("long accented text folded") << QString(QStringLiteral("é📡 ")).repeated(40) << QByteArray();
    QTest::newRow("line break in accented text") << QStringLiteral("é\r\nBcc: x@y.fr") << QByteArray();
}

void TestSupportMail::header_values()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);
    const QByteArray out = encode_header_value(value);
    if (!encoded.isEmpty()) {
        QCOMPARE(out, encoded);
        return;
    }
    // Encoded words of at most 75 characters on folded lines; decoding them gives the value
    // back with its line breaks as blanks.
    QString decoded;
    // Splitting at LF leaves a CR at the end of each line but the last, and the folding blank at
    // the start of each but the first. Both are removed to get the bare word.
    for (const QByteArray &line : out.split('\n')) {
        const QByteArray word = line.endsWith('\r') ? line.chopped(1).trimmed() : line.trimmed();
        QVERIFY2(word.size() <= 75, word.constData());
        QVERIFY(word.startsWith("=?UTF-8?B?") && word.endsWith("?="));
        // The opening marker has 10 characters and the closing one 2. For "Été" the word is 20
        // long, so mid(10, 8) is the Base64 part. The option makes a stray character an error
        // instead of being skipped.
        const auto bytes = QByteArray::fromBase64Encoding(word.mid(10, word.size() - 12), QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(bytes);
        // A character cut between two words would decode to a replacement character, and encoding
        // that again gives other bytes than those received.
        QVERIFY(QString::fromUtf8(*bytes).toUtf8() == *bytes); // each word holds whole characters
        decoded += QString::fromUtf8(*bytes);
    }
    QString expected = value;
    expected.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QCOMPARE(decoded, expected);
    // Equal counts mean that each LF belongs to a CRLF followed by a blank, the form in which a
    // header continues on the next line.
    QCOMPARE(out.count('\n'), out.count("\r\n "));
}

// The state of a new tab. The subject is prefilled with the same text that the mailto address uses
// when the field is left blank.
void TestSupportMail::tab_contents()
{
    DataFixture fx{QString()};
    SupportTab tab;
    QCOMPARE(tab.support_sender_var()->text(), QString());
    QCOMPARE(tab.support_subject_var()->text(), QStringLiteral("Support Kestrane"));
    QCOMPARE(tab.support_message_text()->toPlainText(), QString());
    QStringList labels;
    for (const QLabel *l : tab.findChildren<QLabel *>())
        labels << l->text();
    // Looks for each text among the labels, wherever it stands, so further labels or another
    // layout do not fail the test.
    for (const QString &text : {QStringLiteral("Support Kestrane"),
                                QStringLiteral("Support officiel : support@tarvelis-creations.fr"),
                                QStringLiteral("Votre e-mail :"), QStringLiteral("Sujet :"), QStringLiteral("Message :"),
                                QStringLiteral("Sécurité : aucun mot de passe SMTP n'est compilé dans le logiciel. Si le "
                                               "SMTP n'est pas configuré localement, le logiciel ouvre simplement votre "
                                               "client mail.")})
        QVERIFY2(labels.contains(text), qPrintable(text));
    QCOMPARE(tab.send_button()->text(), QStringLiteral("Envoyer"));
    QCOMPARE(tab.mail_button()->text(), QStringLiteral("Ouvrir le mail"));
    QCOMPARE(tab.about_button()->text(), QStringLiteral("À propos"));
}

void TestSupportMail::about_button_opens_the_about_window()
{
    // Both settings are in place before the main window is built: a debounce of 600000 ms outlasts
    // the test, and the loopback address keeps requests from leaving this machine.
    ScopedEnv no_lookup("KESTRANE_LOOKUP_DEBOUNCE_MS", "600000");
    ScopedEnv no_cluster("KESTRANE_SUPABASE_BASE_URL", "http://127.0.0.1:9/rest/v1");
    DataFixture fx{QString()};
    MainWindow window;
    QString title;
    bool modal = false;
    // Registered before the click because the dialog appears while click() is still running. The
    // handler notes title and modality and then closes the window; otherwise the click would not
    // return.
    on_next_modal([&](QWidget *w) {
        title = w->windowTitle();
        modal = w->isModal();
        w->close();
    });
    window.support_tab()->about_button()->click();
    QCOMPARE(title, QStringLiteral("À propos de Kestrane"));
    QVERIFY(modal);
}

// Creates the QApplication that widgets and clipboard need. The class is declared in a source
// file, so its generated moc code has to be included after it.
QTEST_MAIN(TestSupportMail)
#include "tst_support_mail.moc"
