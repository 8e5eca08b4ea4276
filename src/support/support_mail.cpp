/*
 * Turns the support form's texts into the forms in which they can leave the program, and reads the
 * settings needed for SMTP. The trimmed values feed either a mailto address and its clipboard
 * twin, which share one body and one default subject, or an SMTP body that is then wrapped in a
 * MIME message. Settings are read in steps that stop at the first problem and return its text in
 * place of the settings. The functions keep no state between calls.
 */
#include "support/support_mail.h"

#include "core/constants.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace kestrane {

SupportMessageValues support_message_values(const QString &sender, const QString &subject, const QString &body)
{
    return {sender.trimmed(), subject.trimmed(), body.trimmed()};
}

QByteArray form_url_encode(const QString &text)
{
    // toPercentEncoding keeps letters, digits and "-._~"; the blank is kept here only to
    // become "+" afterwards.
    QByteArray out = text.toUtf8().toPercentEncoding(QByteArrayLiteral(" "));
    // A plus sign in the text is already "%2B" by now, so the two cannot be confused: "a b+c"
    // becomes "a b%2Bc", then "a+b%2Bc".
    out.replace(' ', '+');
    return out;
}

namespace {

QString signature()
{
    return QStringLiteral("Logiciel : %1 %2\nÉditeur : %3").arg(APP_NAME, APP_VERSION, APP_PUBLISHER);
}

} // namespace

QString support_mailto_body(const SupportMessageValues &v)
{
    QString body = v.body;
    if (!v.sender.isEmpty())
        body += QStringLiteral("\n\nE-mail de réponse : ") + v.sender;
    return body + QStringLiteral("\n\n---\n") + signature();
}

namespace {

// Shared by the address and the clipboard text, so both show the same default subject.
QString mailto_subject(const SupportMessageValues &v)
{
    return v.subject.isEmpty() ? QStringLiteral("Support Kestrane") : v.subject;
}

} // namespace

QByteArray support_mailto_address(const SupportMessageValues &v, const QString &support_email)
{
    return QByteArrayLiteral("mailto:") + support_email.toUtf8() + QByteArrayLiteral("?subject=") +
           form_url_encode(mailto_subject(v)) + QByteArrayLiteral("&body=") + form_url_encode(support_mailto_body(v));
}

QString support_clipboard_text(const SupportMessageValues &v, const QString &support_email)
{
    return QStringLiteral("À : ") + support_email + QStringLiteral("\nSujet : ") + mailto_subject(v) +
           QStringLiteral("\n\n") + support_mailto_body(v);
}

QString support_smtp_body(const SupportMessageValues &v)
{
    return v.body + QStringLiteral("\n\n---\nE-mail de réponse : ") + v.sender + QLatin1Char('\n') + signature();
}

QByteArray encode_header_value(const QString &value)
{
    // Nothing of the value may end the header or start a new one.
    QString text = value;
    // U+2028 and U+2029 break lines but are not in the control category, hence the separate tests.
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029))
            c = QLatin1Char(' ');
    }
    // Plain text is written without folding, so long values are encoded instead. A value
    // containing "=?" is encoded as well, since a mail reader could take it for an encoded word.
    bool plain = text.size() <= 900 && !text.contains(QLatin1String("=?"));
    for (const QChar c : text)
        plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    if (plain)
        return text.toLatin1();

    // Encoded words of at most 75 characters: "=?UTF-8?B?" + 60 base64 characters + "?=",
    // so at most 45 bytes each, never splitting a character.
    constexpr int max_bytes = 45;
    QList<QByteArray> words;
    QByteArray chunk;
    for (int i = 0; i < text.size();) {
        // A surrogate pair is taken as one step of two units, so that its UTF-8 bytes are produced
        // together and land in the same word.
        const int len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray bytes = text.mid(i, len).toUtf8();
        // Closes the word before it would pass the limit. With 23 times "é", at 2 bytes each, 22
        // fill 44 bytes; the last would make 46 and starts a second word.
        if (chunk.size() + bytes.size() > max_bytes) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
        i += len;
    }
    if (!chunk.isEmpty())
        words << chunk;
    QByteArray out;
    for (const QByteArray &w : words) {
        // The line break and blank fold the header. Readers drop the white space between
        // neighbouring encoded words, so the text joins up again without a gap.
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

// Each address and the subject pass through encode_header_value, so no value can add a header
// line. The blank line after the transfer encoding separates the headers from the body.
QByteArray build_support_message(const QString &from, const QString &to, const QString &reply_to,
                                 const QString &subject, const QString &body, const QDateTime &date)
{
    QByteArray m;
    m += "From: " + encode_header_value(from) + "\r\n";
    m += "To: " + encode_header_value(to) + "\r\n";
    m += "Reply-To: " + encode_header_value(reply_to) + "\r\n";
    m += "Subject: " + encode_header_value(subject) + "\r\n";
    m += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=\"utf-8\"\r\n";
    m += "Content-Transfer-Encoding: base64\r\n\r\n";

    QString text = body;
    // All line ends are first reduced to "\n", pairs before single "\r", so that a pair does not
    // count twice. "a\r\nb\rc" becomes "a\nb\nc", then gets CRLF throughout.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    const QByteArray encoded = text.toUtf8().toBase64();
    // MIME limits base64 lines to 76 characters. A body of 100 bytes gives 136 characters, written
    // as lines of 76 and 60; an empty body gives no line.
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        m += encoded.mid(i, 76) + "\r\n";
    return m;
}

namespace {

// How the settings file reads "enabled": true, a non-zero number, a non-empty text, list or object.
bool truthy(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool: return v.toBool();
    case QJsonValue::Double: return v.toDouble() != 0.0;
    case QJsonValue::String: return !v.toString().isEmpty();
    case QJsonValue::Array: return !v.toArray().isEmpty();
    case QJsonValue::Object: return !v.toObject().isEmpty();
    // Null and a missing key end here, so a file without "enabled" counts as switched off. Any
    // non-empty text counts as on, even "false".
    default: return false;
    }
}

// Only a missing key gives the default port; an explicit null is refused like any other wrong
// type.
std::optional<int> read_port(const QJsonValue &v)
{
    if (v.isUndefined())
        return 465;
    double number = 0;
    if (v.isDouble()) {
        number = v.toDouble();
    } else if (v.isString()) {
        bool ok = false;
        const qlonglong n = v.toString().trimmed().toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        number = double(n);
    } else {
        return std::nullopt;
    }
    // Checked before the conversion to int, so no fraction or out-of-range value reaches it: 465.0
    // passes, while 465.5, 0 and 65536 do not.
    if (number != std::floor(number) || number < 1 || number > 65535)
        return std::nullopt;
    return int(number);
}

} // namespace

SmtpSettingsResult read_smtp_settings(const QString &path, const QString &default_host,
                                      const QString &default_username)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("lecture de smtp_config.json impossible : %1").arg(file.errorString())};
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse_error);
    if (parse_error.error != QJsonParseError::NoError)
        return {std::nullopt,
                QStringLiteral("smtp_config.json illisible : %1 (position %2)")
                    .arg(parse_error.errorString())
                    .arg(parse_error.offset)};
    if (!doc.isObject())
        return {std::nullopt, QStringLiteral("smtp_config.json ne contient pas un objet JSON")};
    const QJsonObject cfg = doc.object();

    // Tested before the other fields, so a switched-off file is reported as such even if its host
    // or port is unusable.
    if (!truthy(cfg.value(QLatin1String("enabled"))))
        return {std::nullopt, QStringLiteral("SMTP désactivé")};

    SmtpSettings s;
    const QJsonValue host = cfg.value(QLatin1String("host"));
    // Missing, null or blank means the caller's default, while a value of another type is an
    // error.
    if (host.isUndefined() || host.isNull() || (host.isString() && host.toString().trimmed().isEmpty()))
        s.host = default_host;
    else if (host.isString())
        s.host = host.toString().trimmed();
    else
        return {std::nullopt, QStringLiteral("hôte SMTP invalide")};

    const QJsonValue port = cfg.value(QLatin1String("port"));
    const auto port_number = read_port(port);
    // A text is quoted as written. Other values are wrapped in an array, because a JSON document
    // holds only arrays or objects, and the brackets are then cut off: "[70000]" becomes "70000".
    if (!port_number)
        return {std::nullopt, QStringLiteral("port SMTP invalide : %1")
                                  .arg(port.isString() ? port.toString()
                                                       : QString::fromUtf8(QJsonDocument(QJsonArray{port})
                                                                               .toJson(QJsonDocument::Compact))
                                                             .mid(1)
                                                             .chopped(1))};
    s.port = *port_number;

    const QJsonValue username = cfg.value(QLatin1String("username"));
    // Unlike the host, the name is not trimmed: a text of blanks is kept as it is.
    if (username.isUndefined() || username.isNull() || (username.isString() && username.toString().isEmpty()))
        s.username = default_username;
    else if (username.isString())
        s.username = username.toString();
    else
        return {std::nullopt, QStringLiteral("identifiant SMTP invalide")};

    const QJsonValue password = cfg.value(QLatin1String("password"));
    // The password has no default, so a missing, empty or non-text value ends the reading.
    if (!password.isString() || password.toString().isEmpty())
        return {std::nullopt, QStringLiteral("Mot de passe SMTP absent")};
    s.password = password.toString();
    return {s, QString()};
}

} // namespace kestrane
