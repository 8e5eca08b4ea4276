#pragma once
// Running figures of the log, kept up to date by triggers on `contacts` so that the statistics
// tab and its map read a few small tables instead of every contact:
//   - `contacts_figures`: one row with the number of contacts, of contacts with a locator and
//     of distinct callsigns;
//   - `contacts_by_call`: how many contacts each callsign has (the distinct count is the
//     number of its rows, kept in the figures row by triggers on this table);
//   - `contacts_by_place`: for each locator text, how many contacts carry it and the ids of the
//     newest and oldest of them.
// They hold nothing of their own: each is built again from `contacts` when it or one of its
// triggers has gone.

namespace kestrane {

class DbConnection;

// Creates the tables and triggers when one of them is missing, filling them from the contacts
// already stored. Runs inside the caller's transaction. False when this SQLite cannot build
// them: that part alone is undone, and the figures are read from `contacts` itself.
bool ensure_log_figures(DbConnection &conn);

// Drops the tables and their triggers, inside the caller's transaction. Before the whole log
// is emptied, so that the triggers do not take every contact away one by one; ensure_log_figures
// then builds them again at once from the empty log.
void drop_log_figures(DbConnection &conn);

// True when every table, its figures row and every trigger that keeps them in step exist.
bool log_figures_ready(DbConnection &conn);

} // namespace kestrane
