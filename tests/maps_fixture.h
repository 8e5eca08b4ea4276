#pragma once
// Shared set-up of the map tests: a temporary home with a fresh data folder and database, a
// scripted user, the home locator, contacts written straight into the log, and a local
// stand-in for the tile server.

#include "log_fixture.h"
#include "scripted.h"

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
class TilePeer {
public:
    explicit TilePeer(const QString &mode, const QString &delay = QString())
    {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        QStringList args{QStringLiteral(KESTRANE_TEST_PEERS_DIR "/tile_peer.py"), mode};
        if (!delay.isEmpty())
            args << delay;
        process_.setArguments(args);
        process_.start();
        QByteArray line;
        for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
            process_.waitForReadyRead(100);
            line += process_.readAllStandardOutput();
        }
        const int nl = line.indexOf('\n');
        port_ = nl > 0 ? line.left(nl).trimmed().toInt() : 0;
        pending_ = nl > 0 ? line.mid(nl + 1) : QByteArray();
        qputenv("KESTRANE_TILE_BASE", base().toUtf8());
    }

    ~TilePeer()
    {
        qunsetenv("KESTRANE_TILE_BASE");
        process_.kill();
        process_.waitForFinished(3000);
    }

    bool started() const { return port_ > 0; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    // The requests received so far, and their headers.
    QStringList paths() { read(); return paths_; }
    QList<QJsonObject> headers() { read(); return headers_; }

private:
    void read()
    {
        pending_ += process_.readAllStandardOutput();
        int nl;
        while ((nl = pending_.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(pending_.left(nl)).object();
            pending_.remove(0, nl + 1);
            paths_ << o.value(QStringLiteral("path")).toString();
            headers_ << o.value(QStringLiteral("headers")).toObject();
        }
    }

    QProcess process_;
    int port_ = 0;
    QByteArray pending_;
    QStringList paths_;
    QList<QJsonObject> headers_;
};

} // namespace kestrane::testing
