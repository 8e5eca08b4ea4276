/*
 * Paints a title, a scale and evenly spaced bars, and answers hovering with the tooltip of the
 * column under the pointer. set_bars stores the bars together with their largest value; painting
 * and hit testing both work from that list and from plot_area, so they agree at any widget size.
 */
#include "maps/bar_chart.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

namespace kestrane {

const QColor BarChart::BAR_COLOUR(0x00, 0x66, 0xcc);

namespace {

constexpr int TITLE_HEIGHT = 20;
constexpr int LABEL_HEIGHT = 18;
constexpr int LEFT_MARGIN = 40;
constexpr int RIGHT_MARGIN = 8;

} // namespace

BarChart::BarChart(const QString &title, QWidget *parent) : QWidget(parent), title_(title)
{
    setAccessibleName(title);
    setMouseTracking(true);
}

void BarChart::set_bars(const QList<Bar> &bars)
{
    bars_ = bars;
    // Starting at 0 leaves max_ at 0 for an empty or all-zero list, and bar_rect then returns
    // before dividing by it.
    max_ = 0;
    for (const Bar &b : bars_)
        max_ = std::max(max_, b.value);
    update();
}

QSize BarChart::sizeHint() const
{
    // 22 pixels a bar, for at least 12 bars: 24 bars ask for 40 + 8 + 528 = 576 pixels.
    return {LEFT_MARGIN + RIGHT_MARGIN + 22 * int(std::max<qsizetype>(bars_.size(), 12)), 180};
}

QSize BarChart::minimumSizeHint() const
{
    return {200, 120};
}

QRect BarChart::plot_area() const
{
    // At least 1 pixel each way, so bar_at never divides by a zero width.
    return QRect(LEFT_MARGIN, TITLE_HEIGHT + 4, std::max(1, width() - LEFT_MARGIN - RIGHT_MARGIN),
                 std::max(1, height() - TITLE_HEIGHT - 4 - LABEL_HEIGHT));
}

QRect BarChart::bar_rect(qsizetype i) const
{
    if (i < 0 || i >= bars_.size() || max_ <= 0 || bars_[i].value <= 0)
        return {};
    const QRect area = plot_area();
    const double slot = double(area.width()) / double(bars_.size());
    // Rounded to the nearest pixel but at least 1, so a small value stays visible: 2 out of 1000
    // on a height of 100 gives 0.2, drawn as 1.
    const int h = std::max(1, int(double(area.height()) * double(bars_[i].value) / double(max_) + 0.5));
    // 15% of the slot stays free on each side. With slots of 20, bar 1 covers offsets 23 to 36, as
    // both corners belong to the rectangle.
    const int left = area.left() + int(slot * double(i) + slot * 0.15);
    const int right = area.left() + int(slot * double(i + 1) - slot * 0.15);
    return QRect(QPoint(left, area.bottom() - h + 1), QPoint(std::max(left, right - 1), area.bottom()));
}

qsizetype BarChart::bar_at(const QPoint &pos) const
{
    // The whole column counts, label strip included, so a bar of value 0 can still be hovered.
    const QRect area = plot_area();
    if (bars_.isEmpty() || pos.x() < area.left() || pos.x() > area.right() || pos.y() < area.top()
        || pos.y() > area.bottom() + LABEL_HEIGHT)
        return -1;
    const qsizetype i = qsizetype(double(pos.x() - area.left()) * double(bars_.size()) / double(area.width()));
    // Keeps the index in the list should the division round up at the right edge.
    return std::clamp<qsizetype>(i, 0, bars_.size() - 1);
}

void BarChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    p.setPen(palette().text().color());
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRect(4, 0, width() - 8, TITLE_HEIGHT), Qt::AlignLeft | Qt::AlignVCenter, title_);
    // The label width below is measured in this font, not the bold one.
    p.setFont(font());

    const QRect area = plot_area();
    // The scale: 0 and the largest value.
    p.setPen(Qt::gray);
    p.drawLine(area.bottomLeft(), area.bottomRight());
    p.drawText(QRect(0, area.top() - 6, LEFT_MARGIN - 4, 14), Qt::AlignRight | Qt::AlignVCenter, QString::number(max_));
    p.drawText(QRect(0, area.bottom() - 7, LEFT_MARGIN - 4, 14), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));

    if (bars_.isEmpty())
        return;
    const double slot = double(area.width()) / double(bars_.size());
    // Labels are thinned out when they would run into each other.
    const int label_width = p.fontMetrics().horizontalAdvance(bars_.first().label) + 6;
    // A label 36 wide over slots of 20 gives int(1.8) + 1 = 2, so every second label is drawn.
    const int every = std::max(1, int(double(label_width) / std::max(1.0, slot)) + 1);
    for (qsizetype i = 0; i < bars_.size(); ++i) {
        const QRect r = bar_rect(i);
        if (!r.isEmpty())
            p.fillRect(r, BAR_COLOUR);
        if (i % every == 0) {
            p.setPen(palette().text().color());
            // Widened by 20 pixels on each side, which keeps the text centred under its slot even
            // when it is wider than the slot.
            const QRect label(area.left() + int(slot * double(i)) - 20, area.bottom() + 2, int(slot) + 40, LABEL_HEIGHT);
            p.drawText(label, Qt::AlignHCenter | Qt::AlignTop, bars_[i].label);
        }
    }
}

bool BarChart::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const qsizetype i = bar_at(help->pos());
        if (i >= 0)
            QToolTip::showText(help->globalPos(), bars_[i].tooltip, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace kestrane
