#pragma once
// The search of the whole log: a full-text index over the columns a user looks a contact up
// by (callsign, also without its spaces, first and last name, town, department, locator,
// date), kept up to date by triggers on `contacts`, so a search reads the index instead of
// the table.
//
// A search text is split into words; a contact matches when every word starts one of the
// words of those columns, in any letter case and ignoring accents: "troy" finds Troyes,
// "14frs12" finds 14 FRS 128, "03/2025" finds the contacts of March 2025.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kestrane {

// The log's full-text index: an FTS5 table kept in step by triggers on `contacts`.
inline const QString LOG_SEARCH_TABLE = QStringLiteral("contacts_search");

class DbConnection;

// Counting stops there, so that a search matching most of a large log stays quick.
constexpr qsizetype LOG_SEARCH_COUNT_LIMIT = 10000;

struct LogSearchResult {
    // The newest matching contacts, newest first: the seventeen columns of the log table,
    // each through clean_value.
    QList<QStringList> rows;
    // How many contacts match in the whole log, counted up to LOG_SEARCH_COUNT_LIMIT.
    qsizetype total = 0;
    // True when more contacts match than were counted.
    bool more = false;
};

// The rows of the log table for `text`. An empty search gives the newest `limit` contacts
// (and no count). Throws DbError.
// How many contacts the log table shows without a search: the newest ones.
constexpr int LOG_TABLE_ROWS = 1000;

LogSearchResult search_log(const QString &text, int limit = LOG_TABLE_ROWS);

// The row of the log table for one contact (the seventeen columns, as in LogSearchResult);
// nothing when it is gone. Throws DbError.
std::optional<QStringList> log_table_row(qlonglong id);

// The words of a search text, lower case (empty when there is nothing to search).
QStringList log_search_words(const QString &text);

// Creates the index and its triggers when missing, filling it from the contacts already
// stored; called when the schema is prepared.
void ensure_log_search_index(DbConnection &conn);

// Runs `add`, which only inserts contacts, inside the caller's transaction, and brings the
// search index up to date in one pass afterwards instead of contact by contact. Its pieces are
// left for the upkeep to merge: once committed, the caller calls search_indexes_written().
void add_contacts_in_bulk(DbConnection &conn, const std::function<void()> &add);

// Deletes every contact inside the caller's transaction, the search index emptied in one step
// rather than contact by contact through its trigger.
void empty_contacts_and_search_index(DbConnection &conn);

// True when the search index and the triggers that keep it in step all exist.
bool log_search_index_ready(DbConnection &conn);
// Whether the index is made as this version makes it (an earlier one kept more); false
// when there is none.
bool search_index_is_current(DbConnection &conn);

} // namespace kestrane
