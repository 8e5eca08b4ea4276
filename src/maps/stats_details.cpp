#include "maps/stats_details.h"

#include "maps/activity_panel.h"
#include "maps/departements_panel.h"
#include "maps/records_panel.h"
#include "maps/squares_panel.h"
#include "storage/config.h"
#include "storage/database.h"
#include "storage/safe_file.h"
#include "widgets/prompter.h"

#include <QDateTime>
#include <QDir>

namespace kestrane {

StatsDetails::StatsDetails(QWidget *parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("stats_details"));
    records_ = new RecordsPanel;
    departements_ = new DepartementsPanel;
    squares_ = new SquaresPanel;
    activity_ = new ActivityPanel;
    addTab(records_, QStringLiteral("Records"));
    addTab(departements_, QStringLiteral("Départements contactés"));
    addTab(squares_, QStringLiteral("Carrés locator"));
    addTab(activity_, QStringLiteral("Activité"));
    connect(records_, &RecordsPanel::contact_requested, this, &StatsDetails::contact_requested);
    connect(departements_, &DepartementsPanel::contact_requested, this, &StatsDetails::contact_requested);
}

QStringList StatsDetails::worked_squares() const
{
    QStringList out;
    out.reserve(snapshot_.squares.squares.size());
    for (const TallyRow &s : snapshot_.squares.squares)
        out << s.key;
    return out;
}

bool StatsDetails::refresh()
{
    try {
        snapshot_ = read_stats_snapshot();
    } catch (const DbError &) {
        return false;
    }
    records_->show_records(snapshot_.records);
    departements_->show_departements(snapshot_);
    squares_->show_squares(snapshot_.squares);
    activity_->show_activity(snapshot_.activity);
    return true;
}

void StatsDetails::export_stats()
{
    const QString title = QStringLiteral("Exporter les statistiques");
    const QString folder = DATA_DIR.isEmpty() ? QString() : QDir(DATA_DIR).filePath(QStringLiteral("Exports"));
    const QString start = folder.isEmpty()
        ? QString()
        : QDir(folder).filePath(QStringLiteral("statistiques_%1.csv")
                                    .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    const QString path = prompter().choose_save_file(this, title, start, QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    StatsSnapshot current;
    try {
        current = read_stats_snapshot();
    } catch (const DbError &e) {
        show_error(this, title, QStringLiteral("Impossible d'exporter les statistiques.\n\n%1").arg(e.text()));
        return;
    }
    const QString why = save_file_atomically(path, stats_csv(current));
    if (!why.isEmpty())
        show_error(this, title, QStringLiteral("Impossible d'exporter les statistiques.\n\n%1").arg(why));
}

} // namespace kestrane
