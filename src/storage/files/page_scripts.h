#pragma once
// The scripts the generated pages load from the content network, built into the program as
// the very files of their pinned npm packages. Each page keeps its content-network address
// with its integrity digest and falls back to a copy written beside it, in a folder named
// after the package and its version, when the network copy cannot be loaded (no network).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestrane {

struct PageScriptPackage {
    // The folder of the copies beside the page ("leaflet-1.9.4").
    QString folder;
    // The files of the package kept there, by name ("leaflet.js").
    QStringList files;
};

// Leaflet 1.9.4 for the map pages (leaflet.js, leaflet.css), html2canvas 1.4.1 for the QSL cards.
const PageScriptPackage &leaflet_package();
const PageScriptPackage &html2canvas_package();

// The bytes of one file of a package, as built into the program (empty when unknown).
QByteArray page_script_bytes(const PageScriptPackage &package, const QString &file);

// Writes the copies of a package's files into `page_folder`/`package.folder`, each through the
// checked writer, leaving alone copies that already hold the right bytes. Returns the empty text
// on success, else the French sentence of the first failure.
QString write_page_script_copies(const QString &page_folder, const PageScriptPackage &package);

// Writes `bytes` to `page_folder`/`relative` (its folder made when missing) through the checked
// writer, unless the file already holds them. The empty text on success, else why it failed.
QString write_beside_page(const QString &page_folder, const QString &relative, const QByteArray &bytes);

// The address of a copy as written in a page beside it ("leaflet-1.9.4/leaflet.js").
QString page_script_copy(const PageScriptPackage &package, const QString &file);

} // namespace kestrane
