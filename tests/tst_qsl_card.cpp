// QSL cards: who the card is from, what it shows, where its page is written, and the
// tab's behaviour around it (warnings, text area, both buttons).

#include "data_fixture.h"

#include "app/main_window.h"
#include "log/log_tab.h"
#include "qsl/qsl_card.h"
#include "storage/files/page_scripts.h"
#include "qsl/qsl_tab.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// These tests make QSL cards through QslTab and read back the HTML page that was written, so
// folder, file name, markup and message boxes are checked together. A test builds a DataFixture,
// sets APP_CONFIG or adds a directory row, then makes a tab and passes it a Contact from
// sample_form. make_card takes the page's path from the address the fixture's desktop was asked to
// open, and its text from that file. The settings and the owner's directory row must be in place
// before the card is made, because both can supply the sender's name, city and locator. The
// remaining tests check the escaping and file name helpers directly, and the pinned html2canvas
// script.
Contact sample_form(const QString &call)
{
    Contact f;
    f.indicatif = call;
    f.prenom = QStringLiteral("Léa");
    f.nom = QStringLiteral("Perrin");
    f.ville = QStringLiteral("Paris");
    f.departement = QStringLiteral("75 - Paris");
    f.locator = QStringLiteral("jn18eu");
    f.mode = QStringLiteral("FM");
    f.signal_recu = QStringLiteral("5/9");
    f.pwr = QStringLiteral("0.5w");
    f.date_qso = QStringLiteral("03/12/2026");
    f.heure_qso = QStringLiteral("20:41");
    f.canal = QStringLiteral("3");
    f.frequence = QStringLiteral("446.03125 MHz");
    f.distance_km = QStringLiteral("136.6");
    f.azimut = QStringLiteral("297°");
    f.pays = QStringLiteral("France");
    // This text and the expedition below both contain "jamais", so one search of the page for that
    // word shows whether either field leaked onto the card.
    f.notes = QStringLiteral("jamais sur la carte");
    f.expedition = QStringLiteral("jamais non plus");
    return f;
}

void add_owner(const QString &call, const QString &prenom, const QString &ville, const QString &locator)
{
    // Written directly so that an empty locator stays empty.
    DbConnection conn;
    // The four placeholders take the callsign, first name, city and locator in that order; the
    // other columns are fixed, with an empty id_dmr and departement.
    conn.exec(QStringLiteral("INSERT INTO indicatifs (id_dmr, indicatif, prenom, nom, ville, departement, pays, locator) "
                             "VALUES ('', ?, ?, 'Rocher', ?, '', 'France', ?)"),
              {text_value(call), text_value(prenom), text_value(ville), text_value(locator)});
}

// The card made from `form` by the tab: the page's path (from the address the browser was
// asked to open) and text.
struct MadeCard {
    // Empty when no page was opened, which callers test before they rely on the card.
    QString path;
    QString html;
};

// Counts the opened addresses before and after the call and accepts exactly one more. A refused
// card, a failed write or a double opening gives an empty MadeCard instead of the page of an
// earlier call.
MadeCard make_card(DataFixture &fx, QslTab &tab, const Contact &form)
{
    const int before = int(fx.user.desktop.opened.size());
    tab.create_qsl_from(form);
    if (fx.user.desktop.opened.size() != before + 1)
        return {};
    const QString path = fx.user.desktop.opened.last().toLocalFile();
    return {path, QString::fromUtf8(read_file(path))};
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and runs a slot once for each row
// of the slot that has the same name plus "_data". A new test must therefore be declared here as
// well as defined.
class TestQslCard : public QObject {
    Q_OBJECT

private slots:
    void html_escape_data();
    void html_escape();
    void file_name_part_data();
    void file_name_part();
    void card_of_the_form_data();
    void card_of_the_form();
    void values_shown_literally();
    void empty_callsign_warns_and_writes_nothing_data();
    void empty_callsign_warns_and_writes_nothing();
    void unwritable_page_is_reported();
    void removed_folder_is_made_again();
    void script_digest_matches_the_package();
    void both_buttons_make_the_card();
};

void TestQslCard::html_escape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    // The row also guards the order of replacement: if & were replaced after <, the "&lt;" just
    // produced would turn into "&amp;lt;".
    QTest::newRow("five specials") << R"(<a href="x">Tom & 'Jo'</a>)"
                                   << "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#x27;Jo&#x27;&lt;/a&gt;";
    // The input is taken as plain text, never as markup: the & of "&amp;" becomes "&amp;" and the
    // remaining "amp;" follows it, giving "&amp;amp;".
    QTest::newRow("reference already there is escaped again") << "&amp;" << "&amp;amp;";
    QTest::newRow("accents and emoji kept") << "Éric 📡 °" << "Éric 📡 °";
    QTest::newRow("empty") << "" << "";
}

void TestQslCard::html_escape()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(kestrane::html_escape(text), escaped);
}

void TestQslCard::file_name_part_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("part");
    QTest::newRow("club form") << "14 FRS 012" << "14_FRS_012";
    // Each backslash becomes one underscore while the dots stay, so the result has no separator
    // left and can only name an entry of the folder it is joined to.
    QTest::newRow("backslashes and dots") << R"(..\..\EVIL)" << ".._.._EVIL";
    QTest::newRow("slashes") << "../../ETC" << ".._.._ETC";
    QTest::newRow("Windows refusals") << R"(A:B*C?D"E<F>G|H)" << "A_B_C_D_E_F_G_H";
    // Each control character is replaced by one underscore: \x01, the tab and \x7f give F4_X_Y_.
    QTest::newRow("control characters") << QStringLiteral("F4\x01X\tY\x7f") << "F4_X_Y_";
    // Accented letters, & and ' stay in a file name, although & and ' are escaped in the page.
    QTest::newRow("letters kept") << "F4ÉTÉ&'" << "F4ÉTÉ&'";
}

void TestQslCard::file_name_part()
{
    QFETCH(QString, call);
    QFETCH(QString, part);
    QCOMPARE(kestrane::file_name_part(call), part);
}

// The callee appears in two forms: shown_call is what the HTML holds, already escaped, and
// name_call is what the page's file name and the PNG's name hold. The owner is expected without
// spaces in both places.
void TestQslCard::card_of_the_form_data()
{
    QTest::addColumn<QString>("my_call");  // "<absent>" for no key
    QTest::addColumn<bool>("owner_in_directory");
    QTest::addColumn<QString>("owner_locator"); // of the directory entry
    QTest::addColumn<QString>("typed_call");
    QTest::addColumn<QString>("shown_owner");
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("footer");
    QTest::addColumn<QString>("shown_call"); // escaped as in the page
    QTest::addColumn<QString>("name_call");

    // The line shown when the owner's directory entry is complete. The locator is expected in
    // capitals even when the entry holds "jn28ah", as in the second row.
    const QString found = QStringLiteral("Mathis • Troyes • JN28AH");
    // "14frs12" is put in capitals, spaced and its number padded to three digits, giving "14 FRS
    // 012"; the spaces then become underscores in the file name.
    QTest::newRow("lower-case club callsign") << "14 FRS 128" << true << "JN28AH" << "14frs12" << "14FRS128" << found
                                              << "Mathis" << "14 FRS 012" << "14_FRS_012";
    QTest::newRow("short club form") << "14 FRS 128" << true << "jn28ah" << "14fr7" << "14FRS128" << found << "Mathis"
                                     << "14 FRS 007" << "14_FRS_007";
    // The slash is already a space in the callsign shown, "F4ABC P", and that space becomes the
    // underscore of "F4ABC_P".
    QTest::newRow("slash never in the name") << "14 FRS 128" << true << "JN28AH" << "f4abc/p" << "14FRS128" << found
                                             << "Mathis" << "F4ABC P" << "F4ABC_P";
    // Without a directory entry for the owner, the first name given at the first start.
    QTest::newRow("owner not in the directory") << "f4xyz" << false << "" << "F4ABC" << "F4XYZ"
                                                << "Lucie • Reims • JN19XB" << "Lucie" << "F4ABC" << "F4ABC";
    // The sources are mixed field by field: name and city come from the directory entry, and only
    // the empty locator is filled from the settings, jn19xb shown as JN19XB.
    QTest::newRow("owner entry without locator") << "14 FRS 128" << true << "" << "F4ABC" << "14FRS128"
                                                 << "Mathis • Troyes • JN19XB" << "Mathis" << "F4ABC" << "F4ABC";
    QTest::newRow("no my_call setting, empty directory") << "<absent>" << false << "" << "F4ABC" << "14FRS128"
                                                         << "Lucie • Reims • JN19XB" << "Lucie" << "F4ABC" << "F4ABC";
    // The callsign used when my_call is absent is also looked up in the directory, so the entry of
    // 14 FRS 128 wins over the first name and city in the settings.
    QTest::newRow("no my_call setting, default in directory")
        << "<absent>" << true << "JN28AH" << "F4ABC" << "14FRS128" << found << "Mathis" << "F4ABC" << "F4ABC";
    QTest::newRow("backslashes and dots stay inside QSL") << "14 FRS 128" << true << "JN28AH" << R"(..\..\evil)"
                                                          << "14FRS128" << found << "Mathis" << R"(..\..\EVIL)"
                                                          << ".._.._EVIL";
    QTest::newRow("colon and wildcards") << "14 FRS 128" << true << "JN28AH" << "a:b*c?" << "14FRS128" << found
                                         << "Mathis" << "A:B*C?" << "A_B_C_";
    // The control character stays in the callsign shown on the page and is replaced only in the
    // file name.
    QTest::newRow("control character") << "14 FRS 128" << true << "JN28AH" << QStringLiteral("f4\x01x") << "14FRS128"
                                       << found << "Mathis" << QStringLiteral("F4\x01X") << "F4_X";
    // The same callsign goes through two different rules: the page escapes all five characters,
    // while the file name replaces <, > and " and keeps & and ', giving _B_&_'.
    QTest::newRow("markup characters") << "14 FRS 128" << true << "JN28AH" << R"(<b>&"')" << "14FRS128" << found
                                       << "Mathis" << "&lt;B&gt;&amp;&quot;&#x27;" << "_B_&_'";
}

void TestQslCard::card_of_the_form()
{
    QFETCH(QString, my_call);
    QFETCH(bool, owner_in_directory);
    QFETCH(QString, owner_locator);
    QFETCH(QString, typed_call);
    QFETCH(QString, shown_owner);
    QFETCH(QString, who);
    QFETCH(QString, footer);
    QFETCH(QString, shown_call);
    QFETCH(QString, name_call);

    DataFixture fx{QString()};
    // The marker leaves the key unset, which is a different case from a key holding an empty
    // string.
    if (my_call != QLatin1String("<absent>"))
        APP_CONFIG["my_call"] = my_call.toStdString();
    // These values differ from the directory entry's Mathis, Troyes and JN28AH, so the line on the
    // card tells which source supplied each part.
    APP_CONFIG["prenom"] = "Lucie";
    APP_CONFIG["qra_city"] = "Reims";
    APP_CONFIG["qra_locator"] = "jn19xb";
    if (owner_in_directory)
        add_owner(QStringLiteral("14 FRS 128"), QStringLiteral("Mathis"), QStringLiteral("Troyes"), owner_locator);

    QslTab tab;
    const MadeCard card = make_card(fx, tab, sample_form(typed_call));
    // On failure the recorded events are printed, since a warning box would explain why no page
    // was opened.
    QVERIFY2(!card.path.isEmpty(), qPrintable(fx.user.events.join(QLatin1Char('\n'))));
    QVERIFY(fx.user.prompter.shown.isEmpty());

    // The page sits directly in the QSL folder, under the expected name.
    const QFileInfo page(card.path);
    QVERIFY(page.isFile());
    // Canonical paths resolve links and ".." parts, so a page written outside the folder cannot
    // pass through a path that merely looks right.
    QCOMPARE(page.absoluteDir().canonicalPath(), QDir(fx.data_file(QStringLiteral("QSL"))).canonicalPath());
    // Both callsigns are escaped for the pattern because dots and similar characters in them would
    // otherwise match anything. Only the shape of the closing digits is checked, eight then six.
    const QRegularExpression name(QStringLiteral("^QSL_%1_TO_%2_\\d{8}_\\d{6}\\.html$")
                                      .arg(QRegularExpression::escape(shown_owner), QRegularExpression::escape(name_call)));
    QVERIFY2(name.match(page.fileName()).hasMatch(), qPrintable(page.fileName()));
    // Only files directly in the folder are counted, hidden ones included. The html2canvas copy
    // lives in a subfolder and does not count, but a leftover temporary file here would fail the
    // test.
    QCOMPARE(QDir(fx.data_file(QStringLiteral("QSL"))).entryList(QDir::Files | QDir::Hidden).size(), 1);

    const QString &html = card.html;
    QVERIFY(html.contains(QStringLiteral("<title>QSL %1 vers %2</title>").arg(shown_owner, shown_call)));
    QVERIFY(html.contains(QStringLiteral("<div class=\"call\">%1</div>").arg(shown_owner)));
    QVERIFY2(html.contains(QStringLiteral("<div class=\"who\">%1</div>").arg(who)), qPrintable(html));
    QVERIFY(html.contains(QStringLiteral("<div class=\"bigcontact\">%1</div>").arg(shown_call)));
    QVERIFY(html.contains(QStringLiteral("<div class=\"left\">73 QRO de %1</div>").arg(footer)));
    QVERIFY(html.contains(QStringLiteral("<div class=\"right\">%1<br>QSL générée par Kestrane</div>").arg(shown_owner)));
    // The image is named like the page, without the digits at the end. This name stands inside a
    // script, so it must be the file name form and not the HTML-escaped one.
    QVERIFY(html.contains(QStringLiteral("link.download = \"QSL_%1_TO_%2.png\";").arg(shown_owner, name_call)));

    QCOMPARE(tab.qsl_text()->toPlainText(),
             QStringLiteral("QSL générée automatiquement :\n%1\n\nToutes les infos viennent du Log DX. Clique sur "
                            "'Sauver en PNG' ou 'Sauver en PDF / Imprimer'.")
                 .arg(QDir::toNativeSeparators(card.path)));
}

void TestQslCard::values_shown_literally()
{
    DataFixture fx{QString()};
    APP_CONFIG["my_call"] = "F4XYZ";
    APP_CONFIG["qra_city"] = "Saint-Dié <Vosges> & \"co\"";
    APP_CONFIG["qra_locator"] = "jn38";
    Contact form = sample_form(QStringLiteral("F4ABC"));
    form.prenom = QStringLiteral("Jean \"Jo\" <b>");
    form.nom = QStringLiteral("O'Brien & fils");
    // Unescaped, this city would close its div and add a script, which the exact row and the
    // script counts below would both catch.
    form.ville = QStringLiteral("</div><script>alert(1)</script>");
    form.distance_km.clear();
    form.azimut.clear();
    // The word "none" counts as no value, so the signal row is expected with an empty cell.
    form.signal_recu = QStringLiteral("none");

    QslTab tab;
    const QString html = make_card(fx, tab, form).html;
    QVERIFY(!html.isEmpty());
    // Builds one expected row of the card. The value must be passed as it stands in the page,
    // escaped and with any bold tags.
    const auto line = [](const QString &label, const QString &value) {
        return QStringLiteral("<div class=\"line\"><div class=\"label\">%1</div><div>%2</div></div>").arg(label, value);
    };
    QVERIFY(html.contains(line(QStringLiteral("Opérateur"),
                               QStringLiteral("Jean &quot;Jo&quot; &lt;b&gt; O&#x27;Brien &amp; fils"))));
    QVERIFY(html.contains(line(QStringLiteral("Ville"),
                               QStringLiteral("&lt;/div&gt;&lt;script&gt;alert(1)&lt;/script&gt;"))));
    QVERIFY(html.contains(line(QStringLiteral("Département"), QStringLiteral("75 - Paris"))));
    QVERIFY(html.contains(line(QStringLiteral("Locator"), QStringLiteral("<b>JN18EU</b>"))));
    QVERIFY(html.contains(line(QStringLiteral("Date / Heure"), QStringLiteral("03/12/2026 • 20:41"))));
    QVERIFY(html.contains(line(QStringLiteral("Mode"), QStringLiteral("<b>FM</b>"))));
    QVERIFY(html.contains(line(QStringLiteral("Canal / Fréq."), QStringLiteral("3 • 446.03125 MHz"))));
    QVERIFY(html.contains(line(QStringLiteral("Signal reçu"), QString())));
    QVERIFY(html.contains(line(QStringLiteral("PWR"), QStringLiteral("0.5w"))));
    // With both values empty the unit and the separator remain, because the row is a fixed pattern
    // around them.
    QVERIFY(html.contains(line(QStringLiteral("Distance / Azimut"), QStringLiteral(" km • "))));
    // No first name is set and the owner has no directory entry, so the line begins with the
    // separator.
    QVERIFY(html.contains(QStringLiteral("<div class=\"who\"> • Saint-Dié &lt;Vosges&gt; &amp; &quot;co&quot; • JN38</div>")));
    // Country, expedition and notes stay off the card; only the page's own scripts exist (the
    // content network's html2canvas, its fallback to the copy beside the page, whose text
    // names the copy's script element with its end escaped, and savePNG).
    QVERIFY(!html.contains(QStringLiteral("jamais")));
    QCOMPARE(html.count(QStringLiteral("<script")), 4);
    // One fewer than the openings, because the end tag inside the fallback's text is written
    // <\/script> and does not match. An unescaped city would raise the counts to 5 and 4.
    QCOMPARE(html.count(QStringLiteral("</script>")), 3);
}

void TestQslCard::empty_callsign_warns_and_writes_nothing_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "   ";
    // A callsign made only of spaces, slashes and hyphens has nothing left once its separators are
    // dropped, so it is refused like an empty one.
    QTest::newRow("separators only") << " / - ";
    QTest::newRow("none") << "None";
}

void TestQslCard::empty_callsign_warns_and_writes_nothing()
{
    QFETCH(QString, call);
    DataFixture fx{QString()};
    QslTab tab;
    // Text put there beforehand shows that a refused card leaves the area alone; an area that
    // started empty could not tell.
    tab.qsl_text()->setPlainText(QStringLiteral("avant"));
    tab.create_qsl_from(sample_form(call));
    // The whole list is compared, so a second box would fail the test as well as a missing one.
    QCOMPARE(fx.user.events, QStringList{QStringLiteral("box:Kestrane|Indicatif du correspondant obligatoire.")});
    QCOMPARE(fx.user.prompter.shown.first().kind, BoxKind::Warning);
    QVERIFY(QDir(fx.data_file(QStringLiteral("QSL"))).isEmpty());
    QCOMPARE(tab.qsl_text()->toPlainText(), QStringLiteral("avant"));
}

void TestQslCard::unwritable_page_is_reported()
{
    DataFixture fx{QString()};
    // A file where the QSL folder should be: nothing can be written inside it.
    QVERIFY(QDir(fx.data_file(QStringLiteral("QSL"))).removeRecursively());
    QVERIFY(write_file(fx.data_file(QStringLiteral("QSL")), "not a folder"));
    QslTab tab;
    tab.qsl_text()->setPlainText(QStringLiteral("avant"));
    tab.create_qsl_from(sample_form(QStringLiteral("F4ABC")));

    QVERIFY(fx.user.desktop.opened.isEmpty());
    QCOMPARE(fx.user.prompter.shown.size(), 1);
    const ShownBox box = fx.user.prompter.shown.first();
    QCOMPARE(box.kind, BoxKind::Warning);
    QCOMPARE(box.title, QStringLiteral("Kestrane"));
    const QString lead = QStringLiteral("Impossible d'écrire la carte QSL.\n\n");
    // The reason after the lead depends on the system, so the test asks only that there is one.
    QVERIFY2(box.text.startsWith(lead) && box.text.size() > lead.size(), qPrintable(box.text));
    QCOMPARE(tab.qsl_text()->toPlainText(), QStringLiteral("avant"));
    // A failed write must not leave the path of a page that does not exist.
    QCOMPARE(tab.last_page(), QString());
}

void TestQslCard::removed_folder_is_made_again()
{
    DataFixture fx{QString()};
    // Removed after the fixture is built and before the card is made, so the folder found
    // afterwards was created again along the way.
    QVERIFY(QDir(fx.data_file(QStringLiteral("QSL"))).removeRecursively());
    QslTab tab;
    const MadeCard card = make_card(fx, tab, sample_form(QStringLiteral("F4ABC")));
    QVERIFY(fx.user.prompter.shown.isEmpty());
    QVERIFY(QFileInfo(card.path).isFile());
    QCOMPARE(QFileInfo(card.path).absoluteDir().canonicalPath(), QDir(fx.data_file(QStringLiteral("QSL"))).canonicalPath());
    // The copy of html2canvas that the page falls back on stands beside it.
    QCOMPARE(read_file(fx.data_file(QStringLiteral("QSL/html2canvas-1.4.1/html2canvas.min.js"))),
             page_script_bytes(html2canvas_package(), QStringLiteral("html2canvas.min.js")));
    QVERIFY(card.html.contains(QStringLiteral("<div class=\"bigcontact\">F4ABC</div>")));
}

void TestQslCard::script_digest_matches_the_package()
{
    const QString package = QStringLiteral(KESTRANE_NPM_DIR "/node_modules/html2canvas");
    // The package is fetched separately, so without it the test is skipped rather than failed.
    if (!QFileInfo::exists(package + QStringLiteral("/package.json")))
        QSKIP("html2canvas is not in the build's npm folder; tools/setup.sh test fetches it");
    const QJsonObject meta = QJsonDocument::fromJson(read_file(package + QStringLiteral("/package.json"))).object();
    // The version also appears in the script's address and in the name of the folder beside the
    // page. Moving to another version means changing those and the digest together.
    QCOMPARE(meta.value(QStringLiteral("version")).toString(), QStringLiteral("1.4.1"));
    const QByteArray script = read_file(package + QStringLiteral("/dist/html2canvas.min.js"));
    QVERIFY(!script.isEmpty());
    // The integrity attribute expects the base64 of the raw 48-byte digest, not of its hexadecimal
    // text, after the "sha384-" prefix.
    const QByteArray digest = QCryptographicHash::hash(script, QCryptographicHash::Sha384).toBase64();
    QCOMPARE(HTML2CANVAS_INTEGRITY, QStringLiteral("sha384-") + QString::fromLatin1(digest));
    QVERIFY(HTML2CANVAS_PATH.endsWith(QStringLiteral("/html2canvas@1.4.1/dist/html2canvas.min.js")));

    const QByteArray page = build_qsl_page(make_card_values({}, sample_form(QStringLiteral("F4ABC"))),
                                           QStringLiteral("https://cdn.example"));
    // A browser drops a script whose digest does not match, which leaves window.html2canvas
    // undefined, as a failed download does; the second script then writes a tag for the local
    // copy. The end tag inside its string is split by a backslash because a plain one would end
    // the outer script early.
    QVERIFY(page.contains("<script src=\"https://cdn.example/npm/html2canvas@1.4.1/dist/html2canvas.min.js\" integrity=\"" +
                          HTML2CANVAS_INTEGRITY.toLatin1() + "\" crossorigin=\"anonymous\"></script>\n"
                          "<script>window.html2canvas || document.write('<script "
                          "src=\"html2canvas-1.4.1/html2canvas.min.js\"><\\/script>');</script>\n"));
    // The copy written beside the page is the package's file: the same digest.
    const QByteArray copy = page_script_bytes(html2canvas_package(), QStringLiteral("html2canvas.min.js"));
    QCOMPARE(copy, script);
}

void TestQslCard::both_buttons_make_the_card()
{
    // Ten minutes of delay keeps the callsign lookup from firing while the test types into the
    // form. Both variables are set before the window is built and, being declared first, are
    // restored only after it is destroyed.
    ScopedEnv no_lookup("KESTRANE_LOOKUP_DEBOUNCE_MS", "600000");
    ScopedEnv no_cluster("KESTRANE_SUPABASE_BASE_URL", "http://127.0.0.1:9/rest/v1");
    DataFixture fx{QString()};
    APP_CONFIG["my_call"] = "14 FRS 128";
    MainWindow window;
    window.log_tab()->form().call_var()->setText(QStringLiteral("f4abc"));
    window.log_tab()->form().prenom_var()->setText(QStringLiteral("Zoé"));

    // The first click is on the log form's own button and the second on the QSL tab's. Both must
    // read the log form, since nothing is typed in the QSL tab.
    window.log_tab()->form().btn_create_qsl()->click();
    QCOMPARE(fx.user.desktop.opened.size(), 1);
    window.qsl_tab()->create_button()->click();
    QCOMPARE(fx.user.desktop.opened.size(), 2);
    for (const QUrl &url : fx.user.desktop.opened) {
        const QString html = QString::fromUtf8(read_file(url.toLocalFile()));
        QVERIFY(html.contains(QStringLiteral("<div class=\"bigcontact\">F4ABC</div>")));
        // The surname is empty, and the space that joins it to the first name remains.
        QVERIFY(html.contains(QStringLiteral("<div>Zoé </div>")));
    }
    QVERIFY(window.qsl_tab()->qsl_text()->toPlainText().contains(window.qsl_tab()->last_page()));
}

// The tests build widgets, so they need the application object this macro creates. The moc include
// below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestQslCard)
#include "tst_qsl_card.moc"
