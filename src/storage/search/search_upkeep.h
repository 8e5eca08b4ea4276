#pragma once
// Upkeep of the two full-text indexes: the log's words (contacts_search) and the directory's
// trigrams (indicatifs_search).
//
// A full-text index is written as small pieces that must be merged now and then. Left to
// itself, SQLite merges them inside whichever write comes along: at a million contacts one
// save in sixty-four paid 25-45 ms for it, and one in a few hundred half a second for a whole
// level at once. Here a write only adds its pieces, a bulk load of a whole log as well, and
// the merging is done when the program is idle, in steps of bounded size (SearchIndexUpkeep).
// Should pieces pile up without an idle moment (a script of many writes, a bulk load), SQLite
// still merges a level of 64 of them at once, so an index never grows past its limit of pieces.

#include <QObject>
#include <QTimer>

namespace kestrane {

class DbConnection;

// Sets the full-text index `table` (one of the two above), when present, to merge only when
// asked (see above).
void defer_search_index_merges(DbConnection &conn, const QString &table);
// True when every full-text index present is so set.
bool search_index_merges_deferred(DbConnection &conn);

// What one step of merging did.
enum class MergeStep {
    Merged,  // merged something; more may be left
    Nothing, // nothing left to merge, or the file cannot be written (read-only, damaged)
    Busy,    // another connection holds the file (a reader of this program, another program)
};
// One step of merging, writing about `pages` pages of 4 kB at most, in a transaction of its
// own that does not wait for another connection's lock.
MergeStep merge_search_indexes_step(int pages);

// Tells the upkeep of the program, from any thread, that an index was written.
void search_indexes_written();

// The program's upkeep, on the window thread: once no index was written for a moment
// (KESTRANE_INDEX_UPKEEP_DELAY_MS, 1000 ms by default), it merges step by step, a few
// milliseconds apart, until nothing is left to merge. A step that finds the file busy (the
// statistics being read on their thread, another program) waits another moment and tries
// again. One lives at a time.
class SearchIndexUpkeep : public QObject {
    Q_OBJECT
public:
    explicit SearchIndexUpkeep(QObject *parent = nullptr);
    ~SearchIndexUpkeep() override;

    // An index was written: the steps start after the quiet moment, which a later write
    // starts again.
    void schedule();
    // True while steps are waiting or under way.
    bool pending() const { return quiet_.isActive() || steps_.isActive(); }

signals:
    // Nothing is left to merge.
    void settled();

private:
    void step();

    QTimer quiet_;
    QTimer steps_;
};

} // namespace kestrane
