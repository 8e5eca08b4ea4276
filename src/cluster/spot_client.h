#pragma once
// The spot service client: reads the latest spots and posts one, over HTTPS with the
// service's four headers. Requests run asynchronously on the event loop; each wait for the
// service (connecting, every wait for data) is bounded by the spot service time-out.
//
// The service key travels in the headers only; it is never written into a message.

#include "cluster/spot_format.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace kestrane {

// The outcome of one request: the value on success, the failure's description otherwise.
struct SpotResult {
    bool ok = false;
    SpotJson value;
    QString error;
};

class SpotClient : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const SpotResult &)>;

    explicit SpotClient(QObject *parent = nullptr);
    // Requests still running are dropped without calling anyone back.
    ~SpotClient() override;

    // Starts the read of the spots of the last eight hours, newest first, at most `limit`.
    // `done` runs once, from the event loop, with the spots (see recent_spots) or the failure:
    // transport, time-out, a status outside 2xx, or a body that is not JSON.
    QNetworkReply *supabase_get_spots(int limit, Done done);

    // Starts the post of one spot record. `done` runs once with true for an empty or blank
    // answer, the answer's JSON otherwise, or the failure (a non-blank answer that is not
    // JSON included).
    QNetworkReply *supabase_post_spot(const SpotJson &payload, Done done);

    // Drops a running request without calling its `done`. Unknown requests are ignored.
    void cancel(QNetworkReply *reply);

    // How many requests are under way.
    int running() const { return int(pending_.size()); }

private:
    enum class Kind { Read, Post };
    struct Pending {
        Kind kind;
        int limit;
        Done done;
    };
    QNetworkReply *start(QNetworkReply *reply, Pending pending);
    void on_finished(QNetworkReply *reply);

    QNetworkAccessManager *nam_ = nullptr;
    QHash<QNetworkReply *, Pending> pending_;
};

// The description of a finished reply's failure, or empty when it succeeded (a 2xx status).
QString reply_failure(QNetworkReply *reply);

} // namespace kestrane
