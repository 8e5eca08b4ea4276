#pragma once
// A map of metropolitan France's départements, each coloured worked or not worked, painted
// with QPainter from the shapes built into the program. Resting the pointer on a département
// shows its name and its contacts.

#include "core/locator.h"

#include <QHash>
#include <QPainterPath>
#include <QWidget>
#include <vector>

namespace kestrane {

class DepartementMap : public QWidget {
    Q_OBJECT
public:
    static const QColor WORKED;
    static const QColor NOT_WORKED;

    explicit DepartementMap(QWidget *parent = nullptr);

    // Contacts per worked département code ("10", "2A"...).
    void set_worked(const QHash<QString, qint64> &contacts);
    const QHash<QString, qint64> &worked() const { return worked_; }

    // Where a position lands in the widget as it is laid out now.
    QPointF to_widget(const LatLon &p) const;
    // The code of the département under a widget point, or the empty text.
    QString code_at(const QPointF &pos) const;
    // "10 - Aube : 3 QSO" or "51 - Marne : non contacté".
    QString tooltip_text(const QString &code) const;

    QSize sizeHint() const override { return {320, 320}; }
    QSize minimumSizeHint() const override { return {160, 160}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Shape {
        QString code;
        QPainterPath path;
    };
    // The outlines in widget coordinates, built again when the size changes.
    const std::vector<Shape> &shapes() const;

    QHash<QString, qint64> worked_;
    mutable std::vector<Shape> shapes_;
    mutable QSize shapes_size_;
};

} // namespace kestrane
