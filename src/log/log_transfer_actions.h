#pragma once
// The log's file commands of the "Paramètres" tab: restoring a backup, importing a CSV or
// ADIF or ADX file, exporting the log as ADIF or ADX. Each runs on a worker thread behind a
// progress window that can stop it. Each import shows what the file holds and asks
// before anything is stored; a damaged file is refused as a whole.

class QWidget;

namespace kestrane {

// Each returns true when contacts were added to the log.
bool restore_log_backup(QWidget *parent);
bool import_log_csv(QWidget *parent);
bool import_log_adif(QWidget *parent);
void export_log_adif(QWidget *parent);
void export_log_adx(QWidget *parent);

} // namespace kestrane
