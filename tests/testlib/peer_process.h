#pragma once
// Loopback stand-ins for the outside services: the peer scripts of tests/peers, run with the
// system's Python, and the environment overrides that point Kestrane at them.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kestrane::testing {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value) : name_(name) { qputenv(name, value); }
    ~ScopedEnv() { qunsetenv(name_); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name_;
};

// A peer script (under tests/peers) run with the system's Python. Its first output line is
// its port; the later lines are collected.
class PeerProcess {
public:
    PeerProcess(const QString &script, const QStringList &args);
    ~PeerProcess();

    int port() const { return port_; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    QString error_output() { return QString::fromUtf8(process_.readAllStandardError()); }

    // Every complete line printed after the port, after waiting up to `wait_ms` for more.
    QList<QByteArray> lines(int wait_ms = 0);

private:
    QProcess process_;
    int port_ = 0;
    QByteArray pending_;
    QList<QByteArray> lines_;
};

// A peer that prints one JSON line per request it answers ({"path": ..., "headers": {...}}),
// reached through the environment variable `base_variable` for as long as this object lives.
class RecordingPeer {
public:
    RecordingPeer(const QString &script, const QStringList &args, const char *base_variable);

    bool started() const { return process_.port() > 0; }
    QString base() const { return process_.base(); }

    // The requests received so far: path and query exactly as sent, and their headers.
    QStringList paths();
    QList<QJsonObject> headers();

private:
    void read();

    PeerProcess process_;
    ScopedEnv env_;
    qsizetype seen_ = 0;
    QStringList paths_;
    QList<QJsonObject> headers_;
};

} // namespace kestrane::testing
