#pragma once
// The built-in base map for the map pages: a script beside the page that gives Leaflet the same
// land, coasts, borders and départements as the in-window map, shown under the tiles and
// wherever a tile cannot be had.

#include <QByteArray>
#include <QString>

namespace kestrane {

// The folder beside the page that holds the script, and the script's address from the page.
QString base_map_page_folder();
QString base_map_page_script();

// The script: "window.KESTRANE_FOND = {land: [...], borders: [...], departements: [...]};",
// rings as [latitude, longitude] pairs, limited to Europe and its surroundings.
QByteArray base_map_script_bytes();

// Writes the script into `page_folder`, through the checked writer, unless it is there
// already with the same bytes. The empty text on success, else why it failed.
QString write_base_map_script(const QString &page_folder);

} // namespace kestrane
