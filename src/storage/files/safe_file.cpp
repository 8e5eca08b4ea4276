#include "storage/files/safe_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>

namespace kestrane {

namespace {

// The cause of a failed open, write or commit, in French, from what the system reported and
// what the folder looks like now. The system's own text is kept only when nothing better can
// be said, and "Unknown error" never reaches the user.
QString failure_cause(const QString &path, QFileDevice::FileError error, const QString &system_text,
                      bool opening, qint64 pending)
{
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    const QFileInfo folder_info(folder);
    if (!folder_info.exists())
        return QStringLiteral("dossier introuvable (%1)").arg(QDir::toNativeSeparators(folder));
    if (!folder_info.isDir())
        return QStringLiteral("%1 n'est pas un dossier").arg(QDir::toNativeSeparators(folder));
    if (target.isDir())
        return QStringLiteral("un dossier porte déjà ce nom");

    const QStorageInfo storage(folder);
    const bool known = storage.isValid() && storage.isReady();
    if (known && storage.isReadOnly())
        return QStringLiteral("disque en lecture seule");
    if (!opening) {
        // A full disk shows as a resource error where the system says so, and otherwise as
        // a write that stopped short while the disk has less room than what was left to write.
        if (error == QFileDevice::ResourceError)
            return QStringLiteral("disque plein");
        if (known && storage.bytesAvailable() < std::max<qint64>(pending, 1))
            return QStringLiteral("disque plein");
    } else if (known && storage.bytesAvailable() == 0) {
        return QStringLiteral("disque plein");
    }
    if (error == QFileDevice::PermissionsError
        || (opening && (!folder_info.isWritable() || (target.exists() && !target.isWritable()))))
        return QStringLiteral("permission refusée");

    const QString own = system_text.trimmed();
    if (!own.isEmpty() && own.compare(QLatin1String("Unknown error"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("erreur du système (%1)").arg(own);
    return opening ? QStringLiteral("le fichier ne peut pas être créé") : QStringLiteral("erreur d'écriture");
}

} // namespace

QString write_obstacle(const QString &path)
{
    const QString fallback = QStringLiteral("le fichier ne peut pas être créé");
    const QString cause = failure_cause(path, QFileDevice::NoError, QString(), true, 0);
    return cause == fallback ? QString() : cause;
}

SafeFileWriter::SafeFileWriter(const QString &path) : path_(path), file_(path) {}

SafeFileWriter::~SafeFileWriter()
{
    cancel();
}

void SafeFileWriter::fail(Step step, qint64 pending)
{
    if (error_.isEmpty())
        error_ = QStringLiteral("Impossible d'écrire le fichier %1 : %2.")
                     .arg(QDir::toNativeSeparators(path_),
                          failure_cause(path_, file_.error(), file_.errorString(), step == Step::Open, pending));
    cancel();
}

bool SafeFileWriter::open()
{
    if (!error_.isEmpty() || opened_)
        return error_.isEmpty();
    // Unbuffered: each write reaches the temporary file at once, so a short write is seen
    // where it happens instead of being lost in a buffer flushed at commit().
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail(Step::Open, 0);
        return false;
    }
    opened_ = true;
    return true;
}

bool SafeFileWriter::write(QByteArrayView bytes)
{
    if (!error_.isEmpty() || !opened_ || done_)
        return false;
    qint64 done = 0;
    while (done < bytes.size()) {
        // The system may take part of a write (the room left on the disk); the rest is
        // offered again, and a full disk then answers with its own error.
        const qint64 n = file_.write(bytes.data() + done, bytes.size() - done);
        if (n <= 0 || file_.error() != QFileDevice::NoError) {
            fail(Step::Write, bytes.size() - done);
            return false;
        }
        done += n;
        written_ += n;
    }
    return true;
}

bool SafeFileWriter::commit()
{
    if (!error_.isEmpty() || !opened_ || done_)
        return false;
    if (!file_.flush() || file_.error() != QFileDevice::NoError || file_.size() != written_) {
        fail(Step::Write, std::max<qint64>(written_ - file_.size(), 1));
        return false;
    }
    if (!file_.commit()) {
        fail(Step::Commit, 0);
        return false;
    }
    done_ = true;
    return true;
}

void SafeFileWriter::cancel()
{
    if (opened_ && !done_) {
        file_.cancelWriting();
        // commit() after cancelWriting() only closes and removes the temporary file.
        file_.commit();
    }
    done_ = true;
}

QString save_file_atomically(const QString &path, const QByteArray &bytes)
{
    SafeFileWriter writer(path);
    if (writer.open() && writer.write(bytes) && writer.commit())
        return {};
    return writer.error_text();
}

namespace {

constexpr qint64 DEVICE_PIECE = 1 << 20;

} // namespace

SafeFileDevice::SafeFileDevice(SafeFileWriter &file) : file_(file)
{
    open(QIODevice::WriteOnly);
}

SafeFileDevice::~SafeFileDevice()
{
    close();
}

bool SafeFileDevice::flush_pending()
{
    if (!failed_ && !pending_.isEmpty() && !file_.write(pending_))
        failed_ = true;
    pending_.resize(0);
    return !failed_;
}

qint64 SafeFileDevice::writeData(const char *data, qint64 size)
{
    if (failed_)
        return -1;
    // A whole piece from a writer that gathers its own goes straight through.
    if (pending_.isEmpty() && size >= DEVICE_PIECE) {
        if (!file_.write(QByteArrayView(data, size)))
            failed_ = true;
        return failed_ ? -1 : size;
    }
    pending_.append(data, size);
    if (pending_.size() >= DEVICE_PIECE && !flush_pending())
        return -1;
    return size;
}

} // namespace kestrane
