#pragma once

#include <functional>
// The "Support" tab: a contact form addressed to the support mailbox. "Envoyer" sends it over
// SMTP when the user's smtp_config.json in the data folder allows it, and hands it to the mail
// client otherwise or when sending fails; "Ouvrir le mail" goes to the mail client directly.

#include "support/support_mail.h"

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kestrane {

class SmtpSender;

class SupportTab : public QWidget {
    Q_OBJECT
public:
    explicit SupportTab(QWidget *parent = nullptr);
    ~SupportTab() override;

    QLineEdit *support_sender_var() const { return sender_; }
    QLineEdit *support_subject_var() const { return subject_; }
    QPlainTextEdit *support_message_text() const { return message_; }
    QPushButton *send_button() const { return send_; }
    QPushButton *mail_button() const { return mail_; }
    QPushButton *about_button() const { return about_; }

    // The sender, subject and body, each without surrounding white space.
    SupportMessageValues support_message_values() const;
    // True while an SMTP exchange runs.
    bool sending() const;

public slots:
    void open_support_mailto();
    void send_support_message();

signals:
    // The "À propos" button.
    void about_requested();

private:
    void build_support();
    // Hands the message to the mail client, then calls `then` with whether one took it. The
    // buttons wait meanwhile; the window does not.
    void open_mailto_for(const SupportMessageValues &v, std::function<void(bool)> then);
    // No mail client opened: the whole message goes to the clipboard and a warning, after
    // `lead` (what happened before), says where to paste it.
    void no_mail_client(const SupportMessageValues &v, const QString &lead);
    void fall_back_to_mail_client(const SupportMessageValues &v, const QString &detail);
    void smtp_finished(const QString &error);

    QLineEdit *sender_ = nullptr;
    QLineEdit *subject_ = nullptr;
    QPlainTextEdit *message_ = nullptr;
    QPushButton *send_ = nullptr;
    QPushButton *mail_ = nullptr;
    QPushButton *about_ = nullptr;
    SmtpSender *smtp_ = nullptr;
    // The message being sent, for the mail client should sending fail.
    SupportMessageValues in_flight_;
};

} // namespace kestrane
