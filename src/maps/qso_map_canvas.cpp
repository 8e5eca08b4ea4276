#include "maps/qso_map_canvas.h"

#include "core/callsign.h"
#include "core/id_order.h"
#include "core/locator.h"
#include "maps/square_overlay.h"
#include "maps/tile_cache.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "widgets/db_notice.h"
#include "widgets/prompter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

const QColor NAVY(0x00, 0x33, 0x66);

QFont segoe(int points, bool bold = false)
{
    QFont f(QStringLiteral("Segoe UI"));
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

// The home position from the settings, when its locator converts.
std::optional<LatLon> home_position()
{
    return locator_to_latlon(config_text(APP_CONFIG, "qra_locator"));
}

} // namespace

QsoMapCanvas::QsoMapCanvas(QWidget *parent)
    : QWidget(parent), cache_(new TileCache(this)), resize_merge_(new QTimer(this))
{
    setObjectName(QStringLiteral("qso_map_canvas"));
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(200, 150);
    resize_merge_->setSingleShot(true);
    resize_merge_->setInterval(RESIZE_MERGE_MS);
    connect(resize_merge_, &QTimer::timeout, this, &QsoMapCanvas::refresh_qso_map_canvas);
    // A tile that arrives only needs painting; the layout stays.
    connect(cache_, &TileCache::tile_arrived, this, qOverload<>(&QWidget::update));
    connect(&base_, &BaseMap::ready, this, qOverload<>(&QWidget::update));
    // The base map's outlines (read once, behind a thread-safe guard) are read on a worker as
    // the map is made, so that its first drawing without tiles does not wait for them.
    QThreadPool::globalInstance()->start([] { BaseMap::available(); });
}

QString QsoMapCanvas::placeholder_text()
{
    return QStringLiteral("Carte QSO\nChargement OpenStreetMap impossible.\nVérifie Internet + compilation avec Qt Gui (PNG)");
}

QString QsoMapCanvas::detail_text(const QStringList &r)
{
    // Plain concatenation: a stored value may itself hold "%1".
    const auto v = [&r](int i) { return i < r.size() ? r.at(i) : QString(); };
    return QStringLiteral("Indicatif : ") + v(0) + QStringLiteral("\nNom : ") + v(1) + u' ' + v(2) +
           QStringLiteral("\nVille : ") + v(3) + QStringLiteral("\nDépartement : ") + v(4) +
           QStringLiteral("\nPays : ") + v(5) + QStringLiteral("\nLocator : ") + v(6) + QStringLiteral("\nDate : ") +
           v(7) + u' ' + v(8) + QStringLiteral("\nCanal : ") + v(9) + QStringLiteral("\nSignal reçu : ") + v(10) +
           QStringLiteral("\nPuissance : ") + v(11) + QStringLiteral("\nDistance : ") + v(12) +
           QStringLiteral(" km\nAzimut : ") + v(13);
}

QsoMapCanvas::~QsoMapCanvas()
{
    if (reader_)
        reader_->wait();
    if (layer_maker_)
        layer_maker_->wait();
}

void QsoMapCanvas::forget_rows()
{
    // The drawing stays on screen until the next redraw: the layer its dots are on goes on
    // serving it.
    if (!drawing_.world.empty() && layer_ && fits(*layer_, layout_))
        shown_layer_ = std::move(layer_);
    ++log_version_;
    rows_.reset();
    ahead_.reset();
    drawing_.world.clear();
    drawing_.world_zoom = -1;
    oldest_first_.clear();
    forget_layers();
}

bool QsoMapCanvas::few_places()
{
    try {
        return count_log().with_locator <= FEW_PLACES;
    } catch (const DbError &) {
        return true; // the read fails the same way, at once
    }
}

QsoMapCanvas::Places QsoMapCanvas::read_places()
{
    Places places;
    try {
        places.rows = get_qso_map_rows();
    } catch (const DbError &) {
        return places;
    }
    places.ok = true;
    for (const QsoMapRow &r : std::as_const(places.rows))
        places.bounds.add(r.pos);
    std::vector<qint64> oldest;
    oldest.reserve(size_t(places.rows.size()));
    for (const QsoMapRow &r : std::as_const(places.rows))
        oldest.push_back(r.oldest_id);
    places.oldest_first = ascending_order(oldest);
    return places;
}

bool QsoMapCanvas::take_places()
{
    const std::shared_ptr<Places> read = std::move(read_);
    reader_ = nullptr;
    // A read that met damage, or went round a damaged figure table, says so once.
    notify_database_damage(this);
    if (!read || !read->ok)
        return false;
    ++rows_reads_;
    rows_ = std::move(read->rows);
    bounds_ = read->bounds;
    oldest_first_ = std::move(read->oldest_first);
    ahead_ = std::move(read->layout);
    drawing_.world.clear();
    drawing_.world_zoom = -1;
    forget_layers();
    return true;
}

bool QsoMapCanvas::load_rows()
{
    if (rows_)
        return true;
    const QDeadlineTimer deadline(read_wait_ms_);
    if (reader_ && read_version_ != log_version_) {
        // A read of the log as it was before its last change: not waited for; when it ends,
        // the log is read again (read_finished).
        return false;
    }
    const bool few = read_wait_ms_ > 0 && few_places();
    if (!reader_ && few) {
        // A small log is read at once: quicker than starting a thread, and drawn at once.
        auto read = std::make_shared<Places>(read_places());
        read_ = read;
        return take_places();
    }
    if (!reader_) {
        // The thread reads through a database connection of its own.
        auto read = std::make_shared<Places>();
        read_ = read;
        read_version_ = log_version_;
        // The drawing is laid out there too, for the size and home position of now.
        Layout ahead;
        ahead.size = qso_map::drawing_size(size());
        ahead.home_position = home_position();
        const qreal dpr = devicePixelRatioF();
        reader_ = QThread::create([read, ahead = std::move(ahead), dpr]() mutable {
            *read = read_places();
            if (!read->ok)
                return;
            lay_out(read->rows, read->bounds, read->oldest_first, ahead);
            if (!ahead.world.empty())
                ahead.dots = make_dot_layer(ahead.world, read->oldest_first, ahead.view, ahead.size, dpr,
                                            make_dot_sprite(dpr));
            read->layout = std::move(ahead);
        });
        QThread *reader = reader_;
        connect(reader, &QThread::finished, this, [this, reader] { read_finished(reader); });
        connect(reader, &QThread::finished, reader, &QObject::deleteLater);
        reader->start();
    }
    // A read that ends before the wait is over is drawn at once; a large log's read takes
    // longer than the window may wait, and is not waited for.
    if (!few || !reader_->wait(deadline))
        return false;
    return take_places();
}

void QsoMapCanvas::read_finished(QThread *reader)
{
    if (reader != reader_)
        return; // already taken by the redraw that waited for it
    const bool current = read_version_ == log_version_;
    const bool ok = take_places();
    if (!current) {
        // The log changed while it was read: read it again.
        rows_.reset();
        refresh_qso_map_canvas();
        return;
    }
    if (ok) {
        refresh_qso_map_canvas();
    } else {
        // The log could not be read: the canvas stays empty.
        drawn_ = false;
        drawing_.markers.clear();
        drawing_.paint_order.clear();
        update();
    }
}

void QsoMapCanvas::refresh_qso_map_canvas()
{
    resize_merge_->stop();
    if (!load_rows()) {
        // Still reading: the drawing stays as it is until the read ends and redraws. A read
        // that failed leaves the canvas empty.
        if (!reader_) {
            drawn_ = false;
            drawing_.markers.clear();
            drawing_.paint_order.clear();
            update();
        }
        return;
    }
    ++redraws_;
    layout_ = qso_map::drawing_size(size());
    const int width = layout_.width();
    const int height = layout_.height();

    drawn_ = false;
    drawing_.markers.clear();
    drawing_.paint_order.clear();
    tiles_.clear();
    drawing_.home.reset();
    drawing_.shown_count = 0;

    if (tiles_enabled_ && !TileCache::ensure_folder()) {
        update();
        return;
    }
    Layout layout;
    layout.size = layout_;
    layout.home_position = home_position();
    if (ahead_ && ahead_->size == layout.size && ahead_->home_position == layout.home_position) {
        // Laid out by the read that just ended, its dots painted there too.
        layout = std::move(*ahead_);
        if (layout.dots && qFuzzyCompare(layout.dots->dpr, devicePixelRatioF()))
            keep_layer(std::move(*layout.dots));
    } else {
        layout.world = std::move(drawing_.world);
        layout.world_zoom = drawing_.world_zoom;
        lay_out(*rows_, bounds_, oldest_first_, layout);
    }
    ahead_.reset();
    layout.dots.reset();
    drawing_ = std::move(layout);
    shown_layer_.reset();

    if (tiles_enabled_) {
        tiles_ = qso_map::tiles_for_view(drawing_.view, width, height);
        cache_->request(tiles_);
    }
    drawn_ = true;
    update();
}

void QsoMapCanvas::lay_out(const QList<QsoMapRow> &rows, const qso_map::GeoBounds &bounds,
                           const std::vector<qsizetype> &oldest_first, Layout &layout)
{
    const int width = layout.size.width();
    const int height = layout.size.height();
    layout.view = qso_map::calculate_qso_map_view(bounds, layout.home_position, width, height);
    const qso_map::MapView &view = layout.view;

    const QPointF centre = qso_map::mercator_pixel(view.lat, view.lon, view.zoom);
    const auto place = [&](const QPointF &world) {
        return QPoint(int(std::trunc(width / 2.0 + (world.x() - centre.x()))),
                      int(std::trunc(height / 2.0 + (world.y() - centre.y()))));
    };
    const QPoint home_at = layout.home_position ? qso_map::to_canvas(*layout.home_position, view, width, height)
                                                : qso_map::to_canvas({view.lat, view.lon}, view, width, height);
    layout.home.reset();
    if (qso_map::within_margin(home_at, width, height, 20))
        layout.home = home_at;

    if (layout.world_zoom != view.zoom || layout.world.size() != size_t(rows.size())) {
        layout.world.clear();
        layout.world.reserve(size_t(rows.size()));
        for (const QsoMapRow &r : rows)
            layout.world.push_back(qso_map::mercator_pixel(r.pos.lat, r.pos.lon, view.zoom));
        layout.world_zoom = view.zoom;
    }
    std::vector<QPoint> points(layout.world.size());
    layout.markers.clear();
    layout.shown_count = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QPoint at = place(layout.world[size_t(i)]);
        points[size_t(i)] = at;
        if (!qso_map::within_margin(at, width, height, 30))
            continue;
        const QsoMapRow &r = rows.at(i);
        layout.markers.append({at, r.newest_id, r.oldest_id, r.count});
        layout.shown_count += r.count;
    }
    layout.paint_order = qso_map::painting_order(points, oldest_first, QRect(-30, -30, width + 61, height + 61));
}

QImage QsoMapCanvas::make_dot_sprite(qreal dpr)
{
    // A circle of radius 6 around the centre, its 2-pixel outline straddling the edge.
    QImage dot(QSize(16, 16) * dpr, QImage::Format_ARGB32_Premultiplied);
    dot.setDevicePixelRatio(dpr);
    dot.fill(Qt::transparent);
    QPainter p(&dot);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x7a, 0x00, 0x00), 2));
    p.setBrush(QColor(0xff, 0x00, 0x00));
    p.drawEllipse(QRectF(2, 2, 12, 12));
    return dot;
}

const QImage &QsoMapCanvas::dot_sprite()
{
    const qreal dpr = devicePixelRatioF();
    if (dot_.isNull() || !qFuzzyCompare(dot_.devicePixelRatio(), dpr))
        dot_ = make_dot_sprite(dpr);
    return dot_;
}

QRect QsoMapCanvas::layer_points_needed(const QSize &size)
{
    // The layer points whose dots reach into a drawing of this size.
    const int half_w = size.width() / 2;
    const int half_h = size.height() / 2;
    return QRect(QPoint(-half_w - 8, -half_h - 8), QPoint(size.width() - half_w + 8, size.height() - half_h + 8));
}

bool QsoMapCanvas::same_view(const DotLayer &l) const
{
    return l.view == drawing_.view && qFuzzyCompare(l.dpr, devicePixelRatioF());
}

bool QsoMapCanvas::stands_in(const DotLayer &l, const QSize &size) const
{
    return same_view(l) && l.covers.contains(layer_points_needed(size));
}

bool QsoMapCanvas::fits(const DotLayer &l, const QSize &size) const
{
    return stands_in(l, size) && l.parity_x == size.width() % 2 && l.parity_y == size.height() % 2;
}

void QsoMapCanvas::keep_layer(DotLayer layer)
{
    // One layer is held: each one is a picture the size of the map and more.
    layer_ = std::move(layer);
}

QsoMapCanvas::DotLayer QsoMapCanvas::make_dot_layer(const std::vector<QPointF> &world,
                                                   const std::vector<qsizetype> &oldest_first,
                                                   const qso_map::MapView &view, const QSize &size, qreal dpr,
                                                   const QImage &dot)
{
    const int width = size.width();
    const int height = size.height();
    const int half_w = width / 2;
    const int half_h = height / 2;
    const QRect needed = layer_points_needed(size);

    // Room around the drawing, so that the steps of a drag-resize find the layer ready.
    constexpr int PAD = 96;
    DotLayer layer;
    layer.view = view;
    layer.parity_x = width % 2;
    layer.parity_y = height % 2;
    layer.dpr = dpr;
    layer.covers = needed.adjusted(-PAD, -PAD, PAD, PAD);
    layer.image = QImage(layer.covers.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    layer.image.setDevicePixelRatio(dpr);
    layer.image.fill(Qt::transparent);

    const QPointF centre = qso_map::mercator_pixel(view.lat, view.lon, view.zoom);
    // Worked out twice rather than kept: a layer of a large log would hold a copy of every
    // place's point on top of its picture.
    const auto at = [&](size_t i) {
        return QPoint(int(std::floor(width / 2.0 + (world[i].x() - centre.x()))) - half_w,
                      int(std::floor(height / 2.0 + (world[i].y() - centre.y()))) - half_h);
    };
    const std::vector<quint32> order = qso_map::painting_indices(at, oldest_first, layer.covers.adjusted(-8, -8, 8, 8));
    QPainter p(&layer.image);
    const QPoint offset = layer.covers.topLeft() + QPoint(8, 8);
    for (const quint32 i : order)
        p.drawImage(at(i) - offset, dot);
    p.end();
    return layer;
}

void QsoMapCanvas::prepare_layers()
{
    if (layer_maker_)
        return; // the layer under way asks again when done
    layers_pending_ = false;
    if (!drawn_ || drawing_.world.empty() || !layers_enabled_ || (layer_ && fits(*layer_, layout_)))
        return;
    // Each layer paints every dot of the log: made here, it would hold the window for tens of
    // milliseconds at a hundred thousand places.
    auto made = std::make_shared<DotLayer>();
    layer_maker_ = QThread::create([made, world = drawing_.world, oldest = oldest_first_, view = drawing_.view,
                                    size = layout_, dpr = devicePixelRatioF()] {
        // A sprite of its own, as the reading thread makes: nothing shared with the window.
        *made = make_dot_layer(world, oldest, view, size, dpr, make_dot_sprite(dpr));
    });
    QThread *maker = layer_maker_;
    const int generation = layers_generation_;
    connect(maker, &QThread::finished, this, [this, maker, made, generation] { layer_made(maker, *made, generation); });
    connect(maker, &QThread::finished, maker, &QObject::deleteLater);
    layers_pending_ = true;
    maker->start();
}

void QsoMapCanvas::layer_made(QThread *maker, DotLayer &made, int generation)
{
    if (maker != layer_maker_)
        return;
    layer_maker_ = nullptr;
    // Kept only when made from the places drawn now, for their view; during a drag the size
    // has often moved on, and the newer layer stands in better than the one held, unless that
    // one fits the size the drag came back to.
    const bool current = generation == layers_generation_ && drawn_ && same_view(made);
    if (current && (fits(made, layout_) || !layer_ || !fits(*layer_, layout_))) {
        keep_layer(std::move(made));
        update();
    }
    prepare_layers();
}

void QsoMapCanvas::set_worked_squares(const QStringList &squares)
{
    worked_squares_ = squares;
    update();
}

void QsoMapCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!drawn_)
        return;
    const int width = layout_.width();
    const int height = layout_.height();

    base_map_shown_ = false;
    if (tiles_enabled_) {
        // The built-in base map first, wherever a tile is missing; the tiles there go over it.
        QRegion missing;
        for (const qso_map::TilePlacement &t : std::as_const(tiles_)) {
            const QImage tile = cache_->image(t.zoom, t.column, t.row);
            if (tile.isNull())
                missing += QRect(t.at, QSize(qso_map::TILE_SIZE, qso_map::TILE_SIZE));
        }
        // Rows beyond the world's edges have no tile at all.
        missing += QRegion(0, 0, width, height) - tiles_region();
        missing &= QRect(0, 0, width, height);
        if (!missing.isEmpty()) {
            p.save();
            p.setClipRegion(missing);
            // Until the base map of a new view is drawn, plain sea; it follows in a moment.
            if (const QImage *base = base_.picture(drawing_.view, layout_, devicePixelRatioF())) {
                p.drawImage(QPoint(0, 0), *base);
                base_map_shown_ = true;
            } else {
                p.fillRect(QRect(0, 0, width, height), QColor(BaseMap::SEA));
            }
            p.restore();
        }
        for (const qso_map::TilePlacement &t : std::as_const(tiles_)) {
            const QImage tile = cache_->image(t.zoom, t.column, t.row);
            if (!tile.isNull())
                p.drawImage(t.at, tile);
        }
    } else {
        p.fillRect(QRect(0, 0, width, height), QColor(0xee, 0xf3, 0xf8));
        p.setPen(NAVY);
        p.setFont(segoe(14));
        const QRect centre_box(width / 2 - 400, height / 2 - 100, 800, 200);
        p.drawText(centre_box, Qt::AlignCenter, placeholder_text());
    }

    paint_worked_squares(p, worked_squares_, drawing_.view, layout_);

    p.setRenderHint(QPainter::Antialiasing);
    if (drawing_.home) {
        const QPointF c = *drawing_.home;
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(QColor(0x00, 0x66, 0xff));
        p.drawEllipse(QRectF(c.x() - 8, c.y() - 8, 16, 16));
        p.setFont(segoe(8, true));
        p.drawText(QRectF(c.x() - 8, c.y() - 8, 16, 16), Qt::AlignCenter, QStringLiteral("⌂"));
    }

    const QImage &dot = dot_sprite();
    // The log changed since this drawing was laid out: its dots as they were, until the next
    // redraw, from the layer they were painted on when it is kept.
    const bool current = !drawing_.world.empty();
    const DotLayer *layer = nullptr;
    if (layers_enabled_) {
        if (current) {
            // The layer at hand, a pixel off for some dots when made for other halves of the
            // size, while the exact one is made; with none, the dots one by one meanwhile.
            if (layer_ && stands_in(*layer_, layout_))
                layer = &*layer_;
            if ((!layer || !fits(*layer, layout_)) && !layers_pending_) {
                layers_pending_ = true;
                QTimer::singleShot(0, this, &QsoMapCanvas::prepare_layers);
            }
        } else if (shown_layer_ && fits(*shown_layer_, layout_)) {
            layer = &*shown_layer_;
        }
    }
    if (layer) {
        p.save();
        p.setClipRect(QRect(8, 8, width - 8, height - 8));
        p.drawImage(layer->covers.topLeft() + QPoint(width / 2, height / 2), layer->image);
        p.restore();
        // The strips along the top and left edges, where a position truncated toward zero
        // differs from the layer's: the dots reaching into them, one by one.
        p.save();
        p.setClipRegion(QRegion(0, 0, width, height) - QRegion(8, 8, width - 8, height - 8));
        for (const QPoint &at : std::as_const(drawing_.paint_order)) {
            if (at.x() <= 15 || at.y() <= 15)
                p.drawImage(QPoint(at.x() - 8, at.y() - 8), dot);
        }
        p.restore();
    } else {
        ++painted_one_by_one_;
        for (const QPoint &at : std::as_const(drawing_.paint_order))
            p.drawImage(QPoint(at.x() - 8, at.y() - 8), dot);
    }

    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(NAVY);
    p.setBrush(Qt::white);
    p.drawRect(QRect(8, 8, 202, 46));
    p.setFont(segoe(9, true));
    p.drawText(QRect(18, 20 - 10, 190, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("QSO affichés : %1").arg(drawing_.shown_count));
    p.setFont(segoe(9));
    p.drawText(QRect(18, 39 - 10, 190, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Clique sur un point rouge"));

    if (base_map_shown_) {
        const QRect notice = offline_notice_rect(height);
        p.setPen(NAVY);
        p.setBrush(QColor(255, 255, 255, 230));
        p.drawRect(notice);
        p.setFont(segoe(8));
        p.drawText(notice, Qt::AlignCenter, offline_notice());
    }
}

QRegion QsoMapCanvas::tiles_region() const
{
    QRegion covered;
    for (const qso_map::TilePlacement &t : std::as_const(tiles_))
        covered += QRect(t.at, QSize(qso_map::TILE_SIZE, qso_map::TILE_SIZE));
    return covered;
}

void QsoMapCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A size that keeps the drawing as it is (the first showing of a laid-out canvas) needs
    // no new drawing.
    if (drawn_ && qso_map::drawing_size(event->size()) == layout_ && !resize_merge_->isActive())
        return;
    // The first resize of a drag starts the timer; the steps that follow ride on it.
    if (!resize_merge_->isActive())
        resize_merge_->start();
}

void QsoMapCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        on_qso_map_click(event->position().toPoint());
    QWidget::mousePressEvent(event);
}

void QsoMapCanvas::on_qso_map_click(const QPoint &pos)
{
    if (drawing_.markers.isEmpty())
        return;
    const std::optional<qsizetype> hit = qso_map::marker_at(drawing_.markers, pos);
    if (!hit)
        return;
    std::optional<QStringList> record;
    try {
        record = qso_map_record(drawing_.markers.at(*hit).newest_id);
    } catch (const DbError &) {
        return;
    }
    if (!record)
        return;
    show_info(this, QStringLiteral("Détail QSO"), detail_text(*record));
}

} // namespace kestrane
