/*
 * Mounts a tmpfs over a temporary folder by calling the system's mount command, so that writes
 * meet a real full or read-only disk. The constructor records whether the mount worked and what
 * the command answered. Filling, remounting and measuring then act on that folder, so callers
 * check mounted() first.
 */
#include "small_disk.h"

#include <QFile>
#include <QProcess>
#include <QStorageInfo>

namespace kestrane::testing {

namespace {

// `output` gets the program's merged output, or the start error when it could not be launched.
bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        if (output)
            *output = process.errorString();
        return false;
    }
    process.waitForFinished(30000);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

SmallDisk::SmallDisk(int size_kib)
{
    if (!dir_.isValid()) {
        why_ = QStringLiteral("no temporary folder");
        return;
    }
    mounted_ = run(QStringLiteral("mount"),
                   {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                    QStringLiteral("size=%1k,mode=0777").arg(size_kib), QStringLiteral("tmpfs"), dir_.path()},
                   &why_);
}

SmallDisk::~SmallDisk()
{
    // Detach before dir_ removes its folder; -l lets this succeed even with files still open.
    if (mounted_)
        run(QStringLiteral("umount"), {QStringLiteral("-l"), dir_.path()});
}

bool SmallDisk::fill_leaving(qint64 room_bytes)
{
    QFile filler(file(QStringLiteral(".filler")));
    // Unbuffered, so a refusal shows at the write itself and not at a later flush.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray block(64 * 1024, 'x');
    // Block by block, then byte runs, until the system refuses: the disk is full.
    for (qint64 n = block.size(); n > 0;) {
        // A size is repeated while it fits and halved when refused: 65536, 32768, down to 1, then
        // 0 ends the loop.
        if (filler.write(block.constData(), n) != n)
            n /= 2;
    }
    filler.close();
    // Space is freed by whole pages: a 500000-byte filler counts as 499712, and leaving 8192 cuts
    // it to 491520.
    const qint64 whole_pages = filler.size() / 4096 * 4096;
    if (whole_pages < room_bytes || !filler.resize(whole_pages - room_bytes))
        return false;
    const qint64 left = room();
    return left >= room_bytes && left <= room_bytes + 4096;
}

bool SmallDisk::make_read_only()
{
    return run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), dir_.path()});
}

qint64 SmallDisk::room() const
{
    QStorageInfo info(dir_.path());
    info.refresh();
    return info.bytesAvailable();
}

QString small_disk_skip_reason(const SmallDisk &disk)
{
    return QStringLiteral("a small tmpfs could not be mounted (%1); the full-disk tests need to run as root, as "
                          "they do in CI")
        .arg(disk.why());
}

} // namespace kestrane::testing
