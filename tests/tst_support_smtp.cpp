// Sending the support message to a real SMTP server on loopback (aiosmtpd over implicit TLS,
// with login), with certificates made for the test: what arrives, and every failure falling
// back to the mail client while the window keeps running.

#include "data_fixture.h"

#include "support/smtp_sender.h"
#include "support/support_tab.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <optional>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Sends the form's message through real SMTP over TLS to a Python server on loopback and compares
// both ends: what the server reports and what the user sees. Certificates are made once for the
// run; init() then points the program at the trusted authority and the loopback host through
// environment variables, and cleanup() removes them. A test starts a server, writes its port into
// smtp_config.json, presses send and lets the event loop run until a box is recorded. Success
// clears the message, failure opens the mail client, and closing the tab midway leaves no trace.
// The library check has to run first, before a test has sent anything.
const QString USER = QStringLiteral("kestrane.user@exemple.fr");
// Given to the server as the login it accepts and, except in the wrong-password row, written to
// the settings as well. The failure test also searches the box for it.
const QString PASSWORD = QStringLiteral("Pa55-w0rd!");
const QString SUPPORT = QStringLiteral("support@kestrane.test");

// Runs in the given folder so that the arguments can use bare file names. A program that is
// missing, crashes, exceeds 60 seconds or ends with an error gives false.
bool run_openssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A certificate authority, and a server certificate it signs for the given names.
bool make_ca(const QString &dir, const QString &name)
{
    // A self-signed certificate, with "-nodes" so that no passphrase is asked for. The two added
    // extensions mark it as an authority that may sign others; without them, verification could
    // reject what it signs.
    return run_openssl(dir, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                             QStringLiteral("-nodes"), QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                             QStringLiteral("-out"), name + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
                             QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                             QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                             QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

// Three steps that stop at the first failure: write the extensions, make a key with its signing
// request, have the authority sign it. The files share the given name and differ in their ending.
bool make_server_cert(const QString &dir, const QString &name, const QString &ca, const QString &alt_names)
{
    // Client checks compare the host with subjectAltName, so the address or name goes there.
    // Signing takes the extensions from this file.
    if (!write_file(QDir(dir).filePath(name + QStringLiteral(".ext")),
                    ("subjectAltName=" + alt_names + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n").toUtf8()))
        return false;
    return run_openssl(dir, {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                             QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                             name + QStringLiteral(".csr"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name}) &&
           run_openssl(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), name + QStringLiteral(".csr"),
                             QStringLiteral("-CA"), ca + QStringLiteral(".pem"), QStringLiteral("-CAkey"), ca + QStringLiteral(".key"),
                             QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), name + QStringLiteral(".pem"),
                             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), name + QStringLiteral(".ext")});
}

// Picks the reports of one kind from the server's output, one JSON object per line. A line that
// does not parse gives an empty object and drops out. Asking for one kind leaves the others
// available, which message_arrives() relies on.
QList<QJsonObject> events(PeerProcess &peer, const QString &kind)
{
    QList<QJsonObject> out;
    for (const QByteArray &line : peer.lines()) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("event")).toString() == kind)
            out << o;
    }
    return out;
}

} // namespace

// initTestCase() runs once, init() and cleanup() around each test and each data row. The
// certificates are therefore shared, while environment, server and data are set up anew.
class TestSupportSmtp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    // Has to stay the first test. QtTest keeps the declared order, and a message sent earlier in
    // this process would already have loaded the library.
    void the_mail_library_waits_for_the_first_message();
    void message_arrives_data();
    void message_arrives();
    void failures_fall_back_to_the_mail_client_data();
    void failures_fall_back_to_the_mail_client();
    void closing_during_a_send_stops_it();

private:
    std::unique_ptr<PeerProcess> start_peer(const QString &mode, const QString &cert);
    void write_settings(DataFixture &fx, const QJsonValue &port, const QString &password);
    static void fill(SupportTab &tab, const QString &subject);

    // Holds the certificates and keys for the whole run and deletes the folder together with the
    // test object.
    QTemporaryDir pki_;
    QString pki(const QString &name) const { return pki_.filePath(name); }
};

// Missing tools skip the run instead of failing it, since QSKIP in this function skips the tests
// that follow too.
void TestSupportSmtp::initTestCase()
{
    QVERIFY(pki_.isValid());
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        QSKIP("/usr/bin/python3 is not installed");
    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")});
    if (!check.waitForFinished(30000) || check.exitCode() != 0)
        QSKIP("python3-aiosmtpd is not installed (tools/setup.sh installs it)");
    const QString dir = pki_.path();
    // Only the first certificate may end in a skip. Once it has been made, openssl is known to
    // work, and later failures count as errors.
    if (!make_ca(dir, QStringLiteral("trusted-ca")))
        QSKIP("openssl cannot make the test certificates");
    QVERIFY(make_ca(dir, QStringLiteral("rogue-ca")));
    QVERIFY(make_server_cert(dir, QStringLiteral("server"), QStringLiteral("trusted-ca"), QStringLiteral("IP:127.0.0.1,DNS:localhost")));
    // The next two certificates each differ from the good one in a single point: this one has the
    // right address but an unknown signer, the other a known signer but a foreign name. A refusal
    // can therefore be traced to that point.
    QVERIFY(make_server_cert(dir, QStringLiteral("untrusted"), QStringLiteral("rogue-ca"), QStringLiteral("IP:127.0.0.1")));
    QVERIFY(make_server_cert(dir, QStringLiteral("other-name"), QStringLiteral("trusted-ca"), QStringLiteral("DNS:other.example")));
}

void TestSupportSmtp::init()
{
    // Makes the test's own authority the one that counts; no system store knows it, and the good
    // server would otherwise be refused too.
    qputenv("KESTRANE_SMTP_CA_FILE", pki(QStringLiteral("trusted-ca.pem")).toUtf8());
    qputenv("KESTRANE_SUPPORT_EMAIL", SUPPORT.toUtf8());
    qputenv("KESTRANE_SMTP_HOST", "127.0.0.1");
}

// Also removes the timeout that single tests set for themselves. QtTest calls this after a failed
// test as well, so a short limit cannot carry over into the next one.
void TestSupportSmtp::cleanup()
{
    qunsetenv("KESTRANE_SMTP_CA_FILE");
    qunsetenv("KESTRANE_SUPPORT_EMAIL");
    qunsetenv("KESTRANE_SMTP_HOST");
    qunsetenv("KESTRANE_SMTP_TIMEOUT_MS");
}

// "mode" selects how the server behaves, "cert" which key pair it shows. The caller owns the
// process and checks port() > 0 before using it.
std::unique_ptr<PeerProcess> TestSupportSmtp::start_peer(const QString &mode, const QString &cert)
{
    auto peer = std::make_unique<PeerProcess>(
        QStringLiteral("smtp_peer.py"),
        QStringList{mode, pki(cert + QStringLiteral(".pem")), pki(cert + QStringLiteral(".key")), USER, PASSWORD});
    return peer;
}

// The port is a JSON value so that a test can write it as a number or as text. Both have to work.
void TestSupportSmtp::write_settings(DataFixture &fx, const QJsonValue &port, const QString &password)
{
    // No "host": the support mailbox's server (here the loopback peer) is the default.
    QJsonObject cfg{{QStringLiteral("enabled"), true}, {QStringLiteral("port"), port},
                    {QStringLiteral("username"), USER}, {QStringLiteral("password"), password}};
    QVERIFY(write_file(fx.data_file(QStringLiteral("smtp_config.json")), QJsonDocument(cfg).toJson()));
}

// Sender and body get white space at their ends on purpose: it has to be gone from the message
// sent but still be there in the form after a failure.
void TestSupportSmtp::fill(SupportTab &tab, const QString &subject)
{
    tab.support_sender_var()->setText(QStringLiteral("  léa.perrin@exemple.fr "));
    tab.support_subject_var()->setText(subject);
    tab.support_message_text()->setPlainText(QStringLiteral("\nBonjour,\nl'écran reste noir après la mise à jour.\n\n73 !\n"));
}

// Whether the mail library is mapped into this process; nothing where the system does not say.
std::optional<bool> libcurl_mapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    // Only Linux-like systems offer this file. Elsewhere the answer is "unknown" instead of "no",
    // and the caller skips its test.
    if (!maps.open(QIODevice::ReadOnly))
        return std::nullopt;
    return maps.readAll().contains("libcurl");
}

// Shows that the library is absent at the start, then attempts one send and shows that it is
// present. The send may fail, as loading happens before the connection.
void TestSupportSmtp::the_mail_library_waits_for_the_first_message()
{
    // Loading it (and the libraries it brings) at every start would slow every start down.
    const std::optional<bool> before = libcurl_mapped();
    if (!before)
        QSKIP("this system does not list the libraries a process has loaded");
    QVERIFY(!*before);
    // Nothing listens on the discard port: the library is loaded and the failure said.
    SmtpJob job;
    job.settings.host = QStringLiteral("127.0.0.1");
    job.settings.port = 9;
    job.mail_from = USER;
    job.mail_to = SUPPORT;
    job.message = "Subject: essai\r\n\r\nessai\r\n";
    job.timeout_ms = 3000;
    const QString failure = send_smtp_message(job);
    // An empty result would mean success, which is impossible without a server. The other excluded
    // text would mean that the library was not found, and then the test would prove nothing.
    QVERIFY2(!failure.isEmpty() && failure != QStringLiteral("bibliothèque libcurl introuvable"), qPrintable(failure));
    QCOMPARE(libcurl_mapped(), std::optional<bool>(true));
}

void TestSupportSmtp::message_arrives_data()
{
    QTest::addColumn<bool>("port_as_text");
    QTest::addColumn<QString>("subject");
    QTest::newRow("port as a number") << false << QStringLiteral("Problème d'écran");
    // The subject repeats a phrase with accents and an emoji until it is far longer than one
    // encoded word holds, so it has to be folded. trimmed() removes the blank after the last
    // repetition, which could not be expected back.
    QTest::newRow("port as text, long subject")
        << true << QStringLiteral("Écran noir — «après» la mise à jour 📡 ").repeated(4).trimmed();
    QTest::newRow("plain subject") << false << QStringLiteral("Question");
}

// The complete successful route: first the form while sending, then the form afterwards, then the
// login, envelope, headers and body as the server received them.
void TestSupportSmtp::message_arrives()
{
    QFETCH(bool, port_as_text);
    QFETCH(QString, subject);
    auto peer = start_peer(QStringLiteral("tls"), QStringLiteral("server"));
    QVERIFY2(peer->port() > 0, qPrintable(peer->error_output()));
    DataFixture fx{QString()};
    write_settings(fx, port_as_text ? QJsonValue(QString::number(peer->port())) : QJsonValue(peer->port()), PASSWORD);
    SupportTab tab;
    fill(tab, subject);
    tab.send_button()->click();
    // Still true right after the click, so the exchange runs apart from the window, and the
    // disabled button shows the user that it does.
    QVERIFY(tab.sending());
    QVERIFY(!tab.send_button()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!fx.user.events.isEmpty(), 30000);
    // A single event is allowed: the confirmation. An opened mail client next to it would invite
    // the user to send the message twice.
    QCOMPARE(fx.user.events, QStringList{QStringLiteral("box:Support|Message envoyé au support Kestrane.")});
    QCOMPARE(fx.user.prompter.shown.first().kind, BoxKind::Information);
    QVERIFY(tab.send_button()->isEnabled());
    // Only the message is cleared. Sender and subject stay as typed, white space included, ready
    // for another message.
    QCOMPARE(tab.support_message_text()->toPlainText(), QString());
    QCOMPARE(tab.support_sender_var()->text(), QStringLiteral("  léa.perrin@exemple.fr "));
    QCOMPARE(tab.support_subject_var()->text(), subject);

    // The server is a separate process, and its report may be read later than the box appears, so
    // this waits as well. The login comes before the message and has been reported by then.
    QTRY_COMPARE_WITH_TIMEOUT(events(*peer, QStringLiteral("message")).size(), 1, 10000);
    const QJsonObject auth = events(*peer, QStringLiteral("auth")).first();
    QCOMPARE(auth.value(QStringLiteral("user")).toString(), USER);
    QVERIFY(auth.value(QStringLiteral("ok")).toBool());
    const QJsonObject msg = events(*peer, QStringLiteral("message")).first();
    // The message is sent from the mailbox that logs in. The user's own address, trimmed, appears
    // only as the address to reply to.
    QCOMPARE(msg.value(QStringLiteral("mail_from")).toString(), USER);
    QCOMPARE(msg.value(QStringLiteral("rcpt_tos")).toArray(), QJsonArray{SUPPORT});
    const QJsonObject headers = msg.value(QStringLiteral("headers")).toObject();
    QCOMPARE(headers.value(QStringLiteral("From")).toString(), USER);
    QCOMPARE(headers.value(QStringLiteral("To")).toString(), SUPPORT);
    QCOMPARE(msg.value(QStringLiteral("reply_to")).toString(), QStringLiteral("léa.perrin@exemple.fr"));
    QCOMPARE(msg.value(QStringLiteral("subject")).toString(), subject);
    QCOMPARE(msg.value(QStringLiteral("content_type")).toString(), QStringLiteral("text/plain"));
    QCOMPARE(msg.value(QStringLiteral("charset")).toString(), QStringLiteral("utf-8"));
    // 998 characters is the most that a mail line may have without its line break.
    QVERIFY(msg.value(QStringLiteral("raw_max_line")).toInt() <= 998);
    QString body = msg.value(QStringLiteral("body")).toString();
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Here the reply line follows the dashes and leads the signature block. The mailto body places
    // it before them, so the two texts must be compared separately.
    QCOMPARE(body, QStringLiteral("Bonjour,\nl'écran reste noir après la mise à jour.\n\n73 !\n\n---\n"
                                  "E-mail de réponse : léa.perrin@exemple.fr\nLogiciel : Kestrane 2.2\n"
                                  "Éditeur : Tarvelis Créations"));
    QVERIFY(fx.user.desktop.opened.isEmpty());
}

void TestSupportSmtp::failures_fall_back_to_the_mail_client_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("cert");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("detail_hint"); // what the failure's own text holds (pattern, any case)
    // The hint is a pattern searched for in the box, ignoring case. It makes sure that the row
    // failed for its own reason and not, say, because nothing was listening.
    QTest::newRow("wrong password") << "tls" << "server" << "faux-mot-de-passe" << "login";
    QTest::newRow("certificate of an unknown authority") << "tls" << "untrusted" << PASSWORD << "certificate";
    QTest::newRow("certificate for another host") << "tls" << "other-name" << PASSWORD << "certificate";
    // This row and the next wait for something that never comes, one from the beginning and one
    // after TLS is up, so only the time limit can end them.
    QTest::newRow("server that never answers") << "hang" << "server" << PASSWORD << "timeout|timed out";
    QTest::newRow("server silent after the handshake") << "mute" << "server" << PASSWORD << "timeout|timed out";
}

void TestSupportSmtp::failures_fall_back_to_the_mail_client()
{
    QFETCH(QString, mode);
    QFETCH(QString, cert);
    QFETCH(QString, password);
    QFETCH(QString, detail_hint);
    // Shortens the limit to 1.5 seconds, as two rows last until it runs out.
    qputenv("KESTRANE_SMTP_TIMEOUT_MS", "1500");
    auto peer = start_peer(mode, cert);
    QVERIFY2(peer->port() > 0, qPrintable(peer->error_output()));
    DataFixture fx{QString()};
    write_settings(fx, peer->port(), password);
    SupportTab tab;
    fill(tab, QStringLiteral("Aide"));

    // The window keeps handling events while the exchange runs, and a second "Envoyer"
    // starts nothing.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // A tick each 20 ms makes about 75 in 1.5 seconds if the event loop runs freely. Asking for 20
    // leaves room for a slow machine, while a blocked window would give next to none.
    ticker.start(20);
    QElapsedTimer clock;
    clock.start();
    tab.send_button()->click();
    QVERIFY(tab.sending());
    QVERIFY(!tab.send_button()->isEnabled());
    // Calls the slot directly, because the disabled button would swallow a click. This way the
    // slot's own check for a running send is tested.
    tab.send_support_message();
    QTRY_VERIFY_WITH_TIMEOUT(!fx.user.events.isEmpty(), 30000);
    const qint64 elapsed = clock.elapsed();
    // value(1) gives an empty text when there is no second event, so this line cannot break the
    // test before the count is checked. The last line of the box is the failure's detail.
    qInfo("%s after %lld ms, %d timer ticks", qPrintable(fx.user.events.value(1).section(QLatin1Char('\n'), -1)),
          elapsed, ticks);
    // Refused logins and certificates may end quickly. Only the silent servers have to use up the
    // limit, and 1400 instead of 1500 allows for timer tolerance.
    if (mode != QLatin1String("tls")) {
        QVERIFY2(elapsed >= 1400, qPrintable(QString::number(elapsed)));
        QVERIFY2(ticks >= 20, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(elapsed)));
    }

    QCOMPARE(fx.user.events.size(), 2);
    QCOMPARE(fx.user.events.at(0),
             QStringLiteral("open:mailto:support@kestrane.test?subject=Aide&body=Bonjour%2C%0Al%27%C3%A9cran+reste+noir+"
                            "apr%C3%A8s+la+mise+%C3%A0+jour.%0A%0A73+%21%0A%0AE-mail+de+r%C3%A9ponse+%3A+l%C3%A9a.perrin"
                            "%40exemple.fr%0A%0A---%0ALogiciel+%3A+Kestrane+2.2%0A%C3%89diteur+%3A+Tarvelis+Cr%C3%A9ations"));
    const QString lead = QStringLiteral("box:Support|Envoi SMTP impossible. Le logiciel mail va s'ouvrir à la place.\n\nDétail : ");
    const QString box = fx.user.events.at(1);
    QVERIFY2(box.startsWith(lead) && box.size() > lead.size(), qPrintable(box));
    QVERIFY2(box.contains(QRegularExpression(detail_hint, QRegularExpression::CaseInsensitiveOption)), qPrintable(box));
    // Neither the right password nor the wrong one from the row may show up, whatever the server's
    // or the library's error text contains.
    QVERIFY(!box.contains(PASSWORD) && !box.contains(password));
    QCOMPARE(fx.user.prompter.shown.first().kind, BoxKind::Warning);
    // The text survives unchanged, outer line breaks included, so the user can try again.
    QCOMPARE(tab.support_message_text()->toPlainText(),
             QStringLiteral("\nBonjour,\nl'écran reste noir après la mise à jour.\n\n73 !\n"));
    QVERIFY(tab.send_button()->isEnabled());
    QVERIFY(!tab.sending());
    // One connection at most (a refused handshake never reaches the server's SMTP side).
    QVERIFY(events(*peer, QStringLiteral("connect")).size() <= 1);
    // Silent servers do see the connection. Exactly one proves that the second send, made while
    // the first was running, opened none of its own.
    if (mode != QLatin1String("tls"))
        QCOMPARE(events(*peer, QStringLiteral("connect")).size(), 1);
    QVERIFY(events(*peer, QStringLiteral("message")).isEmpty());
}

void TestSupportSmtp::closing_during_a_send_stops_it()
{
    // The limit is far above the 5 seconds allowed below, so a quick end can only come from
    // stopping the send, not from running out of time.
    qputenv("KESTRANE_SMTP_TIMEOUT_MS", "60000");
    auto peer = start_peer(QStringLiteral("hang"), QStringLiteral("server"));
    QVERIFY(peer->port() > 0);
    DataFixture fx{QString()};
    write_settings(fx, peer->port(), PASSWORD);
    auto tab = std::make_unique<SupportTab>();
    fill(*tab, QStringLiteral("Aide"));
    tab->send_support_message();
    QVERIFY(tab->sending());
    // Waits until the server has seen the connection. Closing earlier could catch the send before
    // it started and would test less.
    QTRY_COMPARE_WITH_TIMEOUT(events(*peer, QStringLiteral("connect")).size(), 1, 10000);
    QElapsedTimer clock;
    clock.start();
    // Destroys the tab in the middle of the exchange. The destructor has to end the send promptly,
    // or the window would hang on closing.
    tab.reset();
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // Delivers whatever is still queued. A late result from the stopped send would show itself
    // here as a box or an opened address, and neither is allowed.
    QCoreApplication::processEvents();
    QVERIFY(fx.user.events.isEmpty());
}

QTEST_MAIN(TestSupportSmtp)
#include "tst_support_smtp.moc"
