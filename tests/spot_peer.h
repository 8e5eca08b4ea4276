#pragma once
// The spot service stand-in (tests/peers/spot_service_peer.py): a loopback REST peer whose
// statements run on a private PostgreSQL server as the anonymous role. While a SpotPeer lives,
// KESTRANE_SUPABASE_BASE_URL and KESTRANE_SUPABASE_KEY point Kestrane at it.

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace kestrane::testing {

struct PeerRequest {
    QString method;
    QString path;
    QJsonObject headers;
    QByteArray body;
};

class SpotPeer {
public:
    // The key the peer expects; 46 characters like the service's publishable keys.
    static QByteArray key() { return QByteArrayLiteral("sb_publishable_test_0123456789abcdefghijklmnop"); }

    SpotPeer()
    {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments({QStringLiteral(KESTRANE_TEST_PEERS_DIR "/spot_service_peer.py"), QString::fromLatin1(key())});
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        // Starting PostgreSQL takes a few seconds, more on a busy machine.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 180000 && !pending_.contains('\n') && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(200);
            pending_ += process_.readAllStandardOutput();
        }
        const int nl = pending_.indexOf('\n');
        if (nl < 0) {
            why_ = QStringLiteral("the spot service peer did not start: ") + QString::fromUtf8(process_.readAllStandardError());
            return;
        }
        const QJsonObject hello = QJsonDocument::fromJson(pending_.left(nl)).object();
        pending_.remove(0, nl + 1);
        port_ = hello.value(QStringLiteral("port")).toInt();
        db_ = hello.value(QStringLiteral("db")).toBool();
        why_ = hello.value(QStringLiteral("why")).toString();
        point_at(QStringLiteral("/rest/v1"));
        qputenv("KESTRANE_SUPABASE_KEY", key());
    }

    ~SpotPeer()
    {
        qunsetenv("KESTRANE_SUPABASE_BASE_URL");
        qunsetenv("KESTRANE_SUPABASE_KEY");
        // Closing its input lets the peer stop its database server and remove its folder.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(30000)) {
            process_.terminate();
            if (!process_.waitForFinished(10000))
                process_.kill();
            process_.waitForFinished(3000);
        }
    }

    bool started() const { return port_ > 0; }
    // True when the database is there; otherwise why() says why it is not.
    bool has_db() const { return db_; }
    QString why() const { return why_; }
    int port() const { return port_; }
    QString base_url(const QString &root = QStringLiteral("/rest/v1")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(root);
    }
    // Points Kestrane at another root of the peer ("/rest/v2" answers 404).
    void point_at(const QString &root) { qputenv("KESTRANE_SUPABASE_BASE_URL", base_url(root).toUtf8()); }

    // Runs a command of the peer and waits for its reply; the reply's result, or a null value
    // with `error` set when it failed.
    QJsonValue command(QJsonObject cmd, QString *error = nullptr)
    {
        const int id = ++last_id_;
        cmd.insert(QStringLiteral("id"), id);
        process_.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
        process_.waitForBytesWritten(10000);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            read();
            for (int i = 0; i < replies_.size(); ++i) {
                const QJsonObject reply = replies_.at(i);
                if (reply.value(QStringLiteral("id")).toInt() != id)
                    continue;
                replies_.removeAt(i);
                if (!reply.value(QStringLiteral("ok")).toBool()) {
                    if (error)
                        *error = reply.value(QStringLiteral("error")).toString();
                    return {};
                }
                return reply.value(QStringLiteral("result"));
            }
            process_.waitForReadyRead(100);
        }
        if (error)
            *error = QStringLiteral("no reply from the peer");
        return {};
    }

    // Runs SQL as the table's owner; the rows, or an empty array on failure (see last_error).
    QJsonArray sql(const QString &statement, const QVariantList &params = {})
    {
        QJsonObject cmd{{QStringLiteral("cmd"), QStringLiteral("sql")}, {QStringLiteral("sql"), statement}};
        if (!params.isEmpty())
            cmd.insert(QStringLiteral("params"), QJsonArray::fromVariantList(params));
        last_error_.clear();
        return command(cmd, &last_error_).toArray();
    }
    QString last_error() const { return last_error_; }

    bool reset()
    {
        QString error;
        command({{QStringLiteral("cmd"), QStringLiteral("live")}});
        command({{QStringLiteral("cmd"), QStringLiteral("delay")}, {QStringLiteral("ms"), 0}});
        if (db_)
            command({{QStringLiteral("cmd"), QStringLiteral("reset")}}, &error);
        requests_.clear();
        read();
        requests_.clear();
        return error.isEmpty();
    }

    // Answers every request with these bytes until live() (with `stall`, only half of them).
    void canned(int status, const QByteArray &body, bool stall = false,
                const QString &content_type = QStringLiteral("application/json"))
    {
        command({{QStringLiteral("cmd"), QStringLiteral("canned")},
                 {QStringLiteral("status"), status},
                 {QStringLiteral("body_b64"), QString::fromLatin1(body.toBase64())},
                 {QStringLiteral("content_type"), content_type},
                 {QStringLiteral("stall"), stall}});
    }
    void live() { command({{QStringLiteral("cmd"), QStringLiteral("live")}}); }
    void delay(int ms) { command({{QStringLiteral("cmd"), QStringLiteral("delay")}, {QStringLiteral("ms"), ms}}); }

    // Inserts a spot as the owner, with its creation time `age_secs` seconds ago (UTC), or
    // with the given created_at text when `stamp` is not null. Returns its id.
    qlonglong add_spot(const QString &callsign_dx, qlonglong age_secs, const QString &pays = QStringLiteral("France"),
                       const QString &callsign_from = QStringLiteral("14 FRS 128"))
    {
        const QJsonArray rows = sql(QStringLiteral("INSERT INTO public.dx_spots (callsign_from, callsign_dx, pays, canal, mode, "
                                                   "signal, commentaire, created_at) VALUES (%s, %s, %s, '8', 'FM', '59', "
                                                   "'test', now() - make_interval(secs => %s)) RETURNING id"),
                                    {callsign_from, callsign_dx, pays, age_secs});
        return rows.isEmpty() ? -1 : rows.first().toArray().first().toInteger();
    }

    qlonglong count_spots()
    {
        const QJsonArray rows = sql(QStringLiteral("SELECT count(*) FROM public.dx_spots"));
        return rows.isEmpty() ? -1 : rows.first().toArray().first().toInteger();
    }

    QList<PeerRequest> requests() { read(); return requests_; }
    int request_count(const QString &method)
    {
        read();
        int n = 0;
        for (const PeerRequest &r : requests_)
            n += r.method == method ? 1 : 0;
        return n;
    }

private:
    void read()
    {
        pending_ += process_.readAllStandardOutput();
        int nl;
        while ((nl = pending_.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(pending_.left(nl)).object();
            pending_.remove(0, nl + 1);
            const QString type = o.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("request")) {
                requests_.append({o.value(QStringLiteral("method")).toString(), o.value(QStringLiteral("path")).toString(),
                                  o.value(QStringLiteral("headers")).toObject(),
                                  QByteArray::fromBase64(o.value(QStringLiteral("body_b64")).toString().toLatin1())});
            } else if (type == QLatin1String("reply")) {
                replies_.append(o);
            }
        }
    }

    QProcess process_;
    QByteArray pending_;
    int port_ = 0;
    bool db_ = false;
    QString why_;
    int last_id_ = 0;
    QString last_error_;
    QList<QJsonObject> replies_;
    QList<PeerRequest> requests_;
};

} // namespace kestrane::testing
