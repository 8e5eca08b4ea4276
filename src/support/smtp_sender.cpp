/*
 * Sends one mail over SMTP with TLS through a libcurl that is looked up at run time, with the
 * exchange itself kept apart from the threading around it. The blocking function checks the job,
 * sets up a curl handle, runs it and turns the outcome into a text that is empty on success. The
 * sender object runs that function on a worker thread and posts the text back to its own thread.
 * The two threads share an atomic cancel flag, which the transfer polls and the destructor raises
 * before it waits for the worker.
 */
#include "support/smtp_sender.h"

#include <QLibrary>
#include <QUrl>
#include <curl/curl.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace kestrane {

namespace {

// A read position over the job's message. The bytes are borrowed, so the job must outlive the
// transfer.
struct Upload {
    const QByteArray *bytes;
    qsizetype offset = 0;
};

// Hands libcurl the next piece of the message; returning 0 once the offset reaches the size tells
// it the upload is complete. With a 16384-byte buffer, a 20000-byte message goes as 16384, then
// 3616, then 0.
size_t read_message(char *buffer, size_t size, size_t count, void *user)
{
    auto *up = static_cast<Upload *>(user);
    const qsizetype room = qsizetype(size * count);
    const qsizetype n = std::min(room, up->bytes->size() - up->offset);
    std::memcpy(buffer, up->bytes->constData() + up->offset, size_t(n));
    up->offset += n;
    return size_t(n);
}

// A non-zero result makes libcurl abort the transfer with an error code. A null flag means the
// send cannot be cancelled.
int check_cancel(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *cancel = static_cast<const std::atomic<bool> *>(user);
    return cancel && cancel->load() ? 1 : 0;
}

// libcurl and the two dozen libraries it brings (TLS, Kerberos, LDAP, SSH, ...) are loaded the
// first time a message goes, not at every start of the program: that took some 7 ms and a few
// megabytes of every start for a feature used now and then.
struct CurlLibrary {
    CURLcode (*global_init)(long) = nullptr;
    CURL *(*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL *, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL *) = nullptr;
    void (*easy_cleanup)(CURL *) = nullptr;
    const char *(*easy_strerror)(CURLcode) = nullptr;
    curl_slist *(*slist_append)(curl_slist *, const char *) = nullptr;
    void (*slist_free_all)(curl_slist *) = nullptr;

    // A library lacking even one of these functions is refused as a whole, so callers need not
    // test single pointers.
    bool complete() const
    {
        return global_init && easy_init && easy_setopt && easy_perform && easy_cleanup && easy_strerror && slist_append
               && slist_free_all;
    }
};

// The library once loaded and initialised, or nothing when it cannot be found. The library
// stays loaded until the program ends.
const CurlLibrary *curl_library()
{
    // The search runs once per process, and threads arriving meanwhile wait for it. A failed
    // search is remembered too: later calls return null without trying again.
    static std::once_flag loaded;
    static CurlLibrary curl;
    static bool ready = false;
    std::call_once(loaded, [] {
        // Its name on Linux and macOS (version 4), then the names of the usual Windows builds.
        static QLibrary library;
        const QList<std::pair<QString, int>> names{{QStringLiteral("curl"), 4},
                                                    {QStringLiteral("libcurl"), -1},
                                                    {QStringLiteral("libcurl-4"), -1},
                                                    {QStringLiteral("libcurl-x64"), -1}};
        for (const auto &[name, version] : names) {
            library.setFileNameAndVersion(name, version);
            if (library.load())
                break;
        }
        if (!library.isLoaded())
            return;
        // The cast takes its type from the field passed in, so the declarations in CurlLibrary fix
        // each signature. A symbol that is not found leaves null, which complete() detects.
        const auto find = [](auto &slot, const char *symbol) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.resolve(symbol));
        };
        find(curl.global_init, "curl_global_init");
        find(curl.easy_init, "curl_easy_init");
        find(curl.easy_setopt, "curl_easy_setopt");
        find(curl.easy_perform, "curl_easy_perform");
        find(curl.easy_cleanup, "curl_easy_cleanup");
        find(curl.easy_strerror, "curl_easy_strerror");
        find(curl.slist_append, "curl_slist_append");
        find(curl.slist_free_all, "curl_slist_free_all");
        // The order matters: global_init is called only after complete() has shown that its
        // pointer is set.
        ready = curl.complete() && curl.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    return ready ? &curl : nullptr;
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
    QUrl url;
    url.setScheme(QStringLiteral("smtps"));
    url.setHost(job.settings.host);
    url.setPort(job.settings.port);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("hôte SMTP invalide : %1").arg(job.settings.host);
    // The addresses become part of SMTP command lines, where a line break would end the command
    // early.
    if (has_control(job.mail_from) || has_control(job.mail_to))
        return QStringLiteral("adresse invalide");

    const CurlLibrary *lib = curl_library();
    if (!lib)
        return QStringLiteral("bibliothèque libcurl introuvable");
    CURL *curl = lib->easy_init();
    if (!curl)
        return QStringLiteral("initialisation SMTP impossible");

    // These byte arrays are named locals so that their pointers stay valid while the options are
    // set. The recipient list, the upload state, the error buffer and the cancel flag are used
    // through their pointers during the transfer, so they must live until it ends.
    const QByteArray url_bytes = url.toEncoded();
    const QByteArray user = job.settings.username.toUtf8();
    QByteArray password = job.settings.password.toUtf8();
    const QByteArray from = "<" + job.mail_from.toUtf8() + ">";
    const QByteArray to = "<" + job.mail_to.toUtf8() + ">";
    const QByteArray ca_file = job.ca_file.toLocal8Bit();
    curl_slist *recipients = lib->slist_append(nullptr, to.constData());
    Upload upload{&job.message};
    char error[CURL_ERROR_SIZE] = {};
    // At least 1 ms, because libcurl reads a connect timeout of 0 as its own long default.
    const long timeout_ms = std::max(1, job.timeout_ms);

    lib->easy_setopt(curl, CURLOPT_URL, url_bytes.constData());
    lib->easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    lib->easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    lib->easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    lib->easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    lib->easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    lib->easy_setopt(curl, CURLOPT_READFUNCTION, read_message);
    lib->easy_setopt(curl, CURLOPT_READDATA, &upload);
    lib->easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(job.message.size()));
    lib->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    lib->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.isEmpty())
        lib->easy_setopt(curl, CURLOPT_CAINFO, ca_file.constData());
#if defined(_WIN32) && defined(CURLSSLOPT_NATIVE_CA)
    // On Windows the authorities are the system's certificate store.
    lib->easy_setopt(curl, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
#endif
    lib->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    // This option counts whole seconds, so the value is rounded up: 1500 ms gives 2, and 1 ms
    // gives 1 instead of 0.
    lib->easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(std::ceil(timeout_ms / 1000.0)));
    // Keeps libcurl from using signals for its timeouts, which would not suit a worker thread.
    lib->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The progress callback runs only with this set to 0; without it, cancelling would have no
    // effect.
    lib->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, check_cancel);
    lib->easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool> *>(cancel));
    lib->easy_setopt(curl, CURLOPT_ERRORBUFFER, error);

    const CURLcode code = lib->easy_perform(curl);
    // libcurl does not copy the recipient list, so it is freed only after the transfer.
    lib->slist_free_all(recipients);
    lib->easy_cleanup(curl);

    QString detail;
    if (code != CURLE_OK) {
        // The error buffer holds the more precise text but may stay empty, in which case the
        // general text for the code is used.
        detail = QString::fromUtf8(error).trimmed();
        if (detail.isEmpty())
            detail = QString::fromUtf8(lib->easy_strerror(code));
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
    // The flag must be raised before join(), otherwise the wait would last for the rest of the
    // exchange. It is null if nothing was ever sent.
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
    // Each send gets a new flag, and the thread holds its own share of it.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    worker_ = std::thread([this, job = std::move(job), cancel = cancel_] {
        const QString error = send_smtp_message(job, cancel.get());
        // The flag is raised only by the destructor, so a cancelled send posts nothing to an
        // object that is going away.
        if (cancel->load())
            return;
        // Queued so that busy_ is changed only on the object's thread. It is cleared before the
        // signal, so a slot of finished may call start() again at once.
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
