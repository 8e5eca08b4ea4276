#pragma once
// Contacts put into the log the way the program puts a file's in.

#include "core/contact_record.h"

#include <QList>

namespace kestrane::testing {

// Adds `contacts` to the log as the program adds a file's: written as log CSV files, each then
// staged and committed by LogImport, which leaves out the contacts already in the log. A column
// missing from a record is missing from its file (NULL in the log), so records go into one
// file, and one transaction, as long as they lack the same columns (those stored NULL when
// empty aside). Returns the number of contacts added. Throws what the import throws.
qsizetype add_contacts_through_files(const QList<ContactRecord> &contacts);

} // namespace kestrane::testing
