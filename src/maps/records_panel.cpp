/*
 * Shows the distance records as a headline and three tables, and reports a double-clicked contact
 * by its database id. The constructor builds the empty widgets; show_records then refills them all
 * from one LogRecords. Each table gets its rows and a list of ids in the same order, which is how
 * a clicked row leads back to its contact.
 */
#include "maps/records_panel.h"

#include "maps/stats_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kestrane {

namespace {

// The order must match the headers of both by_year_ and by_channel_, whose first column is the
// year or the channel held in key.
QStringList keyed_row(const KeyedRecord &k)
{
    const DistanceRecord &r = k.record;
    return {k.key, r.indicatif, r.date_qso, r.distance_km, r.locator};
}

// Rows and ids grow together, so index i means the same contact in both lists.
void fill_keyed(QTableWidget *table, const QList<KeyedRecord> &records)
{
    QList<QStringList> rows;
    QList<qint64> ids;
    for (const KeyedRecord &k : records) {
        rows << keyed_row(k);
        ids << k.record.id;
    }
    fill_stats_table(table, rows, ids);
}

// Returns a box without a parent; the layout it is added to gives it one. The content takes all
// the spare height.
QWidget *titled(const QString &title, QWidget *content)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    column->addWidget(label);
    column->addWidget(content, 1);
    return box;
}

} // namespace

RecordsPanel::RecordsPanel(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    odx_ = new QLabel;
    // Logged text goes into this label, and plain text stops Qt from treating something like "<b>"
    // as markup.
    odx_->setTextFormat(Qt::PlainText);
    odx_->setObjectName(QStringLiteral("odx"));
    odx_->setAccessibleName(QStringLiteral("ODX"));
    QFont big = odx_->font();
    big.setBold(true);
    // Scales the inherited size, so 10 points become 12 and the user's font choice still counts.
    big.setPointSizeF(big.pointSizeF() * 1.2);
    odx_->setFont(big);
    column->addWidget(odx_);

    // These seven headers must stay in step with the row built in show_records.
    longest_ = stats_table({QStringLiteral("N°"), QStringLiteral("Indicatif"), QStringLiteral("Date"),
                            QStringLiteral("Heure"), QStringLiteral("Distance (km)"), QStringLiteral("Locator"),
                            QStringLiteral("Canal")},
                           QStringLiteral("Les dix plus longs QSO"));
    by_year_ = stats_table({QStringLiteral("Année"), QStringLiteral("Indicatif"), QStringLiteral("Date"),
                            QStringLiteral("Distance (km)"), QStringLiteral("Locator")},
                           QStringLiteral("ODX par année"));
    by_channel_ = stats_table({QStringLiteral("Canal"), QStringLiteral("Indicatif"), QStringLiteral("Date"),
                               QStringLiteral("Distance (km)"), QStringLiteral("Locator")},
                              QStringLiteral("ODX par canal"));

    auto *row = new QHBoxLayout;
    // The long table and the side column share the width 3 to 2; within the side column, years and
    // channels share the height 1 to 2.
    row->addWidget(titled(QStringLiteral("Les dix plus longs QSO"), longest_), 3);
    auto *side = new QVBoxLayout;
    side->addWidget(titled(QStringLiteral("ODX par année"), by_year_), 1);
    side->addWidget(titled(QStringLiteral("ODX par canal"), by_channel_), 2);
    row->addLayout(side, 2);
    column->addLayout(row, 1);

    for (QTableWidget *table : {longest_, by_year_, by_channel_}) {
        // The table is captured because one handler serves all three. Only a positive id is passed
        // on.
        connect(table, &QTableWidget::cellDoubleClicked, this, [this, table](int r, int) {
            if (const qint64 id = stats_row_id(table, r); id > 0)
                emit contact_requested(id);
        });
    }
    // Shows the text for an empty log until the first show_records.
    odx_->setText(odx_text({}));
}

// Takes the first entry as the record, so the list must arrive with the longest contact first. An
// empty locator is left out, so the text does not end in a dangling dash.
QString RecordsPanel::odx_text(const LogRecords &records)
{
    if (records.longest.isEmpty())
        return QStringLiteral("ODX : aucun QSO avec une distance");
    const DistanceRecord &r = records.longest.first();
    QStringList parts{r.indicatif, r.date_qso, QStringLiteral("%1 km").arg(r.distance_km)};
    if (!r.locator.isEmpty())
        parts << r.locator;
    return QStringLiteral("ODX : ") + parts.join(QStringLiteral(" — "));
}

void RecordsPanel::show_records(const LogRecords &records)
{
    odx_->setText(odx_text(records));
    QList<QStringList> rows;
    QList<qint64> ids;
    for (qsizetype i = 0; i < records.longest.size(); ++i) {
        const DistanceRecord &r = records.longest[i];
        // The rank is the position in the list plus one, so it too depends on the order received.
        rows << QStringList{QString::number(i + 1), r.indicatif, r.date_qso, r.heure_qso, r.distance_km, r.locator, r.canal};
        ids << r.id;
    }
    fill_stats_table(longest_, rows, ids);
    fill_keyed(by_year_, records.by_year);
    fill_keyed(by_channel_, records.by_channel);
}

} // namespace kestrane
