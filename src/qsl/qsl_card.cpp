/*
 * Composes a QSL card as one HTML page and the names it is saved under, writing no file itself.
 * The owner's record, from the directory or the settings, and the log form's contact are tidied
 * into one QslCardValues, which then feeds both file names and the page. Values stay plain text
 * until build_qsl_page escapes them, so escaping them earlier would show the entities on the card.
 * The page carries its own style sheet and the script that turns the card into a PNG in the
 * browser.
 */
#include "qsl/qsl_card.h"

#include "storage/files/page_scripts.h"

#include "core/page_text.h"

#include "core/callsign.h"
#include "core/constants.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/directory/directory_entries.h"

namespace kestrane {

// Looks the configured callsign up in the directory and falls back on the settings. Both branches
// set the same four keys, so make_card_values reads the record alike whichever source answered.
OwnerRecord lookup_owner_from_config()
{
    // The default replaces only an absent key; a key that is present is used with whatever text it
    // holds.
    const QString setting = APP_CONFIG.contains("my_call") ? config_text(APP_CONFIG, "my_call")
                                                           : QStringLiteral("14 FRS 128");
    const QString call = normalize_call(setting).toUpper();
    OwnerRecord owner;
    if (const auto entry = lookup_call(call)) {
        owner[QStringLiteral("indicatif")] = clean_value(entry->indicatif);
        owner[QStringLiteral("prenom")] = clean_value(entry->prenom);
        owner[QStringLiteral("ville")] = clean_value(entry->ville);
        const QString locator = clean_value(entry->locator);
        // Only the locator is completed from the settings when the entry leaves it blank; a blank
        // first name or town in the entry gets no such replacement.
        owner[QStringLiteral("locator")] =
            locator.isEmpty() ? clean_value(config_text(APP_CONFIG, "qra_locator")) : locator;
    } else {
        owner[QStringLiteral("indicatif")] = call;
        // No entry for one's own callsign: the identity given at the first start.
        owner[QStringLiteral("prenom")] = clean_value(config_text(APP_CONFIG, "prenom"));
        owner[QStringLiteral("ville")] = clean_value(config_text(APP_CONFIG, "qra_city"));
        owner[QStringLiteral("locator")] = clean_value(config_text(APP_CONFIG, "qra_locator"));
    }
    return owner;
}

// Reads `owner` with value(), which gives an empty string for a missing key and adds nothing to
// the map, so a partial record is accepted.
QslCardValues make_card_values(const OwnerRecord &owner, const Contact &form)
{
    QslCardValues v;
    // "14 FRS 128" becomes "14FRS128", so the owner's spaces do not turn into underscores in the
    // file names.
    v.owner_call = clean_value(owner.value(QStringLiteral("indicatif"))).remove(QLatin1Char(' '));
    v.owner_prenom = clean_value(owner.value(QStringLiteral("prenom")));
    v.owner_ville = clean_value(owner.value(QStringLiteral("ville")));
    v.owner_locator = clean_value(owner.value(QStringLiteral("locator"))).toUpper();
    // The same normalisation as the check in QslTab::create_qsl_from, so a callsign that passes
    // there does not come out empty here.
    v.contact_call = normalize_call(clean_value(form.indicatif)).toUpper();
    v.contact_prenom = clean_value(form.prenom);
    v.contact_nom = clean_value(form.nom);
    v.contact_ville = clean_value(form.ville);
    v.contact_dept = clean_value(form.departement);
    v.contact_locator = clean_value(form.locator).toUpper();
    v.mode = clean_value(form.mode);
    v.rx = clean_value(form.signal_recu);
    v.pwr = clean_value(form.pwr);
    v.date_qso = clean_value(form.date_qso);
    v.heure = clean_value(form.heure_qso);
    v.canal = clean_value(form.canal);
    v.freq = clean_value(form.frequence);
    v.distance = clean_value(form.distance_km);
    v.azimut = clean_value(form.azimut);
    return v;
}

// Replaces one character by one, so the length is kept: "1 AT 7/P" becomes "1_AT_7_P". Different
// callsigns can give the same result, since "A/B" and "A B" both become "A_B".
QString file_name_part(const QString &call)
{
    // The final space belongs to the set; the doubled backslash and the escaped quote each stand
    // for one character.
    static const QString refused = QStringLiteral("\\/:*?\"<>| ");
    QString out = call;
    for (QChar &c : out) {
        if (refused.contains(c) || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return out;
}

// The time goes down to the second: at 08:05:07 the name ends in "_080507.html". Two cards for the
// same callsigns within one second get the same name.
QString qsl_file_name(const QslCardValues &v, const QDateTime &when)
{
    // A single arg call with three strings fills the places in one pass, so a "%3" inside a
    // callsign stays literal. Chained calls would replace it with the time.
    return QStringLiteral("QSL_%1_TO_%2_%3.html")
        .arg(file_name_part(v.owner_call), file_name_part(v.contact_call),
             when.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

// Carries no time, so repeated cards for the same two callsigns offer the same download name.
QString qsl_png_name(const QslCardValues &v)
{
    return QStringLiteral("QSL_%1_TO_%2.png").arg(file_name_part(v.owner_call), file_name_part(v.contact_call));
}

namespace {

// The blocks are placed absolutely inside the 260mm by 170mm card, so their offsets depend on each
// other. The header's 65mm right inset clears the flag, which takes 11mm + 48mm = 59mm. The panels
// start at 78mm and are at least 44mm plus 10mm of padding high, ending near 132mm; the footer
// begins at 170 - 5 - 13 = 152mm. That leaves about 20mm for longer values before the two overlap.
// The class names must match those written by build_qsl_page.
const char *const STYLE_SHEET = R"css(
@page { size: A4 landscape; margin: 0; }
body { margin: 0; background: #111; font-family: Arial, Helvetica, sans-serif; }
.toolbar { position: fixed; top: 10px; right: 10px; z-index: 999; background: rgba(255,255,255,.94); padding: 8px; border-radius: 10px; box-shadow: 0 2px 12px rgba(0,0,0,.35); }
.toolbar button { padding: 10px 14px; font-weight: 800; margin-left: 6px; cursor: pointer; }
.qsl {
  width: 260mm; height: 170mm; margin: 8mm auto; position: relative; overflow: hidden;
  background:
    linear-gradient(90deg, rgba(0,35,149,.16) 0 33%, rgba(255,255,255,.38) 33% 66%, rgba(237,41,57,.15) 66% 100%),
    radial-gradient(circle at 76% 18%, rgba(255,255,255,.96), rgba(255,255,255,.36) 42%, transparent 66%),
    linear-gradient(135deg, #dbeafe 0%, #ffffff 50%, #e0f2fe 100%);
  border: 7px solid #003366; border-radius: 26px; box-shadow: 0 0 35px rgba(0,0,0,.6); color: #0f172a;
}
.flag { position: absolute; top: 9mm; right: 11mm; width: 48mm; height: 30mm; border: 2px solid white; box-shadow: 0 2px 8px rgba(0,0,0,.25); display: grid; grid-template-columns: 1fr 1fr 1fr; }
.flag div:nth-child(1) { background: #002395; }
.flag div:nth-child(2) { background: #fff; }
.flag div:nth-child(3) { background: #ed2939; }
.header { position: absolute; top: 9mm; left: 11mm; right: 65mm; height: 25mm; background: linear-gradient(90deg,#003366,#0f5aa6); color: white; border-radius: 16px; padding: 5mm 8mm; box-sizing: border-box; }
.header .title { font-size: 23pt; font-weight: 900; letter-spacing: .5px; }
.header .sub { font-size: 10pt; margin-top: 1mm; }
.owner { position: absolute; top: 39mm; left: 0; right: 0; text-align: center; }
.owner .call { font-size: 56pt; font-weight: 900; color: #b91c1c; text-shadow: 2px 2px 0 #fff; line-height: 1; }
.owner .who { margin-top: 3mm; font-size: 14pt; font-weight: 800; color: #003366; }
.grid { position: absolute; left: 12mm; right: 12mm; top: 78mm; display: grid; grid-template-columns: 1fr 1fr; gap: 8mm; }
.panel { background: rgba(255,255,255,.91); border: 2px solid #93c5fd; border-radius: 16px; padding: 5mm; min-height: 44mm; }
.panel h2 { margin: 0 0 3mm 0; color: #003366; font-size: 14pt; }
.line { display: grid; grid-template-columns: 42mm 1fr; font-size: 10.5pt; margin: 1.25mm 0; }
.label { font-weight: 800; color: #334155; }
.bigcontact { font-size: 17pt; font-weight: 900; color: #b91c1c; }
.footer { position: absolute; left: 12mm; right: 12mm; bottom: 5mm; height: 13mm; background: rgba(0,51,102,.96); color: #fff; border-radius: 12px; display: flex; align-items: center; justify-content: space-between; padding: 0 8mm; box-sizing: border-box; }
.footer .left { font-size: 12.5pt; font-weight: 900; }
.footer .right { font-size: 9.5pt; text-align: right; }
@media print {
  body { background: #fff; }
  .qsl { margin: 0; box-shadow: none; }
  .toolbar { display: none; }
}
)css";

// One line of a panel: the label, then the value's own element.
QString line_with(const QString &label, const QString &value_element)
{
    // Both texts are inserted as markup, unescaped, so the caller has to escape any value from the
    // log or the settings first.
    return QStringLiteral("        <div class=\"line\"><div class=\"label\">%1</div>%2</div>\n")
        .arg(label, value_element);
}

// Wraps the value in a plain element, which becomes the second column of the 42mm + rest grid set
// by the "line" class.
QString line(const QString &label, const QString &value_html)
{
    return line_with(label, QStringLiteral("<div>%1</div>").arg(value_html));
}

} // namespace

// Builds the page from top to bottom by appending, so the order of the statements is the order of
// the document. Each value is escaped on its own before the surrounding markup is added, which
// keeps the tags intact and the values inert.
QByteArray build_qsl_page(const QslCardValues &v, const QString &script_base)
{
    const auto e = [](const QString &s) { return html_escape(s); };
    const QString bullet = QStringLiteral(" • ");

    QString page;
    page += QStringLiteral("<!doctype html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n");
    page += QStringLiteral("<title>QSL %1 vers %2</title>\n").arg(e(v.owner_call), e(v.contact_call));
    // The browser runs this script only if its digest matches, and crossorigin is needed for that
    // check on another host. A failed or refused load leaves window.html2canvas undefined, which
    // the next script tests. Neither script is deferred, so the test comes after this load has
    // ended. The backslash in its closing tag keeps the HTML parser from ending the outer script
    // there.
    page += QStringLiteral("<script src=\"%1\" integrity=\"%2\" crossorigin=\"anonymous\"></script>\n")
                .arg(e(script_base + HTML2CANVAS_PATH), HTML2CANVAS_INTEGRITY);
    // Without network (or with bytes that differ from the digest), the copy beside the page.
    page += QStringLiteral("<script>window.html2canvas || document.write('<script src=\"%1\"><\\/script>');</script>\n")
                .arg(e(page_script_copy(html2canvas_package(), QStringLiteral("html2canvas.min.js"))));
    // The style sheet is joined by concatenation rather than passed through arg, so its many
    // percent signs are never read as places to fill.
    page += QStringLiteral("<style>") + QString::fromUtf8(STYLE_SHEET) + QStringLiteral("</style>\n</head>\n<body>\n");

    // The toolbar stands outside the card element, so the PNG leaves it out; the print rules of
    // the style sheet hide it on paper. savePNG is defined at the end of the page and looked up
    // only on a click.
    page += QStringLiteral("<div class=\"toolbar\">\n"
                           "  <button onclick=\"savePNG()\">Sauver en PNG</button>\n"
                           "  <button onclick=\"window.print()\">Sauver en PDF / Imprimer</button>\n"
                           "</div>\n");

    // savePNG finds the card by this id, so the two must change together.
    page += QStringLiteral("<div class=\"qsl\" id=\"qsl-card\">\n");
    // The three empty elements are coloured by their position through the nth-child rules, so
    // their number and order matter.
    page += QStringLiteral("  <div class=\"flag\"><div></div><div></div><div></div></div>\n");
    page += QStringLiteral("  <div class=\"header\">\n    <div class=\"title\">KESTRANE</div>\n"
                           "    <div class=\"sub\">Carte QSL numérique • Version %1 • %2</div>\n  </div>\n")
                .arg(e(APP_VERSION), e(AUTHOR_LINE));
    page += QStringLiteral("  <div class=\"owner\">\n    <div class=\"call\">%1</div>\n    <div class=\"who\">%2</div>\n  </div>\n")
                .arg(e(v.owner_call), e(v.owner_prenom) + bullet + e(v.owner_ville) + bullet + e(v.owner_locator));

    page += QStringLiteral("  <div class=\"grid\">\n      <div class=\"panel\">\n        <h2>📡 QSO confirmé avec</h2>\n");
    // Uses line_with because the large-type element must itself be the second grid column, without
    // the plain wrapper that line() adds.
    page += line_with(QStringLiteral("Indicatif"), QStringLiteral("<div class=\"bigcontact\">%1</div>").arg(e(v.contact_call)));
    page += line(QStringLiteral("Opérateur"), e(v.contact_prenom) + QLatin1Char(' ') + e(v.contact_nom));
    page += line(QStringLiteral("Ville"), e(v.contact_ville));
    page += line(QStringLiteral("Département"), e(v.contact_dept));
    page += line(QStringLiteral("Locator"), QStringLiteral("<b>%1</b>").arg(e(v.contact_locator)));
    page += QStringLiteral("      </div>\n      <div class=\"panel\">\n        <h2>📶 Détails QSO</h2>\n");
    page += line(QStringLiteral("Date / Heure"), e(v.date_qso) + bullet + e(v.heure));
    page += line(QStringLiteral("Mode"), QStringLiteral("<b>%1</b>").arg(e(v.mode)));
    page += line(QStringLiteral("Canal / Fréq."), e(v.canal) + bullet + e(v.freq));
    page += line(QStringLiteral("Signal reçu"), e(v.rx));
    page += line(QStringLiteral("PWR"), e(v.pwr));
    // The unit is fixed text, so distance_km has to be a bare number: "412" and "87" show as "412
    // km • 87".
    page += line(QStringLiteral("Distance / Azimut"), e(v.distance) + QStringLiteral(" km • ") + e(v.azimut));
    page += QStringLiteral("      </div>\n  </div>\n");

    page += QStringLiteral("  <div class=\"footer\">\n    <div class=\"left\">73 QRO de %1</div>\n"
                           "    <div class=\"right\">%2<br>QSL générée par Kestrane</div>\n  </div>\n")
                .arg(e(v.owner_prenom), e(v.owner_call));
    page += QStringLiteral("</div>\n");

    // The download name stands in a double-quoted script string; the file-name tidying has
    // already taken out quotes, backslashes, "<" and control characters, the escape is the
    // second guard. The card is rendered at twice the screen resolution on a transparent
    // background, so its rounded corners stay clear.
    page += QStringLiteral("<script>\n"
                           "function savePNG() {\n"
                           "  const card = document.getElementById(\"qsl-card\");\n"
                           "  html2canvas(card, {scale: 2, backgroundColor: null}).then(function (canvas) {\n"
                           "    const link = document.createElement(\"a\");\n"
                           "    link.download = \"%1\";\n"
                           "    link.href = canvas.toDataURL(\"image/png\");\n"
                           "    link.click();\n"
                           "  });\n"
                           "}\n"
                           "</script>\n</body>\n</html>\n")
                .arg(js_double_quoted_escape(qsl_png_name(v)));
    // The encoding has to agree with the charset declared in the head, or the accents and symbols
    // would be misread.
    return page.toUtf8();
}

} // namespace kestrane
