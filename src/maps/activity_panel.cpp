/*
 * Turns monthly and per-channel contact tallies into two bar charts that share the panel's height
 * equally. show_activity passes each tally through a static function that fills gaps with zero, so
 * the number of bars does not depend on which months or channels have contacts.
 */
#include "maps/activity_panel.h"

#include <QHash>
#include <QLocale>
#include <QVBoxLayout>

namespace kestrane {

namespace {

QString qso_count(qint64 n)
{
    return n == 1 ? QStringLiteral("1 QSO") : QStringLiteral("%1 QSO").arg(n);
}

} // namespace

ActivityPanel::ActivityPanel(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    months_ = new BarChart(QStringLiteral("QSO par mois (24 derniers mois)"));
    months_->setObjectName(QStringLiteral("activity_months"));
    channels_ = new BarChart(QStringLiteral("QSO par canal"));
    channels_->setObjectName(QStringLiteral("activity_channels"));
    column->addWidget(months_, 1);
    column->addWidget(channels_, 1);
}

QList<BarChart::Bar> ActivityPanel::month_bars(const QList<TallyRow> &months, const QDate &today, int count)
{
    // A month without a row reads as 0 from the hash; if two rows carry the same key, the later
    // one wins.
    QHash<QString, qint64> by_key;
    for (const TallyRow &m : months)
        by_key.insert(m.key, m.n);
    const QLocale french(QLocale::French, QLocale::France);
    // Stepping from day 1 avoids addMonths shortening a 31st. With today in March 2025 and a count
    // of 24, the bars run from April 2023 to March 2025.
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-(count - 1));
    QList<BarChart::Bar> bars;
    for (int i = 0; i < count; ++i) {
        const QDate month = first.addMonths(i);
        const qint64 n = by_key.value(month.toString(QStringLiteral("yyyy-MM")));
        bars.append({month.toString(QStringLiteral("MM/yy")), n,
                     QStringLiteral("%1 %2 : %3").arg(french.standaloneMonthName(month.month())).arg(month.year()).arg(qso_count(n))});
    }
    return bars;
}

QList<BarChart::Bar> ActivityPanel::channel_bars(const QList<TallyRow> &channels)
{
    // Slot 0 stays unused so that the channel number is the index; rows "8" and "08" add up in
    // slot 8.
    qint64 counts[17] = {};
    for (const TallyRow &c : channels) {
        bool ok = false;
        const int n = c.key.trimmed().toInt(&ok);
        if (ok && n >= 1 && n <= 16)
            counts[n] += c.n;
    }
    QList<BarChart::Bar> bars;
    for (int ch = 1; ch <= 16; ++ch)
        bars.append({QString::number(ch), counts[ch], QStringLiteral("Canal %1 : %2").arg(ch).arg(qso_count(counts[ch]))});
    return bars;
}

void ActivityPanel::show_activity(const LogActivity &activity, const QDate &today)
{
    months_->set_bars(month_bars(activity.months, today));
    channels_->set_bars(channel_bars(activity.channels));
}

} // namespace kestrane
