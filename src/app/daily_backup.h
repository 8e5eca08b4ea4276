#pragma once
// The daily automatic copy of the database, taken in the background once the window shows.

class QThread;
class QWidget;

namespace kestrane {

// When no copy was taken today, copies DB_PATH into DATA_DIR's "Backups" on a worker
// thread, keeping the ten newest. A failure (of this copy or of the copy taken before a
// migration) is shown once over `window`. Returns the running copy (it deletes itself when
// done; leaving the program waits for it), or nullptr when there is nothing to do.
QThread *start_daily_backup(QWidget *window);

} // namespace kestrane
