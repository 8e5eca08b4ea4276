#pragma once
// Telling the user about a database that cannot be read: a damaged file is announced once, with
// what to do; other read failures are shown with their cause, each different one once.

#include "storage/db/connection.h"

#include <QString>

class QWidget;

namespace kestrane {

// Shows the damaged-database box when the file is known to be damaged and the user has not
// been told yet. True when the file is damaged (whether told now or before).
bool notify_database_damage(QWidget *parent);

// A read of the database failed: a damaged file gives the box above (once); any other failure
// gives a warning "{what}\n\n{cause}", not repeated for the same text later in the run.
void report_database_read_failure(QWidget *parent, const QString &what, const DbError &error);

} // namespace kestrane
