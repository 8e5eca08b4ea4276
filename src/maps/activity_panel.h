#pragma once
// The activity page of the statistics tab: contacts per month over the last 24 months and per
// channel (1 to 16), as bar charts.

#include "maps/bar_chart.h"
#include "storage/figures/record_queries.h"

#include <QDate>
#include <QWidget>

namespace kestrane {

class ActivityPanel : public QWidget {
    Q_OBJECT
public:
    explicit ActivityPanel(QWidget *parent = nullptr);

    // Shows `activity` with its 24 months ending with the month of `today`.
    void show_activity(const LogActivity &activity, const QDate &today = QDate::currentDate());

    BarChart *months_chart() const { return months_; }
    BarChart *channels_chart() const { return channels_; }

    // One bar per month, the oldest first, ending with the month of `today`.
    static QList<BarChart::Bar> month_bars(const QList<TallyRow> &months, const QDate &today, int count = 24);
    // One bar per channel 1 to 16 ("08" counts as 8; other texts are left out).
    static QList<BarChart::Bar> channel_bars(const QList<TallyRow> &channels);

private:
    BarChart *months_ = nullptr;
    BarChart *channels_ = nullptr;
};

} // namespace kestrane
