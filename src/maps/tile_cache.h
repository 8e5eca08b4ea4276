#pragma once
// The map's tiles: the cache folder Cartes/osm_tiles ("{z}_{x}_{y}.png", the server's bytes kept
// unchanged and never refreshed), a small memory cache of decoded tiles, and the downloads of
// missing tiles, which run in the background a few at a time and announce each tile that arrives.

#include "maps/map_geometry.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>

class QNetworkAccessManager;
class QNetworkReply;

namespace kestrane {

class TileCache : public QObject {
    Q_OBJECT
public:
    // Downloads running at once; the tile server asks clients not to open more.
    static constexpr int MAX_RUNNING = 2;
    // Decoded tiles kept in memory (256 KB each): a few screens' worth.
    static constexpr int MEMORY_TILES = 128;

    explicit TileCache(QObject *parent = nullptr);

    // The cache folder inside the data folder, and the file of one tile in it.
    static QString folder();
    static QString file_path(int zoom, int column, int row);
    // Creates the cache folder (with its parents) when missing; false when it cannot be made.
    static bool ensure_folder();

    // Asks for the tiles of a new drawing. Each tile neither decoded in memory nor in the cache
    // folder is queued for download unless it is already queued or being fetched. Queued tiles
    // of an earlier drawing that are no longer wanted are dropped before they start.
    void request(const QList<qso_map::TilePlacement> &tiles);

    // The decoded tile from memory or from its cache file; a null image when the tile is not
    // there yet or its file cannot be decoded. Never waits on the network.
    QImage image(int zoom, int column, int row);

    int running() const { return running_; }
    int queued() const { return int(queue_.size()); }

signals:
    // A downloaded tile was stored and can be drawn.
    void tile_arrived(int zoom, int column, int row);

private:
    struct Key {
        int zoom, column, row;
    };
    static quint64 key_of(int zoom, int column, int row);
    void start_next();
    void finished(QNetworkReply *reply, Key key);

    QNetworkAccessManager *network_;
    QCache<quint64, QImage> decoded_;
    // Cache files that do not decode: they stay in the folder and are not read again.
    QSet<quint64> undecodable_;
    // Tiles queued or being fetched.
    QSet<quint64> wanted_;
    QList<Key> queue_;
    int running_ = 0;
};

} // namespace kestrane
