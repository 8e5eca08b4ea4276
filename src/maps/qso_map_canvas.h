#pragma once
// The map of the statistics tab: OpenStreetMap tiles around the logged contacts, a blue home
// marker, a red dot per place with contacts and a small information box. A click near a dot
// shows the newest contact logged there.
//
// Drawing never waits on the network: missing tiles are fetched in the background and painted
// as they arrive. Nor does it wait long on the log: its places are read on a thread of their
// own, once, and kept until the log changes; a read that takes longer than READ_WAIT_MS leaves
// the previous drawing in place until it ends. Resizes are merged so a drag-resize redraws a
// few times, not at every step.

#include "maps/base_map.h"
#include "maps/map_geometry.h"
#include "storage/figures/contact_stats.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QThread;
class QTimer;

namespace kestrane {

class TileCache;

class QsoMapCanvas : public QWidget {
    Q_OBJECT
public:
    // Delay that merges the resize steps of a drag into one redraw.
    static constexpr int RESIZE_MERGE_MS = 40;
    // How long a redraw waits for the log's places before it lets the window go on.
    static constexpr int READ_WAIT_MS = 50;
    // A log with at most this many contacts with a locator is read on the window's thread.
    static constexpr qint64 FEW_PLACES = 20000;

    explicit QsoMapCanvas(QWidget *parent = nullptr);
    ~QsoMapCanvas() override;

    // The dots of the current drawing, in drawing order (clicks refer to these).
    const QList<qso_map::MapMarker> &markers() const { return drawing_.markers; }
    // The number of contacts the information box counts.
    qint64 shown_count() const { return drawing_.shown_count; }
    qso_map::MapView view() const { return drawing_.view; }
    // The size the current drawing is laid out for.
    QSize layout_size() const { return layout_; }
    // Centre of the home marker, when it is drawn.
    std::optional<QPoint> home_marker() const { return drawing_.home; }
    // The tiles of the current drawing.
    const QList<qso_map::TilePlacement> &tiles() const { return tiles_; }
    TileCache *tile_cache() const { return cache_; }
    // False after a redraw stopped early (the log or the cache folder could not be read or
    // made): the canvas is left blank.
    bool has_drawing() const { return drawn_; }
    // How many times the log's places were read from the database, and full redraws made.
    int rows_reads() const { return rows_reads_; }
    // True while the log's places are being read.
    bool reading() const { return reader_ != nullptr; }
    // How long a redraw waits for the places (READ_WAIT_MS unless changed; tests use 0).
    void set_read_wait_ms(int ms) { read_wait_ms_ = ms; }
    int redraws() const { return redraws_; }
    // Whether the layer of the drawing's size is still being made, and how many layers are
    // held (one once it is there: the memory of a single picture of the dots).
    bool layers_pending() const { return layers_pending_; }
    int layers_held() const { return layer_ ? 1 : 0; }
    // Without layers, every painting draws the dots one by one (tests compare the two), and
    // how many paintings did.
    void set_layers_enabled(bool enabled)
    {
        layers_enabled_ = enabled;
        update();
    }
    int painted_one_by_one() const { return painted_one_by_one_; }
    // Without image decoding the tiles give way to a plain placeholder (tests switch it off).
    void set_tiles_enabled(bool enabled) { tiles_enabled_ = enabled; }
    // The worked locator squares ("JN28"), shaded over the tiles.
    void set_worked_squares(const QStringList &squares);
    const QStringList &worked_squares() const { return worked_squares_; }
    bool tiles_enabled() const { return tiles_enabled_; }

    // The placeholder's lines when tiles cannot be decoded.
    static QString placeholder_text();
    // The notice shown while the built-in base map stands in for missing tiles.
    static QString offline_notice() { return QStringLiteral("Fond de carte hors ligne"); }
    // Whether the last painting showed the base map somewhere (a tile of it was missing).
    bool base_map_shown() const { return base_map_shown_; }
    // Whether the base map of the current view is drawn (it is drawn on a worker thread).
    bool base_map_ready() const { return base_.has(drawing_.view, layout_, devicePixelRatioF()); }
    bool base_map_busy() const { return base_.busy(); }
    // Where the notice is painted, in a drawing of this height.
    static QRect offline_notice_rect(int height) { return QRect(8, height - 32, 170, 24); }
    // The detail box of one contact from its fourteen map values.
    static QString detail_text(const QStringList &record);

public slots:
    // Lays the map out again for the current size and paints it.
    void refresh_qso_map_canvas();
    // The log changed: its places are read again at the next redraw.
    void forget_rows();
    // A click at a canvas point: the detail box of the dot within 16 pixels, if any.
    void on_qso_map_click(const QPoint &pos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // The dots painted once into a transparent image and reused while a resize keeps the view,
    // its zoom and the halves of the drawing's size (which decide where a dot falls): a resize
    // then moves the image instead of painting every dot again. In layer coordinates a dot
    // lies at floor(w / 2 + dx) - w div 2, which is its canvas position less w div 2 wherever
    // that position is not negative; the picture is therefore exact outside the top and left
    // 8-pixel strips, which are painted dot by dot. A layer made for other halves puts some
    // dots a pixel off: it stands in, during a drag-resize, until the exact one is made.
    struct DotLayer {
        QImage image;
        qso_map::MapView view;
        int parity_x = 0;
        int parity_y = 0;
        QRect covers; // layer coordinates of the image's pixels
        qreal dpr = 1;
    };
    // A drawing laid out from the places: where each dot falls and which are painted.
    struct Layout {
        QSize size;
        std::optional<LatLon> home_position;
        qso_map::MapView view;
        std::optional<QPoint> home;
        // World pixels of the places at `world_zoom`, kept from one drawing to the next while
        // the zoom stays.
        std::vector<QPointF> world;
        int world_zoom = -1;
        QList<qso_map::MapMarker> markers;
        QList<QPoint> paint_order;
        qint64 shown_count = 0;
        // The dots painted for this size, when the reading thread painted them.
        std::optional<DotLayer> dots;
    };
    // The log's places and what the drawing derives from them, as one read makes them; with a
    // large log, the read also lays the drawing out for the size the canvas had.
    struct Places {
        bool ok = false;
        QList<QsoMapRow> rows;
        qso_map::GeoBounds bounds;
        std::vector<qsizetype> oldest_first;
        std::optional<Layout> layout;
    };
    static Places read_places();
    // Lays a drawing of `layout.size` out over `places` (its world pixels kept when the zoom
    // stays); touches nothing of the canvas, so a reading thread may run it.
    static void lay_out(const QList<QsoMapRow> &rows, const qso_map::GeoBounds &bounds,
                        const std::vector<qsizetype> &oldest_first, Layout &layout);
    static bool few_places();
    // True when the places are there; otherwise starts reading them (when not already) and
    // waits READ_WAIT_MS for them.
    bool load_rows();
    // Takes the places of the read that just ended; false when it failed.
    bool take_places();
    void read_finished(QThread *reader);
    static QImage make_dot_sprite(qreal dpr);
    const QImage &dot_sprite();
    static DotLayer make_dot_layer(const std::vector<QPointF> &world, const std::vector<qsizetype> &oldest_first,
                                   const qso_map::MapView &view, const QSize &size, qreal dpr, const QImage &dot);
    void keep_layer(DotLayer layer);
    static QRect layer_points_needed(const QSize &size);
    // Whether `layer` gives the exact picture of a drawing of `size` with the current view,
    // and whether it covers such a drawing at all (its dots then perhaps a pixel off).
    bool fits(const DotLayer &layer, const QSize &size) const;
    bool stands_in(const DotLayer &layer, const QSize &size) const;
    // Whether `layer` was made for the current view and pixel ratio, whatever its size.
    bool same_view(const DotLayer &layer) const;
    // Makes on a thread of its own the layer of the drawing's size, when the one held does
    // not fit it; the window paints from the layer at hand, or dot by dot, meanwhile.
    void prepare_layers();
    void layer_made(QThread *maker, DotLayer &made, int generation);
    void forget_layers()
    {
        layer_.reset();
        ++layers_generation_;
    }
    // The part of the drawing that the tiles cover, arrived or not.
    QRegion tiles_region() const;

    TileCache *cache_;
    BaseMap base_;
    bool base_map_shown_ = false;
    QTimer *resize_merge_;
    bool tiles_enabled_ = true;
    QStringList worked_squares_;

    // The log's places, read once per change of the log, and their bounds.
    std::optional<QList<QsoMapRow>> rows_;
    QThread *reader_ = nullptr;
    std::shared_ptr<Places> read_;
    // Raised by every change of the log: a read started before it is out of date.
    int log_version_ = 0;
    int read_version_ = 0;
    int read_wait_ms_ = READ_WAIT_MS;
    qso_map::GeoBounds bounds_;
    // A drawing the last read laid out, used by the next redraw when the size and the home
    // position are still those it was made for.
    std::optional<Layout> ahead_;
    // Indices of the places from the oldest contact to the newest.
    std::vector<qsizetype> oldest_first_;
    // The dot layer of the current view, the newest made.
    std::optional<DotLayer> layer_;
    bool layers_pending_ = false;
    // The thread making a layer; a layer begun before the layers were last forgotten (another
    // generation) is dropped when done.
    QThread *layer_maker_ = nullptr;
    int layers_generation_ = 0;
    // The layer of the drawing on screen, kept once the log changed, until the next redraw.
    std::optional<DotLayer> shown_layer_;
    bool layers_enabled_ = true;
    int painted_one_by_one_ = 0;

    bool drawn_ = false;
    QSize layout_{900, 550};
    // The drawing shown (its dots aside: they go to the layers).
    Layout drawing_;
    QList<qso_map::TilePlacement> tiles_;
    int rows_reads_ = 0;
    int redraws_ = 0;
    QImage dot_;
};

} // namespace kestrane
