/*
 * Converts log contacts to ADIF text and back. For writing, adif_header comes first, then one
 * adif_record per contact, both built from adif_field; where a standard field would lose the
 * stored text, an APP_KESTRANE_ field carries it as well. For reading, read_adif walks the bytes
 * tag by tag, gathers the values of one record in a hash and hands them to to_contact at <EOR>.
 * to_contact prefers the application field over the standard one, so the tests in adif_record that
 * decide when to write one must match the way to_contact rebuilds each text.
 */
#include "core/adif.h"

#include "core/callsign.h"
#include "core/constants.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>

namespace kestrane {

namespace {

// The forms in which the log stores dates and times. adif_record formats a parsed value with them
// again and compares it with the stored text, so both directions depend on them.
const QString DATE_FORM = QStringLiteral("dd/MM/yyyy");
const QString TIME_FORM = QStringLiteral("HH:mm");

// A decimal number as ADIF writes it: digits, at most one point.
const QRegularExpression &number_re()
{
    static const QRegularExpression re(QStringLiteral("^\\d+(\\.\\d+)?$"));
    return re;
}

QString value_of(const ContactRecord &c, const QString &column)
{
    return c.value(column);
}

// The frequency text of the log ("446.00625 MHz") as MHz, or empty.
QString freq_mhz(const QString &text)
{
    // Strict on purpose of the round trip: to_contact rebuilds the text as number, one space,
    // "MHz". "446,00625 MHz" or "446 mhz" gives empty, and adif_record then sends the stored text
    // itself.
    static const QRegularExpression re(QStringLiteral("^(\\d+(\\.\\d+)?) MHz$"));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The power text of the log ("0.5w", "5 W", "2") as watts, or empty.
QString power_watts(const QString &text)
{
    // The unit is dropped, so "5 W" and "5w" both give "5"; adif_record compares afterwards to see
    // whether the spelling was lost. "500 mW" does not match and gives empty.
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+(\\.\\d+)?)\\s*[wW]?\\s*$"));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString band_of(const QString &mhz)
{
    bool ok = false;
    const double f = mhz.toDouble(&ok);
    // An empty text fails to convert too, so a contact without a readable frequency gets no band.
    if (!ok)
        return {};
    if (f >= 420.0 && f <= 450.0)
        return QStringLiteral("70cm");
    if (f >= 144.0 && f <= 148.0)
        return QStringLiteral("2m");
    return {};
}

QString decode_value(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the value count as an error instead of
    // being held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // The error state is known only after the decoding above. A lone byte E9 is invalid UTF-8, so
    // the whole value is read again as Latin-1 and gives "é".
    if (decoder.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

int line_at(const QByteArray &bytes, qsizetype pos)
{
    // Counts the line breaks before the position, so the first line is 1. It scans from the start
    // of the file each time, which is acceptable because it runs only when an error is thrown.
    return int(bytes.left(pos).count('\n')) + 1;
}

// Turns the fields of one record (names upper-cased) into a contact.
ContactRecord to_contact(const QHash<QString, QString> &f)
{
    const QString app = QStringLiteral("APP_KESTRANE_");
    bool from_kestrane = false;
    // One application field is enough to mark the record as written by this program; its call is
    // then kept as it is instead of being normalized.
    for (auto it = f.cbegin(); it != f.cend(); ++it)
        if (it.key().startsWith(app))
            from_kestrane = true;
    // Presence decides, not content: an application field of length 0 still wins over the standard
    // value. The empty mode written by adif_record relies on this.
    const auto app_or = [&](const char *column, const QString &otherwise) {
        const QString key = app + QString::fromLatin1(column).toUpper();
        return f.contains(key) ? f.value(key) : otherwise;
    };

    ContactRecord c;
    for (const QString &column : contact_columns())
        c.insert(column, QStringLiteral(""));
    // These three columns stay absent, not empty, unless the record brings them; they are inserted
    // again further down.
    c.remove(QStringLiteral("created_at"));
    c.remove(QStringLiteral("updated_at"));
    c.remove(QStringLiteral("mode"));

    const QString call = f.value(QStringLiteral("CALL"));
    c[QStringLiteral("indicatif")] = from_kestrane ? call : normalize_call(call);

    QString date;
    const QDate d = QDate::fromString(f.value(QStringLiteral("QSO_DATE")).trimmed(), QStringLiteral("yyyyMMdd"));
    if (d.isValid())
        date = d.toString(DATE_FORM);
    c[QStringLiteral("date_qso")] = app_or("date_qso", date);

    QString time;
    const QString time_on = f.value(QStringLiteral("TIME_ON")).trimmed();
    // Seconds are cut off: "143055" is read as "1430" and stored as "14:30".
    QTime t = QTime::fromString(time_on.left(4), QStringLiteral("HHmm"));
    if (t.isValid())
        time = t.toString(TIME_FORM);
    c[QStringLiteral("heure_qso")] = app_or("heure_qso", time);

    const QString mhz = f.value(QStringLiteral("FREQ")).trimmed();
    QString frequence = mhz.isEmpty() ? QString() : mhz + QStringLiteral(" MHz");
    QString canal;
    if (!mhz.isEmpty()) {
        bool ok = false;
        const double value = mhz.toDouble(&ok);
        for (const auto &channel : PMR_CHANNELS) {
            const double plan = freq_mhz(channel.second).toDouble();
            // Compares numbers, not texts, so "446.00625" and "446.006250" find the same channel.
            // A match also replaces the frequency by the channel plan's own spelling.
            if (ok && qAbs(plan - value) < 0.000001) {
                canal = channel.first;
                frequence = channel.second;
            }
        }
    }
    c[QStringLiteral("frequence")] = app_or("frequence", frequence);
    c[QStringLiteral("canal")] = app_or("canal", canal);

    QString name = f.value(QStringLiteral("NAME")).trimmed();
    // The first space separates the two names: "Jean Pierre Petit" gives "Jean" and "Pierre
    // Petit". A name without a space goes whole into prenom.
    const qsizetype space = name.indexOf(u' ');
    c[QStringLiteral("prenom")] = app_or("prenom", space < 0 ? name : name.left(space));
    c[QStringLiteral("nom")] = app_or("nom", space < 0 ? QString() : name.mid(space + 1).trimmed());

    const QString watts = f.value(QStringLiteral("TX_PWR")).trimmed();
    // The "w" added here is the same one adif_record adds in its comparison; the two must change
    // together.
    c[QStringLiteral("pwr")] = app_or("pwr", watts.isEmpty() ? QString() : watts + QStringLiteral("w"));
    c[QStringLiteral("signal_recu")] = f.value(QStringLiteral("RST_RCVD"));
    c[QStringLiteral("locator")] = f.value(QStringLiteral("GRIDSQUARE")).toUpper();
    c[QStringLiteral("ville")] = f.value(QStringLiteral("QTH"));
    c[QStringLiteral("pays")] = f.value(QStringLiteral("COUNTRY"));
    c[QStringLiteral("distance_km")] = app_or("distance_km", f.value(QStringLiteral("DISTANCE")));
    QString notes = f.value(QStringLiteral("COMMENT"));
    if (notes.isEmpty())
        notes = f.value(QStringLiteral("NOTES"));
    c[QStringLiteral("notes")] = app_or("notes", notes);

    for (const char *column : {"progressive", "departement", "azimut", "expedition"})
        c[QString::fromLatin1(column)] = app_or(column, QString());
    for (const char *column : {"created_at", "updated_at"}) {
        const QString key = app + QString::fromLatin1(column).toUpper();
        if (f.contains(key))
            c.insert(QString::fromLatin1(column), f.value(key));
    }
    const QString mode = app_or("mode", f.value(QStringLiteral("MODE")));
    if (!mode.isEmpty())
        c.insert(QStringLiteral("mode"), mode);
    // Texts are kept as they were stored: a missing field is an empty text, never a null.
    for (auto it = c.begin(); it != c.end(); ++it)
        if (it->isNull())
            *it = QStringLiteral("");
    return c;
}

} // namespace

QByteArray adif_field(const char *name, const QString &value, bool keep_empty)
{
    // Dropping empty values here lets callers pass a column without testing it first.
    if (value.isEmpty() && !keep_empty)
        return {};
    // The length must be taken after encoding: "Orléans" has 7 characters but 8 bytes, giving
    // <QTH:8>. The space after the value is not counted; the reader passes over it while looking
    // for the next "<".
    const QByteArray bytes = value.toUtf8();
    return '<' + QByteArray(name) + ':' + QByteArray::number(bytes.size()) + '>' + bytes + ' ';
}

QByteArray adif_header(const QDateTime &created)
{
    // The first character must not be "<": that is how read_adif recognizes a header and looks for
    // its end.
    QByteArray out = "Journal Kestrane " + APP_VERSION.toUtf8() + " - export ADIF\n";
    out += adif_field("ADIF_VER", QStringLiteral("3.1.0"));
    out += adif_field("PROGRAMID", APP_NAME);
    out += adif_field("PROGRAMVERSION", APP_VERSION);
    out += adif_field("CREATED_TIMESTAMP", created.toString(QStringLiteral("yyyyMMdd HHmmss")));
    out += "<EOH>\n";
    return out;
}

QByteArray adif_record(const ContactRecord &c)
{
    QByteArray out;
    const auto app = [&out, &c](const char *column) {
        const QString key = QString::fromLatin1(column);
        out += adif_field(("APP_KESTRANE_" + QByteArray(column).toUpper()).constData(), c.value(key));
    };

    out += adif_field("CALL", value_of(c, QStringLiteral("indicatif")));

    const QString date = value_of(c, QStringLiteral("date_qso"));
    const QDate d = QDate::fromString(date, DATE_FORM);
    if (d.isValid())
        out += adif_field("QSO_DATE", d.toString(QStringLiteral("yyyyMMdd")));
    // The stored text is added when it is no valid date, or when formatting the date again gives
    // another text. Otherwise QSO_DATE alone is enough to rebuild it.
    if (!d.isValid() || d.toString(DATE_FORM) != date)
        app("date_qso");

    const QString time = value_of(c, QStringLiteral("heure_qso"));
    const QTime t = QTime::fromString(time, TIME_FORM);
    if (t.isValid())
        out += adif_field("TIME_ON", t.toString(QStringLiteral("HHmm")));
    if (!t.isValid() || t.toString(TIME_FORM) != time)
        app("heure_qso");

    const QString frequence = value_of(c, QStringLiteral("frequence"));
    const QString mhz = freq_mhz(frequence);
    out += adif_field("FREQ", mhz);
    out += adif_field("BAND", band_of(mhz));
    if (mhz.isEmpty())
        app("frequence");
    app("canal");

    // ADIF wants a mode; PMR446 is FM unless the log says otherwise. The stored value
    // travels too, so an empty one stays empty.
    const QString mode = value_of(c, QStringLiteral("mode"));
    out += adif_field("MODE", mode.isEmpty() ? QStringLiteral("FM") : mode);
    // Writes <APP_KESTRANE_MODE:0>. Without keep_empty the field would vanish and the reader would
    // take the "FM" above as the stored mode.
    if (mode.isEmpty())
        out += adif_field("APP_KESTRANE_MODE", QString(), true);

    out += adif_field("RST_RCVD", value_of(c, QStringLiteral("signal_recu")));
    const QString pwr = value_of(c, QStringLiteral("pwr"));
    const QString watts = power_watts(pwr);
    out += adif_field("TX_PWR", watts);
    // "0.5w" gives "0.5" and is rebuilt exactly, so nothing is added; "5 W" would come back as
    // "5w", so its text is sent. An empty power differs from "w" too, but adif_field drops it.
    if (watts + QStringLiteral("w") != pwr)
        app("pwr");

    out += adif_field("GRIDSQUARE", value_of(c, QStringLiteral("locator")));
    const QString prenom = value_of(c, QStringLiteral("prenom"));
    const QString nom = value_of(c, QStringLiteral("nom"));
    // simplified() removes the stray space when one name is missing. Both parts also travel
    // separately, since a split at the first space cannot restore a first name of two words.
    out += adif_field("NAME", (prenom + u' ' + nom).simplified());
    app("prenom");
    app("nom");
    out += adif_field("QTH", value_of(c, QStringLiteral("ville")));
    out += adif_field("COUNTRY", value_of(c, QStringLiteral("pays")));

    // COMMENT is one line; notes with line breaks travel whole in the application field.
    const QString notes = value_of(c, QStringLiteral("notes"));
    QString comment = notes;
    // The pair goes first; otherwise a Windows line break would become two spaces.
    comment.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    comment.replace(u'\n', u' ');
    comment.replace(u'\r', u' ');
    out += adif_field("COMMENT", comment);
    if (comment != notes)
        app("notes");

    const QString distance = value_of(c, QStringLiteral("distance_km"));
    if (number_re().match(distance).hasMatch())
        out += adif_field("DISTANCE", distance);
    else
        app("distance_km");

    for (const char *column : {"progressive", "departement", "azimut", "expedition", "created_at", "updated_at"})
        app(column);
    out += "<EOR>\n";
    return out;
}

QList<ContactRecord> read_adif(const QByteArray &bytes)
{
    QList<ContactRecord> records;
    qsizetype pos = 0;
    const qsizetype n = bytes.size();

    // A file that does not start with "<" has a header, which ends with <EOH>; its free
    // text may hold anything, "<" included.
    qsizetype start = 0;
    while (start < n && (bytes.at(start) == ' ' || bytes.at(start) == '\t' || bytes.at(start) == '\r'
                         || bytes.at(start) == '\n'))
        ++start;
    // When no <EOH> is found, pos stays at 0 and the whole file is read as records.
    if (start < n && bytes.at(start) != '<') {
        qsizetype found = -1;
        // Any letter case.
        for (qsizetype i = 0; i + 5 <= n; ++i) {
            if (bytes.at(i) == '<' && QByteArray(bytes.constData() + i, 5).toUpper() == "<EOH>") {
                found = i;
                break;
            }
        }
        if (found >= 0)
            pos = found + 5;
    }

    QHash<QString, QString> fields;
    while (pos < n) {
        // Text between a value and the next tag is skipped. A "<" inside a value is harmless
        // because pos has already moved past the value by its length.
        const qsizetype open = bytes.indexOf('<', pos);
        if (open < 0)
            break;
        const qsizetype close = bytes.indexOf('>', open);
        if (close < 0)
            throw AdifError(QStringLiteral("balise ADIF non fermée"), line_at(bytes, open));
        const QByteArray tag_text = bytes.mid(open + 1, close - open - 1).trimmed();
        const QByteArray upper = tag_text.toUpper();
        pos = close + 1;
        if (upper == "EOH") {
            // Matters for a file that starts directly with "<": header fields such as ADIF_VER
            // would otherwise end up in the first record.
            fields.clear();
            continue;
        }
        if (upper == "EOR") {
            if (!fields.isEmpty())
                records.append(to_contact(fields));
            fields.clear();
            continue;
        }
        const QList<QByteArray> parts = tag_text.split(':');
        bool ok = false;
        // In "CALL:5:S" only the second part is the length; a data type after it is not looked at.
        const qlonglong length = parts.size() >= 2 ? parts.at(1).trimmed().toLongLong(&ok) : -1;
        if (parts.size() < 2 || !ok || length < 0 || parts.at(0).trimmed().isEmpty())
            throw AdifError(QStringLiteral("champ ADIF illisible « <%1> »").arg(QString::fromUtf8(tag_text)),
                            line_at(bytes, open));
        // Compared with the bytes left rather than by adding to pos, so that a huge length cannot
        // overflow.
        if (length > n - pos)
            throw AdifError(QStringLiteral("le champ %1 dépasse la fin du fichier")
                                .arg(QString::fromUtf8(parts.at(0).trimmed())),
                            line_at(bytes, open));
        const QString name = QString::fromLatin1(parts.at(0).trimmed()).toUpper();
        // Names are stored in capitals because to_contact looks them up that way. A field repeated
        // within a record keeps its last value.
        fields.insert(name, decode_value(bytes.mid(pos, length)));
        pos += length;
    }
    // A last record without <EOR> is left out, as ADIF readers do.
    return records;
}

} // namespace kestrane
