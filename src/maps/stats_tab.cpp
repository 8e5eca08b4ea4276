#include "maps/stats_tab.h"

#include "maps/qso_map_canvas.h"
#include "maps/stats_details.h"
#include "storage/figures/contact_stats.h"
#include "storage/db/connection.h"
#include "widgets/db_notice.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrane {

namespace {

// Up to this many contacts the pages below the map are read in a few milliseconds, and shown
// with the figures at once.
constexpr qint64 SMALL_LOG = 10000;

// A text box that asks for 28 characters by 12 lines.
class StatsText : public QPlainTextEdit {
public:
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        const int frame = 2 * frameWidth() + int(2 * document()->documentMargin());
        return {fm.horizontalAdvance(QLatin1Char('0')) * 28 + frame, fm.lineSpacing() * 12 + frame};
    }
};

} // namespace

StatsTab::StatsTab(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(6);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    btn_refresh_ = new QPushButton(QStringLiteral("Actualiser"));
    btn_refresh_->setObjectName(QStringLiteral("btn_refresh_stats"));
    btn_map_ = new QPushButton(QStringLiteral("Carte Map QSO"));
    btn_map_->setObjectName(QStringLiteral("btn_map_canvas"));
    buttons->addWidget(btn_refresh_);
    buttons->addWidget(btn_map_);
    btn_export_ = new QPushButton(QStringLiteral("Exporter les statistiques…"));
    btn_export_->setObjectName(QStringLiteral("btn_export_stats"));
    buttons->addWidget(btn_export_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    panes_ = new QSplitter(Qt::Horizontal);
    panes_->setChildrenCollapsible(false);
    stats_ = new StatsText;
    stats_->setObjectName(QStringLiteral("stats"));
    canvas_ = new QsoMapCanvas;
    panes_->addWidget(stats_);
    panes_->addWidget(canvas_);
    panes_->setStretchFactor(0, 1);
    panes_->setStretchFactor(1, 5);
    // Records, départements, squares and activity below the figures and the map.
    details_ = new StatsDetails;
    auto *rows = new QSplitter(Qt::Vertical);
    rows->setChildrenCollapsible(false);
    rows->addWidget(panes_);
    rows->addWidget(details_);
    rows->setStretchFactor(0, 3);
    rows->setStretchFactor(1, 2);
    // The map keeps the larger share of the height; the pages below get the rest.
    rows->setSizes({600, 400});
    column->addWidget(rows, 1);
    connect(details_, &StatsDetails::contact_requested, this, &StatsTab::contact_requested);
    connect(details_, &StatsDetails::refreshed, canvas_, [this] { canvas_->set_worked_squares(details_->worked_squares()); });
    // Read as the pages are: a large log's export is written once its read ends.
    connect(btn_export_, &QPushButton::clicked, this, [this] { details_->export_stats(pages_wait()); });

    connect(btn_refresh_, &QPushButton::clicked, this, &StatsTab::refresh_stats);
    // The button reads the log again: it is how a user asks for the current map.
    connect(btn_map_, &QPushButton::clicked, canvas_, [this] {
        canvas_->forget_rows();
        canvas_->refresh_qso_map_canvas();
    });
}

QString StatsTab::stats_text(qint64 total, qint64 distinct_calls, qint64 with_locator)
{
    return QStringLiteral("Total QSO : %1\nIndicatifs différents : %2\nQSO avec locator : %3\n")
        .arg(total)
        .arg(distinct_calls)
        .arg(with_locator);
}

void StatsTab::refresh_stats()
{
    refresh_pending_ = false;
    stats_->clear();
    LogCounts c;
    try {
        c = count_log();
        stats_->setPlainText(stats_text(c.total, c.distinct_calls, c.with_locator));
        // The counts may have been the first to meet a damaged page (and gone round it).
        notify_database_damage(this);
    } catch (const DbError &e) {
        // The figures stay empty and the map as it was.
        report_database_read_failure(this, QStringLiteral("Impossible de lire les statistiques du journal."), e);
        return;
    }
    // A small log's pages are read at once. A large log's read is given a moment, then shown
    // when it ends while the window goes on; on a machine of two cores, not waiting at all let
    // the two reads (pages and map) take both cores from the window.
    last_total_ = c.total;
    details_->refresh(pages_wait());
    canvas_->forget_rows();
    canvas_->refresh_qso_map_canvas();
}

QDeadlineTimer StatsTab::pages_wait() const
{
    return last_total_ <= SMALL_LOG ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(40);
}

void StatsTab::log_changed()
{
    canvas_->forget_rows();
    if (isVisible())
        refresh_stats();
    else
        refresh_pending_ = true;
}

void StatsTab::contacts_removed()
{
    canvas_->forget_rows();
}

void StatsTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!panes_sized_ && panes_->width() > 0) {
        // The text box starts at its 28 characters plus a sixth of the room left; the map
        // takes the rest.
        panes_sized_ = true;
        const int text = stats_->sizeHint().width();
        const int room = std::max(0, panes_->width() - panes_->handleWidth() - text);
        panes_->setSizes({text + room / 6, room - room / 6});
    }
    if (refresh_pending_)
        refresh_stats();
}

} // namespace kestrane
