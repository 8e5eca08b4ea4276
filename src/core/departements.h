#pragma once
// French départements: their codes ("01" to "95", "2A", "2B", "971" to "976") and names, and
// the code a free département text stands for ("10 - Aube", "10", "aube", "Côte-d'Or").

#include <QString>
#include <QStringList>

namespace kestrane {

struct DepartementEntry {
    QString code;
    QString name;
};

// Every département, in the order of their codes (Corsica's two between 19 and 21, the
// overseas ones last).
const QList<DepartementEntry> &departement_list();

// The name of a code, or the empty text when it is not one.
QString departement_name(const QString &code);

// The code a département text stands for: a leading number ("10 - Aube", "1", "2a", "974"),
// or a name written with or without accents, hyphens and capitals ("Aube", "cote d'or"), or a
// "number - name" text whose number is not one but whose name is. Empty when it names none
// (including "20", which is split between 2A and 2B).
QString departement_code(const QString &text);

} // namespace kestrane
