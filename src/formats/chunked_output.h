#pragma once
// Bytes gathered in memory and written to a device in pieces of about a megabyte: the writers
// of the log's files add a contact at a time, and the device (the checked file writer) is
// called once a piece rather than once a contact.

#include <QByteArray>
#include <QIODevice>

namespace kestrane {

class ChunkedOutput {
public:
    static constexpr qsizetype PIECE = 1 << 20;

    explicit ChunkedOutput(QIODevice *device) : device_(device) { bytes_.reserve(PIECE + PIECE / 4); }

    // What is still to be written; append to it.
    QByteArray &bytes() { return bytes_; }
    // After each contact: writes the piece out once it is full. False once the device refused
    // a write.
    bool piece_done() { return bytes_.size() < PIECE || flush(); }
    // Writes out what is held; false once the device refused a write.
    bool flush()
    {
        if (!failed_ && !bytes_.isEmpty() && device_->write(bytes_) != bytes_.size())
            failed_ = true;
        bytes_.resize(0); // keeps its room for the next piece
        return !failed_;
    }
    bool ok() const { return !failed_; }

private:
    QIODevice *device_;
    QByteArray bytes_;
    bool failed_ = false;
};

} // namespace kestrane
