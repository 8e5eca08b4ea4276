/*
 * Runs a Python script as a child process and gathers its output. The constructor blocks until the
 * first line gives the port; lines() then cuts later output into complete lines. RecordingPeer
 * parses the new ones as JSON.
 */
#include "peer_process.h"

#include <QElapsedTimer>
#include <QJsonDocument>

namespace kestrane::testing {

PeerProcess::PeerProcess(const QString &script, const QStringList &args)
{
    process_.setProgram(QStringLiteral("/usr/bin/python3"));
    process_.setArguments(QStringList{QStringLiteral(KESTRANE_TEST_PEERS_DIR "/") + script} + args);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start();
    QElapsedTimer clock;
    clock.start();
    while (!pending_.contains('\n') && clock.elapsed() < 15000 && process_.state() != QProcess::NotRunning) {
        process_.waitForReadyRead(100);
        pending_ += process_.readAllStandardOutput();
    }
    const int nl = int(pending_.indexOf('\n'));
    // Output "40123\n{" gives port 40123 and leaves "{" in pending_ for lines(); with no first
    // line the port is 0.
    port_ = nl > 0 ? pending_.left(nl).trimmed().toInt() : 0;
    pending_ = nl > 0 ? pending_.mid(nl + 1) : QByteArray();
}

PeerProcess::~PeerProcess()
{
    process_.kill();
    process_.waitForFinished(3000);
}

QList<QByteArray> PeerProcess::lines(int wait_ms)
{
    if (wait_ms > 0)
        process_.waitForReadyRead(wait_ms);
    // What the peer has written but the event loop has not yet taken from the pipe counts too:
    // a peer prints its line before it answers, so a caller that has its answer must see it.
    for (int polls = 0; polls < 64 && process_.waitForReadyRead(0); ++polls) {
    }
    pending_ += process_.readAllStandardOutput();
    int nl;
    // An unfinished last line stays in pending_ until its newline comes.
    while ((nl = int(pending_.indexOf('\n'))) >= 0) {
        lines_ << pending_.left(nl);
        pending_.remove(0, nl + 1);
    }
    return lines_;
}

// process_ is declared before env_, so the port is known when base() fills the variable.
RecordingPeer::RecordingPeer(const QString &script, const QStringList &args, const char *base_variable)
    : process_(script, args), env_(base_variable, process_.base().toUtf8())
{
}

QStringList RecordingPeer::paths()
{
    read();
    return paths_;
}

QList<QJsonObject> RecordingPeer::headers()
{
    read();
    return headers_;
}

void RecordingPeer::read()
{
    const QList<QByteArray> lines = process_.lines();
    // lines() returns the whole list again, so seen_ skips what is recorded. A line that is no
    // JSON object still adds to both lists, keeping them in step.
    for (; seen_ < lines.size(); ++seen_) {
        const QJsonObject o = QJsonDocument::fromJson(lines.at(seen_)).object();
        paths_ << o.value(QStringLiteral("path")).toString();
        headers_ << o.value(QStringLiteral("headers")).toObject();
    }
}

} // namespace kestrane::testing
