#pragma once
// What a long transfer (import, export, restore, reset) shares with whoever watches it: how
// far it has gone, and whether it should stop. The transfer runs on a worker thread (or in a
// terminal); the window reads the figures and sets the request to stop, nothing else.

#include <QString>
#include <atomic>
#include <functional>
#include <stdexcept>

namespace kestrane {

class DbConnection;

// Thrown inside a transfer when it stops at the user's request.
class TransferCancelled : public std::runtime_error {
public:
    TransferCancelled() : std::runtime_error("cancelled") {}
};

// A file of a transfer that cannot be written: a French sentence naming it and the cause.
class TransferFileError : public std::runtime_error {
public:
    explicit TransferFileError(const QString &what) : std::runtime_error(what.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

class TransferControl {
public:
    // Contacts handled so far, and how many there are in all (0 while unknown).
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    // For a file being read: bytes read, and its size.
    std::atomic<qint64> bytes{0};
    std::atomic<qint64> bytes_total{0};

    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

    // Called by the transfer as it goes; throws TransferCancelled once a stop was asked for.
    void advance(qint64 contacts, qint64 bytes_read = -1);
    // Throws TransferCancelled once a stop was asked for.
    void check() const;

    // Called on the transfer's thread at every advance (a terminal's progress line, tests).
    std::function<void(const TransferControl &)> observer;

private:
    std::atomic<bool> cancelled_{false};
};

// While it lives, a long statement of `conn` stops (fails with SQLITE_INTERRUPT) once a stop
// was asked for, instead of running to its end.
class InterruptOnCancel {
public:
    InterruptOnCancel(DbConnection &conn, TransferControl *control);
    ~InterruptOnCancel();
    InterruptOnCancel(const InterruptOnCancel &) = delete;
    InterruptOnCancel &operator=(const InterruptOnCancel &) = delete;

private:
    void *handle_ = nullptr;
};

} // namespace kestrane
