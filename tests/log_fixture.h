#pragma once
// Shared set-up of the log tests: a temporary home with a fresh data folder and database,
// a scripted user, the home locator, and a local stand-in for the geocoding service.

#include "peer_process.h"
#include "scripted.h"

#include "log/log_tab.h"
#include "storage/config.h"
#include "storage/database.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QVariantMap>
#include <memory>

namespace kestrane::testing {

struct LogFixture {
    TempHome home;
    ScriptedPrompter prompter;
    QString data_dir;
    std::unique_ptr<LogTab> tab;

    explicit LogFixture(const QString &home_locator = QStringLiteral("JN18EU"))
    {
        data_dir = home.file(QStringLiteral("Documents/Kestrane"));
        DATA_DIR = data_dir;
        DB_PATH = ensure_data_structure(data_dir);
        init_db();
        APP_CONFIG = Settings::object();
        if (!home_locator.isEmpty())
            APP_CONFIG["qra_locator"] = home_locator.toStdString();
    }

    ~LogFixture()
    {
        tab.reset();
        APP_CONFIG = Settings::object();
        DB_PATH.clear();
        DATA_DIR.clear();
    }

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

} // namespace kestrane::testing
