/*
 * Gathers what the statistics pages show into one StatsSnapshot, then turns that value into
 * display text and CSV. Reading the log comes first: the tallies are read, then the first contact
 * of each worked département is looked up by the id its tally gives. The two formatting functions
 * work from the finished snapshot they are handed, so a caller can keep one and export it later.
 */
#include "maps/stats_snapshot.h"

#include "core/france_departements.h"
#include "core/locator.h"
#include "formats/csv.h"

namespace kestrane {

QString departement_at_locator(const QString &locator)
{
    // A longer locator (8 characters) is placed by its sub-square, a 5-character one by its square.
    auto pos = locator_to_latlon(locator.trimmed().left(6));
    if (!pos)
        pos = locator_to_latlon(locator.trimmed().left(4));
    if (!pos)
        return {};
    const Departement *d = departement_at(*pos);
    return d ? d->code : QString();
}

StatsSnapshot read_stats_snapshot(const LocatorDepartement &at_locator)
{
    StatsSnapshot s;
    s.records = read_log_records();
    s.activity = read_log_activity();
    s.squares = read_worked_squares();
    s.departements = tally_log_departements(at_locator);
    for (const WorkedDepartement &d : std::as_const(s.departements.worked)) {
        // An id that gives no brief is left out of the hash, so readers of first_contacts must
        // cope with a missing id, as the functions below do.
        if (const auto brief = read_contact_brief(d.first_id))
            s.first_contacts.insert(d.first_id, *brief);
    }
    return s;
}

QString first_contact_text(const StatsSnapshot &s, const WorkedDepartement &d)
{
    const auto it = s.first_contacts.constFind(d.first_id);
    if (it == s.first_contacts.cend())
        return {};
    // Without a date the result is the callsign alone, with no trailing dash.
    QStringList parts{it->indicatif};
    if (!it->date_qso.isEmpty())
        parts << it->date_qso;
    return parts.join(QStringLiteral(" — "));
}

QByteArray stats_csv(const StatsSnapshot &s)
{
    const auto row = [](const QStringList &fields) { return csv_row(QVariantList(fields.begin(), fields.end())); };
    QString out = row({QStringLiteral("rubrique"), QStringLiteral("cle"), QStringLiteral("indicatif"),
                       QStringLiteral("date_qso"), QStringLiteral("heure_qso"), QStringLiteral("distance_km"),
                       QStringLiteral("locator"), QStringLiteral("canal"), QStringLiteral("departement"),
                       QStringLiteral("qso"), QStringLiteral("source")});
    // Each row must fill the heading's eleven columns in order. A record uses the first eight and
    // leaves département, contact count and source blank.
    const auto record = [&](const QString &kind, const QString &key, const DistanceRecord &r) {
        return row({kind, key, r.indicatif, r.date_qso, r.heure_qso, r.distance_km, r.locator, r.canal, QString(),
                    QString(), QString()});
    };
    // The head of `longest` is written twice: here as the ODX, and below as rank 1.
    if (!s.records.longest.isEmpty())
        out += record(QStringLiteral("ODX"), QString(), s.records.longest.first());
    for (const KeyedRecord &k : s.records.by_year)
        out += record(QStringLiteral("ODX année"), k.key, k.record);
    for (const KeyedRecord &k : s.records.by_channel)
        out += record(QStringLiteral("ODX canal"), k.key, k.record);
    for (qsizetype i = 0; i < s.records.longest.size(); ++i)
        out += record(QStringLiteral("Top 10"), QString::number(i + 1), s.records.longest[i]);
    for (const WorkedDepartement &d : s.departements.worked) {
        // value() gives an empty ContactBrief for a missing id, so the département keeps its row
        // with callsign, date and time blank.
        const auto first = s.first_contacts.value(d.first_id);
        out += row({QStringLiteral("Département"), d.code, first.indicatif, first.date_qso, first.heure_qso, QString(),
                    QString(), QString(), d.name, QString::number(d.contacts), source_text(d)});
    }
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

} // namespace kestrane
