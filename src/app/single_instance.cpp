#include "app/single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <memory>

namespace kestrane {

namespace {

const QByteArray RAISE = "premier-plan\n";
const QByteArray DONE = "ok\n";
constexpr int ANSWER_WAIT_MS = 3000;

QString lock_path(const QString &data_dir)
{
    return QDir(data_dir).filePath(QStringLiteral(".kestrane.lock"));
}

// One name per folder and per user; short enough for every platform's socket names.
QString server_name(const QString &data_dir)
{
    const QString folder = QDir(data_dir).absolutePath();
    const QByteArray key = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
    return QStringLiteral("kestrane-%1-%2").arg(QString::fromLocal8Bit(qgetenv("USER") + qgetenv("USERNAME")).left(16),
                                               QString::fromLatin1(key));
}

struct Holder {
    QString folder;
    std::unique_ptr<QLockFile> lock; // none for a folder that cannot be written
    std::unique_ptr<QLocalServer> server;
    std::function<void()> handler;
};

Holder &holder()
{
    static Holder h;
    return h;
}

void answer(QLocalSocket *socket)
{
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
        if (!socket->canReadLine())
            return;
        const QByteArray line = socket->readLine(64);
        if (line == RAISE) {
            socket->write(DONE);
            socket->flush();
            if (holder().handler)
                holder().handler();
        }
        socket->disconnectFromServer();
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
}

void listen(Holder &h, const QString &data_dir)
{
    h.server = std::make_unique<QLocalServer>();
    h.server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours: a socket left by a program that ended abruptly is in the way only.
    QLocalServer::removeServer(server_name(data_dir));
    // Let go before the application object ends, while sockets can still be closed.
    static const bool cleanup_registered = [] {
        qAddPostRoutine(release_data_folder);
        return true;
    }();
    Q_UNUSED(cleanup_registered);
    if (!h.server->listen(server_name(data_dir))) {
        h.server.reset();
        return;
    }
    QLocalServer *server = h.server.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket *socket = server->nextPendingConnection())
            answer(socket);
    });
}

// Asks the Kestrane holding `data_dir` to come to the front; true when it said it would.
bool ask_first_to_raise(const QString &data_dir)
{
    QLocalSocket socket;
    socket.connectToServer(server_name(data_dir));
    if (!socket.waitForConnected(ANSWER_WAIT_MS))
        return false;
    socket.write(RAISE);
    if (!socket.waitForBytesWritten(ANSWER_WAIT_MS))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(ANSWER_WAIT_MS))
            return false;
    }
    return socket.readLine(64) == DONE;
}

} // namespace

Claim claim_data_folder(const QString &data_dir)
{
    Holder &h = holder();
    const QString folder = QDir(data_dir).absolutePath();
    if (h.folder == folder)
        return Claim::Ours;
    release_data_folder();

    auto lock = std::make_unique<QLockFile>(lock_path(folder));
    // Held for the whole run: never stale by age, only when its program has gone.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return ask_first_to_raise(folder) ? Claim::FirstRaised : Claim::FirstSilent;
        // No lock file can be written there: nothing to share with another start either.
        lock.reset();
    }
    h.folder = folder;
    h.lock = std::move(lock);
    listen(h, folder);
    return Claim::Ours;
}

void release_data_folder()
{
    Holder &h = holder();
    h.server.reset();
    h.lock.reset();
    h.folder.clear();
}

void on_second_start(std::function<void()> handler)
{
    holder().handler = std::move(handler);
}

QString already_open_message(const QString &data_dir)
{
    return QStringLiteral("Kestrane est déjà ouvert sur le dossier de données %1.\n\nUtilisez la fenêtre déjà ouverte "
                          "(elle peut être réduite ou sur un autre bureau), ou fermez-la avant de relancer Kestrane.")
        .arg(QDir::toNativeSeparators(data_dir));
}

} // namespace kestrane
