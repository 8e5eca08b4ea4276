#pragma once
// The QSL card page: who sends it (the owner, from the settings and the directory), the values
// read from the log form, the names of the page file and of its PNG download, and the page.
// No widgets: the QSL tab writes and opens what these functions compose.

#include "core/page_text.h"
#include "core/contact.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

namespace kestrane {

// The html2canvas build the card page loads, and the digest the browser checks it against
// (Subresource Integrity), taken from the html2canvas@1.4.1 package's dist/html2canvas.min.js.
inline const QString HTML2CANVAS_PATH = QStringLiteral("/npm/html2canvas@1.4.1/dist/html2canvas.min.js");
inline const QString HTML2CANVAS_INTEGRITY =
    QStringLiteral("sha384-ZZ1pncU3bQe8y31yfZdMFdSpttDoPmOZg2wguVK9almUodir1PghgT0eY7Mrty8H");

// The operator of this installation: "indicatif", "prenom", "ville", "locator".
using OwnerRecord = QMap<QString, QString>;

// The owner from the setting "my_call" ("14 FRS 128" when the key is absent) and its directory
// entry; without an entry, the callsign with the settings' first name, town and locator.
// Throws DbError.
OwnerRecord lookup_owner_from_config();

// Every value the card shows, already tidied (see make_card_values).
struct QslCardValues {
    QString owner_call, owner_prenom, owner_ville, owner_locator;
    QString contact_call, contact_prenom, contact_nom, contact_ville, contact_dept, contact_locator;
    QString mode, rx, pwr, date_qso, heure, canal, freq, distance, azimut;
};

// The card's values from the owner record and the form: the owner's callsign without spaces,
// the contact's callsign normalised, locators in upper case, the rest as they stand.
QslCardValues make_card_values(const OwnerRecord &owner, const Contact &form);

// A callsign made fit for a file name: path separators, the characters Windows refuses in
// names (\ / : * ? " < > |) and control characters become "_", and so does each space.
QString file_name_part(const QString &call);

// "QSL_{owner}_TO_{contact}_{yyyyMMdd_HHmmss}.html".
QString qsl_file_name(const QslCardValues &v, const QDateTime &when);
// "QSL_{owner}_TO_{contact}.png", the name the page gives its PNG download.
QString qsl_png_name(const QslCardValues &v);

// The whole card page, UTF-8. `script_base` is the content network the page loads html2canvas
// from (scheme and host, no trailing slash).
QByteArray build_qsl_page(const QslCardValues &v, const QString &script_base);

} // namespace kestrane
