/*
 * Carries progress out of a transfer and the request to stop into it. The transfer calls
 * advance(), which throws once a stop is asked for; inside a long SQLite statement, a progress
 * handler polls the same flag.
 */
#include "storage/transfer/transfer_control.h"

#include "storage/db/connection.h"

#include <QSqlDriver>

#if KESTRANE_HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace kestrane {

void TransferControl::advance(qint64 contacts, qint64 bytes_read)
{
    done.store(contacts);
    if (bytes_read >= 0)
        bytes.store(bytes_read);
    // The observer runs before the check, so it sees the last figures even when this call throws.
    if (observer)
        observer(*this);
    check();
}

void TransferControl::check() const
{
    if (cancelled())
        throw TransferCancelled();
}

#if KESTRANE_HAVE_SQLITE3

namespace {

int stop_when_cancelled(void *control)
{
    return static_cast<TransferControl *>(control)->cancelled() ? 1 : 0;
}

} // namespace

InterruptOnCancel::InterruptOnCancel(DbConnection &conn, TransferControl *control)
{
    if (!control)
        return;
    const QVariant handle = conn.db().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    auto *db = *static_cast<sqlite3 *const *>(handle.data());
    if (!db)
        return;
    handle_ = db;
    // SQLite calls back about every 10000 of its virtual machine instructions, and a nonzero
    // answer interrupts the statement. The control must outlive this object.
    sqlite3_progress_handler(db, 10000, stop_when_cancelled, control);
}

InterruptOnCancel::~InterruptOnCancel()
{
    if (handle_)
        sqlite3_progress_handler(static_cast<sqlite3 *>(handle_), 0, nullptr, nullptr);
}

#else

// Without SQLite's own interface, a transfer stops between its steps only.
InterruptOnCancel::InterruptOnCancel(DbConnection &, TransferControl *) {}
InterruptOnCancel::~InterruptOnCancel() = default;

#endif

} // namespace kestrane
