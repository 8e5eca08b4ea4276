#pragma once
// The indexes and helper tables that keep the frequent operations from reading whole tables:
// the duplicate check and the next progressive number of the log, the statistics and their
// map (storage/log_figures.h), and the directory search.
// They hold nothing of their own: each can be dropped and is built again from the tables.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

namespace kestrane {

class DbConnection;

// The directory's substring index: an FTS5 table with the trigram tokenizer, one row per
// directory entry, kept in step by triggers on `indicatifs`. Its rowid is the entry's key in
// DIRECTORY_ORDER_TABLE, so that it lists the entries holding a trigram in callsign order and
// a search can stop at its first page of matches.
inline const QString DIRECTORY_SEARCH_TABLE = QStringLiteral("indicatifs_search");

// `indicatifs_order (key, entry)`: every entry's rowid (entry) with a key that grows with its
// callsign (then rowid), the keys DIRECTORY_ORDER_STEP apart when numbered afresh. A new entry
// takes the middle of the gap its callsign falls into; an entry without a callsign, or one
// whose gap is used up, gets a negative key (minus its rowid) and is searched apart. The keys
// are numbered afresh whenever the index is built again (a bulk load of the directory).
inline const QString DIRECTORY_ORDER_TABLE = QStringLiteral("indicatifs_order");
// Small keys keep the index small (it stores the gaps between keys), and six halvings leave room
// for the entries added one by one between two neighbours until the next bulk load.
inline constexpr qint64 DIRECTORY_ORDER_STEP = 64;

// The whole number a stored `progressive` counts as, or NULL when it counts for nothing:
// stored numbers (a fraction is cut off, huge values saturate) and texts made of digits alone.
// The same text is indexed, so MAX over it is one index look-up.
QString progressive_number_expression();

// A stored callsign without its spaces, as SQL over `column`: the station it names, the way
// compact_call gives it. The same text is indexed, for the duplicate check and the lookup.
QString compact_call_sql(const QString &column);

// The directory's entries stored with a space in their callsign, as SQL over `indicatif`: those
// that the compact-callsign index of the directory holds.
extern const QString SPACED_CALL;

// Creates whatever is missing, on a new database as on one from an older version, and
// rebuilds the directory's search index when it or one of its triggers has gone. Runs inside
// the caller's transaction. A SQLite without FTS5 or the trigram tokenizer leaves the search
// index out; the directory search then reads the table itself.
void ensure_indexes(DbConnection &conn);
// Its parts: the plain indexes of the frequent operations (those of earlier versions that
// they replace dropped), and the directory's search index with its callsign order.
void ensure_plain_indexes(DbConnection &conn);
void ensure_directory_search_index(DbConnection &conn);

// True when the schema holds an object of this type ("table", "index", "trigger") and name;
// schema_has_all: one of each name.
bool schema_has(DbConnection &conn, const QString &type, const QString &name);
bool schema_has_all(DbConnection &conn, const QString &type, const QStringList &names);
// True when the table `name` exists and its CREATE statement holds `text` (an index made with
// other options by an earlier version does not).
bool table_made_with(DbConnection &conn, const QString &name, const QString &text);

// Runs every statement of `steps` inside a savepoint of the caller's transaction named
// `savepoint` (a fixed name of ours): all of them, or, at the first that fails, none. Never throws.
bool run_all_or_none(DbConnection &conn, const QString &savepoint, const QStringList &steps);

// Runs `load`, which adds many entries to the directory inside the caller's transaction, with
// the directory's indexes set aside, and builds them again in one pass afterwards.
void load_directory_in_bulk(DbConnection &conn, const std::function<void()> &load);

// Runs `add`, which adds many contacts to the log inside the caller's transaction, with the
// log's indexes, figures, records and search index set aside, and builds them all again in one
// pass afterwards: for an addition as large as the log itself or larger (a restore into an
// emptied log), far quicker than keeping them in step contact by contact.
void add_contacts_with_indexes_set_aside(DbConnection &conn, const std::function<void()> &add);

// True when every index and the complete search index (table and triggers) are there.
bool indexes_up_to_date(DbConnection &conn);

// True when the directory's search index is there.
bool directory_search_index_exists(DbConnection &conn);

} // namespace kestrane
