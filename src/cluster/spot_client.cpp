/*
 * Sends the spot requests and turns each finished reply into one SpotResult. Both public calls go
 * through start, which files the reply in pending_ with its callback; on_finished takes it out,
 * checks the transport and status, parses the body and calls back. An entry in pending_ is what
 * entitles a reply to a callback, so cancel and the destructor remove it before aborting.
 */
#include "cluster/spot_client.h"

#include "core/build_settings.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace kestrane {

namespace {

QNetworkRequest service_request(const QByteArray &url)
{
    // The address is taken as written: the "*" of the read stays as it is.
    QNetworkRequest request(QUrl::fromEncoded(url, QUrl::StrictMode));
    for (const auto &[name, value] : supabase_headers())
        request.setRawHeader(name, value);
    // Bounds the connection and every wait for data, not the whole exchange.
    request.setTransferTimeout(build::supabase_timeout_ms());
    return request;
}

} // namespace

QString reply_failure(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before the general error, whose text would not mention the time-out. The wait is
    // shown in seconds with three significant digits: 2500 ms reads 2.5.
    if (reply->error() == QNetworkReply::OperationCanceledError
        || reply->error() == QNetworkReply::TimeoutError) {
        // Requests are only ever cancelled by their time-out here (a dropped one calls no one).
        return QStringLiteral("Délai d'attente dépassé : pas de réponse du service en %1 s.")
            .arg(build::supabase_timeout_ms() / 1000.0, 0, 'g', 3);
    }
    if (reply->error() != QNetworkReply::NoError)
        return reply->errorString();
    // Qt already reports 4xx and 5xx as errors above; this catches other answers outside 2xx, such
    // as 304.
    if (status < 200 || status > 299) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        return QStringLiteral("Le service a répondu %1 %2.").arg(status).arg(reason).trimmed();
    }
    return {};
}

SpotClient::SpotClient(QObject *parent) : QObject(parent), nam_(new QNetworkAccessManager(this)) {}

SpotClient::~SpotClient()
{
    // abort() can emit finished at once, so the table is emptied and the signal disconnected
    // first.
    const auto replies = pending_.keys();
    pending_.clear();
    for (QNetworkReply *reply : replies) {
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
}

QNetworkReply *SpotClient::supabase_get_spots(int limit, Done done)
{
    return start(nam_->get(service_request(spots_read_url(limit))), {Kind::Read, limit, std::move(done)});
}

QNetworkReply *SpotClient::supabase_post_spot(const SpotJson &payload, Done done)
{
    return start(nam_->post(service_request(spots_post_url()), spot_post_body(payload)),
                 {Kind::Post, 0, std::move(done)});
}

QNetworkReply *SpotClient::start(QNetworkReply *reply, Pending pending)
{
    pending_.insert(reply, std::move(pending));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { on_finished(reply); });
    return reply;
}

void SpotClient::cancel(QNetworkReply *reply)
{
    if (!pending_.remove(reply))
        return;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void SpotClient::on_finished(QNetworkReply *reply)
{
    const auto it = pending_.find(reply);
    if (it == pending_.end())
        return;
    // The entry leaves the table before the callback runs, so running() no longer counts it and
    // the callback may start another request without disturbing this one.
    const Pending pending = std::move(it.value());
    pending_.erase(it);
    reply->deleteLater();

    SpotResult result;
    result.error = reply_failure(reply);
    if (result.error.isEmpty()) {
        try {
            const QByteArray body = reply->readAll();
            if (pending.kind == Kind::Read)
                result.value = recent_spots(parse_service_json(body), QDateTime::currentDateTimeUtc(), pending.limit);
            else
                result.value = post_answer_value(body);
            // Reached only if parsing did not throw; a SpotError leaves ok false and fills the
            // error instead.
            result.ok = true;
        } catch (const SpotError &e) {
            result.error = e.description();
        }
    }
    if (pending.done)
        pending.done(result);
}

} // namespace kestrane
