#pragma once
// The layout of the database file, numbered: PRAGMA user_version says which steps a file has
// been through (storage/schema/schema_steps.h lists them). At every start the steps the file
// lacks run in order, in one transaction with the new number: all of them or none.
//
// A file written before the layout was numbered (user_version 0, tables present) is recognised
// once from what it holds and given its number; from then on only the number decides. A file
// whose number is above the program's comes from a newer Kestrane: it is refused, and never
// written to.

#include <QString>

namespace kestrane {

class DbConnection;

// The number of the layout this program writes: the last step's.
int latest_schema_version();

// The number stored in the file (0 for a new file or one from before the numbering).
int stored_schema_version(DbConnection &conn);

// The number a file from before the numbering (user_version 0) is given, from what it holds:
// 0 without the log's and the directory's full columns (a new file included), the latest when
// it already holds everything the latest layout has, else 1 (the columns, but not every
// structure kept beside them). Reads only.
int recognised_schema_version(DbConnection &conn);

// The French text refusing a file of layout `file_version`, newer than this program's.
QString newer_schema_text(int file_version);

// Brings the database DB_PATH (created when missing) to the latest layout: the steps it lacks,
// after a copy of an existing file into Backups/, in one transaction. A file at the latest
// layout whose derived structures (indexes, figures, records, search indexes) lost a part gets
// that part built again from the log, unless the file is damaged. Throws DbError: for a file
// newer than the program (nothing written), or when a step fails (nothing changed).
void init_db();

} // namespace kestrane
