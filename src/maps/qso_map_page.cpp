/*
 * Turns the logged contacts into one self-contained HTML page around a Leaflet map and opens it in
 * the browser. open_qso_map drives the work: each record read goes through QsoMapPage::add, which
 * stores a ready line of script, and html later wraps those lines with the head, the styles and
 * the home marker. The map script is order dependent, since the stored lines refer to the variable
 * map that html declares before them. Text for a pop-up is escaped twice, first for HTML and then
 * for the quoted script string that holds it.
 */
#include "maps/qso_map_page.h"

#include "core/page_text.h"

#include "core/build_settings.h"
#include "core/constants.h"
#include "core/locator.h"
#include "storage/files/config.h"
#include "storage/figures/contact_stats.h"
#include "storage/db/connection.h"
#include "maps/base_map_page.h"
#include "storage/files/page_scripts.h"
#include "storage/files/safe_file.h"
#include "widgets/db_notice.h"
#include "widgets/prompter.h"

#include <QDateTime>
#include <QDir>
#include <QUrl>

namespace kestrane {

namespace {

const QString TITLE = QStringLiteral("Carte QSO");

// QString::number ignores the user's locale, so the decimal mark is a dot: 46.8 gives "46.800000".
// A French decimal comma would split the number in two inside the script's array.
QString coordinate(double v)
{
    return QString::number(v, 'f', 6);
}

// Latitude comes first, as Leaflet expects: 46.8 and 2.5 give "[46.800000, 2.500000]".
QString lat_lon(double lat, double lon)
{
    return QStringLiteral("[%1, %2]").arg(coordinate(lat), coordinate(lon));
}

// The legend and the offline note need the high z-index to stay above Leaflet's own panes. The
// note's rule sets no display, because that would override the hidden attribute the note starts
// with.
const char *const STYLE_SHEET =
    "body { margin: 0; font-family: Arial, sans-serif; background: #eef3f8; }\n"
    ".header { padding: 14px 22px; background: #003366; color: white; display: flex; "
    "justify-content: space-between; align-items: center; }\n"
    ".header h1 { font-size: 24px; margin: 0; }\n"
    ".info { font-size: 14px; }\n"
    "#map { width: 100%; height: calc(100vh - 64px); }\n"
    ".legend { position: absolute; z-index: 1000; right: 16px; bottom: 16px; background: white; "
    "border: 2px solid #003366; border-radius: 8px; padding: 10px 12px; font-size: 13px; "
    "box-shadow: 0 2px 8px rgba(0,0,0,.25); }\n"
    ".leaflet-container { background: #d4e4f0; }\n"
    ".offline-note { position: absolute; z-index: 1000; left: 16px; bottom: 16px; background: white; "
    "border: 1px solid #003366; color: #003366; padding: 4px 8px; font-size: 12px; }\n";

// The built-in base map under the tiles (a pane below theirs), drawn on one canvas.
const char *const BASE_MAP_SCRIPT =
    "if (window.KESTRANE_FOND) {\n"
    "  map.createPane('fond').style.zIndex = 150;\n"
    "  var fond = L.canvas({pane: 'fond'});\n"
    "  var fondStyle = {renderer: fond, pane: 'fond', interactive: false};\n"
    "  L.polygon(KESTRANE_FOND.land.map(function (r) { return [r]; }), L.extend({color: '#5e8aae', weight: 1, "
    "fillColor: '#f3f0e6', fillOpacity: 1}, fondStyle)).addTo(map);\n"
    "  L.polyline(KESTRANE_FOND.departements, L.extend({color: '#c4b8a4', weight: 0.8}, fondStyle)).addTo(map);\n"
    "  L.polyline(KESTRANE_FOND.borders, L.extend({color: '#8c6e5a', weight: 1.3}, fondStyle)).addTo(map);\n"
    "}\n";

// The attributes use double quotes and the sign is not ASCII, so html() decodes this as UTF-8 and
// escapes it before putting it in a single-quoted script string.
const char *const HOME_ICON_HTML =
    "<div style=\"background:#0066ff;color:white;border:2px solid white;border-radius:50%;width:18px;"
    "height:18px;text-align:center;line-height:18px;font-weight:bold;box-shadow:0 0 5px #000;\">⌂</div>";

} // namespace

// Reads positions 0 to 13 of the record, position 6 being the locator that add() also uses. A
// shorter list is accepted: with seven values the date, channel and distance labels still appear,
// followed by nothing.
QString qso_popup_text(const QStringList &r)
{
    // Built by plain concatenation: a value may hold "%1" or any other text.
    const auto v = [&r](int i) { return html_escape(i < r.size() ? r.at(i) : QString()); };
    // Only the values are escaped, the tags around them being meant as markup. The result is HTML
    // and still needs script quoting before it goes into a bindPopup call.
    return QStringLiteral(" <b>") + v(0) + QStringLiteral("</b><br> ") + v(1) + u' ' + v(2) + QStringLiteral("<br> ") +
           v(3) + QStringLiteral(" - ") + v(4) + QStringLiteral("<br> ") + v(5) + QStringLiteral("<br> Locator : ") +
           v(6) + QStringLiteral("<br> Date : ") + v(7) + QStringLiteral(" à ") + v(8) +
           QStringLiteral("<br> Canal : ") + v(9) + QStringLiteral(" / RX : ") + v(10) + QStringLiteral(" / PWR : ") +
           v(11) + QStringLiteral("<br> Distance : ") + v(12) + QStringLiteral(" km / Azimut : ") + v(13) + u' ';
}

// A position is returned in every case, so the page can be centred even without usable settings.
PageHome page_home()
{
    // Tests for the key rather than for a usable value. Only a missing key brings in the default
    // locator; a key with an unreadable locator keeps its text, which the pop-up then shows while
    // the position stays at the fallback below.
    const bool has_key = APP_CONFIG.is_object() && APP_CONFIG.contains("qra_locator");
    const QString locator = has_key ? config_text(APP_CONFIG, "qra_locator") : QStringLiteral("JN28AH");
    // Starting values, kept when the locator gives no position.
    PageHome home{46.8, 2.5, {}};
    if (const auto pos = locator_to_latlon(locator)) {
        home.lat = pos->lat;
        home.lon = pos->lon;
    }
    // The three values go in through one arg call, which substitutes them in a single pass, so a
    // city containing "%3" is not expanded again. Escaping happens here because html() adds only
    // the script quoting.
    home.popup = QStringLiteral("QRA départ : %1 %2 %3")
                     .arg(html_escape(config_text(APP_CONFIG, "qra_mode")),
                          html_escape(config_text(APP_CONFIG, "qra_city")), html_escape(locator));
    return home;
}

bool QsoMapPage::add(const QStringList &record)
{
    // value() yields an empty string when the record has fewer than seven entries, where at()
    // would require the index to exist.
    const auto pos = locator_to_latlon(record.value(6));
    if (!pos)
        return false;
    // Stored as finished UTF-8 script, so html() can append it unchanged. The pop-up text must
    // pass through the script escape: an apostrophe in a name would otherwise end the string and
    // stop the whole script block.
    marker_lines_ += QStringLiteral("L.circleMarker(%1, {radius: 7, color: '#b00000', fillColor: '#ff0000', "
                                    "fillOpacity: 0.85}).addTo(map).bindPopup('%2');\n")
                         .arg(lat_lon(pos->lat, pos->lon), js_single_quoted_escape(qso_popup_text(record)))
                         .toUtf8();
    // Counts markers, not records offered; the header of the page and the empty-map test in
    // open_qso_map both rely on that.
    ++count_;
    return true;
}

// Assembles the page from top to bottom without changing the object. The order matters: styles and
// libraries first, then the map element, then the script that looks it up by its id.
QByteArray QsoMapPage::html(const PageHome &home) const
{
    const QString cdn = build::cdn_base() + QStringLiteral("/leaflet@1.9.4/dist/");
    QByteArray page;
    // Only a capacity hint; the array grows if the page needs more.
    page.reserve(marker_lines_.size() + 4096);
    page += "<!doctype html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>Carte QSO - Kestrane</title>\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n";
    // The content network's copies first, checked against their digests; when one cannot be
    // loaded (no network, or bytes that differ), the copy of the same file beside the page.
    const PageScriptPackage &leaflet = leaflet_package();
    // The handler clears itself first, so a local copy that fails too cannot call it in a loop.
    // The two attributes are removed before href changes, because that change starts the new load
    // and they were set for the network copy.
    page += QStringLiteral("<link rel=\"stylesheet\" href=\"%1\" integrity=\"%2\" crossorigin=\"anonymous\" "
                           "onerror=\"this.onerror=null;this.removeAttribute('integrity');"
                           "this.removeAttribute('crossorigin');this.href='%3';\">\n")
                .arg(html_escape(cdn + QStringLiteral("leaflet.css")), LEAFLET_CSS_INTEGRITY,
                     html_escape(page_script_copy(leaflet, QStringLiteral("leaflet.css"))))
                .toUtf8();
    page += QStringLiteral("<script src=\"%1\" integrity=\"%2\" crossorigin=\"anonymous\"></script>\n")
                .arg(html_escape(cdn + QStringLiteral("leaflet.js")), LEAFLET_JS_INTEGRITY)
                .toUtf8();
    // window.L is missing when the previous script did not load. document.write adds the local
    // script while the page is still being parsed, so it runs before the map script below. The
    // backslash in the closing tag keeps the HTML parser from ending this block early.
    page += QStringLiteral("<script>window.L || document.write('<script src=\"%1\"><\\/script>');</script>\n")
                .arg(html_escape(page_script_copy(leaflet, QStringLiteral("leaflet.js"))))
                .toUtf8();
    // Must come before the map script, which looks for window.KESTRANE_FOND once and draws no base
    // map if it is not set.
    page += QStringLiteral("<script src=\"%1\"></script>\n").arg(html_escape(base_map_page_script())).toUtf8();
    page += "<style>\n";
    page += STYLE_SHEET;
    page += "</style>\n</head>\n<body>\n";
    page += QStringLiteral("<div class=\"header\"><h1>Carte QSO - Kestrane</h1><div class=\"info\">%1</div></div>\n")
                .arg(html_escape(QStringLiteral("Version %1 • %2 • QSO affichés : %3")
                                     .arg(APP_VERSION, AUTHOR_LINE)
                                     .arg(count_)))
                .toUtf8();
    page += "<div id=\"map\"></div>\n";
    page += "<div class=\"offline-note\" id=\"offline-note\" hidden>Fond de carte hors ligne</div>\n";
    page += "<div class=\"legend\"><b>Légende</b><br>🔵 Maison / QRA départ<br>🔴 QSO enregistrés<br>"
            "Cliquez sur un point pour voir les détails.</div>\n";
    page += "<script>\n";
    // Declares map, which all the script after it uses. Zoom 6 is the view that remains when there
    // is nothing to fit at the end.
    page += QStringLiteral("var map = L.map('map').setView(%1, 6);\n").arg(lat_lon(home.lat, home.lon)).toUtf8();
    page += BASE_MAP_SCRIPT;
    page += QStringLiteral("var tiles = L.tileLayer('%1', {maxZoom: 19, attribution: '&copy; OpenStreetMap'}).addTo(map);\n")
                .arg(js_single_quoted_escape(build::tile_template()))
                .toUtf8();
    // Registered in the same script run that adds the layer, before the browser can report a
    // failed tile. One failure is enough to show the note, and nothing in the page hides it again.
    page += "tiles.on('tileerror', function () { document.getElementById('offline-note').hidden = false; });\n";
    page += QStringLiteral("var homeIcon = L.divIcon({html: '%1', iconSize: [18, 18], className: ''});\n")
                .arg(js_single_quoted_escape(QString::fromUtf8(HOME_ICON_HTML)))
                .toUtf8();
    page += QStringLiteral("L.marker(%1, {icon: homeIcon}).addTo(map).bindPopup('%2');\n")
                .arg(lat_lon(home.lat, home.lon), js_single_quoted_escape(home.popup))
                .toUtf8();
    page += marker_lines_;
    // Only layers with getLatLng are gathered, which takes in the home marker and the contact
    // circles but not the tiles or the base map. More than one therefore means home plus at least
    // one contact. pad(0.18) adds 18% on each side: points spanning 2° of latitude get 0.36° more
    // above and below. If the fit throws, the initial view stays.
    page += "try {\n"
            "  var group = new L.featureGroup();\n"
            "  map.eachLayer(function (layer) { if (layer.getLatLng) { group.addLayer(layer); } });\n"
            "  if (group.getLayers().length > 1) { map.fitBounds(group.getBounds().pad(0.18)); }\n"
            "} catch (e) {}\n";
    page += "</script>\n</body>\n</html>\n";
    return page;
}

// Uses local time to the second, such as carte_qso_osm_20250305_140709.html, so two calls within
// one second give the same path.
QString qso_map_page_path()
{
    return QDir(DATA_DIR).filePath(QStringLiteral("Cartes/carte_qso_osm_%1.html")
                                       .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))));
}

void open_qso_map(QWidget *parent)
{
    QsoMapPage page;
    try {
        // The result of add() is ignored on purpose: a contact without a position is left out and
        // the reading goes on.
        for_each_qso_with_locator([&page](const QStringList &record) { page.add(record); });
    } catch (const DbError &e) {
        // Contacts added before the error are dropped with the page, so a partial map is never
        // shown as the whole log.
        report_database_read_failure(parent, QStringLiteral("Impossible de lire le journal QSO pour la carte."), e);
        return;
    }
    // Checked before anything is written, so a log without positions leaves no file behind.
    if (page.count() == 0) {
        show_warning(parent, TITLE, QStringLiteral("Aucun QSO avec locator valide à afficher sur la carte."));
        return;
    }
    const QString path = qso_map_page_path();
    const QString folder = QDir(DATA_DIR).filePath(QStringLiteral("Cartes"));
    QDir().mkpath(folder);
    // An empty string means success, and each later step runs only if the one before succeeded.
    // The local scripts go first, so the page is not saved without the copies it falls back on.
    QString failure = write_page_script_copies(folder, leaflet_package());
    if (failure.isEmpty())
        failure = write_base_map_script(folder);
    if (failure.isEmpty())
        failure = save_file_atomically(path, page.html(page_home()));
    if (!failure.isEmpty()) {
        show_warning(parent, TITLE, QStringLiteral("Impossible d'écrire la carte.\n\n%1").arg(failure));
        return;
    }
    // fromLocalFile encodes characters such as "#" in the folder name, which would otherwise be
    // read as part of the URL's syntax.
    desktop().open_url(QUrl::fromLocalFile(path));
}

} // namespace kestrane
