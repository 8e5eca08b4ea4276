#include "storage/safe_file.h"

#include <QSaveFile>

namespace kestrane {

QString save_file_atomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // QSaveFile buffers small writes: the real write (and a full-disk error) only happens at
    // flush(), and commit() would otherwise rename an empty temporary file over the target.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace kestrane
