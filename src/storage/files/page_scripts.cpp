/*
 * Script files compiled into the program are copied into a folder beside a generated page. For
 * each name in a package, the bytes are read from the resources, the relative path is formed, and
 * the file is written only if its content differs. Errors travel back as text, empty meaning
 * success.
 */
#include "storage/files/page_scripts.h"

#include "storage/files/safe_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestrane {

namespace {

QString resource_of(const PageScriptPackage &package, const QString &file)
{
    return QStringLiteral(":/pages/%1/%2").arg(package.folder, file);
}

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

const PageScriptPackage &leaflet_package()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const PageScriptPackage p{QStringLiteral("leaflet-1.9.4"),
                                     {QStringLiteral("leaflet.js"), QStringLiteral("leaflet.css")}};
    return p;
}

const PageScriptPackage &html2canvas_package()
{
    static const PageScriptPackage p{QStringLiteral("html2canvas-1.4.1"), {QStringLiteral("html2canvas.min.js")}};
    return p;
}

QByteArray page_script_bytes(const PageScriptPackage &package, const QString &file)
{
    return read_all(resource_of(package, file));
}

QString page_script_copy(const PageScriptPackage &package, const QString &file)
{
    // Joined with a forward slash on every platform, as the result serves both as an address in
    // the page and as a path for QDir.
    return package.folder + u'/' + file;
}

QString write_beside_page(const QString &page_folder, const QString &relative, const QByteArray &bytes)
{
    const QString path = QDir(page_folder).filePath(relative);
    // Taken from the full path, since `relative` may itself name a folder, as in
    // "leaflet-1.9.4/leaflet.js".
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
        return QStringLiteral("Impossible de créer le dossier %1.").arg(QDir::toNativeSeparators(folder));
    if (read_all(path) == bytes)
        return {};
    return save_file_atomically(path, bytes);
}

QString write_page_script_copies(const QString &page_folder, const PageScriptPackage &package)
{
    for (const QString &file : package.files) {
        const QString why = write_beside_page(page_folder, page_script_copy(package, file), page_script_bytes(package, file));
        // Stops at the first failure; copies written before it stay in place.
        if (!why.isEmpty())
            return why;
    }
    return {};
}

} // namespace kestrane
