#pragma once
// Online geocoding: the position of a town asked of the Nominatim search service and turned
// into a 6-character locator, and the resolution of a callsign's locator from the directory,
// the built-in town tables and, last, that online search.
//
// Requests run asynchronously on the event loop, so the window keeps answering (typing
// included) while one waits; a Geocoder runs at most one at a time. Every failure gives an
// empty locator; `outcome()` then tells why, so the caller can say it plainly.

#include "storage/db/connection.h"
#include "storage/directory/directory_entries.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QTimer;

namespace kestrane {

// Form-encodes one key or value: UTF-8 bytes percent-encoded, a space as "+", unreserved
// characters (letters, digits, "-", ".", "_", "~") kept as they are.
QByteArray form_encode(const QString &text);

// The search text for a town: town, department and country joined by ", ", empty parts
// left out, the country "France" when empty. Empty when the town is blank (no request).
QString geocoding_query_text(const QString &ville, const QString &departement = {},
                             const QString &pays = QStringLiteral("France"));

// The full request address: {base}/search?q=...&format=json&limit=1&addressdetails=1.
QByteArray geocoding_request_url(const QString &query_text);

// The locator of the first place of a search answer (a JSON list of places with "lat" and
// "lon"), with precision 6; empty for anything else.
QString locator_from_search_answer(const QByteArray &body);

// How the last search ended.
enum class GeocodingOutcome {
    Found,        // the service gave a position
    NothingFound, // the service answered, without a usable place (or nothing was asked)
    NoNetwork,    // no network: the service's name could not be resolved, no connection at all
    NoAnswer,     // the service could not be reached or did not answer in time
    ServiceError, // the service answered with an error status or a body that is not a list
};

// The outcome of a finished reply: its network error, HTTP status (0 when none) and whether a
// locator came out of the body.
GeocodingOutcome geocoding_outcome(QNetworkReply::NetworkError error, int status, bool found, bool body_is_list);

// The reason shown to the user after "...la recherche en ligne n'a pas abouti : ", for the
// outcomes that are failures of the search itself; empty for Found and NothingFound.
QString geocoding_failure_reason(GeocodingOutcome outcome);

struct LocatorResolution {
    // The directory entry of the callsign, or nothing when it is not in the directory.
    std::optional<DirectoryEntry> entry;
    // Upper case; empty when no source gave one.
    QString locator;
    // How the online search ended, when one was made.
    GeocodingOutcome outcome = GeocodingOutcome::NothingFound;
};

class Geocoder : public QObject {
    Q_OBJECT
public:
    explicit Geocoder(QObject *parent = nullptr);
    ~Geocoder() override;

    // True while a request is under way.
    bool busy() const { return reply_ != nullptr; }
    // How the last search ended.
    GeocodingOutcome outcome() const { return outcome_; }

    // Starts the search for a town. `finished` follows with the locator (empty on any
    // failure); for a blank town it follows at once, without a request. Returns false and
    // does nothing while another request is under way.
    bool locator_from_city_online(const QString &ville, const QString &departement = {},
                                  const QString &pays = QStringLiteral("France"));

    // Resolves the locator of a callsign: the directory entry's own locator, else the town
    // tables', else the online search. The directory is read at once (a DbError reaches the
    // caller); `done` runs when the locator is known, which is before this returns unless
    // the online search is needed. Returns false and does nothing while a request is under way.
    bool resolve_locator_from_indicatif(const QString &indicatif,
                                        std::function<void(const LocatorResolution &)> done);

signals:
    void finished(const QString &locator);

private:
    void on_reply_finished();
    void complete(const QString &locator);

    QNetworkAccessManager *nam_ = nullptr;
    QNetworkReply *reply_ = nullptr;
    std::function<void(const QString &)> pending_;
    GeocodingOutcome outcome_ = GeocodingOutcome::NothingFound;
};

} // namespace kestrane
