#pragma once
// The DX cluster's data without a window or a network: the spot service's addresses and
// headers, the reading of its answers (UTF-8 with replacement, the eight-hour window), the
// French date and time of a spot, the JSON text of a posted spot, and the rows of the panel.
//
// A spot is one JSON object of the service's `dx_spots` table. Its keys are kept in the order
// they came (or were written), and keys that Kestrane does not read are carried along.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace kestrane {

using SpotJson = nlohmann::ordered_json;

// A failed read or post: the description is what the user is shown after the panel's
// own sentence.
class SpotError : public std::runtime_error {
public:
    explicit SpotError(const QString &description)
        : std::runtime_error(description.toStdString()), description_(description) {}
    QString description() const { return description_; }

private:
    QString description_;
};

// How many spots the panel asks for, and the age beyond which a spot is left out.
inline constexpr int SPOTS_READ_LIMIT = 50;
inline constexpr int SPOT_WINDOW_HOURS = 8;

// The read address: the spot resource followed by "?select=*&order=id.desc&limit={limit}".
QByteArray spots_read_url(int limit = SPOTS_READ_LIMIT);
// The post address: the spot resource, no query.
QByteArray spots_post_url();

// The four headers of every request, in order: apikey, Authorization ("Bearer " + key),
// Content-Type ("application/json") and Prefer ("return=representation").
QList<QPair<QByteArray, QByteArray>> supabase_headers();

// The body as UTF-8 text, every undecodable byte sequence replaced by U+FFFD.
std::string decode_utf8_lossy(const QByteArray &body);

// Parses an answer body (decoded as above). Throws SpotError with the parser's own
// description when it is not JSON (an empty body included).
SpotJson parse_service_json(const QByteArray &body);

// Reads an ISO 8601 date-time: a calendar date (YYYY-MM-DD or YYYYMMDD), optionally followed
// by one separator character and a time (HH, HH:MM, HH:MM:SS, HHMM or HHMMSS, with optional
// fractional seconds after "." or ",") and an optional offset (+HH, +HH:MM, +HHMM, +HH:MM:SS,
// or "Z"). The result is the wall-clock time as written (the offset is checked, then dropped),
// carried in a UTC date-time so that no local summer-time rule touches it. Nothing for
// anything else, out-of-range fields included.
std::optional<QDateTime> parse_iso_datetime(const QString &text);

// The spots of the last eight hours out of a read answer, in the service's order, at most
// `limit` of them. A spot whose `created_at` is missing, null, empty, not text or unreadable
// stays; a readable one stays when its wall-clock time (offset ignored) is at or after
// `now_utc` minus eight hours. When the answer is not a list of objects it comes back as it
// came, except that a list longer than `limit` is cut to `limit` elements.
SpotJson recent_spots(const SpotJson &answer, const QDateTime &now_utc, int limit = SPOTS_READ_LIMIT);

// The date (dd/MM/yyyy) and time (HH:mm) of a `created_at` value in French local time:
// two hours added from March to October (by the month as written), one hour otherwise,
// the written offset ignored. The pair of empty texts for a missing, empty, non-text or
// unreadable value.
QPair<QString, QString> format_created_at_fr(const SpotJson &created);
QPair<QString, QString> format_created_at_fr(const QString &created);

// JSON text of a value as Kestrane sends it: keys in their order, ", " between members,
// ": " after each key, non-ASCII characters as themselves; UTF-8.
QByteArray spot_post_body(const SpotJson &payload);

// What a post's answer means: true for an empty or blank body, otherwise the parsed JSON.
// Throws SpotError when a non-blank body is not JSON.
SpotJson post_answer_value(const QByteArray &body);

// The fields of the posting dialog.
struct SpotDraft {
    QString spotter, dx, ville, locator, pays, canal, frequence, mode, signal, pwr, commentaire;
};

// The spot record to post, its fourteen keys in order. Each field goes through clean_value
// and is not trimmed; an empty country becomes "France", `drapeau` is its country code,
// the locator is upper-cased, `prenom` is empty and `azimut` null.
SpotJson make_spot_record(const SpotDraft &draft);

// One row of the cluster panel.
struct ClusterRow {
    QString flag, date, heure, spotter, dx, canal, mode, rx, commentaire;
};

// A JSON value as text: a string as itself, null as empty, anything else as its JSON text.
QString json_text(const SpotJson &value);

// The flag code of a spot: the code of its country; when that is WORLD, the code of its DX
// callsign when that is not empty (even when it gives WORLD, as "QRV" does), else of its
// spotter's callsign.
QString spot_flag_code(const QString &pays, const QString &callsign_dx, const QString &callsign_from);

// The panel's row for one spot. Throws SpotError when the spot is not a JSON object.
ClusterRow cluster_row_from_spot(const SpotJson &spot);

} // namespace kestrane
