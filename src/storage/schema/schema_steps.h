#pragma once
// The steps of the database layout, in order: step N brings a file from version N - 1 to N.
// Each runs inside the caller's transaction and throws DbError when it fails. A step never
// changes once released: a change of layout is a new step at the end of the list.
//
// The steps after the first build structures kept beside the log and the directory, which hold
// nothing of their own. They find them in any state an earlier Kestrane left (missing, made
// with other options, complete) and leave them as this version makes them, so that a file
// from before the numbering can go through them too.

#include <QList>

namespace kestrane {

class DbConnection;

struct SchemaStep {
    int version;      // the version a file is at once the step has run
    void (*run)(DbConnection &conn);
};

// Every step, in order; the last one's version is the latest layout.
const QList<SchemaStep> &schema_steps();

// The columns the first step guarantees, by table: a file from before the numbering that has
// them all is at version 1 at least.
bool has_base_columns(DbConnection &conn);

// True when every structure kept beside the tables is there, as this version makes it: a file
// at the latest version that fails this has lost one (a tool dropped it, a cut-short bulk load)
// and gets it back at the next start.
bool derived_structures_ready(DbConnection &conn);
// Builds again whatever derived_structures_ready() found missing, inside the caller's
// transaction.
void rebuild_derived_structures(DbConnection &conn);

} // namespace kestrane
