/*
 * Builds the statistics panels' tables and fills them, tying each row to an id that stats_row_id()
 * reads back when a row is used.
 */
#include "maps/stats_table.h"

#include <QHeaderView>
#include <QTableWidget>

namespace kestrane {

QTableWidget *stats_table(const QStringList &headings, const QString &accessible_name)
{
    auto *table = new QTableWidget(0, int(headings.size()));
    table->setHorizontalHeaderLabels(headings);
    table->setAccessibleName(accessible_name);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setWordWrap(false);
    return table;
}

void fill_stats_table(QTableWidget *table, const QList<QStringList> &rows, const QList<qint64> &ids)
{
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        for (int c = 0; c < table->columnCount(); ++c) {
            // Item texts are shown as plain text, whatever they hold.
            auto *item = new QTableWidgetItem(c < rows[r].size() ? rows[r][c] : QString());
            // Rows past the end of `ids` get no data, which stats_row_id() reads as 0. A refill
            // makes new items, so an old id never stays on a reused row.
            if (c == 0 && r < ids.size())
                item->setData(Qt::UserRole, ids[r]);
            // The table owns the item and deletes the one it replaces.
            table->setItem(r, c, item);
        }
    }
    table->resizeColumnsToContents();
}

qint64 stats_row_id(const QTableWidget *table, int row)
{
    // item() is null for a row outside the table, such as -1 when no row is current.
    const QTableWidgetItem *item = table->item(row, 0);
    return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

} // namespace kestrane
