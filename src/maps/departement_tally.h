#pragma once
// The départements a log has worked, told for each group of contacts from, in this order: the
// contact's own département text, the directory's text for its callsign, the département in
// which its locator's position lies. No widgets: the statistics tab shows and exports it.

#include "storage/figures/record_queries.h"

#include <QList>
#include <QString>
#include <functional>

namespace kestrane {

enum class DepartementSource { Contact, Directory, Locator };

struct WorkedDepartement {
    QString code; // "01" ... "95", "2A", "2B", "971" ...
    QString name;
    qint64 contacts = 0;
    // How many of those contacts were told by each source (Contact, Directory, Locator).
    qint64 by_source[3] = {0, 0, 0};
    qint64 first_id = 0;
    QString first_key;
};

struct DepartementSummary {
    QList<WorkedDepartement> worked; // in the order of the codes
    qint64 unknown = 0;              // contacts whose département could not be told
};

// The code of the département in which a locator's position lies, or the empty text.
using LocatorDepartement = std::function<QString(const QString &locator)>;

// The départements of the log, its groups of contacts read one at a time. Without
// `at_locator`, contacts known by neither their text nor the directory are unknown.
DepartementSummary tally_log_departements(const LocatorDepartement &at_locator = {});

// "QSO", "annuaire", "locator" joined by ", " for the sources that told some of its contacts.
QString source_text(const WorkedDepartement &d);

} // namespace kestrane
