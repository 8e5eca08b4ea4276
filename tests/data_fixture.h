#pragma once
// The shared set-up of the tests that work in a data folder: a temporary home with a fresh data
// folder and database, a scripted user whose boxes and opened addresses are also logged in one
// sequence, the home locator, contacts written straight into the log, and the local stand-ins
// of the geocoding service and the tile server.

#include "peer_process.h"
#include "scripted.h"

#include "log/log_tab.h"
#include "maps/base_map.h"
#include "maps/qso_map_canvas.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/directory/directory_entries.h"
#include "storage/schema/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTest>
#include <QVariantMap>
#include <memory>

namespace kestrane::testing {

// Boxes and opened addresses in the order they happened: "box:{title}|{text}", "open:{url}".
struct OrderedUser {
    QStringList events;

    struct Prompts : ScriptedPrompter {
        QStringList *log = nullptr;
        void show_box(QWidget *parent, BoxKind kind, const QString &title, const QString &text) override
        {
            log->append(QStringLiteral("box:") + title + QLatin1Char('|') + text);
            ScriptedPrompter::show_box(parent, kind, title, text);
        }
    } prompter;

    struct Opens : ScriptedDesktop {
        QStringList *log = nullptr;
        bool open_url(const QUrl &url) override
        {
            log->append(QStringLiteral("open:") + QString::fromUtf8(url.toEncoded()));
            return ScriptedDesktop::open_url(url);
        }
    } desktop;

    OrderedUser()
    {
        prompter.log = &events;
        desktop.log = &events;
    }
};

struct DataFixture {
    TempHome home;
    OrderedUser user;
    // The scripted user's prompts and opened addresses (also logged in user.events).
    OrderedUser::Prompts &prompter = user.prompter;
    OrderedUser::Opens &desktop = user.desktop;
    QString data_dir;
    std::unique_ptr<LogTab> tab;

    // `home_locator`: the home position of the settings; a null text leaves the key out, an
    // empty one stores it empty.
    explicit DataFixture(const QString &home_locator = QStringLiteral("JN18EU"))
    {
        data_dir = home.file(QStringLiteral("Documents/Kestrane"));
        DATA_DIR = data_dir;
        DB_PATH = ensure_data_structure(data_dir);
        init_db();
        APP_CONFIG = Settings::object();
        if (!home_locator.isNull())
            APP_CONFIG["qra_locator"] = home_locator.toStdString();
    }

    ~DataFixture()
    {
        tab.reset();
        APP_CONFIG = Settings::object();
        DB_PATH.clear();
        DATA_DIR.clear();
    }

    QString data_file(const QString &name) const { return QDir(data_dir).filePath(name); }

    LogTab &make_tab()
    {
        tab = std::make_unique<LogTab>();
        tab->resize(1300, 760);
        return *tab;
    }

    static void add_entry(const QString &indicatif, const QString &prenom, const QString &nom, const QString &ville,
                          const QString &departement, const QString &pays, const QString &locator)
    {
        IndicatifValues v;
        v.indicatif = indicatif;
        v.prenom = prenom;
        v.nom = nom;
        v.ville = ville;
        v.departement = departement;
        v.pays = pays;
        v.locator = locator;
        save_indicatif_to_db(v);
    }

    // Runs a statement on the database, outside the code under test.
    static QList<QVariantList> sql(const QString &statement, const QVariantList &values = {})
    {
        DbConnection conn;
        QSqlQuery q = conn.exec(statement, values);
        QList<QVariantList> rows;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            rows << row;
        }
        return rows;
    }

    static qlonglong count_contacts()
    {
        return sql(QStringLiteral("SELECT COUNT(*) FROM contacts")).first().first().toLongLong();
    }

    // One contact by id, column name -> value.
    static QVariantMap contact(qlonglong id)
    {
        DbConnection conn;
        QSqlQuery q = conn.exec(QStringLiteral("SELECT * FROM contacts WHERE id = ?"), {id});
        QVariantMap out;
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                out.insert(q.record().fieldName(i), q.value(i));
        return out;
    }

    // The contacts table in id order, as texts ("<NULL>" for a missing value), ids left out.
    static QList<QStringList> stored_rows()
    {
        QList<QStringList> rows;
        for (const QVariantList &r : sql(QStringLiteral("SELECT * FROM contacts ORDER BY id"))) {
            QStringList row;
            for (qsizetype i = 1; i < r.size(); ++i)
                row << (r.at(i).isNull() ? QStringLiteral("<NULL>") : r.at(i).toString());
            rows << row;
        }
        return rows;
    }

    // Writes `bytes` to `path`; the path, or nothing when it cannot be written.
    static QString write_bytes(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(bytes);
        return path;
    }

    static qlonglong last_id()
    {
        return sql(QStringLiteral("SELECT MAX(id) FROM contacts")).first().first().toLongLong();
    }

    // Inserts a plain contact directly; returns its id.
    static qlonglong insert_contact(const QString &indicatif, const QString &date = QStringLiteral("05/03/2025"),
                                    const QVariant &progressive = 1, const QString &notes = QString())
    {
        sql(QStringLiteral("INSERT INTO contacts (progressive, date_qso, heure_qso, indicatif, prenom, nom, ville, "
                           "departement, pays, locator, canal, frequence, signal_recu, pwr, distance_km, azimut, "
                           "expedition, notes, created_at) VALUES (?, ?, '18:45', ?, 'Prénom', 'Nom', 'Troyes', "
                           "'10 - Aube', 'France', 'JN28AH', '1', '446.00625 MHz', '59', '0.5w', '136.6', '116°', "
                           "'', ?, '2025-03-05 18:45:00')"),
            {progressive, date, indicatif, notes.isNull() ? QStringLiteral("") : notes});
        return last_id();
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

// The geocoding service stand-in (tests/peers/geocoding_peer.py), reached through
// KESTRANE_GEOCODING_BASE for as long as this object lives.
class GeocodingPeer : public RecordingPeer {
public:
    explicit GeocodingPeer(const QString &mode)
        : RecordingPeer(QStringLiteral("geocoding_peer.py"), {mode}, "KESTRANE_GEOCODING_BASE")
    {
    }
};

// Types any text, accented letters and emoji included, as key presses carrying that text.
inline void type_unicode(QWidget *w, const QString &text)
{
    for (const QString &piece : text.split(QString(), Qt::SkipEmptyParts)) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, piece);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, piece);
        QCoreApplication::sendEvent(w, &press);
        QCoreApplication::sendEvent(w, &release);
    }
}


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

// Paints `canvas` and waits for the base map it asked for, which a worker thread draws.
inline bool settle_base_map(QsoMapCanvas &canvas)
{
    canvas.grab();
    return QTest::qWaitFor([&canvas] { return !canvas.base_map_busy(); }, 10000);
}

// What the built-in base map shows at `p` in the canvas's current drawing.
inline QColor base_map_colour_at(const QsoMapCanvas &canvas, const QPoint &p)
{
    return BaseMap::render(canvas.view(), canvas.layout_size()).pixelColor(p);
}

} // namespace kestrane::testing
