#pragma once
// What the program knows about the health of its database file, for the whole process.
//
// Once a statement meets a damaged page (SQLite's SQLITE_CORRUPT or SQLITE_NOTADB), the file
// DB_PATH is known to be damaged: DbConnection then refuses every write to it, so that nothing
// makes the damage worse, while reads go on so the readable contacts can still be exported. The
// user is told once, with what to do. The knowledge is tied to the file: another DB_PATH starts
// with a clean slate.

#include "storage/db/connection.h"

#include <QString>

namespace kestrane {

// True for SQLite result codes (extended ones included) that mean a damaged file.
bool is_damage_code(int sqlite_code);
// True for SQLite result codes (extended ones included) that mean another connection holds
// the file (busy or locked).
bool is_busy_code(int sqlite_code);

// Records that DB_PATH is damaged; `detail` is SQLite's own text. The first detail is kept.
void mark_database_damaged(const QString &detail);
// True when DB_PATH is known to be damaged.
bool database_damaged();
// SQLite's text for the damage first seen, or empty.
QString database_damage_detail();
// Forgets what is known about DB_PATH, as a new start of the program would.
void forget_database_health();

// True the first time it is asked after the damage of DB_PATH became known, false otherwise:
// whoever gets true shows damaged_database_message().
bool claim_damage_notice();
// The title and the text telling the user that the database is damaged and what to do.
QString damaged_database_title();
QString damaged_database_message();

// The text of the DbError thrown when a write is refused because the file is damaged.
QString write_refused_text();
// Throws DbError(write_refused_text()) when DB_PATH is known to be damaged.
void refuse_write_if_damaged();

// A French sentence saying why a database operation failed (locked by another program,
// read-only, disk full, damaged, ...), from the error's SQLite code; empty when the code says
// nothing more than the error's own text.
QString database_failure_cause(const DbError &error);
// The failure as the user reads it: the French cause when there is one, a blank line and the
// error's own text; the error's own text alone otherwise.
QString database_failure_text(const DbError &error);

// The check made at every start, cheap at any size: a small file (up to a few megabytes, some
// ten thousand contacts) gets SQLite's quick_check; a larger one has the first and the last
// rows of both tables read, the rest being checked by the reads of every day. Damage found is
// recorded (see above), not thrown; any other failure throws DbError.
void check_database_health();

} // namespace kestrane
