/*
 * Turns the spot service's bytes into values the panel can show, and the posting dialog's fields
 * into bytes to send. For reading, parse_service_json decodes and parses a body, recent_spots cuts
 * the list by count and age, and cluster_row_from_spot makes a row of one spot. For posting,
 * make_spot_record builds an ordered object and spot_post_body writes it as text. No state is kept
 * between calls. A body that is not JSON or a spot that is not an object raises SpotError, whereas
 * an unreadable date only gives empty texts or leaves its spot in the list.
 */
#include "cluster/spot_format.h"

#include "core/build_settings.h"
#include "core/callsign.h"
#include "core/country.h"
#include "core/json_depth.h"

#include <QDate>
#include <QTime>

namespace kestrane {

namespace {

using nlohmann::detail::error_handler_t;

// A small cursor over the text of a date-time.
class Cursor {
public:
    // Only a reference is kept, so the text must outlive the cursor; a temporary string would
    // leave it dangling.
    explicit Cursor(const QString &text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    // At the end this gives the null character, which is no digit and none of the separators
    // looked for, so the callers of peek() need no end check of their own.
    QChar peek() const { return at_end() ? QChar() : text_.at(pos_); }
    void skip() { ++pos_; }
    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }
    // Exactly `count` ASCII digits.
    std::optional<int> digits(int count)
    {
        // On failure the position stays after the digits already read; there is no way back, and
        // the readers here give up on the whole text.
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = peek();
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
            ++pos_;
        }
        return value;
    }
    bool digit_next() const
    {
        const QChar c = peek();
        return c >= u'0' && c <= u'9';
    }
    // The digits of a fraction, as milliseconds (truncated); at least one digit.
    std::optional<int> fraction_ms()
    {
        int ms = 0;
        int count = 0;
        while (digit_next()) {
            // Digits after the third are consumed but not counted in, so "123456" gives 123
            // without rounding or overflow.
            if (count < 3)
                ms = ms * 10 + (peek().unicode() - u'0');
            ++count;
            ++pos_;
        }
        if (count == 0)
            return std::nullopt;
        // Scales short fractions up: "5" becomes 500 and "25" becomes 250.
        for (int i = count; i < 3; ++i)
            ms *= 10;
        return ms;
    }

private:
    const QString &text_;
    qsizetype pos_ = 0;
};

// Parts that are not written stay 0, so a date alone means midnight.
struct Clock {
    int hour = 0, minute = 0, second = 0, ms = 0;
};

// HH, HH:MM, HH:MM:SS(.f), HHMM, HHMMSS(.f).
std::optional<Clock> read_clock(Cursor &c, bool allow_fraction)
{
    Clock t;
    const auto h = c.digits(2);
    if (!h)
        return std::nullopt;
    t.hour = *h;
    // The first colon settles the form for the rest: "12:30:45" needs its colons, "123045" must
    // have none.
    const bool extended = c.take(u':');
    if (!extended && !c.digit_next())
        return t;
    const auto m = c.digits(2);
    if (!m)
        return std::nullopt;
    t.minute = *m;
    // Reading stops where the form no longer fits and leaves the remainder to the caller.
    // "12:3045" returns 12:30 with "45" unread, which parse_iso_datetime then refuses.
    if (extended ? !c.take(u':') : !c.digit_next())
        return t;
    const auto s = c.digits(2);
    if (!s)
        return std::nullopt;
    t.second = *s;
    if (allow_fraction && (c.peek() == u'.' || c.peek() == u',')) {
        c.skip();
        // A lone separator before the offset is accepted, as a fraction of nothing.
        if (c.digit_next()) {
            const auto ms = c.fraction_ms();
            if (!ms)
                return std::nullopt;
            t.ms = *ms;
        }
    }
    return t;
}

// Written by hand because the library's compact dump puts no space after commas and colons. It
// calls itself for each nested level: {"a":1,"b":[2,3]} comes out as {"a": 1, "b": [2, 3]}.
void write_value(const SpotJson &value, std::string &out)
{
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto &[key, member] : value.items()) {
            if (!first)
                out += ", ";
            first = false;
            // Dumping the key as a JSON string adds its quotes and escapes; the replace handler
            // turns invalid UTF-8 into U+FFFD where the default would throw.
            out += SpotJson(key).dump(-1, ' ', false, error_handler_t::replace);
            out += ": ";
            write_value(member, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto &element : value) {
            if (!first)
                out += ", ";
            first = false;
            write_value(element, out);
        }
        out += ']';
    } else {
        out += value.dump(-1, ' ', false, error_handler_t::replace);
    }
}

QString member_text(const SpotJson &spot, const char *key)
{
    // A missing key and a null value both come out as an empty text, so rows need not tell them
    // apart.
    const auto it = spot.find(key);
    return it == spot.end() ? QString() : json_text(*it);
}

} // namespace

QByteArray spots_read_url(int limit)
{
    // Highest ids come first, so the service's own limit keeps the latest entries. The "?" is
    // added here, so the configured address must not carry a query.
    return spots_post_url() + "?select=*&order=id.desc&limit=" + QByteArray::number(limit);
}

QByteArray spots_post_url()
{
    return build::supabase_url().toUtf8();
}

QList<QPair<QByteArray, QByteArray>> supabase_headers()
{
    // The same key goes out twice, alone and as the bearer token. The Prefer header asks for the
    // stored row back, which is why a post normally has a body to parse.
    const QByteArray key = build::supabase_key().toUtf8();
    return {
        {QByteArrayLiteral("apikey"), key},
        {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + key},
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("Prefer"), QByteArrayLiteral("return=representation")},
    };
}

std::string decode_utf8_lossy(const QByteArray &body)
{
    // The detour through QString makes the result valid UTF-8, so a bad byte in one comment cannot
    // make the parser refuse the whole answer.
    return QString::fromUtf8(body).toStdString();
}

SpotJson parse_service_json(const QByteArray &body)
{
    const std::string text = decode_utf8_lossy(body);
    // Refused before parsing: the parse and every copy of its result recurse once per level.
    if (json_nests_deeper_than(text))
        throw SpotError(QStringLiteral("Réponse illisible du service : plus de %1 niveaux de listes ou d'objets "
                                       "imbriqués.")
                            .arg(MAX_JSON_DEPTH));
    try {
        return SpotJson::parse(text);
    } catch (const nlohmann::json::exception &e) {
        // The library's exception is turned into SpotError so that callers have one type to catch,
        // with a text fit to show.
        throw SpotError(QString::fromUtf8(e.what()));
    }
}

std::optional<QDateTime> parse_iso_datetime(const QString &text)
{
    Cursor c(text);
    const auto year = c.digits(4);
    if (!year)
        return std::nullopt;
    // The first dash decides whether the second is required: "2024-05-01" and "20240501" pass,
    // "2024-0501" does not.
    const bool extended = c.take(u'-');
    const auto month = c.digits(2);
    if (!month || (extended && !c.take(u'-')))
        return std::nullopt;
    const auto day = c.digits(2);
    if (!day)
        return std::nullopt;
    const QDate date(*year, *month, *day);
    // QDate knows the month lengths and leap years, so 30 February ends here.
    if (!date.isValid() || *year < 1)
        return std::nullopt;

    Clock clock;
    if (!c.at_end()) {
        c.skip(); // the separator, any one character
        const auto t = read_clock(c, true);
        if (!t)
            return std::nullopt;
        clock = *t;
        if (!c.at_end()) {
            // Only a sign can start an offset here; a final "Z" is turned into "+00:00" by the
            // callers beforehand.
            const QChar sign = c.peek();
            if (sign != u'+' && sign != u'-')
                return std::nullopt;
            c.skip();
            const auto offset = read_clock(c, true);
            // The offset's value is not used, but its range is checked by hand because it never
            // reaches QTime.
            if (!offset || offset->hour > 23 || offset->minute > 59 || offset->second > 59)
                return std::nullopt;
        }
        if (!c.at_end())
            return std::nullopt;
    }
    // QTime checks the ranges read_clock does not: hour 24 or second 60 makes the whole text
    // unreadable.
    const QTime time(clock.hour, clock.minute, clock.second, clock.ms);
    if (!time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

SpotJson recent_spots(const SpotJson &answer, const QDateTime &now_utc, int limit)
{
    SpotJson capped = answer;
    // The count is applied before the age, so fewer than `limit` spots may be left even when older
    // entries were cut off. A negative limit cuts nothing.
    if (capped.is_array() && limit >= 0 && capped.size() > std::size_t(limit))
        capped.erase(capped.begin() + limit, capped.end());
    if (!capped.is_array())
        return capped;

    // The cut-off as a wall-clock time in UTC, compared with the wall-clock time of each stamp.
    const QDateTime utc = now_utc.toUTC();
    // Eight hours are 28800 seconds: at 10:00 UTC the cut-off is 02:00, so a stamp of 02:00:00
    // stays and 01:59:59 goes.
    const QDateTime cutoff = QDateTime(utc.date(), utc.time(), Qt::UTC).addSecs(-SPOT_WINDOW_HOURS * 3600);
    SpotJson kept = SpotJson::array();
    for (const SpotJson &spot : capped) {
        // One element that is not an object cancels the age filter for the whole list, including
        // the spots already judged.
        if (!spot.is_object())
            return capped;
        const auto it = spot.find("created_at");
        if (it == spot.end() || it->is_null() || !it->is_string() || it->get_ref<const std::string &>().empty()) {
            kept.push_back(spot);
            continue;
        }
        QString stamp = QString::fromStdString(it->get<std::string>());
        stamp.replace(QLatin1Char('Z'), QStringLiteral("+00:00"));
        const auto when = parse_iso_datetime(stamp);
        // An unreadable stamp counts as recent: a spot is dropped only when its age is known.
        if (!when || *when >= cutoff)
            kept.push_back(spot);
    }
    return kept;
}

QPair<QString, QString> format_created_at_fr(const SpotJson &created)
{
    // Covers null as well as numbers and other types; get<std::string>() would throw on them.
    if (!created.is_string())
        return {};
    return format_created_at_fr(QString::fromStdString(created.get<std::string>()));
}

QPair<QString, QString> format_created_at_fr(const QString &created)
{
    if (created.isEmpty())
        return {};
    QString stamp = created;
    stamp.replace(QLatin1Char('Z'), QStringLiteral("+00:00"));
    const auto when = parse_iso_datetime(stamp);
    if (!when)
        return {};
    // A fixed rule by month, not the summer-time calendar.
    const int month = when->date().month();
    // The month is taken before the hours are added, and the date may move with them: 14 July
    // 23:30 becomes 15/07 at 01:30, and 31 January 23:30 becomes 01/02 at 00:30.
    const QDateTime french = when->addSecs((month >= 3 && month <= 10 ? 2 : 1) * 3600);
    return {french.date().toString(QStringLiteral("dd/MM/yyyy")), french.time().toString(QStringLiteral("HH:mm"))};
}

QByteArray spot_post_body(const SpotJson &payload)
{
    std::string out;
    write_value(payload, out);
    return QByteArray::fromStdString(out);
}

SpotJson post_answer_value(const QByteArray &body)
{
    const std::string text = decode_utf8_lossy(body);
    // A blank body has to be caught before parsing, which would throw on it; here it means the
    // post succeeded without an answer.
    if (QString::fromStdString(text).trimmed().isEmpty())
        return true;
    return parse_service_json(body);
}

SpotJson make_spot_record(const SpotDraft &draft)
{
    const auto text = [](const QString &v) { return clean_value(v).toStdString(); };
    // The default is settled before the record is filled, so that `pays` and the `drapeau` derived
    // from it agree.
    QString pays = clean_value(draft.pays);
    if (pays.isEmpty())
        pays = QStringLiteral("France");
    // The object keeps its keys in the order of insertion, so the order of these lines is the
    // order in the posted text.
    SpotJson record = SpotJson::object();
    record["callsign_from"] = text(draft.spotter);
    record["callsign_dx"] = text(draft.dx);
    record["prenom"] = "";
    record["pays"] = pays.toStdString();
    record["drapeau"] = country_code_from_country(pays).toStdString();
    record["ville"] = text(draft.ville);
    record["locator"] = clean_value(draft.locator).toUpper().toStdString();
    record["canal"] = text(draft.canal);
    record["frequence"] = text(draft.frequence);
    record["mode"] = text(draft.mode);
    record["signal"] = text(draft.signal);
    record["pwr"] = text(draft.pwr);
    record["azimut"] = nullptr;
    record["commentaire"] = text(draft.commentaire);
    return record;
}

QString json_text(const SpotJson &value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Numbers and other types become their JSON text, so a channel sent as 8 reads "8", just like
    // one sent as "8".
    return QString::fromStdString(value.dump(-1, ' ', false, error_handler_t::replace));
}

QString spot_flag_code(const QString &pays, const QString &callsign_dx, const QString &callsign_from)
{
    const QString code = country_code_from_country(pays);
    // WORLD is the answer for a country that gives no flag of its own; only then do the callsigns
    // decide.
    if (code != QLatin1String("WORLD"))
        return code;
    return country_code_from_callsign(callsign_dx.isEmpty() ? callsign_from : callsign_dx);
}

ClusterRow cluster_row_from_spot(const SpotJson &spot)
{
    // Checked first because the member lookups below expect an object; type_name() puts the type
    // received, such as "array", into the message.
    if (!spot.is_object())
        throw SpotError(QStringLiteral("Réponse inattendue du service : un spot n'est pas un objet JSON (%1).")
                            .arg(QString::fromLatin1(spot.type_name())));
    ClusterRow row;
    const QString pays = clean_value(member_text(spot, "pays"));
    row.spotter = clean_value(member_text(spot, "callsign_from"));
    row.dx = clean_value(member_text(spot, "callsign_dx"));
    // Needs the country and both callsigns already cleaned, so it must follow the lines above.
    row.flag = spot_flag_code(pays, row.dx, row.spotter);
    const auto created = spot.find("created_at");
    // Without this key the date and time simply stay empty, and the row is still made.
    if (created != spot.end()) {
        const auto [date, heure] = format_created_at_fr(*created);
        row.date = date;
        row.heure = heure;
    }
    row.canal = clean_value(member_text(spot, "canal"));
    row.mode = clean_value(member_text(spot, "mode"));
    row.rx = clean_value(member_text(spot, "signal"));
    row.commentaire = clean_value(member_text(spot, "commentaire"));
    return row;
}

} // namespace kestrane
