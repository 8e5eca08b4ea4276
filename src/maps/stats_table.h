#pragma once
// The read-only tables of the statistics tab's panels.

#include <QStringList>
#include <QtGlobal>

class QTableWidget;

namespace kestrane {

// A table with these headings, whole rows selected, nothing editable, named for screen readers.
QTableWidget *stats_table(const QStringList &headings, const QString &accessible_name);

// Replaces the rows of `table` with `rows`; each row's id (0 for none) is kept on its first
// cell under Qt::UserRole.
void fill_stats_table(QTableWidget *table, const QList<QStringList> &rows, const QList<qint64> &ids = {});

// The id kept on a row, or 0.
qint64 stats_row_id(const QTableWidget *table, int row);

} // namespace kestrane
