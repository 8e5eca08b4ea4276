#pragma once
// Shared set-up of the map tests: a temporary home with a fresh data folder and database, a
// scripted user, the home locator, contacts written straight into the log, and a local
// stand-in for the tile server.

#include "log_fixture.h"
#include "scripted.h"

#include "maps/base_map.h"
#include "maps/qso_map_canvas.h"
#include "storage/config.h"
#include "storage/database.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QStringList>

namespace kestrane::testing {

struct MapFixture {
    TempHome home;
    ScriptedPrompter prompter;
    ScriptedDesktop desktop;
    QString data_dir;

    explicit MapFixture(const QString &home_locator = QStringLiteral("JN28AH"))
    {
        data_dir = home.file(QStringLiteral("Documents/Kestrane"));
        DATA_DIR = data_dir;
        DB_PATH = ensure_data_structure(data_dir);
        init_db();
        APP_CONFIG = Settings::object();
        if (!home_locator.isNull())
            APP_CONFIG["qra_locator"] = home_locator.toStdString();
    }

    ~MapFixture()
    {
        APP_CONFIG = Settings::object();
        DB_PATH.clear();
        DATA_DIR.clear();
    }

    QString tile_folder() const { return QDir(data_dir).filePath(QStringLiteral("Cartes/osm_tiles")); }
    QStringList tile_files() const { return QDir(tile_folder()).entryList(QDir::Files, QDir::Name); }

    // Writes one contact; the fourteen map values in their order, missing ones as NULL.
    // Returns its id.
    static qlonglong add_contact(const QStringList &v)
    {
        QVariantList bound;
        for (int i = 0; i < 14; ++i)
            bound << (i < v.size() && !v.at(i).isNull() ? QVariant(v.at(i)) : QVariant(QMetaType::fromType<QString>()));
        DbConnection conn;
        conn.exec(QStringLiteral("INSERT INTO contacts (indicatif, prenom, nom, ville, departement, pays, locator, "
                                 "date_qso, heure_qso, canal, signal_recu, pwr, distance_km, azimut, progressive) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)"),
                  bound);
        QSqlQuery q = conn.exec(QStringLiteral("SELECT MAX(id) FROM contacts"));
        q.next();
        return q.value(0).toLongLong();
    }

    // A contact with just a callsign and a locator.
    static qlonglong add_contact(const QString &indicatif, const QString &locator)
    {
        return add_contact({indicatif, QStringLiteral("Prénom"), QStringLiteral("Nom"), QStringLiteral("Ville"),
                            QStringLiteral("10 - Aube"), QStringLiteral("France"), locator,
                            QStringLiteral("05/03/2025"), QStringLiteral("18:45"), QStringLiteral("8"),
                            QStringLiteral("59"), QStringLiteral("0.5w"), QStringLiteral("136.6"),
                            QStringLiteral("297°")});
    }
};

// The tile server stand-in (tests/peers/tile_peer.py), reached through KESTRANE_TILE_BASE for
// as long as this object lives.
class TilePeer : public RecordingPeer {
public:
    explicit TilePeer(const QString &mode, const QString &delay = QString())
        : RecordingPeer(QStringLiteral("tile_peer.py"), delay.isEmpty() ? QStringList{mode} : QStringList{mode, delay},
                        "KESTRANE_TILE_BASE")
    {
    }
};

// The colour the tile peer paints inside tile (column, row), away from its grid lines.
inline QColor peer_tile_colour(int column, int row)
{
    return QColor(224 - (column * 7) % 24, 236 - (row * 5) % 20, 214 - ((column + row) * 3) % 18);
}

// What the canvas shows at `p` from the tile peer: the colour of the tile placed there.
inline QColor peer_tile_colour_at(const QsoMapCanvas &canvas, const QPoint &p)
{
    for (const qso_map::TilePlacement &t : canvas.tiles()) {
        if (QRect(t.at, QSize(qso_map::TILE_SIZE, qso_map::TILE_SIZE)).contains(p))
            return peer_tile_colour(t.column, t.row);
    }
    return {};
}

// What the built-in base map shows at `p` in the canvas's current drawing.
inline QColor base_map_colour_at(const QsoMapCanvas &canvas, const QPoint &p)
{
    return BaseMap::render(canvas.view(), canvas.layout_size()).pixelColor(p);
}

} // namespace kestrane::testing
