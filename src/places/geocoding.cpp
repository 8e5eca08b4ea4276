/*
 * Finds a locator for a town or a callsign, going online only when the local sources have none. A
 * search builds its query text and address, sends one request, and on_reply_finished() turns the
 * answer into a locator and an outcome. Both kinds of search end in complete(), which emits
 * `finished` and then runs the callback left in pending_, if there is one. reply_ marks the
 * Geocoder as busy, and outcome_ must be set before complete() because the callback reads it.
 */
#include "places/geocoding.h"

#include "core/build_settings.h"
#include "core/callsign.h"
#include "core/constants.h"
#include "core/locator.h"
#include "storage/directory/directory_entries.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace kestrane {

QByteArray form_encode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    // Worst case: each byte becomes three characters, as "é" (bytes C3 A9) becomes "%C3%A9".
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        // Plain char may be signed; a byte such as 0xC3 would then give a negative index into
        // `hex` below.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

QString geocoding_query_text(const QString &ville, const QString &departement, const QString &pays)
{
    const QString town = clean_value(ville).trimmed();
    // Tested after cleaning and trimming, so a town of spaces alone makes no request even when a
    // department is given.
    if (town.isEmpty())
        return {};
    QStringList parts{town};
    const QString dept = clean_value(departement);
    if (!dept.isEmpty())
        parts << dept;
    const QString country = clean_value(pays);
    parts << (country.isEmpty() ? QStringLiteral("France") : country);
    return parts.join(QStringLiteral(", "));
}

QByteArray geocoding_request_url(const QString &query_text)
{
    QByteArray url = build::geocoding_base().toUtf8();
    // Trailing slashes are removed so that the joined path does not start with "//".
    while (url.endsWith('/'))
        url.chop(1);
    url += "/search?q=";
    url += form_encode(query_text);
    url += "&format=json&limit=1&addressdetails=1";
    return url;
}

// The tests run from the transport inwards: network error, HTTP status, locator, then shape of the
// body. For example, no error with status 200, no locator and a JSON list gives NothingFound,
// while the same reply with a JSON object gives ServiceError.
GeocodingOutcome geocoding_outcome(QNetworkReply::NetworkError error, int status, bool found, bool body_is_list)
{
    switch (error) {
    case QNetworkReply::NoError:
        break;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return GeocodingOutcome::NoNetwork;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer time-out ends a reply this way
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::SslHandshakeFailedError:
        return GeocodingOutcome::NoAnswer;
    default:
        return GeocodingOutcome::ServiceError;
    }
    // Status 0 means the reply carried no HTTP status, and is let through to be judged by its
    // body.
    if (status != 0 && (status < 200 || status >= 300))
        return GeocodingOutcome::ServiceError;
    if (found)
        return GeocodingOutcome::Found;
    return body_is_list ? GeocodingOutcome::NothingFound : GeocodingOutcome::ServiceError;
}

QString geocoding_failure_reason(GeocodingOutcome outcome)
{
    switch (outcome) {
    case GeocodingOutcome::NoNetwork:
        return QStringLiteral("pas de réseau");
    case GeocodingOutcome::NoAnswer:
        return QStringLiteral("le service ne répond pas");
    case GeocodingOutcome::ServiceError:
        return QStringLiteral("le service a répondu par une erreur");
    case GeocodingOutcome::Found:
    case GeocodingOutcome::NothingFound:
        break;
    }
    return {};
}

QString locator_from_search_answer(const QByteArray &body)
{
    // Decoded as UTF-8 with invalid bytes replaced, then parsed.
    const QByteArray clean = QString::fromUtf8(body).toUtf8();
    // The parser refuses a document holding invalid UTF-8, so without the replacement above one
    // bad byte in a place name would lose the whole answer.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(clean, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    const QJsonArray places = doc.array();
    if (places.isEmpty() || !places.first().isObject())
        return {};
    const QJsonObject place = places.first().toObject();
    const QJsonValue lat = place.value(QStringLiteral("lat"));
    const QJsonValue lon = place.value(QStringLiteral("lon"));
    // Nominatim sends coordinates as strings; plain numbers are accepted too. Both must be of the
    // same kind: a string with a number gives an empty locator.
    if (lat.isString() && lon.isString())
        return latlon_to_locator(lat.toString(), lon.toString(), 6);
    if (lat.isDouble() && lon.isDouble())
        return latlon_to_locator(lat.toDouble(), lon.toDouble(), 6);
    return {};
}

Geocoder::Geocoder(QObject *parent) : QObject(parent), nam_(new QNetworkAccessManager(this)) {}

Geocoder::~Geocoder()
{
    // Nobody is waiting any more: drop the request without calling anyone back.
    if (reply_) {
        QNetworkReply *reply = reply_;
        reply_ = nullptr;
        // abort() emits the reply's finished signal, so the connection is cut first; otherwise
        // on_reply_finished() would run the callback from inside the destructor.
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
}

bool Geocoder::locator_from_city_online(const QString &ville, const QString &departement, const QString &pays)
{
    if (busy())
        return false;
    // Reset before the blank-town case, which completes without a reply and would otherwise report
    // the previous search's outcome.
    outcome_ = GeocodingOutcome::NothingFound;
    const QString query = geocoding_query_text(ville, departement, pays);
    if (query.isEmpty()) {
        complete(QString());
        return true;
    }

    // The address is already percent-encoded, so it is parsed as encoded bytes.
    QNetworkRequest request(QUrl::fromEncoded(geocoding_request_url(query), QUrl::StrictMode));
    request.setRawHeader("User-Agent", QStringLiteral("%1/%2").arg(APP_NAME, APP_VERSION).toUtf8());
    // Bounds the connection and every wait for data.
    request.setTransferTimeout(build::geocoding_timeout_ms());
    reply_ = nam_->get(request);
    connect(reply_, &QNetworkReply::finished, this, &Geocoder::on_reply_finished);
    return true;
}

void Geocoder::on_reply_finished()
{
    QNetworkReply *reply = reply_;
    // Cleared before complete() runs, so busy() is false by then and a listener can start another
    // search.
    reply_ = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    QString locator;
    bool body_is_list = false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && (status == 0 || (status >= 200 && status < 300))) {
        const QByteArray body = reply->readAll();
        locator = locator_from_search_answer(body);
        // Parsed again because an empty locator does not say why: "[]" is an answer without a
        // place, whereas a body that is not a list counts as a service error.
        body_is_list = QJsonDocument::fromJson(QString::fromUtf8(body).toUtf8()).isArray();
    }
    outcome_ = geocoding_outcome(reply->error(), status, !locator.isEmpty(), body_is_list);
    complete(locator);
}

void Geocoder::complete(const QString &locator)
{
    // The callback may start the next request, so it is taken out before it runs.
    auto callback = std::move(pending_);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly; a leftover
    // callback would run again after the next search.
    pending_ = nullptr;
    emit finished(locator);
    if (callback)
        callback(locator);
}

bool Geocoder::resolve_locator_from_indicatif(const QString &indicatif,
                                              std::function<void(const LocatorResolution &)> done)
{
    if (busy())
        return false;
    LocatorResolution result;
    result.entry = lookup_call(indicatif);
    // For a callsign not in the directory, `done` still runs, with neither entry nor locator.
    if (!result.entry) {
        done(result);
        return true;
    }
    const DirectoryEntry &entry = *result.entry;
    // Cleaned and trimmed first, so a locator of spaces alone counts as missing and the town
    // tables are tried.
    result.locator = clean_value(entry.locator).trimmed().toUpper();
    if (result.locator.isEmpty())
        result.locator = city_locator(entry.ville, entry.departement).toUpper();
    if (!result.locator.isEmpty()) {
        done(result);
        return true;
    }

    // The callback can run long after this method returns, so it holds its own copy of `result`,
    // and is mutable to complete that copy. It uses `this` for outcome_, which holds because the
    // destructor drops the request without calling back.
    pending_ = [this, result, done = std::move(done)](const QString &found) mutable {
        result.locator = found.toUpper();
        result.outcome = outcome_;
        done(result);
    };
    // pending_ must be set before this call: for a blank town the search completes inside it, and
    // `done` runs before this method returns.
    locator_from_city_online(entry.ville, entry.departement, entry.pays);
    return true;
}

} // namespace kestrane
