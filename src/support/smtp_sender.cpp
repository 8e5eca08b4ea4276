#include "support/smtp_sender.h"

#include <QUrl>
#include <curl/curl.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace kestrane {

namespace {

struct Upload {
    const QByteArray *bytes;
    qsizetype offset = 0;
};

size_t read_message(char *buffer, size_t size, size_t count, void *user)
{
    auto *up = static_cast<Upload *>(user);
    const qsizetype room = qsizetype(size * count);
    const qsizetype n = std::min(room, up->bytes->size() - up->offset);
    std::memcpy(buffer, up->bytes->constData() + up->offset, size_t(n));
    up->offset += n;
    return size_t(n);
}

int check_cancel(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *cancel = static_cast<const std::atomic<bool> *>(user);
    return cancel && cancel->load() ? 1 : 0;
}

bool has_control(const QString &s)
{
    for (const QChar c : s)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

} // namespace

QString send_smtp_message(const SmtpJob &job, const std::atomic<bool> *cancel)
{
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    QUrl url;
    url.setScheme(QStringLiteral("smtps"));
    url.setHost(job.settings.host);
    url.setPort(job.settings.port);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("hôte SMTP invalide : %1").arg(job.settings.host);
    if (has_control(job.mail_from) || has_control(job.mail_to))
        return QStringLiteral("adresse invalide");

    CURL *curl = curl_easy_init();
    if (!curl)
        return QStringLiteral("initialisation SMTP impossible");

    const QByteArray url_bytes = url.toEncoded();
    const QByteArray user = job.settings.username.toUtf8();
    QByteArray password = job.settings.password.toUtf8();
    const QByteArray from = "<" + job.mail_from.toUtf8() + ">";
    const QByteArray to = "<" + job.mail_to.toUtf8() + ">";
    const QByteArray ca_file = job.ca_file.toLocal8Bit();
    curl_slist *recipients = curl_slist_append(nullptr, to.constData());
    Upload upload{&job.message};
    char error[CURL_ERROR_SIZE] = {};
    const long timeout_ms = std::max(1, job.timeout_ms);

    curl_easy_setopt(curl, CURLOPT_URL, url_bytes.constData());
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_message);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(job.message.size()));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.constData());
#if defined(_WIN32) && defined(CURLSSLOPT_NATIVE_CA)
    // On Windows the authorities are the system's certificate store.
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
#endif
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(std::ceil(timeout_ms / 1000.0)));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, check_cancel);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool> *>(cancel));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);

    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);

    QString detail;
    if (code != CURLE_OK) {
        detail = QString::fromUtf8(error).trimmed();
        if (detail.isEmpty())
            detail = QString::fromUtf8(curl_easy_strerror(code));
        // A server may echo what it was sent; the password never reaches the user.
        if (!job.settings.password.isEmpty())
            detail.replace(job.settings.password, QStringLiteral("***"));
    }
    password.fill('\0');
    return detail;
}

SmtpSender::SmtpSender(QObject *parent) : QObject(parent) {}

SmtpSender::~SmtpSender()
{
    if (cancel_)
        cancel_->store(true);
    join();
}

void SmtpSender::join()
{
    if (worker_.joinable())
        worker_.join();
}

bool SmtpSender::start(SmtpJob job)
{
    if (busy_)
        return false;
    join(); // the previous thread has delivered its result and is ending
    busy_ = true;
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    worker_ = std::thread([this, job = std::move(job), cancel = cancel_] {
        const QString error = send_smtp_message(job, cancel.get());
        if (cancel->load())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                busy_ = false;
                emit finished(error);
            },
            Qt::QueuedConnection);
    });
    return true;
}

} // namespace kestrane
