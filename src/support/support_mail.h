#pragma once
// The support message: its "mailto:" address for the mail client, the user's SMTP settings
// file, and the message as it goes over SMTP. No widgets and no network here.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace kestrane {

// What the support form holds, each text with its surrounding white space removed.
struct SupportMessageValues {
    QString sender, subject, body;
};
SupportMessageValues support_message_values(const QString &sender, const QString &subject, const QString &body);

// application/x-www-form-urlencoded over UTF-8: letters, digits and "_.-~" kept, a blank as
// "+", every other byte as %XX (upper-case hexadecimal).
QByteArray form_url_encode(const QString &text);

// The body handed to the mail client: the reply line when there is a sender, then the
// program's signature.
QString support_mailto_body(const SupportMessageValues &v);
// "mailto:{support}?subject=...&body=..." with the subject "Support Kestrane" when empty.
QByteArray support_mailto_address(const SupportMessageValues &v, const QString &support_email);
// The whole message as text to paste into any mail program when none opens: "À : {support}",
// "Sujet : {subject}" (the same default), a blank line, then the mail-client body.
QString support_clipboard_text(const SupportMessageValues &v, const QString &support_email);

// The body sent over SMTP: the reply line always stands, after the "---" line.
QString support_smtp_body(const SupportMessageValues &v);

// A header value as a mail library writes it: line breaks and other control characters
// turned into blanks; printable ASCII as it is; anything else as RFC 2047 encoded words
// ("=?UTF-8?B?...?="), each at most 75 characters, folded onto continuation lines.
QByteArray encode_header_value(const QString &value);

// The whole message, CRLF line ends: From, To, Reply-To, Subject, Date, then a UTF-8
// plain-text body in base64.
QByteArray build_support_message(const QString &from, const QString &to, const QString &reply_to,
                                 const QString &subject, const QString &body, const QDateTime &date);

// The user's SMTP settings (smtp_config.json in the data folder).
struct SmtpSettings {
    QString host;
    int port = 465;
    QString username;
    QString password;
};

// Reads smtp_config.json. On success `settings` is set; otherwise `error` holds the reason:
// "SMTP désactivé", "Mot de passe SMTP absent", or what made the file unusable.
struct SmtpSettingsResult {
    std::optional<SmtpSettings> settings;
    QString error;
};
SmtpSettingsResult read_smtp_settings(const QString &path, const QString &default_host,
                                      const QString &default_username);

} // namespace kestrane
