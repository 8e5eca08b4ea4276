#pragma once
// A plain bar chart painted with QPainter: one bar per value, its label below, the exact value
// shown when the pointer rests on it.

#include <QList>
#include <QString>
#include <QWidget>

namespace kestrane {

class BarChart : public QWidget {
    Q_OBJECT
public:
    struct Bar {
        QString label;   // under the bar ("03/25", "8")
        qint64 value = 0;
        QString tooltip; // shown on hover ("mars 2025 : 12 QSO")
    };

    explicit BarChart(const QString &title, QWidget *parent = nullptr);

    void set_bars(const QList<Bar> &bars);
    const QList<Bar> &bars() const { return bars_; }
    // The rectangle of bar `i` in widget coordinates (empty for a value of 0).
    QRect bar_rect(qsizetype i) const;
    // The index of the bar column under `pos`, or -1.
    qsizetype bar_at(const QPoint &pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static const QColor BAR_COLOUR;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRect plot_area() const;

    QString title_;
    QList<Bar> bars_;
    qint64 max_ = 0;
};

} // namespace kestrane
