/*
 * Maps a stored contact to a list of ADIF fields and back, without dealing with the text of a
 * file. contact_to_adif turns local date and time into UTC, writes the standard fields and adds
 * the stored columns under APP_KESTRANE_ names; adif_to_contact reverses this, letting those names
 * override what it derives from the standard fields. local_to_utc and utc_to_local serve as a
 * pair, the second also checking the result of the first. Besides the contact, the reading returns
 * the ignored field names, a UTC key and whether a progressive value is still needed.
 */
#include "core/adif_contact.h"

#include "core/callsign.h"
#include "core/constants.h"
#include "core/locator.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

namespace kestrane {

namespace {

const QString DATE_FORM = QStringLiteral("dd/MM/yyyy");
const QString TIME_FORM = QStringLiteral("HH:mm");
// app_name spells the same prefix out again; the two must stay equal, or fields written by
// contact_to_adif would not be recognized by adif_to_contact.
const QString APP = QStringLiteral("APP_KESTRANE_");

// Columns that ADIF has no field for: they always travel in APP_KESTRANE_ fields.
const char *const OWN_COLUMNS[] = {"progressive", "prenom",  "nom",        "departement", "canal",
                                   "frequence",   "pwr",     "distance_km", "azimut",     "expedition",
                                   "mode",        "created_at", "updated_at"};

// Columns the program leaves NULL rather than empty; an empty field gives NULL back.
bool null_when_empty(const QString &column)
{
    return column == QLatin1String("created_at") || column == QLatin1String("updated_at")
        || column == QLatin1String("mode");
}

QByteArray app_name(const char *column)
{
    return "APP_KESTRANE_" + QByteArray(column).toUpper();
}

// The frequency text of the log ("446.00625 MHz", "446,00625 mhz") as MHz, or empty.
QString freq_mhz(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+(?:[.,]\\d+)?)\\s*(?:MHz)?\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).replace(u',', u'.') : QString();
}

// The power text of the log ("0.5w", "5 W", "500 mW", "2") as a number of watts, or empty.
QString power_watts(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+(?:[.,]\\d+)?)\\s*(mW|W)?\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    const QString number = m.captured(1).replace(u',', u'.');
    // "500 mW" becomes 500 / 1000 and gives "0.5". Without a unit the number counts as watts and
    // keeps its written digits.
    if (m.captured(2).compare(QLatin1String("mW"), Qt::CaseInsensitive) == 0)
        return QString::number(number.toDouble() / 1000.0, 'g', 12);
    return number;
}

QString band_of(const QString &mhz)
{
    bool ok = false;
    const double f = mhz.toDouble(&ok);
    if (!ok)
        return {};
    // Both limits belong to the band and the ranges do not overlap, so the order of the rows does
    // not affect the result. A frequency outside them gives an empty text, and BAND is then left
    // out.
    static const struct { double low, high; const char *band; } bands[] = {
        {420.0, 450.0, "70CM"}, {144.0, 148.0, "2M"}, {50.0, 54.0, "6M"}, {28.0, 29.7, "10M"},
        {26.965, 27.405, "11M"}, {222.0, 225.0, "1.25M"}, {902.0, 928.0, "33CM"}, {1240.0, 1300.0, "23CM"},
    };
    for (const auto &b : bands)
        if (f >= b.low && f <= b.high)
            return QString::fromLatin1(b.band);
    return {};
}

bool valid_locator(const QString &text)
{
    // Accepts 4, 6 or 8 characters, such as "JN18", "JN18EU" or "JN18EU42". Only capitals match,
    // so callers convert the text first.
    static const QRegularExpression re(QStringLiteral("^[A-R]{2}[0-9]{2}([A-X]{2}([0-9]{2})?)?$"));
    return re.match(text).hasMatch();
}

// A stored mode as ADIF's MODE and SUBMODE.
std::pair<QString, QString> adif_mode(const QString &stored)
{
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
    // "DMR" becomes MODE DIGITALVOICE with SUBMODE DMR. adif_to_contact looks at SUBMODE first, so
    // the precise name is found again even without the application field.
    if (voice.contains(m))
        return {QStringLiteral("DIGITALVOICE"), m};
    if (m == QLatin1String("D-STAR"))
        return {QStringLiteral("DIGITALVOICE"), QStringLiteral("DSTAR")};
    if (m == QLatin1String("USB") || m == QLatin1String("LSB"))
        return {QStringLiteral("SSB"), m};
    // These get no submode, so their name survives only in APP_KESTRANE_MODE.
    if (m == QLatin1String("DPMR") || m == QLatin1String("NXDN"))
        return {QStringLiteral("DIGITALVOICE"), {}};
    // An unknown mode yields two empty texts and so neither MODE nor SUBMODE; contact_to_adif
    // still sends the stored text in its own field.
    return {};
}

QString one_line(QString text)
{
    // The pair goes first, so that one line break becomes one space and not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

// Fields written for the operator's own station and for the band: read, but of no use.
const QSet<QString> &used_fields()
{
    // This set only keeps names out of the ignored list; adding one here does not make
    // adif_to_contact read it. BAND and the station's fields are listed although no column is
    // filled from them.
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

const QSet<QString> &own_fields()
{
    // Built once, at the first call, from the column list, so a new column is recognized without a
    // change here. An APP_KESTRANE_ name outside the set is reported as ignored.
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

// Date and time have to be converted together because the shift can change the day: 02/07/2024
// 00:30 in a zone two hours ahead of UTC gives "20240701" and "2230". On failure it returns false
// and leaves the outputs untouched.
bool local_to_utc(const QString &date, const QString &time, const QTimeZone &zone, QString *utc_date, QString *utc_time)
{
    const QDate d = QDate::fromString(date, DATE_FORM);
    const QTime t = QTime::fromString(time, TIME_FORM);
    if (!d.isValid() || !t.isValid())
        return false;
    const QDateTime utc = QDateTime(d, t, zone).toUTC();
    *utc_date = utc.date().toString(QStringLiteral("yyyyMMdd"));
    *utc_time = utc.time().toString(QStringLiteral("HHmm"));
    return true;
}

bool utc_to_local(const QString &utc_date, const QString &utc_time, const QTimeZone &zone, QString *date, QString *time)
{
    const QDate d = QDate::fromString(utc_date.trimmed(), QStringLiteral("yyyyMMdd"));
    const QString t_text = utc_time.trimmed();
    const QTime t = QTime::fromString(t_text.left(4), QStringLiteral("HHmm"));
    // Only HHMM and HHMMSS are accepted. The length test is needed because "14305" would otherwise
    // pass on its first four digits. Valid seconds or not, only hours and minutes are used.
    if (!d.isValid() || !t.isValid() || (t_text.size() != 4 && t_text.size() != 6))
        return false;
    const QDateTime local = QDateTime(d, t, QTimeZone::utc()).toTimeZone(zone);
    *date = local.date().toString(DATE_FORM);
    *time = local.time().toString(TIME_FORM);
    return true;
}

AdifFields contact_to_adif(const ContactRecord &c, const AdifStation &station)
{
    AdifFields out;
    out.reserve(40);
    // Standard fields are left out when empty, unlike those added by app below.
    const auto add = [&out](const char *name, const QString &value, bool intl = false) {
        if (!value.isEmpty())
            out.append({QByteArray(name), value, intl});
    };
    // Adds the field even when the column is empty or absent: its presence tells adif_to_contact
    // to keep the empty text instead of deriving one from a standard field.
    const auto app = [&out, &c](const char *column) {
        out.append({app_name(column), c.value(QString::fromLatin1(column)), false});
    };
    const auto text = [&c](const char *column) { return c.value(QString::fromLatin1(column)); };

    const QString call = text("indicatif");
    add("CALL", ascii_fold(call));
    // The stored call is added only when folding changed it, since CALL alone would then not give
    // it back.
    if (ascii_fold(call) != call)
        app("indicatif");

    // Date and time are stored as local texts; ADIF's are UTC, in the zone's rule of that date.
    QString utc_date, utc_time;
    if (local_to_utc(text("date_qso"), text("heure_qso"), station.zone, &utc_date, &utc_time)) {
        add("QSO_DATE", utc_date);
        add("TIME_ON", utc_time);
        QString date, time;
        // Converts back to test the round trip. Around a clock change a local time can be skipped
        // or occur twice and may return as another one; the stored text then travels too.
        utc_to_local(utc_date, utc_time, station.zone, &date, &time);
        if (date != text("date_qso"))
            app("date_qso");
        if (time != text("heure_qso"))
            app("heure_qso");
    } else {
        // Without a valid date and time there is no UTC moment, so no QSO_DATE or TIME_ON is
        // written and both texts go as they are.
        app("date_qso");
        app("heure_qso");
    }

    QString mhz = freq_mhz(text("frequence"));
    // With no readable frequency, the one of the stored channel is used for FREQ and BAND. The
    // frequence column still travels unchanged below, so the derived value does not enter the log
    // on reading.
    if (mhz.isEmpty()) {
        for (const auto &channel : PMR_CHANNELS)
            if (channel.first == text("canal").trimmed())
                mhz = freq_mhz(channel.second);
    }
    add("FREQ", mhz);
    add("BAND", band_of(mhz));
    const auto [mode, submode] = adif_mode(text("mode"));
    add("MODE", mode);
    add("SUBMODE", submode);
    add("RST_RCVD", text("signal_recu"));
    add("TX_PWR", power_watts(text("pwr")));

    const QString locator = text("locator");
    const QString grid = locator.trimmed().toUpper();
    if (valid_locator(grid))
        add("GRIDSQUARE", grid);
    // "jn18eu" is written as GRIDSQUARE JN18EU plus the stored spelling. An invalid locator goes
    // only into the application field.
    if (grid != locator || !valid_locator(grid))
        app("locator");

    const QString name = (text("prenom") + u' ' + text("nom")).simplified();
    add("NAME", ascii_fold(name));
    // The last argument marks the international form, which keeps the accents that the folded NAME
    // may lose; adif_to_contact prefers it when present.
    add("NAME_INTL", name, true);
    add("QTH", ascii_fold(text("ville")));
    add("QTH_INTL", text("ville"), true);
    add("COUNTRY", ascii_fold(text("pays")));
    add("COUNTRY_INTL", text("pays"), true);

    // COMMENT is one line; notes with line breaks travel whole in the application field.
    const QString notes = text("notes");
    const QString comment = one_line(notes);
    add("COMMENT", ascii_fold(comment));
    add("COMMENT_INTL", comment, true);
    if (comment != notes)
        app("notes");

    static const QRegularExpression number(QStringLiteral("^\\d+(\\.\\d+)?$"));
    // A distance that is not a plain decimal number is left out here; the stored text follows with
    // the own columns in either case.
    if (number.match(text("distance_km")).hasMatch())
        add("DISTANCE", text("distance_km"));

    const QString my_call = station.call.trimmed().toUpper();
    add("STATION_CALLSIGN", ascii_fold(my_call));
    add("OPERATOR", ascii_fold(my_call));
    add("MY_NAME", ascii_fold(station.name));
    add("MY_NAME_INTL", station.name, true);
    if (valid_locator(station.locator.trimmed().toUpper()))
        add("MY_GRIDSQUARE", station.locator.trimmed().toUpper());

    static const QRegularExpression degrees(QStringLiteral("^\\d+°$"));
    // These go out for every contact, filled or not, so each record written here is recognized as
    // the program's own on reading.
    for (const char *column : OWN_COLUMNS) {
        if (qstrcmp(column, "azimut") == 0 && degrees.match(text("azimut")).hasMatch()) {
            // The reading puts the sign back; ASCII has none.
            out.append({app_name(column), text("azimut").chopped(1), false});
            // Skips app, which would add the column a second time with its sign.
            continue;
        }
        app(column);
    }

    // A missing value (NULL) and an empty one differ in the log; the NULL ones are named.
    QStringList nulls;
    // app writes an absent column as empty, so absence has to be recorded separately. The columns
    // of null_when_empty need no entry, because the reading leaves them absent when their field is
    // empty.
    for (const QString &column : contact_columns())
        if (!c.contains(column) && !null_when_empty(column))
            nulls << column;
    if (!nulls.isEmpty())
        out.append({app_name("nulls"), nulls.join(u','), false});
    return out;
}

ReadContact adif_to_contact(const AdifValues &f, const AdifReading &reading)
{
    ReadContact r;
    bool from_kestrane = false;
    for (auto it = f.cbegin(); it != f.cend(); ++it) {
        // Any field with the prefix marks the record as the program's own. That keeps the call
        // from being normalized and stops distance and azimuth from being calculated.
        if (it.key().startsWith(APP))
            from_kestrane = true;
        if (!used_fields().contains(it.key()) && !own_fields().contains(it.key()))
            r.ignored << it.key();
    }
    const auto field = [&f](const char *name) { return f.value(QString::fromLatin1(name)); };
    // The international form when the file has one (XML form), else the plain one.
    const auto intl = [&f](const char *name) {
        const QString key = QString::fromLatin1(name);
        // Presence is what counts: an empty _INTL field still hides the plain one.
        const auto it = f.constFind(key + QStringLiteral("_INTL"));
        return it != f.cend() ? *it : f.value(key);
    };
    // Takes the stored text whenever its field exists, even an empty one; the derived value serves
    // only records without it.
    const auto own = [&f](const char *column, const QString &otherwise) {
        const auto it = f.constFind(APP + QString::fromLatin1(column).toUpper());
        return it != f.cend() ? *it : otherwise;
    };

    ContactRecord &c = r.contact;
    const QString call = field("CALL").trimmed();
    c[QStringLiteral("indicatif")] = own("indicatif", from_kestrane ? call : normalize_call(call));

    QString date, time;
    if (utc_to_local(field("QSO_DATE"), field("TIME_ON"), reading.zone, &date, &time)) {
        // The key is built from the file's UTC values, not from the stored texts: "20240701" and
        // "223015" give "202407012230".
        r.utc_key = field("QSO_DATE").trimmed() + field("TIME_ON").trimmed().left(4);
    } else {
        // Without a usable time there is no moment to shift, so the date is taken over as it
        // stands and the key holds the date alone. An invalid date leaves both empty.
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
    // An empty FREQ does not convert, so ok stays false and no channel is chosen.
    const double value = mhz.toDouble(&ok);
    for (const auto &channel : PMR_CHANNELS) {
        // The small tolerance compares values rather than spellings: "446.006250" still finds the
        // channel at 446.00625 and takes over the plan's text.
        if (ok && qAbs(freq_mhz(channel.second).toDouble() - value) < 0.000001) {
            canal = channel.first;
            frequence = channel.second;
        }
    }
    c[QStringLiteral("frequence")] = own("frequence", frequence);
    c[QStringLiteral("canal")] = own("canal", canal);

    const QString name = intl("NAME").simplified();
    // After simplified() a single space separates words, so the rest needs no trimming. "Anna
    // Maria Rossi" gives "Anna" and "Maria Rossi" unless the own fields say otherwise.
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
    // A record of the program itself is left alone: an empty distance or azimuth there is what the
    // log held, not a gap to fill.
    if (!from_kestrane && valid_locator(grid)) {
        const auto [d, az] = distance_azimuth(reading.home_locator, grid);
        // A distance given in the file wins over the calculated one; the azimuth comes from the
        // calculation because no standard field is read for it.
        if (distance.isEmpty())
            distance = d;
        azimut = az;
    }
    c[QStringLiteral("distance_km")] = own("distance_km", distance);
    // An azimuth is a whole number followed by "°", which the ASCII form leaves out.
    static const QRegularExpression whole(QStringLiteral("^\\d+$"));
    QString az = own("azimut", azimut);
    if (whole.match(az).hasMatch())
        az += QStringLiteral("°");
    c[QStringLiteral("azimut")] = az;

    for (const char *column : {"departement", "expedition"})
        c[QString::fromLatin1(column)] = own(column, QString());
    const QString progressive = own("progressive", QString());
    // Tests for the field, not its content: a progressive value that was sent empty stays empty
    // and does not ask for a new one.
    r.needs_progressive = !f.contains(APP + QStringLiteral("PROGRESSIVE"));
    c[QStringLiteral("progressive")] = progressive;
    for (const char *column : {"created_at", "updated_at"}) {
        const QString stamp = own(column, QString());
        // An empty stamp leaves the column absent, which is the NULL that null_when_empty counts
        // on.
        if (!stamp.isEmpty())
            c.insert(QString::fromLatin1(column), stamp);
    }
    // SUBMODE is the more precise of the two: SSB with USB gives "USB". MODE is used only when it
    // is empty.
    QString mode = field("SUBMODE").trimmed().toUpper();
    if (mode.isEmpty())
        mode = field("MODE").trimmed().toUpper();
    // An own mode that is empty overrides the "FM" written for it, and the column then stays
    // absent.
    mode = own("mode", mode);
    if (!mode.isEmpty())
        c.insert(QStringLiteral("mode"), mode);

    // Texts stay texts (never NULL), except the columns the record names as missing.
    for (auto it = c.begin(); it != c.end(); ++it)
        if (it->isNull())
            *it = QStringLiteral("");
    // Must come last: the assignments above create these columns, and removing them earlier would
    // let them be filled again.
    const QString nulls = own("nulls", QString());
    for (const QString &column : nulls.split(u',', Qt::SkipEmptyParts))
        c.remove(column.trimmed());
    return r;
}

} // namespace kestrane
