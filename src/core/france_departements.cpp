/*
 * Loads the département shapes from the program's resources once and searches them in order, by
 * code or by position. If the resource cannot be opened, the list stays empty for the whole run
 * and both searches return nullptr.
 */
#include "core/france_departements.h"

#include <QFile>

namespace kestrane {

const std::vector<Departement> &france_departements()
{
    static const std::vector<Departement> all = [] {
        QFile file(QStringLiteral(":/offline/departements.bin"));
        if (!file.open(QIODevice::ReadOnly))
            return std::vector<Departement>{};
        return read_geo_shapes(file.readAll());
    }();
    return all;
}

const Departement *departement_by_code(const QString &code)
{
    QString wanted = code.trimmed().toUpper();
    // Only a single character is padded: "1" becomes "01", but "001" matches nothing.
    if (wanted.size() == 1)
        wanted.prepend(u'0');
    for (const Departement &d : france_departements()) {
        if (d.code == wanted)
            return &d;
    }
    return nullptr;
}

const Departement *departement_at(const LatLon &p)
{
    for (const Departement &d : france_departements()) {
        // The bounds test comes first to spare the ring test for shapes that are far away.
        if (d.bounds.contains(p) && rings_contain(d.rings, p))
            return &d;
    }
    return nullptr;
}

} // namespace kestrane
