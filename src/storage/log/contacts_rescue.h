#pragma once
// Reading the log of a damaged database: every contact that can still be read, around the
// damaged parts of the file, and how many could not be.

#include "storage/db/connection.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace kestrane {

struct RescuedContacts {
    // Contacts handed to the row callback.
    qint64 rows = 0;
    // Database ids that could not be read, as ranges (highest first). An id inside a damaged
    // part of the file is counted whether or not a contact had it, so `lost` is an upper bound.
    QList<QPair<qlonglong, qlonglong>> lost_ranges;
    qint64 lost = 0;
};

// Reads every column of every readable contact, newest first (by id descending), as the export
// does. `header` receives the column names in the table's order, then `row` each contact's
// values (a NULL column is a null QVariant); `row` returns false to stop there. A damaged part
// of the file is stepped over, id by id, until the reading can go on. Throws DbError when the
// log cannot be read at all, or for a failure that is not damage.
RescuedContacts read_readable_contacts(const std::function<void(const QStringList &)> &header,
                                       const std::function<bool(const QVariantList &)> &row);

// The number of contacts in the log (reads the whole table).
qlonglong count_contacts();

} // namespace kestrane
