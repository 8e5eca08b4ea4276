#pragma once
// The directory search of the "Indicatifs" tab.
//
// What it finds: with an empty text, every entry; otherwise three LIKE patterns are made, the
// raw one ("%" + text + "%"), the normalised one ("%" + normalize_call(text) + "%") and the
// compact one ("%" + the text upper-cased without spaces and "-" + "%"); an entry matches when
// its callsign matches the raw or the normalised pattern, its callsign without spaces the
// compact one, or its first name, last name, town, department or DMR id the raw one. LIKE
// ignores the case of ASCII letters only, and "%" or "_" in the text are wildcards. The rows
// come ordered by callsign (character codes), at most DIRECTORY_SEARCH_LIMIT.

#include <QList>
#include <QString>
#include <QVariantList>
#include <array>
#include <optional>

namespace kestrane {

// The eight values of an entry (id_dmr, indicatif, prenom, nom, ville, departement, pays,
// locator), each through clean_value.
using DirectoryRow = std::array<QString, 8>;

// At most this many entries are listed by one search.
inline constexpr int DIRECTORY_SEARCH_LIMIT = 1000;

// The search, answered through the directory's indexes where they help. Throws DbError.
QList<DirectoryRow> search_directory(const QString &search);
// The same search when it is quick: through the indexes, or by the plain statement over a
// directory of at most DIRECTORY_QUICK_PLAIN_ENTRIES entries. Nothing when only the plain
// statement over a larger directory can answer (at a million entries, over half a second):
// search_directory_plain then, on a thread of its own. Throws DbError.
std::optional<QList<DirectoryRow>> search_directory_quickly(const QString &search);
inline constexpr qint64 DIRECTORY_QUICK_PLAIN_ENTRIES = 100000;

// The same search as one plain statement that reads the whole table: what search_directory
// must always agree with, and its way when the indexes cannot help.
QString directory_search_sql(bool filtered);
// The values bound to directory_search_sql, in order, for a search text.
QVariantList directory_search_values(const QString &search);
QList<DirectoryRow> search_directory_plain(const QString &search);

} // namespace kestrane
