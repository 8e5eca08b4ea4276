#pragma once
// Whole-file writes that never leave a half-written or empty file in place of a good one.

#include <QByteArray>
#include <QString>

namespace kestrane {

// Writes `bytes` to `path` through a temporary file that replaces the target only once every
// byte is on disk. Returns the empty text on success, otherwise a short French sentence naming
// the cause (full disk, permission refused, ...); the previous file, if any, is left untouched.
QString save_file_atomically(const QString &path, const QByteArray &bytes);

} // namespace kestrane
