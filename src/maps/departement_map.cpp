/*
 * Paints département outlines and answers which one lies under a point, both from one cached list
 * of paths in widget coordinates. The paths are built on first use after a size change by
 * projecting each ring through the same frame, so painting and hit testing agree. New contact
 * figures change colours and tooltips only, and leave the paths alone.
 */
#include "maps/departement_map.h"

#include "core/departements.h"
#include "core/france_departements.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane {

const QColor DepartementMap::WORKED(0x2e, 0x9e, 0x4f);
const QColor DepartementMap::NOT_WORKED(0xe4, 0xe8, 0xee);

namespace {

// The frame drawn: metropolitan France with Corsica.
constexpr double WEST = -5.3, EAST = 9.7, SOUTH = 41.3, NORTH = 51.2;
constexpr int MARGIN = 6;

// Mercator ordinate expressed in degrees, so that it shares its unit with longitude and one scale
// serves both axes. It runs to infinity at the poles, far outside the frame.
double mercator_y(double lat)
{
    const double phi = lat * std::numbers::pi / 180.0;
    return std::log(std::tan(std::numbers::pi / 4 + phi / 2)) * 180.0 / std::numbers::pi;
}

} // namespace

DepartementMap::DepartementMap(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Carte des départements contactés"));
    setMouseTracking(true);
}

void DepartementMap::set_worked(const QHash<QString, qint64> &contacts)
{
    worked_ = contacts;
    update();
}

QPointF DepartementMap::to_widget(const LatLon &p) const
{
    // At least 1, so that a widget smaller than its margins still gets a positive scale.
    const double w = std::max(1, width() - 2 * MARGIN);
    const double h = std::max(1, height() - 2 * MARGIN);
    const double span_x = EAST - WEST;
    const double span_y = mercator_y(NORTH) - mercator_y(SOUTH);
    // The tighter axis sets the scale and the other is centred. At 320 x 320 both sides leave 308:
    // 308 / 15 gives 20.5 across against about 21.4 down, so 20.5 is used, left is 6 and top about
    // 12.4.
    const double scale = std::min(w / span_x, h / span_y);
    const double left = MARGIN + (w - span_x * scale) / 2;
    const double top = MARGIN + (h - span_y * scale) / 2;
    return {left + (p.lon - WEST) * scale, top + (mercator_y(NORTH) - mercator_y(p.lat)) * scale};
}

const std::vector<DepartementMap::Shape> &DepartementMap::shapes() const
{
    // The cached paths hold only for the size they were projected at. The returned reference is to
    // the member list, so its contents change at the next rebuild.
    if (shapes_size_ == size() && !shapes_.empty())
        return shapes_;
    shapes_.clear();
    shapes_size_ = size();
    for (const Departement &d : france_departements()) {
        QPainterPath path;
        // With odd-even filling, a ring inside another ring cuts a hole, for the brush and for
        // contains() alike.
        path.setFillRule(Qt::OddEvenFill);
        for (const GeoRing &ring : d.rings) {
            if (ring.empty())
                continue;
            path.moveTo(to_widget(ring.front()));
            for (size_t i = 1; i < ring.size(); ++i)
                path.lineTo(to_widget(ring[i]));
            path.closeSubpath();
        }
        shapes_.push_back({d.code, path});
    }
    return shapes_;
}

QString DepartementMap::code_at(const QPointF &pos) const
{
    for (const Shape &s : shapes()) {
        if (s.path.contains(pos))
            return s.code;
    }
    return {};
}

QString DepartementMap::tooltip_text(const QString &code) const
{
    const QString name = QStringLiteral("%1 - %2").arg(code, departement_name(code));
    // A code absent from the hash gives 0, which reads as not worked.
    const qint64 n = worked_.value(code);
    return n > 0 ? QStringLiteral("%1 : %2 QSO").arg(name).arg(n) : QStringLiteral("%1 : non contacté").arg(name);
}

void DepartementMap::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x55, 0x5f, 0x6b), 0.8));
    for (const Shape &s : shapes()) {
        p.setBrush(worked_.value(s.code) > 0 ? WORKED : NOT_WORKED);
        p.drawPath(s.path);
    }
}

void DepartementMap::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    shapes_.clear();
}

bool DepartementMap::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // The hit test takes the widget position, while showText wants the screen position.
        const QString code = code_at(help->pos());
        if (code.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tooltip_text(code), this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace kestrane
