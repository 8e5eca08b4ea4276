#include "storage/search/log_search.h"
#include "storage/search/search_upkeep.h"

#include "storage/db/db_health.h"

#include "core/callsign.h"
#include "storage/db/connection.h"
#include "storage/schema/indexes.h"

#include <functional>
#include <optional>

namespace kestrane {

namespace {

const char *const TABLE_COLUMNS =
    "id, progressive, date_qso, heure_qso, indicatif, prenom, nom, ville, departement, pays, "
    "locator, canal, signal_recu, pwr, distance_km, azimut, mode";
constexpr int COLUMN_COUNT = 17;

// The callsign without spaces, "-", "_" and "/", as an SQL expression over `call`.
QString compact_sql(const QString &call)
{
    return QStringLiteral("replace(replace(replace(replace(coalesce(%1, ''), ' ', ''), '-', ''), '_', ''), '/', '')")
        .arg(call);
}

// The indexed values of a row of `contacts` as SQL over `row` (c, old, new). A table from
// an older version may lack some of the columns; they count as empty.
QString indexed_values(const QString &row, const QStringList &columns)
{
    const auto column = [&](const char *name) {
        const QString n = QString::fromLatin1(name);
        return columns.contains(n) ? row + u'.' + n : QStringLiteral("NULL");
    };
    return QStringList{column("indicatif"), compact_sql(column("indicatif")), column("prenom"), column("nom"),
                       column("ville"), column("departement"), column("locator"), column("date_qso")}
        .join(QStringLiteral(", "));
}

const QString INDEX_COLUMNS =
    QStringLiteral("indicatif, indicatif_compact, prenom, nom, ville, departement, locator, date_qso");

const QStringList SEARCH_TRIGGERS{QStringLiteral("contacts_search_insert"), QStringLiteral("contacts_search_delete"),
                                  QStringLiteral("contacts_search_update")};

// Contentless (the index holds only the words; the contacts stay in their table), words
// without accents, the starts of words of two and three letters indexed too, and for each word
// only the contacts that hold it: the search asks for words and word starts, never for a
// phrase or a column, and never ranks what it finds, so neither positions nor column sizes
// are kept.
const QString SEARCH_INDEX_OPTIONS = QStringLiteral("content = '', tokenize = 'unicode61 remove_diacritics 2', "
                                                    "prefix = '2 3', detail = none, columnsize = 0");

} // namespace

bool search_index_is_current(DbConnection &conn)
{
    return table_made_with(conn, QStringLiteral("contacts_search"), SEARCH_INDEX_OPTIONS);
}

namespace {

bool has_search_index(DbConnection &conn)
{
    QSqlQuery q = conn.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
                            {QStringLiteral("contacts_search")});
    return q.next();
}

QList<QStringList> read_rows(DbConnection &conn, QSqlQuery &query)
{
    QList<QStringList> rows;
    // conn.next reports a read that fails on the way (a damaged page) instead of ending early.
    while (conn.next(query)) {
        QStringList row;
        row.reserve(COLUMN_COUNT);
        for (int c = 0; c < COLUMN_COUNT; ++c)
            row.append(clean_value(query.value(c)));
        rows.append(std::move(row));
    }
    return rows;
}

// Longer words than this are looked up in the index's word list; shorter ones are read from
// the index of word starts, which holds them all (its prefix lengths, see the index table),
// but for a single character (see one_character_query).
constexpr qsizetype LONGEST_INDEXED_START = 3;
// A single character starting words with more second characters than this is searched as a
// word start.
constexpr int MOST_SECOND_CHARACTERS = 64;
// A word that starts more words of the index than this is searched as a word start.
constexpr int MOST_EXPANDED_WORDS = 16;

// The word as the index stores words: lower case, accents of Latin letters removed. Nothing
// when a character has no such plain form here (the index's own reading then decides).
std::optional<QString> index_form(const QString &word)
{
    QString out;
    for (const QChar c : word) {
        if (c.unicode() < 0x80) {
            out += c.toLower();
            continue;
        }
        if (c.unicode() < 0xC0 || c.unicode() > 0x24F)
            return std::nullopt;
        // A plain letter and one accent; the index keeps some letters with two accents whole.
        const QString parts = QString(c).normalized(QString::NormalizationForm_D);
        if (parts.size() != 2 || parts.at(0).unicode() >= 0x80 || !parts.at(0).isLetter()
            || parts.at(1).category() != QChar::Mark_NonSpacing)
            return std::nullopt;
        out += parts.at(0).toLower();
    }
    return out;
}

// The first word of the index at or after `from` that starts with `start`: one seek in the
// index's sorted word list. Nothing when there is none.
std::optional<QString> first_word_from(DbConnection &conn, const QString &from, const QString &start)
{
    QSqlQuery next = conn.exec(QStringLiteral("SELECT term FROM temp.contacts_search_words WHERE term >= ? LIMIT 1"), {from});
    if (!conn.next(next))
        return std::nullopt;
    QString term = next.value(0).toString();
    if (!term.startsWith(start))
        return std::nullopt;
    return term;
}

// The index query for a word of one character `form` (as the index stores it): the word
// itself and the starts of two characters of the index that it begins ("j" OR "je"* OR
// "jn"*), each read from the index of word starts. That index keeps no starts of one
// character: they would cost a quarter of its size for the first key typed. Nothing when no
// word of the index starts with it; the plain word start when too many would be listed.
std::optional<QString> one_character_query(DbConnection &conn, const QString &form)
{
    QStringList listed;
    QString from = form;
    while (listed.size() <= MOST_SECOND_CHARACTERS) {
        const std::optional<QString> word = first_word_from(conn, from, form);
        if (!word)
            break;
        const QString &term = *word;
        if (term == form) {
            listed << QStringLiteral("\"%1\"").arg(form);
            from = form + QChar(1);
            continue;
        }
        const QList<uint> points = term.toUcs4();
        listed << QStringLiteral("\"%1\"*").arg(QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), 2));
        // Past every word of the index with these two characters: the next second character.
        char32_t second = points.at(1) + 1;
        if (second >= 0xD800 && second <= 0xDFFF)
            second = 0xE000;
        if (second > 0x10FFFF)
            break;
        from = form + QString::fromUcs4(&second, 1);
    }
    if (listed.isEmpty())
        return std::nullopt;
    if (listed.size() > MOST_SECOND_CHARACTERS)
        return QStringLiteral("\"%1\"*").arg(form);
    return QStringLiteral("(%1)").arg(listed.join(QStringLiteral(" OR ")));
}

// The index query for one word of a search: the words of the index that it starts, listed
// ("troyes" OR "troyesien") when there are few, since the index reads a listed word lazily
// and newest first, whereas a word start ("troy"*) makes it gather every contact of every
// such word first. Nothing when no word of the index starts with it.
// `word_list` tells whether the index's word list could be opened.
std::optional<QString> word_query(DbConnection &conn, const QString &word, bool word_list)
{
    const QString start = QStringLiteral("\"%1\"*").arg(word);
    if (!word_list)
        return start;
    const std::optional<QString> form = index_form(word);
    if (form && form->size() == 1)
        return one_character_query(conn, *form);
    if (!form || word.size() <= LONGEST_INDEXED_START)
        return start;
    QStringList listed;
    QString from = *form;
    while (listed.size() <= MOST_EXPANDED_WORDS) {
        const std::optional<QString> word = first_word_from(conn, from, *form);
        if (!word)
            break;
        const QString &term = *word;
        listed << QStringLiteral("\"%1\"").arg(term);
        // The smallest text after `term` that is not `term` itself: no word holds U+0001.
        from = term + QChar(1);
    }
    if (listed.isEmpty())
        return std::nullopt;
    if (listed.size() > MOST_EXPANDED_WORDS)
        return start;
    return QStringLiteral("(%1)").arg(listed.join(QStringLiteral(" OR ")));
}

} // namespace

QStringList log_search_words(const QString &text)
{
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            word += c.toLower();
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

namespace {

QStringList contact_table_columns(DbConnection &conn)
{
    QStringList columns;
    QSqlQuery info = conn.exec(QStringLiteral("PRAGMA table_info(contacts)"));
    while (info.next())
        columns << info.value(1).toString();
    return columns;
}

// Adds the contacts with an id above `after` to the index, in one pass.
void index_contacts_after(DbConnection &conn, const QStringList &columns, qlonglong after)
{
    conn.exec(QStringLiteral("INSERT INTO contacts_search (rowid, %1) SELECT c.id, %2 FROM contacts AS c WHERE c.id > ?")
                  .arg(INDEX_COLUMNS, indexed_values(QStringLiteral("c"), columns)),
              {after});
}

void create_search_triggers(DbConnection &conn, const QStringList &columns)
{
    const QString remove = QStringLiteral("INSERT INTO contacts_search (contacts_search, rowid, %1) VALUES ('delete', old.id, %2);")
                               .arg(INDEX_COLUMNS, indexed_values(QStringLiteral("old"), columns));
    const QString add = QStringLiteral("INSERT INTO contacts_search (rowid, %1) VALUES (new.id, %2);")
                            .arg(INDEX_COLUMNS, indexed_values(QStringLiteral("new"), columns));
    conn.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER INSERT ON contacts BEGIN %2 END").arg(SEARCH_TRIGGERS[0], add));
    conn.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER DELETE ON contacts BEGIN %2 END").arg(SEARCH_TRIGGERS[1], remove));
    conn.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER UPDATE ON contacts BEGIN %2 %3 END")
                  .arg(SEARCH_TRIGGERS[2], remove, add));
}

} // namespace

void ensure_log_search_index(DbConnection &conn)
{
    const QStringList columns = contact_table_columns(conn);
    // An index that lost one of its triggers may have missed changes, and one made by an
    // earlier version keeps word positions and column sizes the search never reads (three
    // quarters of its size): either is built again.
    if (has_search_index(conn) && (!log_search_index_ready(conn) || !search_index_is_current(conn))) {
        for (const QString &trigger : SEARCH_TRIGGERS)
            conn.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger));
        conn.exec(QStringLiteral("DROP TABLE contacts_search"));
    }
    if (!has_search_index(conn)) {
        // Contentless: the index holds only the words, the contacts stay in their table.
        // Without full-text support in this SQLite the search reads the table instead.
        if (!conn.try_exec(QStringLiteral("CREATE VIRTUAL TABLE contacts_search USING fts5(%1, %2)")
                               .arg(INDEX_COLUMNS, SEARCH_INDEX_OPTIONS)))
            return;
        // Words gathered in memory up to 4 MB before each write, instead of 1 MB: fewer
        // segments to merge, about a sixth quicker when a whole log goes in. Kept with the
        // index; a row or two at a time never gathers that much. An older SQLite without the
        // setting does as before.
        conn.try_exec(QStringLiteral("INSERT INTO contacts_search (contacts_search, rank) VALUES ('hashsize', 4194304)"));
        index_contacts_after(conn, columns, 0);
    }
    create_search_triggers(conn, columns);
    defer_search_index_merges(conn, LOG_SEARCH_TABLE);
}

void add_contacts_in_bulk(DbConnection &conn, const std::function<void()> &add)
{
    if (!log_search_index_ready(conn)) {
        add();
        return;
    }
    // Row by row, the index writes each contact out at once (every statement that changes it
    // ends its batch); one pass over the new contacts afterwards is several times quicker.
    // New contacts take ids above every id ever given, so they are the ones above this.
    qlonglong before = 0;
    {
        QSqlQuery last = conn.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM contacts"));
        if (conn.next(last))
            before = last.value(0).toLongLong();
    }
    const QStringList columns = contact_table_columns(conn);
    conn.exec(QStringLiteral("DROP TRIGGER %1").arg(SEARCH_TRIGGERS[0]));
    add();
    // The new pieces are left for the idle upkeep to merge, as a save's are: merging them as
    // they are written rewrites each contact's words once per level of four pieces, and made
    // a whole log's indexing about a third slower. Until then a level holds at most 64 pieces,
    // which a search reads a fraction of a millisecond longer. The caller tells the upkeep once
    // it has committed: a step started meanwhile would find the file locked.
    index_contacts_after(conn, columns, before);
    create_search_triggers(conn, columns);
}

void empty_contacts_and_search_index(DbConnection &conn)
{
    if (!log_search_index_ready(conn)) {
        conn.exec(QStringLiteral("DELETE FROM contacts"));
        return;
    }
    // Without triggers, SQLite empties the table at once instead of row by row.
    const QStringList columns = contact_table_columns(conn);
    for (const QString &trigger : SEARCH_TRIGGERS)
        conn.exec(QStringLiteral("DROP TRIGGER %1").arg(trigger));
    conn.exec(QStringLiteral("INSERT INTO contacts_search (contacts_search) VALUES ('delete-all')"));
    conn.exec(QStringLiteral("DELETE FROM contacts"));
    create_search_triggers(conn, columns);
}

bool log_search_index_ready(DbConnection &conn)
{
    if (!has_search_index(conn))
        return false;
    for (const QString &trigger : SEARCH_TRIGGERS) {
        QSqlQuery q = conn.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?"), {trigger});
        if (!q.next())
            return false;
    }
    return true;
}

std::optional<QStringList> log_table_row(qlonglong id)
{
    DbConnection conn;
    QSqlQuery &query = conn.exec_kept(QStringLiteral("SELECT %1 FROM contacts WHERE id = ?").arg(QString::fromLatin1(TABLE_COLUMNS)), {id});
    QList<QStringList> rows = read_rows(conn, query);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.takeFirst();
}

namespace {

// The search through the full-text index, into `result`; false when there is no index.
bool search_with_index(DbConnection &conn, const QStringList &words, int limit, LogSearchResult &result)
{
    if (!has_search_index(conn))
        return false;
    // Every word as the start of a word, one term of the index query each (see
    // word_query); a word that starts no word of the index finds nothing at all.
    // The index's sorted word list: a temporary table of this connection, made at its first search.
    const bool word_list = conn.try_exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.contacts_search_words "
                                                        "USING fts5vocab(main, contacts_search, instance)"));
    QStringList terms;
    for (const QString &w : words) {
        const std::optional<QString> term = word_query(conn, w, word_list);
        if (!term)
            return true;
        terms << *term;
    }
    // One pass over the index gives both the count and the newest matches.
    QSqlQuery matching = conn.exec(QStringLiteral("SELECT rowid FROM contacts_search WHERE contacts_search MATCH ? "
                                                  "ORDER BY rowid DESC LIMIT ?"),
                                   {terms.join(QStringLiteral(" AND ")), LOG_SEARCH_COUNT_LIMIT + 1});
    QString shown = QStringLiteral("[");
    while (conn.next(matching)) {
        if (result.total == LOG_SEARCH_COUNT_LIMIT) {
            result.more = true;
            break;
        }
        if (result.total < limit) {
            if (result.total > 0)
                shown += u',';
            shown += QString::number(matching.value(0).toLongLong());
        }
        ++result.total;
    }
    shown += u']';
    QSqlQuery query = conn.exec(QStringLiteral("SELECT %1 FROM contacts WHERE id IN (SELECT value FROM json_each(?)) "
                                               "ORDER BY id DESC")
                                    .arg(QString::fromLatin1(TABLE_COLUMNS)),
                                {shown});
    result.rows = read_rows(conn, query);
    return true;
}

} // namespace

LogSearchResult search_log(const QString &text, int limit)
{
    LogSearchResult result;
    DbConnection conn;
    const QStringList words = log_search_words(text);
    if (words.isEmpty()) {
        result.rows = conn.read_texts(
            QStringLiteral("SELECT %1 FROM contacts ORDER BY id DESC LIMIT ?").arg(QString::fromLatin1(TABLE_COLUMNS)),
            {limit}, COLUMN_COUNT);
        for (QStringList &row : result.rows)
            for (QString &value : row)
                value = clean_value(value);
        result.total = result.rows.size();
        return result;
    }

    // A damaged file is searched by the plain statement alone: the index is only a copy of the
    // log, and may be where the damage lies.
    if (!database_damaged()) {
        try {
            if (search_with_index(conn, words, limit, result))
                return result;
        } catch (const DbError &e) {
            // Recorded as damage by the connection; the table itself may still be read.
            if (!is_damage_code(e.code()))
                throw;
            result = LogSearchResult{};
        }
    }

    // No usable full-text index: every word anywhere in the searched columns.
    QStringList conditions;
    QVariantList values;
    for (const QString &w : words) {
        conditions << QStringLiteral("(indicatif LIKE ? OR %1 LIKE ? OR prenom LIKE ? OR nom LIKE ? OR ville LIKE ? "
                                     "OR departement LIKE ? OR locator LIKE ? OR date_qso LIKE ?)")
                          .arg(compact_sql(QStringLiteral("indicatif")));
        for (int k = 0; k < 8; ++k)
            values << QStringLiteral("%") + w + QStringLiteral("%");
    }
    const QString where = conditions.join(QStringLiteral(" AND "));
    QSqlQuery count = conn.exec(QStringLiteral("SELECT count(*) FROM contacts WHERE %1").arg(where), values);
    if (conn.next(count))
        result.total = count.value(0).toLongLong();
    values << limit;
    QSqlQuery query = conn.exec(QStringLiteral("SELECT %1 FROM contacts WHERE %2 ORDER BY id DESC LIMIT ?")
                                    .arg(QString::fromLatin1(TABLE_COLUMNS), where),
                                values);
    result.rows = read_rows(conn, query);
    return result;
}

} // namespace kestrane
