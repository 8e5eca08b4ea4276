#pragma once
// The log as an interactive map page for the browser ("Map QSO"): one red circle per contact
// whose locator gives a position, the home marker, a header and a legend. The page loads
// Leaflet 1.9.4 from the content network, pinned by its integrity hashes.

#include "core/page_text.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace kestrane {

// Subresource integrity of the exact Leaflet 1.9.4 files (npm package leaflet@1.9.4).
inline const QString LEAFLET_CSS_INTEGRITY =
    QStringLiteral("sha384-sHL9NAb7lN7rfvG5lfHpm643Xkcjzp4jFvuavGOndn6pjVqS6ny56CAt3nsEVT4H");
inline const QString LEAFLET_JS_INTEGRITY =
    QStringLiteral("sha384-cxOPjt7s7Iz04uaHJceBmS+qpjv2JkIHNVcuOrM+YHwZOmJGBXI00mdUXEq65HTH");

// The pop-up of one contact from its fourteen map values (indicatif ... azimut).
QString qso_popup_text(const QStringList &record);

// The home position of the page and its pop-up text, from the settings.
struct PageHome {
    double lat = 0, lon = 0;
    QString popup;
};
PageHome page_home();

// Builds the page, one contact at a time (newest first).
class QsoMapPage {
public:
    // Adds a contact; false (and nothing added) when its locator gives no position.
    bool add(const QStringList &record);
    int count() const { return count_; }
    // The whole page as UTF-8.
    QByteArray html(const PageHome &home) const;

private:
    QByteArray marker_lines_;
    int count_ = 0;
};

// "carte_qso_osm_{stamp}.html" in the Cartes folder of the data folder, for the current time.
QString qso_map_page_path();

// Writes the page of the whole log and opens it in the browser; warns when no contact has a
// usable locator or when the page cannot be written.
void open_qso_map(QWidget *parent);

} // namespace kestrane
