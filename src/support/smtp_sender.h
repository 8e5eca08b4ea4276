#pragma once
// Sends one message over SMTP with implicit TLS (TLS from the first byte) and login, on a
// thread of its own so the window keeps running. Certificates and the host name are verified
// against the system's authorities.

#include "support/support_mail.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

namespace kestrane {

struct SmtpJob {
    SmtpSettings settings;
    QString mail_from;      // envelope sender
    QString mail_to;        // envelope recipient
    QByteArray message;     // the whole message, CRLF line ends
    int timeout_ms = 15000; // bound of every wait: connection, handshake, each server reply
    QString ca_file;        // authorities to trust instead of the system's (tests only)
};

// Runs the whole exchange and returns the empty text on success, otherwise the failure's
// text (never holding the password). Blocks; stops early once `cancel` turns true.
QString send_smtp_message(const SmtpJob &job, const std::atomic<bool> *cancel = nullptr);

class SmtpSender : public QObject {
    Q_OBJECT
public:
    explicit SmtpSender(QObject *parent = nullptr);
    // Stops a running exchange and waits for its thread.
    ~SmtpSender() override;

    bool busy() const { return busy_; }
    // Starts sending on a worker thread; false (and nothing started) while a send runs.
    bool start(SmtpJob job);

signals:
    // Delivered on this object's thread: the empty text on success, else the failure.
    void finished(const QString &error);

private:
    void join();

    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    bool busy_ = false;
};

} // namespace kestrane
