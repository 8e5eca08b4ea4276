/*
 * Turns a contact of the log into ADIF fields and builds a contact back from such fields. Writing
 * goes through one function, put_adif_fields(), which hands each field to a callback, so that the
 * field list and the text form share the same rules and order. Where a standard field cannot hold
 * the stored text exactly, the text also goes into an application field, and adif_to_contact()
 * prefers that field when it is there. Parsed texts, zone offsets and the station's fields are
 * kept in thread-local memories. AdiWriter adds the text form to a chunked output: header first,
 * then the records, then finish().
 */
#include "formats/adif_contact.h"

#include "core/callsign.h"
#include "core/constants.h"
#include "core/locator.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

namespace kestrane {

namespace {

// stored_date() and stored_time() read these two layouts by hand, character by character, so a
// change here has to be made there too.
const QString DATE_FORM = QStringLiteral("dd/MM/yyyy");
const QString TIME_FORM = QStringLiteral("HH:mm");
// app_name() spells the same prefix out as bytes for writing, while reading looks fields up with
// this one. The two must stay equal or own fields would no longer be found.
const QString APP = QStringLiteral("APP_KESTRANE_");

// Columns that ADIF has no field for: they always travel in APP_KESTRANE_ fields.
const char *const OWN_COLUMNS[] = {"progressive", "prenom",  "nom",        "departement", "canal",
                                   "frequence",   "pwr",     "distance_km", "azimut",     "expedition",
                                   "mode",        "created_at", "updated_at"};

// The application field of each column of contact_columns(), then of the list of NULL
// columns, made once.
constexpr qsizetype NULLS_FIELD = -1;

const QByteArray &app_name(qsizetype column)
{
    // The list follows contact_columns(), so a column's position is also its index here. The NULLS
    // name has to come after the loop, because NULLS_FIELD picks the last entry.
    static const QList<QByteArray> names = [] {
        QList<QByteArray> out;
        for (const QString &c : contact_columns())
            out.append("APP_KESTRANE_" + c.toUpper().toLatin1());
        out.append(QByteArrayLiteral("APP_KESTRANE_NULLS"));
        return out;
    }();
    return column == NULLS_FIELD ? names.constLast() : names.at(column);
}

// A few distinct texts stand in a whole log (the channel plan's frequencies, the usual
// powers): their readings are kept rather than matched again for every contact.
template <typename Read>
QString remembered(QHash<QString, QString> &memory, const QString &text, Read read)
{
    const auto it = memory.constFind(text);
    if (it != memory.cend())
        return *it;
    const QString value = read(text);
    // Once 512 texts are kept, a new one is still read correctly but not stored, which bounds the
    // memory on a log full of distinct texts. Empty readings are kept as well, so a text that does
    // not match is not tried again.
    if (memory.size() < 512)
        memory.insert(text, value);
    return value;
}

// The frequency text of the log ("446.00625 MHz", "446,00625 mhz") as MHz, or empty.
QString freq_mhz(const QString &text)
{
    thread_local QHash<QString, QString> memory;
    return remembered(memory, text, [](const QString &t) {
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+(?:[.,]\\d+)?)\\s*(?:MHz)?\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(t);
    // The number stays a text and only its comma changes: "446,00625 mhz" gives "446.00625".
    // Another unit, as in "446006 kHz", does not match and gives an empty text.
    return m.hasMatch() ? m.captured(1).replace(u',', u'.') : QString();
    });
}

// The power text of the log ("0.5w", "5 W", "500 mW", "2") as a number of watts, or empty.
QString power_watts(const QString &text)
{
    thread_local QHash<QString, QString> memory;
    return remembered(memory, text, [](const QString &t) {
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+(?:[.,]\\d+)?)\\s*(mW|W)?\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(t);
    if (!m.hasMatch())
        return QString();
    const QString number = m.captured(1).replace(u',', u'.');
    // Only milliwatts are computed: "500 mW" gives 500 / 1000 = "0.5". Watts, or a number without
    // a unit, keep their digits as typed, so "5,0 W" gives "5.0".
    if (m.captured(2).compare(QLatin1String("mW"), Qt::CaseInsensitive) == 0)
        return QString::number(number.toDouble() / 1000.0, 'g', 12);
    return number;
    });
}

// Finds the band whose limits, both included, hold the frequency: "446.00625" falls in 420 to 450
// and gives "70CM". An empty text, one that is no number, or a frequency outside the table gives
// an empty band, and the BAND field is then not written. The ranges do not overlap, so their order
// does not matter.
QString band_of(const QString &mhz)
{
    thread_local QHash<QString, QString> memory;
    return remembered(memory, mhz, [](const QString &text) {
        bool ok = false;
        const double f = text.toDouble(&ok);
        if (!ok)
            return QString();
        static const struct { double low, high; const char *band; } bands[] = {
            {420.0, 450.0, "70CM"}, {144.0, 148.0, "2M"}, {50.0, 54.0, "6M"}, {28.0, 29.7, "10M"},
            {26.965, 27.405, "11M"}, {222.0, 225.0, "1.25M"}, {902.0, 928.0, "33CM"}, {1240.0, 1300.0, "23CM"},
        };
        for (const auto &b : bands)
            if (f >= b.low && f <= b.high)
                return QString::fromLatin1(b.band);
        return QString();
    });
}

// Checks the shape of a locator of 4, 6 or 8 characters: two letters A to R, two digits, two
// letters A to X, two digits. "JN18EU" passes and "jn18eu" does not, so callers trim and
// upper-case the text first.
bool valid_locator(const QString &text)
{
    const qsizetype n = text.size();
    if (n != 4 && n != 6 && n != 8)
        return false;
    const auto in = [&text](qsizetype i, char low, char high) {
        return text.at(i).unicode() >= uchar(low) && text.at(i).unicode() <= uchar(high);
    };
    // The tests on n come before the later pairs are looked at, so at() is not called past the end
    // of a shorter locator.
    return in(0, 'A', 'R') && in(1, 'A', 'R') && in(2, '0', '9') && in(3, '0', '9')
        && (n < 6 || (in(4, 'A', 'X') && in(5, 'A', 'X'))) && (n < 8 || (in(6, '0', '9') && in(7, '0', '9')));
}

// Digits, then at most one point followed by digits.
bool decimal_number(const QString &text)
{
    qsizetype digits = 0, point = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() >= '0' && c.unicode() <= '9')
            ++digits;
        else if (c == u'.' && point < 0 && i > 0)
            point = i;
        else
            return false;
    }
    // With no point, `point` stays -1 and the second test passes for a text that has digits.
    // "12.5" and "12" are accepted; "12.", ".5", "-3" and the empty text are not.
    return digits > 0 && point != text.size() - 1;
}

// A stored mode as ADIF's MODE and SUBMODE.
std::pair<QString, QString> adif_mode(const QString &stored)
{
    // A mode known to none of the lists below gives two empty texts, so neither MODE nor SUBMODE
    // is written. The stored text still travels, as "mode" is one of OWN_COLUMNS.
    const QString m = stored.trimmed().toUpper();
    if (m.isEmpty())
        return {QStringLiteral("FM"), {}}; // PMR446 is FM
    static const QSet<QString> modes{QStringLiteral("FM"), QStringLiteral("AM"), QStringLiteral("SSB"),
                                     QStringLiteral("CW"), QStringLiteral("DIGITALVOICE"), QStringLiteral("FT8"),
                                     QStringLiteral("PKT"), QStringLiteral("RTTY")};
    static const QSet<QString> voice{QStringLiteral("DMR"), QStringLiteral("DSTAR"), QStringLiteral("C4FM"),
                                     QStringLiteral("FREEDV"), QStringLiteral("M17")};
    if (modes.contains(m))
        return {m, {}};
    if (voice.contains(m))
        return {QStringLiteral("DIGITALVOICE"), m};
    if (m == QLatin1String("D-STAR"))
        return {QStringLiteral("DIGITALVOICE"), QStringLiteral("DSTAR")};
    if (m == QLatin1String("USB") || m == QLatin1String("LSB"))
        return {QStringLiteral("SSB"), m};
    // These two give the general digital voice mode without a submode; their exact name is kept by
    // the application field alone.
    if (m == QLatin1String("DPMR") || m == QLatin1String("NXDN"))
        return {QStringLiteral("DIGITALVOICE"), {}};
    return {};
}

QString one_line(QString text)
{
    if (!text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    // The pair is replaced before the single characters, so that a Windows line break becomes one
    // space and not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

// Fields written for the operator's own station and for the band: read, but of no use.
const QSet<QString> &used_fields()
{
    static const QSet<QString> names{
        QStringLiteral("CALL"), QStringLiteral("QSO_DATE"), QStringLiteral("TIME_ON"), QStringLiteral("FREQ"),
        QStringLiteral("BAND"), QStringLiteral("MODE"), QStringLiteral("SUBMODE"), QStringLiteral("RST_RCVD"),
        QStringLiteral("TX_PWR"), QStringLiteral("GRIDSQUARE"), QStringLiteral("NAME"), QStringLiteral("NAME_INTL"),
        QStringLiteral("QTH"), QStringLiteral("QTH_INTL"), QStringLiteral("COUNTRY"), QStringLiteral("COUNTRY_INTL"),
        QStringLiteral("COMMENT"), QStringLiteral("COMMENT_INTL"), QStringLiteral("NOTES"), QStringLiteral("NOTES_INTL"),
        QStringLiteral("DISTANCE"), QStringLiteral("STATION_CALLSIGN"), QStringLiteral("OPERATOR"),
        QStringLiteral("MY_NAME"), QStringLiteral("MY_NAME_INTL"), QStringLiteral("MY_GRIDSQUARE")};
    return names;
}

// The application fields that reading knows. NULLS is added by hand because it is not a column; a
// field with the prefix but a name outside this set is listed among the ignored ones.
const QSet<QString> &own_fields()
{
    static const QSet<QString> names = [] {
        QSet<QString> out;
        for (const QString &column : contact_columns())
            out.insert(APP + column.toUpper());
        out.insert(APP + QStringLiteral("INDICATIF"));
        out.insert(APP + QStringLiteral("NULLS"));
        return out;
    }();
    return names;
}

} // namespace

namespace {

// Reads `count` ASCII digits from `from` on, or gives -1 at the first other character. The callers
// check the text's length first, since at() needs positions inside the text; with at most four
// digits the value cannot overflow.
int digits(const QString &text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// "dd/MM/yyyy" exactly as the log stores it (date parsing through QDate::fromString is slow
// for a whole log).
QDate stored_date(const QString &text)
{
    if (text.size() != 10 || text.at(2) != u'/' || text.at(5) != u'/')
        return {};
    const int d = digits(text, 0, 2), m = digits(text, 3, 2), y = digits(text, 6, 4);
    // The QDate constructor makes an invalid date of numbers that are no calendar day, such as
    // 31/02/2024, so the caller's isValid() covers both a bad layout and a bad day.
    return d < 0 || m < 0 || y < 0 ? QDate() : QDate(y, m, d);
}

// "HH:mm" exactly as the log stores it.
QTime stored_time(const QString &text)
{
    if (text.size() != 5 || text.at(2) != u':')
        return {};
    const int h = digits(text, 0, 2), m = digits(text, 3, 2);
    // Hours and minutes out of range, such as "24:00", give an invalid QTime, which the caller
    // tests for.
    return h < 0 || m < 0 ? QTime() : QTime(h, m);
}

QString two(int n)
{
    return QString::number(n).rightJustified(2, u'0');
}

// The zone's offsets from UTC at the start and at the end of a local day. Most days have one
// offset all day long; the few where the clocks change get the zone's full reckoning.
std::pair<int, int> day_offsets(const QDate &day, const QTimeZone &zone)
{
    thread_local QByteArray zone_id;
    thread_local QHash<qint64, std::pair<int, int>> days;
    // The memory holds one zone at a time and its key is only the day, so it must be emptied when
    // the zone changes, or offsets of the former zone would be given.
    if (zone.id() != zone_id) {
        zone_id = zone.id();
        days.clear();
    }
    const auto it = days.constFind(day.toJulianDay());
    if (it != days.cend())
        return *it;
    const std::pair<int, int> offsets{QDateTime(day, QTime(0, 0), zone).offsetFromUtc(),
                                      QDateTime(day, QTime(23, 59, 59), zone).offsetFromUtc()};
    // Emptying the whole memory past this size keeps it bounded without tracking which days were
    // used last.
    if (days.size() > 50000)
        days.clear();
    days.insert(day.toJulianDay(), offsets);
    return offsets;
}

} // namespace

// Both texts must read before anything is written: on false, the two results and `clocks_change`
// are left as the caller had them.
bool local_to_utc(const QString &date, const QString &time, const QTimeZone &zone, QString *utc_date, QString *utc_time,
                  bool *clocks_change)
{
    const QDate d = stored_date(date);
    const QTime t = stored_time(time);
    if (!d.isValid() || !t.isValid())
        return false;
    const auto [start, end] = day_offsets(d, zone);
    if (clocks_change)
        *clocks_change = start != end;
    QDate ud;
    int seconds = 0;
    // The offset is subtracted and the day corrected after it. For 15/07/2024 01:30 at +7200 s:
    // 5400 - 7200 = -1800, then + 86400 = 84600 with shift -1, which is 23:30 on 14/07.
    if (start == end) {
        // One offset all day: plain arithmetic, no date-time object per contact.
        seconds = t.hour() * 3600 + t.minute() * 60 - start;
        int shift = 0;
        while (seconds < 0) {
            seconds += 86400;
            --shift;
        }
        while (seconds >= 86400) {
            seconds -= 86400;
            ++shift;
        }
        ud = d.addDays(shift);
    } else {
        // On a day with two offsets the right one depends on the time, so QDateTime decides,
        // including for a time that is skipped or comes twice.
        const QDateTime utc = QDateTime(d, t, zone).toUTC();
        ud = utc.date();
        seconds = utc.time().msecsSinceStartOfDay() / 1000;
    }
    int year = 0, month = 0, day = 0;
    ud.getDate(&year, &month, &day);
    // The quick form has exactly four places for the year. Other years, such as 999, or 10000
    // reached by a shift from 31/12/9999, take the padded form in the else branch.
    if (year >= 1000 && year <= 9999) {
        char16_t text[8];
        const auto put = [&text](int at, int value, int width) {
            // Fills the digits from the right: 7 in width 2 writes '7', then '0', which gives
            // "07".
            for (int i = width - 1; i >= 0; --i, value /= 10)
                text[at + i] = char16_t(u'0' + value % 10);
        };
        put(0, year, 4);
        put(4, month, 2);
        put(6, day, 2);
        *utc_date = QString(reinterpret_cast<const QChar *>(text), 8);
        // The buffer is used again for the time, as the date has already been copied into its own
        // string. 84600 s gives 23 and 84600 / 60 % 60 = 30, so "2330".
        put(0, seconds / 3600, 2);
        put(2, seconds / 60 % 60, 2);
        *utc_time = QString(reinterpret_cast<const QChar *>(text), 4);
    } else {
        *utc_date = QString::number(year).rightJustified(4, u'0') + two(month) + two(day);
        *utc_time = two(seconds / 3600) + two(seconds / 60 % 60);
    }
    return true;
}

bool utc_to_local(const QString &utc_date, const QString &utc_time, const QTimeZone &zone, QString *date, QString *time)
{
    const QDate d = QDate::fromString(utc_date.trimmed(), QStringLiteral("yyyyMMdd"));
    const QString t_text = utc_time.trimmed();
    // Seconds are dropped, as the log stores none: "134530" is read as 13:45. The length test
    // below still refuses a text that is neither 4 nor 6 characters long.
    const QTime t = QTime::fromString(t_text.left(4), QStringLiteral("HHmm"));
    if (!d.isValid() || !t.isValid() || (t_text.size() != 4 && t_text.size() != 6))
        return false;
    const QDateTime local = QDateTime(d, t, QTimeZone::utc()).toTimeZone(zone);
    *date = local.date().toString(DATE_FORM);
    *time = local.time().toString(TIME_FORM);
    return true;
}

// Both vectors get one place per column from the start, and each column counts as missing until
// the caller sets it present.
ContactColumns::ContactColumns()
    : value(size_t(contact_columns().size())), present(size_t(contact_columns().size()), false)
{
}

int ContactColumns::index_of(const QString &column)
{
    return int(contact_columns().indexOf(column));
}

namespace {

// For column names written in the code. The result is used directly as an index into
// ContactColumns, so the name has to be one of contact_columns().
int column_at(const char *column)
{
    const int i = ContactColumns::index_of(QLatin1String(column));
    Q_ASSERT(i >= 0);
    return i;
}

} // namespace

AdifFields contact_to_adif(const ContactRecord &c, const AdifStation &station)
{
    ContactColumns columns;
    const QStringList &names = contact_columns();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto it = c.constFind(names.at(i));
        // A column absent from the record stays not present (NULL), while one that is there with
        // an empty text becomes present and empty. The list of NULL columns rests on this
        // difference.
        if (it != c.cend()) {
            columns.value[size_t(i)] = *it;
            columns.present[size_t(i)] = true;
        }
    }
    AdifFields out;
    contact_to_adif(columns, station, out);
    return out;
}

namespace {

// Hands each field of a contact, in writing order, to `put` (name, value, international):
// into a list for the XML form, straight into the file for the text form.
template <typename Put>
void put_adif_fields(const ContactColumns &c, const AdifStation &station, Put &&put)
{
    // Positions in contact_columns(), found once.
    static const int INDICATIF = column_at("indicatif"), DATE = column_at("date_qso"), TIME = column_at("heure_qso"),
                     FREQUENCE = column_at("frequence"), CANAL = column_at("canal"), MODE = column_at("mode"),
                     SIGNAL = column_at("signal_recu"), PWR = column_at("pwr"), LOCATOR = column_at("locator"),
                     PRENOM = column_at("prenom"), NOM = column_at("nom"), VILLE = column_at("ville"),
                     PAYS = column_at("pays"), NOTES = column_at("notes"), DISTANCE = column_at("distance_km"),
                     AZIMUT = column_at("azimut");
    static const QList<int> own_columns = [] {
        QList<int> out;
        for (const char *column : OWN_COLUMNS)
            out.append(column_at(column));
        return out;
    }();

    // Standard fields are left out when empty, while app() below writes empty texts too: on
    // reading, an empty application field has to win over a value derived from the standard ones.
    const auto add = [&put](const QByteArray &name, const QString &value, bool intl = false) {
        if (!value.isEmpty())
            put(name, value, intl);
    };
    const auto text = [&c](int column) -> const QString & { return c.value[size_t(column)]; };
    const auto app = [&put, &text](int column) { put(app_name(column), text(column), false); };

    const QString &call = text(INDICATIF);
    const QString folded_call = ascii_fold(call);
    add(QByteArrayLiteral("CALL"), folded_call);
    // The exact call sign is needed only when folding to ASCII changed it; otherwise reading takes
    // CALL itself.
    if (folded_call != call)
        app(INDICATIF);

    // Date and time are stored as local texts; ADIF's are UTC, in the zone's rule of that date.
    QString utc_date, utc_time;
    // Stays false unless local_to_utc() succeeds.
    bool clocks_change = false;
    if (local_to_utc(text(DATE), text(TIME), station.zone, &utc_date, &utc_time, &clocks_change)) {
        add(QByteArrayLiteral("QSO_DATE"), utc_date);
        add(QByteArrayLiteral("TIME_ON"), utc_time);
        // The hour that does not exist, or comes twice, when the clocks change comes back
        // through the application fields.
        if (clocks_change) {
            // The UTC time is converted back and compared with the stored texts. If the clocks
            // jump from 02:00 to 03:00, a stored 02:30 comes back as another time, so the stored
            // one is written as well. With a single offset all day the way back is exact and needs
            // no test.
            QString date = text(DATE), time = text(TIME);
            utc_to_local(utc_date, utc_time, station.zone, &date, &time);
            if (date != text(DATE))
                app(DATE);
            if (time != text(TIME))
                app(TIME);
        }
    } else {
        // Texts that do not read as a date and time give no QSO_DATE or TIME_ON, so the
        // application fields are what carries them.
        app(DATE);
        app(TIME);
    }

    QString mhz = freq_mhz(text(FREQUENCE));
    // A frequency that is missing or does not read is taken from the channel. Only FREQ and BAND
    // use this value; the stored frequency goes out unchanged with the own columns.
    if (mhz.isEmpty()) {
        const QString canal = text(CANAL).trimmed();
        for (const auto &channel : PMR_CHANNELS)
            if (channel.first == canal)
                mhz = freq_mhz(channel.second);
    }
    add(QByteArrayLiteral("FREQ"), mhz);
    add(QByteArrayLiteral("BAND"), band_of(mhz));
    const auto [mode, submode] = adif_mode(text(MODE));
    add(QByteArrayLiteral("MODE"), mode);
    add(QByteArrayLiteral("SUBMODE"), submode);
    add(QByteArrayLiteral("RST_RCVD"), text(SIGNAL));
    add(QByteArrayLiteral("TX_PWR"), power_watts(text(PWR)));

    const QString &locator = text(LOCATOR);
    const QString grid = locator.trimmed().toUpper();
    const bool valid_grid = valid_locator(grid);
    if (valid_grid)
        add(QByteArrayLiteral("GRIDSQUARE"), grid);
    // A stored "jn18eu" gives GRIDSQUARE "JN18EU" plus the application field with the original
    // spelling. An empty or malformed locator has the application field only.
    if (grid != locator || !valid_grid)
        app(LOCATOR);

    // simplified() removes the space left over when one of the two parts is empty. The split
    // between them comes back from the own columns, not from this joined text.
    const QString name = (text(PRENOM) + u' ' + text(NOM)).simplified();
    add(QByteArrayLiteral("NAME"), ascii_fold(name));
    add(QByteArrayLiteral("NAME_INTL"), name, true);
    // Place, country, name and comment are given twice: folded to ASCII, and in full with the
    // international mark, which the text form skips.
    add(QByteArrayLiteral("QTH"), ascii_fold(text(VILLE)));
    add(QByteArrayLiteral("QTH_INTL"), text(VILLE), true);
    add(QByteArrayLiteral("COUNTRY"), ascii_fold(text(PAYS)));
    add(QByteArrayLiteral("COUNTRY_INTL"), text(PAYS), true);

    // COMMENT is one line; notes with line breaks travel whole in the application field.
    const QString &notes = text(NOTES);
    const QString comment = one_line(notes);
    add(QByteArrayLiteral("COMMENT"), ascii_fold(comment));
    add(QByteArrayLiteral("COMMENT_INTL"), comment, true);
    if (comment != notes)
        app(NOTES);

    // DISTANCE takes a plain decimal number only; a text such as "12,5" or "12 km" travels in its
    // own column alone.
    if (decimal_number(text(DISTANCE)))
        add(QByteArrayLiteral("DISTANCE"), text(DISTANCE));

    // The station's fields are the same in every record: made once for a station.
    thread_local AdifStation last_station;
    thread_local AdifFields station_fields;
    thread_local bool station_ready = false;
    // The zone is not compared because no station field depends on it. A new station field built
    // from another member would need that member in this test, or records would repeat an outdated
    // value.
    if (!station_ready || last_station.call != station.call || last_station.name != station.name
        || last_station.locator != station.locator) {
        station_fields.clear();
        const QString my_call = station.call.trimmed().toUpper();
        const auto add_station = [](const QByteArray &name, const QString &value, bool intl = false) {
            if (!value.isEmpty())
                station_fields.append({name, value, intl});
        };
        add_station(QByteArrayLiteral("STATION_CALLSIGN"), ascii_fold(my_call));
        add_station(QByteArrayLiteral("OPERATOR"), ascii_fold(my_call));
        add_station(QByteArrayLiteral("MY_NAME"), ascii_fold(station.name));
        add_station(QByteArrayLiteral("MY_NAME_INTL"), station.name, true);
        if (valid_locator(station.locator.trimmed().toUpper()))
            add_station(QByteArrayLiteral("MY_GRIDSQUARE"), station.locator.trimmed().toUpper());
        last_station = station;
        station_ready = true;
    }
    for (const AdifField &f : station_fields)
        put(f.name, f.value, f.intl);

    const QString &azimut = text(AZIMUT);
    for (const int column : own_columns) {
        // "125°" is written as "125", and reading adds the sign to whole numbers. An azimuth with
        // a decimal point is therefore left as it is, since its sign would not be put back.
        if (column == AZIMUT && azimut.endsWith(u'°') && decimal_number(azimut.chopped(1))
            && !azimut.contains(u'.')) {
            // The reading puts the sign back; ASCII has none.
            put(app_name(column), azimut.chopped(1), false);
            continue;
        }
        app(column);
    }

    // A missing value (NULL) and an empty one differ in the log; the NULL ones are named.
    QString nulls;
    const QStringList &names = contact_columns();
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Columns for which null_when_empty() holds are not named. The others are joined by
        // commas, as in "ville,pays", which is how adif_to_contact() splits them.
        if (!c.present[size_t(i)] && !null_when_empty(names.at(i))) {
            if (!nulls.isEmpty())
                nulls += u',';
            nulls += names.at(i);
        }
    }
    if (!nulls.isEmpty())
        put(app_name(NULLS_FIELD), nulls, false);
}

} // namespace

void contact_to_adif(const ContactColumns &c, const AdifStation &station, AdifFields &out)
{
    out.clear();
    out.reserve(40);
    put_adif_fields(c, station,
                     [&out](const QByteArray &name, const QString &value, bool intl) { out.append({name, value, intl}); });
}

void append_adi_contact(QByteArray &out, const ContactColumns &c, const AdifStation &station, qsizetype *dropped)
{
    // Fields go straight into the bytes. The international ones are passed over, their ASCII forms
    // having been handed over just before them.
    put_adif_fields(c, station, [&out, dropped](const QByteArray &name, const QString &value, bool intl) {
        if (!intl)
            append_adi_field(out, name, value, dropped);
    });
    out += "<EOR>\n";
}

// Builds the contact column by column: the value derived from the standard fields is worked out
// first, and own() replaces it when the record has the application field. The empty and missing
// values are settled at the end, once the columns are filled.
ReadContact adif_to_contact(const AdifValues &f, const AdifReading &reading)
{
    ReadContact r;
    bool from_kestrane = false;
    for (auto it = f.cbegin(); it != f.cend(); ++it) {
        // One field with the prefix is enough to take the record as written by Kestrane: its CALL
        // is then not normalized, and distance and azimuth are not computed from the locators.
        if (it.key().startsWith(APP))
            from_kestrane = true;
        if (!used_fields().contains(it.key()) && !own_fields().contains(it.key()))
            r.ignored << it.key();
    }
    const auto field = [&f](const char *name) { return f.value(QString::fromLatin1(name)); };
    // The international form when the file has one (XML form), else the plain one.
    const auto intl = [&f](const char *name) {
        const QString key = QString::fromLatin1(name);
        const auto it = f.constFind(key + QStringLiteral("_INTL"));
        return it != f.cend() ? *it : f.value(key);
    };
    // Presence decides, not content: an application field that is there but empty still wins over
    // `otherwise`.
    const auto own = [&f](const char *column, const QString &otherwise) {
        const auto it = f.constFind(APP + QString::fromLatin1(column).toUpper());
        return it != f.cend() ? *it : otherwise;
    };

    ContactRecord &c = r.contact;
    const QString call = field("CALL").trimmed();
    c[QStringLiteral("indicatif")] = own("indicatif", from_kestrane ? call : normalize_call(call));

    QString date, time;
    if (utc_to_local(field("QSO_DATE"), field("TIME_ON"), reading.zone, &date, &time)) {
        // The key is the date followed by the first four digits of the time, "20240714" and "2330"
        // giving "202407142330", so that comparing texts compares times.
        r.utc_key = field("QSO_DATE").trimmed() + field("TIME_ON").trimmed().left(4);
    } else {
        // Without a readable time no zone conversion is possible, so the date is kept as the file
        // gives it and the time stays empty. The key is then the date alone, which sorts before
        // the timed contacts of that day.
        const QDate d = QDate::fromString(field("QSO_DATE").trimmed(), QStringLiteral("yyyyMMdd"));
        date = d.isValid() ? d.toString(DATE_FORM) : QString();
        r.utc_key = d.isValid() ? field("QSO_DATE").trimmed() : QString();
    }
    c[QStringLiteral("date_qso")] = own("date_qso", date);
    c[QStringLiteral("heure_qso")] = own("heure_qso", time);

    const QString mhz = field("FREQ").trimmed();
    QString frequence = mhz.isEmpty() ? QString() : mhz + QStringLiteral(" MHz");
    QString canal;
    bool ok = false;
    const double value = mhz.toDouble(&ok);
    for (const auto &channel : PMR_CHANNELS) {
        // Compared as numbers within 0.000001 MHz, so "446.00625" and "446.006250" find the same
        // channel. The channel's own frequency text then replaces the file's; `ok` keeps a text
        // that is no number from being compared as 0.
        if (ok && qAbs(freq_mhz(channel.second).toDouble() - value) < 0.000001) {
            canal = channel.first;
            frequence = channel.second;
        }
    }
    c[QStringLiteral("frequence")] = own("frequence", frequence);
    c[QStringLiteral("canal")] = own("canal", canal);

    const QString name = intl("NAME").simplified();
    // The first word goes to "prenom" and all the rest to "nom": "A B C" gives "A" and "B C". A
    // single word goes to "prenom".
    const qsizetype space = name.indexOf(u' ');
    c[QStringLiteral("prenom")] = own("prenom", space < 0 ? name : name.left(space));
    c[QStringLiteral("nom")] = own("nom", space < 0 ? QString() : name.mid(space + 1));

    const QString watts = field("TX_PWR").trimmed();
    c[QStringLiteral("pwr")] = own("pwr", watts.isEmpty() ? QString() : watts + QStringLiteral("w"));
    c[QStringLiteral("signal_recu")] = field("RST_RCVD");
    const QString grid = field("GRIDSQUARE").trimmed().toUpper();
    c[QStringLiteral("locator")] = own("locator", grid);
    c[QStringLiteral("ville")] = intl("QTH");
    c[QStringLiteral("pays")] = intl("COUNTRY");
    QString notes = intl("COMMENT");
    if (notes.isEmpty())
        notes = intl("NOTES");
    c[QStringLiteral("notes")] = own("notes", notes);

    // Distance and azimuth: from the file, else from the locators.
    QString distance = field("DISTANCE").trimmed();
    QString azimut;
    // The file's distance is kept when it has one, while the azimuth is always the computed one. A
    // Kestrane record is left out because its own columns carry both values, and an empty one must
    // stay empty.
    if (!from_kestrane && valid_locator(grid)) {
        const auto [d, az] = distance_azimuth(reading.home_locator, grid);
        if (distance.isEmpty())
            distance = d;
        azimut = az;
    }
    c[QStringLiteral("distance_km")] = own("distance_km", distance);
    // An azimuth is a whole number followed by "°", which the ASCII form leaves out.
    static const QRegularExpression whole(QStringLiteral("^\\d+$"));
    QString az = own("azimut", azimut);
    // Only bare digits get the sign: "125" becomes "125°", while a text that already ends with it
    // does not match and is not given a second one.
    if (whole.match(az).hasMatch())
        az += QStringLiteral("°");
    c[QStringLiteral("azimut")] = az;

    for (const char *column : {"departement", "expedition"})
        c[QString::fromLatin1(column)] = own(column, QString());
    const QString progressive = own("progressive", QString());
    // Tests that the field is there, not that it has a value: a record whose progressive number
    // was written empty does not ask for a new one.
    r.needs_progressive = !f.contains(APP + QStringLiteral("PROGRESSIVE"));
    c[QStringLiteral("progressive")] = progressive;
    for (const char *column : {"created_at", "updated_at"}) {
        const QString stamp = own(column, QString());
        // Inserted only with a value, so that a record without the stamp leaves the column missing
        // instead of empty.
        if (!stamp.isEmpty())
            c.insert(QString::fromLatin1(column), stamp);
    }
    // The submode is the more precise of the two: DIGITALVOICE with DMR gives "DMR", and SSB with
    // USB gives "USB".
    QString mode = field("SUBMODE").trimmed().toUpper();
    if (mode.isEmpty())
        mode = field("MODE").trimmed().toUpper();
    mode = own("mode", mode);
    if (!mode.isEmpty())
        c.insert(QStringLiteral("mode"), mode);

    // Texts stay texts (never NULL), except the columns the record names as missing.
    for (auto it = c.begin(); it != c.end(); ++it)
        if (it->isNull())
            *it = QStringLiteral("");
    // This has to come after the loop above and after every assignment, since the named columns
    // have been filled by then and are made missing again by removing them.
    const QString nulls = own("nulls", QString());
    for (const QString &column : nulls.split(u',', Qt::SkipEmptyParts))
        c.remove(column.trimmed());
    return r;
}

// The device is handed to the chunked output, through which all the writing goes.
AdiWriter::AdiWriter(QIODevice *device) : out_(device) {}

bool AdiWriter::header(const QString &created_utc)
{
    out_.bytes() += adi_header(created_utc);
    return out_.ok();
}

// The record is added whole before piece_done() is called, so a piece is not closed in the middle
// of a contact.
bool AdiWriter::record(const ContactColumns &contact, const AdifStation &station, qsizetype *dropped)
{
    append_adi_contact(out_.bytes(), contact, station, dropped);
    return out_.piece_done();
}

// To be called after the last record: it is the one method here that flushes, and its result tells
// whether the end of the log was written.
bool AdiWriter::finish()
{
    return out_.flush();
}

} // namespace kestrane
