/*
 * Serves map tiles from memory or disk and downloads the ones that are missing. A drawing calls
 * request() to queue absent tiles and image() to get those at hand; finished() stores each
 * download, announces it and starts the next. The sets and the memory cache share the key made by
 * key_of(), and wanted_ must match the queue plus the running downloads, or a tile is fetched
 * twice or never.
 */
#include "maps/tile_cache.h"

#include "core/build_settings.h"
#include "core/constants.h"
#include "storage/files/config.h"
#include "storage/files/safe_file.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace kestrane {

TileCache::TileCache(QObject *parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)), decoded_(MEMORY_TILES)
{
}

QString TileCache::folder()
{
    return QDir(DATA_DIR).filePath(QStringLiteral("Cartes/osm_tiles"));
}

QString TileCache::file_path(int zoom, int column, int row)
{
    return QDir(folder()).filePath(QStringLiteral("%1_%2_%3.png").arg(zoom).arg(column).arg(row));
}

bool TileCache::ensure_folder()
{
    return QDir().mkpath(folder());
}

quint64 TileCache::key_of(int zoom, int column, int row)
{
    // Zoom takes the top 6 bits, column the next 29 and row the low 29, so the fields cannot
    // overlap: zoom 1, column 1, row 0 gives 2^58 + 2^29. Columns and rows fit up to zoom 29.
    return (quint64(quint32(zoom) & 0x3f) << 58) | (quint64(quint32(column) & 0x1fffffff) << 29) |
           quint64(quint32(row) & 0x1fffffff);
}

void TileCache::request(const QList<qso_map::TilePlacement> &tiles)
{
    // Only what this drawing needs stays queued; downloads already running carry on.
    for (const Key &k : std::as_const(queue_))
        wanted_.remove(key_of(k.zoom, k.column, k.row));
    queue_.clear();

    for (const qso_map::TilePlacement &t : tiles) {
        const quint64 key = key_of(t.zoom, t.column, t.row);
        if (decoded_.contains(key) || wanted_.contains(key))
            continue;
        // A file that exists is not downloaded again, even when it does not decode.
        if (QFileInfo::exists(file_path(t.zoom, t.column, t.row)))
            continue;
        // A cache file that was there and is gone can be fetched again.
        undecodable_.remove(key);
        wanted_.insert(key);
        queue_.append({t.zoom, t.column, t.row});
    }
    while (running_ < MAX_RUNNING && !queue_.isEmpty())
        start_next();
}

void TileCache::start_next()
{
    // Callers check that the queue is not empty, as takeFirst() needs an element.
    const Key key = queue_.takeFirst();
    QNetworkRequest request(QUrl(qso_map::tile_url(build::tile_base(), key.zoom, key.column, key.row)));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("%1/%2").arg(APP_NAME, APP_VERSION));
    request.setTransferTimeout(build::tile_timeout_ms());
    QNetworkReply *reply = network_->get(request);
    ++running_;
    connect(reply, &QNetworkReply::finished, this, [this, reply, key] { finished(reply, key); });
}

void TileCache::finished(QNetworkReply *reply, Key key)
{
    // The reply is still emitting its signal here, so it is deleted later from the event loop.
    reply->deleteLater();
    --running_;
    const quint64 k = key_of(key.zoom, key.column, key.row);
    // The slot and the key are released before tile_arrived, so a listener that calls request()
    // sees this download as ended.
    wanted_.remove(k);

    // Refused, unreachable, timed out, an error status, or a body that is not an image (a
    // portal's page, a truncated answer): nothing is stored, the tile stays white and is asked
    // again at the next drawing.
    if (reply->error() == QNetworkReply::NoError) {
        const QByteArray body = reply->readAll();
        QImage image = QImage::fromData(body);
        // The body is decoded before it is saved, so only images reach the folder. An empty string
        // from the save means success; if it fails, the decoded tile is dropped too.
        if (!image.isNull() && TileCache::ensure_folder() &&
            save_file_atomically(file_path(key.zoom, key.column, key.row), body).isEmpty()) {
            decoded_.insert(k, new QImage(image.convertToFormat(QImage::Format_RGB32)));
            emit tile_arrived(key.zoom, key.column, key.row);
        }
    }
    while (running_ < MAX_RUNNING && !queue_.isEmpty())
        start_next();
}

QImage TileCache::image(int zoom, int column, int row)
{
    const quint64 key = key_of(zoom, column, row);
    // The returned copy shares its pixels by reference count, so it outlives the tile's eviction
    // from the cache.
    if (const QImage *hit = decoded_.object(key))
        return *hit;
    if (undecodable_.contains(key))
        return {};
    const QString path = file_path(zoom, column, row);
    if (!QFileInfo::exists(path))
        return {};
    QImage image(path);
    if (image.isNull()) {
        // Remembered so that later redraws do not read the same file again; request() forgets it
        // once the file is gone.
        undecodable_.insert(key);
        return {};
    }
    image.convertTo(QImage::Format_RGB32);
    decoded_.insert(key, new QImage(image));
    return image;
}

} // namespace kestrane
