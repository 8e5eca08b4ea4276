/*
 * Folds the log's origin rows, each standing for n contacts, into one record per département code.
 * A row gets its code and source first, then adds to that code's totals or to the unknown count;
 * the result is finally put in list order and named.
 */
#include "maps/departement_tally.h"

#include "core/departements.h"

#include <QHash>
#include <QStringList>

namespace kestrane {

DepartementSummary tally_log_departements(const LocatorDepartement &at_locator)
{
    QHash<QString, WorkedDepartement> worked;
    QHash<QString, QString> at_place; // locator -> code, asked once per locator
    DepartementSummary summary;
    read_log_origins([&](const OriginRow &row) {
        QString code;
        DepartementSource source = DepartementSource::Contact;
        // A non-empty contact text settles the matter: if it gives no code, the row is unknown and
        // the directory is not asked.
        if (!row.departement.isEmpty()) {
            code = departement_code(row.departement);
        } else if (!(code = departement_code(row.directory_departement)).isEmpty()) {
            source = DepartementSource::Directory;
        } else if (at_locator && !row.locator.isEmpty()) {
            const auto known = at_place.constFind(row.locator);
            // An empty answer is remembered too, so a locator that lies in no département is also
            // looked up once.
            code = known != at_place.cend() ? known.value() : at_place.insert(row.locator, at_locator(row.locator)).value();
            source = DepartementSource::Locator;
        }
        if (code.isEmpty()) {
            summary.unknown += row.n;
            return;
        }
        WorkedDepartement &d = worked[code];
        d.code = code;
        d.contacts += row.n;
        d.by_source[int(source)] += row.n;
        // A first_id of 0 means nothing is recorded yet. The smallest key wins, then the smallest
        // id between equal keys.
        if (d.first_id == 0 || row.first_key < d.first_key || (row.first_key == d.first_key && row.first_id < d.first_id)) {
            d.first_key = row.first_key;
            d.first_id = row.first_id;
        }
    });
    // A hash has no useful order, so the list of départements sets it.
    for (const DepartementEntry &e : departement_list()) {
        const auto it = worked.constFind(e.code);
        if (it == worked.cend())
            continue;
        WorkedDepartement d = it.value();
        d.name = e.name;
        summary.worked.append(d);
    }
    return summary;
}

QString source_text(const WorkedDepartement &d)
{
    // The order must match DepartementSource, whose values index by_source.
    static const char *const names[] = {"QSO", "annuaire", "locator"};
    QStringList parts;
    for (int s = 0; s < 3; ++s) {
        if (d.by_source[s] > 0)
            parts << QString::fromLatin1(names[s]);
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace kestrane
