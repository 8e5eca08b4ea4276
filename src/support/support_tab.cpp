/*
 * Builds the support form and takes its message out by SMTP or through the user's mail client.
 * Sending checks the fields first, then looks for a local settings file; without usable settings,
 * or when SMTP fails, the same values go to the mail client. If that does not open either, the
 * message is put on the clipboard and the user is told where to send it. Both the SMTP result and
 * the mail client's outcome arrive later through callbacks, so the values travel with them or wait
 * in a member, and the buttons are disabled and enabled around these waits.
 */
#include "support/support_tab.h"

#include "core/build_settings.h"
#include "storage/files/config.h"
#include "support/smtp_sender.h"
#include "widgets/prompter.h"
#include "widgets/window_util.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kestrane {

namespace {

const QString TITLE = QStringLiteral("Support");

} // namespace

SupportTab::SupportTab(QWidget *parent) : QWidget(parent)
{
    // The sender is a child of the tab and is destroyed with it; its destructor cancels a running
    // send and waits for the thread.
    smtp_ = new SmtpSender(this);
    connect(smtp_, &SmtpSender::finished, this, &SupportTab::smtp_finished);
    build_support();
}

SupportTab::~SupportTab() = default;

void SupportTab::build_support()
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(10, 10, 10, 10);
    box->setSpacing(0);
    box->addWidget(styled_label(QStringLiteral("Support Kestrane"), 18, true, QStringLiteral("#003366")), 0,
                   Qt::AlignLeft);
    box->addSpacing(4);
    box->addWidget(styled_label(QStringLiteral("Support officiel : ") + build::support_email(), 10, true), 0,
                   Qt::AlignLeft);
    box->addSpacing(12);

    auto *frame = new QGroupBox(QStringLiteral("Contacter le support"));
    box->addWidget(frame, 1);
    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(12);

    sender_ = new QLineEdit;
    sender_->setObjectName(QStringLiteral("support_sender_var"));
    sender_->setMinimumWidth(chars_width(sender_, 48));
    subject_ = new QLineEdit(QStringLiteral("Support Kestrane"));
    subject_->setObjectName(QStringLiteral("support_subject_var"));
    subject_->setMinimumWidth(chars_width(subject_, 70));
    message_ = new QPlainTextEdit;
    message_->setObjectName(QStringLiteral("support_message_text"));
    message_->setWordWrapMode(QTextOption::WordWrap);
    message_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Room for 14 lines of the current font, plus a fixed 12 pixels.
    message_->setMinimumHeight(message_->fontMetrics().lineSpacing() * 14 + 12);
    // The Tab key moves on to the next field instead of writing a tab into the message.
    message_->setTabChangesFocus(true);

    grid->addWidget(new QLabel(QStringLiteral("Votre e-mail :")), 0, 0);
    grid->addWidget(sender_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Sujet :")), 1, 0);
    grid->addWidget(subject_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Message :")), 2, 0, Qt::AlignTop | Qt::AlignLeft);
    grid->addWidget(message_, 2, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 4);
    buttons->setSpacing(8);
    send_ = plain_button(QStringLiteral("Envoyer"));
    mail_ = plain_button(QStringLiteral("Ouvrir le mail"));
    about_ = plain_button(QStringLiteral("À propos"));
    buttons->addWidget(send_);
    buttons->addSpacing(8);
    buttons->addWidget(mail_);
    buttons->addWidget(about_);
    buttons->addStretch(1);
    grid->addLayout(buttons, 3, 1);

    auto *note = wrapped_label(QStringLiteral("Sécurité : aucun mot de passe SMTP n'est compilé dans le logiciel. Si le "
                                              "SMTP n'est pas configuré localement, le logiciel ouvre simplement votre "
                                              "client mail."),
                               850, QStringLiteral("#555"));
    // In a row of its own, the note gets the height its lines need at its own (narrower) width.
    auto *note_row = new QHBoxLayout;
    note_row->setContentsMargins(0, 2, 0, 0);
    note_row->addWidget(note, 1);
    note_row->addStretch(0);
    grid->addLayout(note_row, 4, 1);
    // Column 1 and the message row take the spare space, so enlarging the window enlarges the
    // message field.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);

    connect(send_, &QPushButton::clicked, this, &SupportTab::send_support_message);
    connect(mail_, &QPushButton::clicked, this, &SupportTab::open_support_mailto);
    connect(about_, &QPushButton::clicked, this, &SupportTab::about_requested);
}

SupportMessageValues SupportTab::support_message_values() const
{
    // The qualified name is needed: inside the class, the member of the same name hides the free
    // function that trims the texts.
    return kestrane::support_message_values(sender_->text(), subject_->text(), message_->toPlainText());
}

bool SupportTab::sending() const { return smtp_->busy(); }

// Common path for each attempt to open the mail client. Both buttons are off until the outcome is
// known, and they are enabled again before `then` runs, so a callback finds the form usable.
void SupportTab::open_mailto_for(const SupportMessageValues &v, std::function<void(bool)> then)
{
    send_->setEnabled(false);
    mail_->setEnabled(false);
    // The address is already percent-encoded, so it is parsed as encoded text. Strict mode rejects
    // a malformed address instead of repairing it.
    desktop().open_url_async(QUrl::fromEncoded(support_mailto_address(v, build::support_email()), QUrl::StrictMode),
                             this, [this, then = std::move(then)](bool opened) {
                                 send_->setEnabled(true);
                                 mail_->setEnabled(true);
                                 then(opened);
                             });
}

// Last resort when no mail client opens. `lead` is put before the fixed text to say what failed
// earlier, and is empty when the user asked for the mail client directly.
void SupportTab::no_mail_client(const SupportMessageValues &v, const QString &lead)
{
    QGuiApplication::clipboard()->setText(support_clipboard_text(v, build::support_email()));
    show_warning(this, TITLE,
                 lead + QStringLiteral("Aucun logiciel mail n'a pu s'ouvrir sur cet ordinateur.\n\n"
                                       "Le message complet (adresse, sujet et texte) est copié dans le presse-papiers : "
                                       "ouvre ta messagerie ou ton webmail, crée un nouveau message, colle-le (Ctrl+V) "
                                       "et envoie-le à ") +
                     build::support_email() + u'.');
}

void SupportTab::open_support_mailto()
{
    const SupportMessageValues v = support_message_values();
    // The values are captured by copy because the callback may run after this method has returned,
    // when the fields may have changed.
    open_mailto_for(v, [this, v](bool opened) {
        if (!opened)
            no_mail_client(v, QString());
    });
}

// Used both for unusable settings and for a failed send. The warning waits until the mail client's
// outcome is known, so that it describes what really happened; `detail` is shown in either case.
void SupportTab::fall_back_to_mail_client(const SupportMessageValues &v, const QString &detail)
{
    open_mailto_for(v, [this, v, detail](bool opened) {
        if (!opened) {
            no_mail_client(v, QStringLiteral("Envoi SMTP impossible.\n\nDétail : %1\n\n").arg(detail));
            return;
        }
        show_warning(this, TITLE,
                     QStringLiteral("Envoi SMTP impossible. Le logiciel mail va s'ouvrir à la place.\n\nDétail : %1")
                         .arg(detail));
    });
}

void SupportTab::send_support_message()
{
    // The disabled button alone is not enough: opening the mail client during a send enables it
    // again when that attempt ends. This test also keeps in_flight_ from being overwritten.
    if (smtp_->busy())
        return;
    const SupportMessageValues v = support_message_values();
    // Only the presence of "@" is checked, so "a@" passes.
    if (v.sender.isEmpty() || !v.sender.contains(QLatin1Char('@'))) {
        show_warning(this, TITLE, QStringLiteral("Indique ton adresse e-mail pour que le support puisse répondre."));
        return;
    }
    if (v.subject.isEmpty()) {
        show_warning(this, TITLE, QStringLiteral("Indique un sujet."));
        return;
    }
    // Characters as the user sees them: an emoji counts once.
    if (v.body.toUcs4().size() < 5) {
        // The body is already trimmed, so blanks around it do not count: "  ok  " has 2 characters
        // and is refused, while "Merci" has 5 and passes.
        show_warning(this, TITLE, QStringLiteral("Écris ton message avant l'envoi."));
        return;
    }

    const QString config_path = QDir(DATA_DIR).filePath(QStringLiteral("smtp_config.json"));
    // Having no settings file is an ordinary case and leads to an information box. A file that
    // exists but cannot be used goes through fall_back_to_mail_client, which warns with the
    // reason.
    if (!QFileInfo::exists(config_path)) {
        open_mailto_for(v, [this, v](bool opened) {
            if (!opened) {
                no_mail_client(v, QStringLiteral("Aucune configuration SMTP locale trouvée.\n\n"));
                return;
            }
            show_info(this, TITLE,
                      QStringLiteral("Aucune configuration SMTP locale trouvée. Le logiciel mail va s'ouvrir avec le "
                                     "message prérempli."));
        });
        return;
    }
    const SmtpSettingsResult read = read_smtp_settings(config_path, build::support_smtp_host(), build::support_email());
    if (!read.settings) {
        // This includes a file that is merely switched off: the user then sees that reason as the
        // detail.
        fall_back_to_mail_client(v, read.error);
        return;
    }

    SmtpJob job;
    job.settings = *read.settings;
    // The login name serves as envelope sender and as From. The address typed by the user appears
    // in Reply-To and in the body, so answers still reach them.
    job.mail_from = job.settings.username;
    job.mail_to = build::support_email();
    job.message = build_support_message(job.settings.username, job.mail_to, v.sender, v.subject,
                                        support_smtp_body(v), QDateTime::currentDateTime());
    job.timeout_ms = build::smtp_timeout_ms();
    job.ca_file = build::smtp_ca_file();
    // Kept because the fields stay editable during the send. If it fails, the fallback uses the
    // values that were sent, not what the form holds by then.
    in_flight_ = v;
    // Stays off until smtp_finished enables it. The mail button is left on, so the mail client can
    // still be opened meanwhile.
    send_->setEnabled(false);
    smtp_->start(std::move(job));
}

void SupportTab::smtp_finished(const QString &error)
{
    // Enabled first for both outcomes; after a failure the fallback turns it off again while the
    // mail client is being opened.
    send_->setEnabled(true);
    if (!error.isEmpty()) {
        fall_back_to_mail_client(in_flight_, error);
        return;
    }
    show_info(this, TITLE, QStringLiteral("Message envoyé au support Kestrane."));
    // Only a successful send empties the message. Sender and subject stay for the next one, and
    // after a failure the text is still there to send again.
    message_->clear();
}

} // namespace kestrane
