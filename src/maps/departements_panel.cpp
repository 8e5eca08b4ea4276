/*
 * Shows a snapshot's département summary three ways: a count line, a table and a coloured map.
 * show_departements refills all three from the same summary, so they agree. In the other
 * direction, a double-clicked table row is turned back into a contact id and emitted as a signal.
 */
#include "maps/departements_panel.h"

#include "core/departements.h"
#include "maps/departement_map.h"
#include "maps/stats_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kestrane {

DepartementsPanel::DepartementsPanel(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    count_ = new QLabel(count_text({}));
    count_->setTextFormat(Qt::PlainText);
    count_->setAccessibleName(QStringLiteral("Départements contactés"));
    column->addWidget(count_);
    table_ = stats_table({QStringLiteral("N°"), QStringLiteral("Département"), QStringLiteral("QSO"),
                          QStringLiteral("Premier contact"), QStringLiteral("Source")},
                         QStringLiteral("Départements contactés"));
    // Made without a parent: the layouts hand the table and the map to this panel once the row
    // joins the column.
    map_ = new DepartementMap;
    auto *row = new QHBoxLayout;
    row->addWidget(table_, 3);
    row->addWidget(map_, 2);
    column->addLayout(row, 1);
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int r, int) {
        // Only a positive id names a contact, so a row without one emits nothing.
        if (const qint64 id = stats_row_id(table_, r); id > 0)
            emit contact_requested(id);
    });
}

QString DepartementsPanel::count_text(const DepartementSummary &summary)
{
    QString text = QStringLiteral("Départements contactés : %1 / %2")
                       .arg(summary.worked.size())
                       .arg(departement_list().size());
    // The second line appears only when there is something to report, so a fully recognised log
    // shows the count alone.
    if (summary.unknown > 0)
        text += QStringLiteral("\nQSO sans département reconnu : %1").arg(summary.unknown);
    return text;
}

void DepartementsPanel::show_departements(const StatsSnapshot &snapshot)
{
    const DepartementSummary &summary = snapshot.departements;
    count_->setText(count_text(summary));
    QList<QStringList> rows;
    // Runs parallel to rows: the id at position i belongs to row i, and both must be appended
    // together.
    QList<qint64> ids;
    for (const WorkedDepartement &d : summary.worked) {
        rows << QStringList{d.code, d.name, QString::number(d.contacts), first_contact_text(snapshot, d), source_text(d)};
        ids << d.first_id;
    }
    fill_stats_table(table_, rows, ids);
    // The map looks contacts up by code, so the list is turned into a hash.
    QHash<QString, qint64> worked;
    for (const WorkedDepartement &d : summary.worked)
        worked.insert(d.code, d.contacts);
    map_->set_worked(worked);
}

} // namespace kestrane
