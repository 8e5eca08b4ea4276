#pragma once
// A real small disk for the tests of full-disk handling: a tmpfs of a few hundred kilobytes
// mounted on a temporary folder (Linux, as root, as in CI), which the test can fill up to the
// last few kilobytes or turn read-only. Unmounted when the object goes away.

#include <QString>
#include <QTemporaryDir>

namespace kestrane::testing {

class SmallDisk {
public:
    explicit SmallDisk(int size_kib = 512);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    // False when the system refused the mount; why() then says what it answered.
    bool mounted() const { return mounted_; }
    QString why() const { return why_; }
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }

    // Fills the disk with a file of its own until only `room_bytes` (a multiple of 4 KiB) are
    // left. False when it could not.
    bool fill_leaving(qint64 room_bytes);
    // Remounts the disk read-only.
    bool make_read_only();
    // The bytes still free.
    qint64 room() const;

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString why_;
};

// The reason to give QSKIP when a SmallDisk cannot be had.
QString small_disk_skip_reason(const SmallDisk &disk);

} // namespace kestrane::testing
