#pragma once
// The map drawn under the tiles, from data built into the program: land and sea, coastlines
// and country borders (Natural Earth 1:50m, through world-atlas 2.0.2) and the French
// départements. It is placed with the tiles' own Web-Mercator arithmetic, so dots, the home
// marker and clicks land where they do on the tiles, and shows wherever a tile is missing.

#include "maps/map_geometry.h"

#include <QImage>
#include <QObject>
#include <QPolygonF>
#include <QRectF>
#include <QRgb>
#include <QSize>
#include <QThreadPool>
#include <optional>
#include <vector>

namespace kestrane {

class BaseMap : public QObject {
    Q_OBJECT
public:
    static constexpr QRgb SEA = qRgb(0xd4, 0xe4, 0xf0);
    static constexpr QRgb LAND = qRgb(0xf3, 0xf0, 0xe6);
    static constexpr QRgb COAST = qRgb(0x5e, 0x8a, 0xae);
    static constexpr QRgb BORDER = qRgb(0x8c, 0x6e, 0x5a);
    static constexpr QRgb DEPARTEMENT = qRgb(0xc4, 0xb8, 0xa4);

    explicit BaseMap(QObject *parent = nullptr);
    ~BaseMap() override;

    // The picture of a width x height drawing of `view`, opaque, at the given pixel ratio.
    static QImage render(const qso_map::MapView &view, const QSize &size, qreal dpr = 1);

    // The picture of `view`, or nullptr while it is being drawn: a whole continent's coast
    // takes longer than a window may wait, so it is drawn on a worker thread and `ready`
    // follows. The last picture is kept while the view, the size and the pixel ratio stay.
    const QImage *picture(const qso_map::MapView &view, const QSize &size, qreal dpr);
    // Whether the picture of `view` is drawn.
    bool has(const qso_map::MapView &view, const QSize &size, qreal dpr) const;
    // Whether a picture is being drawn.
    bool busy() const { return running_.has_value(); }

    // Whether the data built into the program could be read (always, in a sound build).
    static bool available();

signals:
    void ready();

private:
    struct Key {
        qso_map::MapView view;
        QSize size;
        qreal dpr = 0;
        bool operator==(const Key &o) const
        {
            return view == o.view && size == o.size && qFuzzyCompare(dpr, o.dpr);
        }
    };
    void start(const Key &key);
    void drawn(const Key &key, const QImage &image);

    QImage picture_;
    std::optional<Key> picture_key_;
    std::optional<Key> running_;
    // Asked for while another was being drawn: drawn next, the older asks forgotten.
    std::optional<Key> wanted_;
    // Last, so that it is gone (its drawing finished) before the rest.
    QThreadPool pool_;
};

} // namespace kestrane
