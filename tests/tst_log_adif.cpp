// ADIF in and out: the text form as the standard writes it (checked by two independent
// parsers), the XML form without loss, files from other programs, UTC across the summer and
// winter changes, and transfers stopped half-way that leave the log as it was.

#include "data_fixture.h"
#include "log_files.h"

#include "formats/adif.h"
#include "formats/adif_contact.h"
#include "storage/transfer/log_csv.h"
#include "storage/log/contacts.h"
#include "storage/db/connection.h"
#include "storage/schema/indexes.h"
#include "storage/figures/log_figures.h"
#include "storage/figures/log_records.h"
#include "storage/transfer/log_export.h"
#include "storage/transfer/log_import.h"
#include "storage/search/log_search.h"
#include "widgets/transfer_dialog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QtTest>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Passed explicitly wherever a conversion result is checked, so the outcome does not depend on the
// time zone of the test machine. Paris is one hour ahead of UTC in winter and two in summer.
const QTimeZone PARIS(QByteArrayLiteral("Europe/Paris"));

// A log as operators keep it: French names with accents, ten years of dates in summer and
// winter time, both modes, empty first or last names, an unusual frequency text.
QList<ContactRecord> realistic_contacts()
{
    // The lists have six entries each and are read with the same index. Contact 2 therefore lacks
    // a first name and contact 3 a last name, and both cases come back every six contacts.
    const QStringList first{"Hélène", "Cédric", "", "Marie Claire", "François", "Zoé"};
    const QStringList last{"Noël", "Dupont", "Lefèvre", "", "Béranger", "Müller"};
    const QStringList towns{"Besançon", "Troyes", "Saint-Étienne", "Orléans", "Nîmes", "Paris"};
    QList<ContactRecord> list;
    for (int i = 0; i < 24; ++i) {
        ContactRecord c;
        // Steps of 157 days move through the seasons: contact 0 is on 3 January 2015, contact 1 on
        // 9 June 2015 and contact 23 on 22 November 2024.
        const QDate day = QDate(2015, 1, 3).addDays(i * 157);
        c["progressive"] = QString::number(i + 1);
        c["date_qso"] = day.toString("dd/MM/yyyy");
        c["heure_qso"] = QTime(i % 24, (i * 7) % 60).toString("HH:mm");
        // Odd contacts get club callsigns such as 14 FRS 101, even ones amateur callsigns such as
        // F4KA, so no two contacts share one.
        c["indicatif"] = i % 2 ? QStringLiteral("14 FRS %1").arg(100 + i) : QStringLiteral("F4K%1").arg(QChar('A' + i));
        c["prenom"] = first.at(i % first.size());
        c["nom"] = last.at(i % last.size());
        c["ville"] = towns.at(i % towns.size());
        c["departement"] = "10 - Aube";
        c["pays"] = "France";
        c["locator"] = i % 5 ? QStringLiteral("JN28AH") : QString();
        // Every fourth contact has a frequency but no channel. Reading it back must leave the
        // channel empty rather than work it out from the frequency.
        c["canal"] = i % 4 ? QString::number(1 + i % 16) : QString();
        c["frequence"] = i % 4 ? QStringLiteral("446.%1 MHz").arg(6250 + 12500 * (i % 16), 5, 10, QChar('0'))
                               : QStringLiteral("446.006250 MHz");
        c["signal_recu"] = "59";
        // Two spellings of the same power; the written file is expected to carry 0.5 for the first
        // contact's "500 mW".
        c["pwr"] = i % 3 ? QStringLiteral("0.5w") : QStringLiteral("500 mW");
        c["distance_km"] = "136.6";
        c["azimut"] = "116°";
        c["expedition"] = i % 6 ? QString() : QStringLiteral("Crêt de la Neige");
        c["notes"] = i % 7 ? QStringLiteral("Très bon QSO – portable") : QString();
        // A fixed creation time keeps the comparison of whole rows independent of the clock.
        c["created_at"] = "2025-03-05 18:45:10";
        // When i % 3 is 0 the key is not set at all. The column is then NULL, which the tests tell
        // apart from empty text.
        if (i % 3 == 1)
            c["mode"] = "DMR";
        else if (i % 3 == 2)
            c["mode"] = "FM";
        list << c;
    }
    return list;
}

// Contacts that are hard to carry: separators, quotes, line breaks, emoji, empty and missing
// values, both modes.
QList<ContactRecord> awkward_contacts()
{
    QList<ContactRecord> list;
    ContactRecord a;
    a["progressive"] = "1";
    a["date_qso"] = "30/03/2025";
    a["heure_qso"] = "02:30"; // does not exist in Paris: clocks jump from 02:00 to 03:00
    a["indicatif"] = "14 FRS 128";
    a["prenom"] = "Jean-Loïc";
    a["nom"] = "D'Arçy; \"le grand\"";
    // Looks like the ADI end-of-record tag inside a value. A format that does not count lengths or
    // escape markup would end the contact here.
    a["ville"] = "Troyes <EOR>";
    a["departement"] = "10 - Aube";
    a["pays"] = "France";
    a["locator"] = "jn28ah";
    a["canal"] = "1";
    a["frequence"] = "446.00625 MHz";
    a["signal_recu"] = "5/9";
    a["pwr"] = "0,5 W";
    a["distance_km"] = "136.6";
    a["azimut"] = "116°";
    a["expedition"] = "Sommet 🏔️ & <b>gras</b>";
    // Holds CRLF, a bare LF and a final bare CR. An XML reader turns a raw CR into LF, so these
    // survive only if the writer escapes them.
    a["notes"] = "Ligne 1\r\nLigne 2; \"cité\"\nfin\r";
    a["created_at"] = "2025-03-05 18:45:10";
    a["mode"] = "DMR";
    list << a;

    ContactRecord b; // nearly everything empty, some missing (NULL)
    b["indicatif"] = "F4KQZ";
    b["date_qso"] = "5/3/2025";
    // Loose forms, a day and month without leading zeros and an h in the time, for a contact whose
    // date and time are not in the usual layout.
    b["heure_qso"] = "9h05";
    // These columns are present but empty. ville, pays, pwr, mode and created_at get no key at
    // all, so the contact mixes both kinds of absence.
    for (const char *c : {"progressive", "prenom", "nom", "departement", "locator", "canal", "frequence",
                          "signal_recu", "distance_km", "azimut", "expedition", "notes"})
        b[c] = "";
    list << b;

    // Starts as a copy of the first contact, so the difficult town, expedition and locator are
    // carried a second time under another callsign.
    ContactRecord c = a;
    c["indicatif"] = "16 FRS 042";
    c["date_qso"] = "26/10/2025";
    c["heure_qso"] = "02:30"; // happens twice in Paris
    c["prenom"] = "";
    c["nom"] = "Dupont";
    c["mode"] = "FM";
    // White space alone is a value of its own and must not come back as empty text.
    c["notes"] = "    ";
    c["updated_at"] = "2025-10-27 08:00:00";
    list << c;
    return list;
}


void add_contacts(const QList<ContactRecord> &contacts)
{
    add_contacts_through_files(contacts);
}

// Reads `path` into the log and adds what is new, as the parameters tab does.
qsizetype import_file(const QString &path)
{
    // No observer is attached and nothing cancels it, so the import runs to its end.
    TransferControl control;
    LogImport import(path, AdifReading{PARIS, QStringLiteral("JN18EU")});
    import.stage(control);
    // stage() has to come first: it reads the file and gives the preview, and commit() then adds
    // the contacts and returns how many.
    return import.commit(control);
}


// `count` plain contacts, added by SQL in one statement.
void fill_log(int count)
{
    // The counter starts from a fixed first row, so count must be at least 1: with 0 one contact
    // would still be added. Callsigns run from F1 to F followed by count, which lets a test search
    // for a known one such as F44999.
    DataFixture::sql(QStringLiteral(
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                        "INSERT INTO contacts (progressive, date_qso, heure_qso, indicatif, prenom, nom, ville, departement, "
                        "pays, locator, canal, frequence, signal_recu, pwr, distance_km, azimut, expedition, notes, created_at) "
                        "SELECT i, '05/03/2025', '18:45', 'F' || i, 'Zoé', 'Noël', 'Troyes', '10', 'France', 'JN28AH', '1', "
                        "'446.00625 MHz', '59', '0.5w', '1.0', '1°', '', '', '2025-03-05 18:45:00' FROM n"),
                    {count});
}

// `count` contacts that differ from one another in what the statistics group by: callsign,
// locator, channel, département, date and distance, some of them empty or missing.
void fill_varied_log(int count, int first = 1)
{
    // The recursive query yields its first row before it tests the limit, so without this a count
    // of 0 would add one contact. The restore into an emptied log passes 0.
    if (count <= 0)
        return;
    // The different moduli keep the groups from lining up. For i = 1 the row is 02/02/2017 at
    // 01:01, callsign F1, locator JN28AH, channel 2, department "11 - Dép" and distance 1.5. Days
    // stop at 28, so the date exists in any month. Every fifth department is empty and every sixth
    // distance NULL.
    DataFixture::sql(QStringLiteral(
                        "WITH RECURSIVE n(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                        "INSERT INTO contacts (progressive, date_qso, heure_qso, indicatif, prenom, nom, ville, departement, "
                        "pays, locator, canal, frequence, signal_recu, pwr, distance_km, azimut, expedition, notes, created_at) "
                        "SELECT i, printf('%02d/%02d/%04d', 1 + i % 28, 1 + i % 12, 2016 + i % 9), printf('%02d:%02d', i % 24, i % 60), "
                        "'F' || (i % 37), 'Zoé', 'Noël', 'Troyes', CASE WHEN i % 5 = 0 THEN '' ELSE (10 + i % 7) || ' - Dép' END, "
                        "'France', CASE i % 4 WHEN 0 THEN '' WHEN 1 THEN 'JN28AH' WHEN 2 THEN 'JN18' || char(65 + i % 20) || 'U' "
                        "ELSE 'IN9' || (i % 10) END, 1 + i % 16, '446.00625 MHz', '59', '0.5w', "
                        "CASE WHEN i % 6 = 0 THEN NULL ELSE (i % 500) || '.5' END, '1°', '', '', '2025-03-05 18:45:00' FROM n"),
                    {first, first + count - 1});
}

// What the statistics read besides the contacts, table by table, in a fixed order.
QList<QList<QVariantList>> log_summaries()
{
    // The rows are sorted because SQL gives no order of its own, and a table built in another
    // order must still compare equal. SELECT * brings any added column into the comparison.
    QList<QList<QVariantList>> out;
    for (const char *query : {"SELECT * FROM contacts_figures", "SELECT * FROM contacts_by_call ORDER BY 1",
                              "SELECT * FROM contacts_by_place ORDER BY 1", "SELECT * FROM contacts_tally ORDER BY 1, 2",
                              "SELECT * FROM contacts_by_origin ORDER BY 1, 2, 3"})
        out << DataFixture::sql(QString::fromLatin1(query));
    return out;
}

} // namespace

class TestLogAdif : public QObject {
    Q_OBJECT

private slots:
    void ascii_fold_data();
    void ascii_fold();
    void utc_across_summer_and_winter_data();
    void utc_across_summer_and_winter();
    void written_adi_is_read_alike_by_two_parsers_and_by_kestrane();
    void files_from_other_programs_data();
    void files_from_other_programs();
    void foreign_contacts_are_numbered_in_date_order();
    void adx_round_trip_keeps_every_column_data();
    void adx_round_trip_keeps_every_column();
    void large_and_small_additions_keep_the_summaries_right_data();
    void large_and_small_additions_keep_the_summaries_right();
    void stopped_export_leaves_no_file_data();
    void stopped_export_leaves_no_file();
    void stopped_import_leaves_the_log_as_it_was();
    void stopped_reset_leaves_the_log_and_its_index();
    void progress_window_keeps_the_window_responsive_and_stops();
};

void TestLogAdif::ascii_fold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::addColumn<int>("dropped");
    QTest::newRow("accents") << "Hélène Noël, Besançon" << "Helene Noel, Besancon" << 0;
    // Each sign has an ASCII spelling, one sometimes longer than the original, so nothing counts
    // as dropped.
    QTest::newRow("ligatures and signs") << "Œuvre – « cœur » …" << "OEuvre - \" coeur \" ..." << 0;
    // The emoji and its invisible variation selector count as one dropped character, though they
    // take three UTF-16 units. The spaces on both sides stay, hence two in a row.
    QTest::newRow("emoji with its selector") << "Sommet 🏔️ ok" << "Sommet  ok" << 1;
    // Two Chinese and six Cyrillic characters make 8; the space between the words is what remains.
    QTest::newRow("no Latin form") << "北京 Москва" << " " << 8;
    QTest::newRow("line breaks stay") << "a\r\nb\tc" << "a\r\nb\tc" << 0;
    // The degree sign is lost here, which is why the azimuth is treated apart in the test of the
    // written file.
    QTest::newRow("degree sign") << "116°" << "116" << 1;
    // One character may unfold into several: the ligature gives two letters and the Roman numeral
    // four.
    QTest::newRow("compatibility forms beyond Latin") << "ﬁn Ⅷ ＡＢ" << "fin VIII AB" << 0;
}

void TestLogAdif::ascii_fold()
{
    QFETCH(QString, text);
    qsizetype dropped = 0;
    // The namespace is needed: inside this class the plain name finds the test slot ascii_fold,
    // which hides the function.
    QTEST(kestrane::ascii_fold(text, &dropped), "folded");
    // Cast because the data column holds an int and QTEST wants the same type on both sides.
    QTEST(int(dropped), "dropped");
}

void TestLogAdif::utc_across_summer_and_winter_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("utc_date");
    QTest::addColumn<QString>("utc_time");
    QTest::newRow("winter") << "15/01/2025" << "12:01" << "20250115" << "1101";
    QTest::newRow("summer") << "15/07/2025" << "12:01" << "20250715" << "1001";
    // This row and the next are consecutive minutes of real time: 01:59 at UTC+1 is 00:59, then
    // the clocks jump and 03:00 at UTC+2 is 01:00.
    QTest::newRow("last minute of winter time") << "30/03/2025" << "01:59" << "20250330" << "0059";
    QTest::newRow("first minute of summer time") << "30/03/2025" << "03:00" << "20250330" << "0100";
    // Two hours back from 00:30 crosses midnight, so the date must change along with the time.
    QTest::newRow("summer, day before the change back") << "26/10/2025" << "00:30" << "20251025" << "2230";
    // The hour from 02:00 to 03:00 on this day happens twice and could not be converted back to a
    // single moment, so the rows stay outside it.
    QTest::newRow("winter again") << "26/10/2025" << "03:00" << "20251026" << "0200";
    QTest::newRow("new year in UTC") << "01/01/2025" << "00:30" << "20241231" << "2330";
}

void TestLogAdif::utc_across_summer_and_winter()
{
    QFETCH(QString, date);
    QFETCH(QString, time);
    QString utc_date, utc_time, back_date, back_time;
    QVERIFY(local_to_utc(date, time, PARIS, &utc_date, &utc_time));
    QTEST(utc_date, "utc_date");
    QTEST(utc_time, "utc_time");
    // Seconds are appended to make a six-digit time such as 110127. They must be accepted and
    // dropped, since the log keeps hours and minutes.
    QVERIFY(utc_to_local(utc_date, utc_time + QStringLiteral("27"), PARIS, &back_date, &back_time));
    QCOMPARE(back_date, date);
    QCOMPARE(back_time, time);
}

void TestLogAdif::written_adi_is_read_alike_by_two_parsers_and_by_kestrane()
{
    DataFixture fx;
    // Has to be set before station_from_settings() is called below, as the station's callsign and
    // name in the file come from here.
    APP_CONFIG["my_call"] = "14 FRS 001";
    APP_CONFIG["prenom"] = "Rémi";
    const QList<ContactRecord> contacts = realistic_contacts();
    add_contacts(contacts);
    const QString path = QDir(fx.data_dir).filePath(QStringLiteral("Exports/journal.adi"));
    AdifStation station = station_from_settings();
    // Replaces the zone from the settings, because the expected UTC times below are for Paris.
    station.zone = PARIS;
    // false selects the ADI text form, true the XML one. The null control means no progress
    // reports and no way to stop.
    const AdifExportResult written = write_adif_log(path, false, station, nullptr);
    QCOMPARE(written.records, qsizetype(contacts.size()));
    // Zero although the azimuths hold a degree sign, which ascii_fold would drop. The accents and
    // the dash in the notes all have ASCII forms.
    QCOMPARE(written.dropped, qsizetype(0));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    for (const char c : bytes)
        QVERIFY2(uchar(c) < 0x80, "an ADI file is ASCII");

    for (const char *module : {"adif-parser-ts", "tcadif"})
        if (!QFileInfo::exists(QStringLiteral(KESTRANE_NPM_DIR "/node_modules/") + QLatin1String(module)))
            QFAIL(qPrintable(QStringLiteral("%1 is not installed under the build folder (run tools/setup.sh)").arg(module)));
    // Both read the file as text, as a user's program would; the fields tcadif knows are
    // compared with what adif-parser-ts found.
    const QString script = QStringLiteral(
        "const dir = process.argv[1], text = require('fs').readFileSync(process.argv[2], 'utf8');"
        "const a = require(dir + '/adif-parser-ts').AdifParser.parseAdi(text);"
        "const b = require(dir + '/tcadif').ADIF.parse(text).toObject();"
        "const up = o => Object.fromEntries(Object.entries(o || {}).map(([k, v]) => [k.toUpperCase(), v]));"
        "console.log(JSON.stringify({a: {header: up(a.header), records: a.records.map(up)}, b}));");
    // With -e there is no script file in argv, so the first extra argument is argv[1], the module
    // folder, and the second is argv[2], the file.
    QProcess node;
    node.start(QStringLiteral("node"), {QStringLiteral("-e"), script, QStringLiteral(KESTRANE_NPM_DIR "/node_modules"), path});
    // Also false when node could not be started, so the exit code is read only from a process that
    // ran.
    QVERIFY(node.waitForFinished(60000));
    QVERIFY2(node.exitCode() == 0, node.readAllStandardError().constData());
    const QJsonObject out = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    const QJsonObject a = out.value("a").toObject(), b = out.value("b").toObject();
    QCOMPARE(a.value("header").toObject().value("ADIF_VER").toString(), QStringLiteral("3.1.4"));
    // (tcadif 2.4.0 drops the header it parsed: ADIF.parse hands a Header to a Header.)
    QCOMPARE(a.value("header").toObject().value("PROGRAMID").toString(), QStringLiteral("Kestrane"));
    const QJsonArray ra = a.value("records").toArray(), rb = b.value("qsos").toArray();
    QCOMPARE(ra.size(), contacts.size());
    QCOMPARE(rb.size(), contacts.size());
    for (qsizetype i = 0; i < ra.size(); ++i) {
        const QJsonObject fa = ra.at(i).toObject(), fb = rb.at(i).toObject();
        // The loop below goes through what tcadif returned. Without a minimum, a nearly empty
        // record would pass with hardly anything compared.
        QVERIFY(fb.size() >= 12);
        for (auto it = fb.begin(); it != fb.end(); ++it)
            QVERIFY2(fa.value(it.key()).toString().compare(it.value().toString(), Qt::CaseInsensitive) == 0,
                     qPrintable(QStringLiteral("record %1, %2: %3 / %4")
                                    .arg(i).arg(it.key(), fa.value(it.key()).toString(), it.value().toString())));
    }
    // Hélène Noël, 03/01/2015 at 00:00 in Paris (winter time): 2 January, 23:00 UTC.
    const QJsonObject first = ra.at(0).toObject();
    QCOMPARE(first.value("NAME").toString(), QStringLiteral("Helene Noel"));
    QCOMPARE(first.value("QSO_DATE").toString(), QStringLiteral("20150102"));
    QCOMPARE(first.value("TIME_ON").toString(), QStringLiteral("2300"));
    QCOMPARE(first.value("QTH").toString(), QStringLiteral("Besancon"));
    QCOMPARE(first.value("BAND").toString(), QStringLiteral("70CM"));
    // The unit is removed but the six decimals stay as typed, so the text can be restored when the
    // file is read back.
    QCOMPARE(first.value("FREQ").toString(), QStringLiteral("446.006250"));
    // This contact has no mode stored, yet the file says FM. The comparison at the end still
    // expects NULL, so reading must be able to tell the two apart.
    QCOMPARE(first.value("MODE").toString(), QStringLiteral("FM"));
    QCOMPARE(first.value("TX_PWR").toString(), QStringLiteral("0.5"));
    QCOMPARE(first.value("STATION_CALLSIGN").toString(), QStringLiteral("14 FRS 001"));
    QCOMPARE(first.value("MY_NAME").toString(), QStringLiteral("Remi"));
    QCOMPARE(first.value("MY_GRIDSQUARE").toString(), QStringLiteral("JN18EU"));
    QCOMPARE(first.value("APP_KESTRANE_PRENOM").toString(), QStringLiteral("Helene"));
    // The ADI form is plain ASCII and does without the international field, which the XML form
    // does carry.
    QVERIFY(!first.contains("NAME_INTL"));
    // The second contact: DMR, in summer time (9 June 2015, 01:07 in Paris).
    const QJsonObject second = ra.at(1).toObject();
    // DMR is written as a submode of DIGITALVOICE; reading has to join the two again to restore
    // "DMR".
    QCOMPARE(second.value("MODE").toString(), QStringLiteral("DIGITALVOICE"));
    QCOMPARE(second.value("SUBMODE").toString(), QStringLiteral("DMR"));
    QCOMPARE(second.value("QSO_DATE").toString(), QStringLiteral("20150608"));
    QCOMPARE(second.value("TIME_ON").toString(), QStringLiteral("2307"));
    // Empty first name and empty last name are written, so that NAME is not split again.
    QVERIFY(bytes.contains("<APP_KESTRANE_PRENOM:0>"));
    QVERIFY(bytes.contains("<APP_KESTRANE_NOM:0>"));
    QVERIFY(bytes.contains("<APP_KESTRANE_CANAL:0>"));

    // Kestrane reads back exactly what it wrote: the contacts with their texts in ASCII.
    QList<QStringList> expected;
    // Taken by value because the texts are folded in place; the original list is left as it was.
    for (ContactRecord c : contacts) {
        for (auto it = c.begin(); it != c.end(); ++it)
            if (it.key() != QLatin1String("azimut"))
                *it = kestrane::ascii_fold(*it);
        QStringList row;
        // A key that was not set must come back as NULL and not as empty text; this marker is the
        // one stored_rows() uses.
        for (const QString &column : contact_columns())
            row << (c.contains(column) ? c.value(column) : QStringLiteral("<NULL>"));
        expected << row;
    }
    // The log must be empty first: the import adds what is new, so contacts still present would
    // not be counted.
    delete_all_contacts();
    QCOMPARE(import_file(path), qsizetype(contacts.size()));
    QCOMPARE(DataFixture::stored_rows(), expected);
}

void TestLogAdif::files_from_other_programs_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("prenom");
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("ville");
    QTest::addColumn<QString>("canal");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("ignored");
    QTest::addColumn<int>("damaged_record");

    // 18:45 UTC in March is 19:45 in Paris; in July, 20:45.
    QTest::newRow("byte lengths with accents")
        << QByteArray("<CALL:5>F1XYZ<QSO_DATE:8>20250305<TIME_ON:4>1845<NAME:13>Cédric Noël<QTH:15>Besançon-Été<EOR>")
        << "F1XYZ" << "05/03/2025" << "19:45" << "Cédric" << "Noël" << "Besançon-Été" << "" << "" << "" << 0;
    // "Cédric Noël" is 11 characters but 13 bytes in UTF-8. Some programs count characters; taking
    // 11 bytes would stop in the middle of the ë, so the reader has to recognise both ways of
    // counting.
    QTest::newRow("character lengths with accents")
        << QByteArray("<CALL:5>F1XYZ<QSO_DATE:8>20250305<TIME_ON:4>1845<NAME:11>Cédric Noël<QTH:12>Besançon-Été<EOR>")
        << "F1XYZ" << "05/03/2025" << "19:45" << "Cédric" << "Noël" << "Besançon-Été" << "" << "" << "" << 0;
    // Here an accented letter is a single byte, and the bytes are not valid UTF-8. The literal is
    // split after \xe9 because the following d would otherwise be read as another hexadecimal
    // digit.
    QTest::newRow("Latin-1")
        << QByteArray("<CALL:5>F1XYZ<QSO_DATE:8>20250705<TIME_ON:4>1845<NAME:11>C\xe9" "dric No\xebl<QTH:8>Besan\xe7on<EOR>")
        << "F1XYZ" << "05/07/2025" << "20:45" << "Cédric" << "Noël" << "Besançon" << "" << "" << "" << 0;
    // 23:59:59 UTC on 31 December is 00:59 on 1 January in Paris. The channel comes from the
    // frequency: 446.00625 + 7 × 0.0125 = 446.09375, the eighth. The third part of each tag is a
    // data type and is not taken for part of the length.
    QTest::newRow("no header, seconds, data types, CRLF")
        << QByteArray("<CALL:5:S>F4ABC <QSO_DATE:8:D>20241231 <TIME_ON:6:T>235959 <FREQ:9:N>446.09375\r\n"
                      "<MODE:12>DIGITALVOICE<SUBMODE:3>DMR<EOR>\r\n")
        << "F4ABC" << "01/01/2025" << "00:59" << "" << "" << "" << "8" << "DMR" << "" << 0;
    // Fields with no place in the log are reported by name. The header's ADIF_VER is not among
    // them, so the list covers the record alone.
    QTest::newRow("lower case, any order, unknown fields")
        << QByteArray("Log from another program\n<adif_ver:5>3.1.0<eoh>\n<rst_sent:2>59<time_on:4>1845"
                      "<my_rig:9>UV-5R 5 W<qso_date:8>20250305<call:7>f4kqz/p<freq:9>446.00625<mode:2>FM"
                      "<name:11>Jean Dupont<qth:6>Troyes<eor>\n")
        << "F4KQZ P" << "05/03/2025" << "19:45" << "Jean" << "Dupont" << "Troyes" << "1" << "FM"
        << "MY_RIG ×1, RST_SENT ×1" << 0;
    // "<MyLog>" has no length. It stands before the end of the header and must be skipped, not
    // reported as a damaged field.
    QTest::newRow("header holding a bracket")
        << QByteArray("Exported by <MyLog> 1.0\n<PROGRAMID:5>MyLog\n<EOH>\n<CALL:4>F1AA<QSO_DATE:8>20250102"
                      "<TIME_ON:4>1200<EOR>")
        << "F1AA" << "02/01/2025" << "13:00" << "" << "" << "" << "" << "" << "" << 0;
    // The first record can be read, but the file is still refused as a whole, with the number of
    // the record at fault.
    QTest::newRow("damaged second record: length past the end")
        << QByteArray("<EOH>\n<CALL:5>F4KQZ<EOR>\n<CALL:40>F4ABC<EOR>\n") << "" << "" << "" << "" << "" << "" << ""
        << "" << "" << 2;
    QTest::newRow("damaged third record: unreadable length")
        << QByteArray("<CALL:5>F4KQZ<EOR><CALL:5>F4ABC<EOR>\n\n<NAME:x>abc<EOR>\n") << "" << "" << "" << "" << ""
        << "" << "" << "" << "" << 3;
}

void TestLogAdif::files_from_other_programs()
{
    QFETCH(QByteArray, file);
    QFETCH(int, damaged_record);
    // A positive number marks a row where reading must throw; in the others 0 means the file is
    // sound.
    if (damaged_record > 0) {
        try {
            read_adi_records(file);
            QFAIL("a damaged file was read");
        } catch (const AdifError &e) {
            // Records are counted from 1, as a user would count them, so the number can be shown
            // in a message.
            QCOMPARE(e.record(), qsizetype(damaged_record));
        }
        return;
    }
    const QList<AdifValues> records = read_adi_records(file);
    QCOMPARE(records.size(), 1);
    const ReadContact r = adif_to_contact(records.first(), AdifReading{PARIS, QStringLiteral("JN18EU")});
    const ContactRecord &c = r.contact;
    QTEST(c.value("indicatif"), "call");
    QTEST(c.value("date_qso"), "date");
    QTEST(c.value("heure_qso"), "time");
    QTEST(c.value("prenom"), "prenom");
    QTEST(c.value("nom"), "nom");
    QTEST(c.value("ville"), "ville");
    QTEST(c.value("canal"), "canal");
    QTEST(c.value("mode"), "mode");
    QStringList ignored = r.ignored;
    // Sorted because the names need not come in the order the expected text lists them.
    ignored.sort();
    // The pattern matches the end of each name, so the count is appended to it. One is right for
    // all of them because the file holds a single record.
    QTEST(ignored.replaceInStrings(QRegularExpression("$"), QStringLiteral(" ×1")).join(", "), "ignored");
    // None of these files carries a running number, so the import has to assign one.
    QVERIFY(r.needs_progressive);
}

void TestLogAdif::foreign_contacts_are_numbered_in_date_order()
{
    DataFixture fx(QStringLiteral("JN18EU"));
    // The existing contact has running number 41 and is the first row of the table. New contacts
    // must continue from 42, and the query below leaves it out with id > 1.
    fx.insert_contact(QStringLiteral("F4OLD"), QStringLiteral("01/01/2024"), 41);
    // Three QSOs, not in date order; the second has a locator and no distance.
    const QString path = DataFixture::write_bytes(
        fx.home.file(QStringLiteral("autre.adi")),
        "<ADIF_VER:5>3.1.4<EOH>\n"
        "<CALL:4>F1BB<QSO_DATE:8>20250601<TIME_ON:4>1000<RST_SENT:2>59<MY_RIG:5>PMR-1<EOR>\n"
        "<CALL:4>F1AA<QSO_DATE:8>20250101<TIME_ON:6>090000<GRIDSQUARE:6>jn28ah<RST_SENT:2>59<MY_RIG:5>PMR-1<EOR>\n"
        "<CALL:4>F1CC<QSO_DATE:8>20250601<TIME_ON:4>0959<DISTANCE:3>2.5<RST_SENT:2>57<EOR>\n");
    TransferControl control;
    LogImport import(path, AdifReading{PARIS, QStringLiteral("JN18EU")});
    // Staging alone gives the totals, dates and ignored fields. The contacts reach the log at
    // commit().
    const ImportPreview preview = import.stage(control);
    QCOMPARE(preview.total, qsizetype(3));
    QCOMPARE(preview.first_date, QStringLiteral("01/01/2025"));
    QCOMPARE(preview.last_date, QStringLiteral("01/06/2025"));
    // Counts add up over the whole file: RST_SENT is in all three records and MY_RIG in two.
    QCOMPARE(ignored_fields_text(preview.ignored), QStringLiteral("RST_SENT ×3, MY_RIG ×2"));
    QCOMPARE(import.commit(control), qsizetype(3));
    const QList<QVariantList> rows = fx.sql(QStringLiteral(
        "SELECT indicatif, progressive, date_qso, heure_qso, locator, distance_km, azimut FROM contacts WHERE id > 1 ORDER BY id"));
    QCOMPARE(rows.size(), 3);
    // 09:00 UTC in January is 10:00 in Paris. Distance and azimuth were not in the file and are
    // worked out from the locator.
    QCOMPARE(rows.at(0), (QVariantList{"F1AA", 42, "01/01/2025", "10:00", "JN28AH", "136.6", "116°"}));
    // F1CC comes last in the file but is one minute earlier than F1BB, so it gets the lower
    // number. The distance given in the file is kept, and the azimuth stays empty for want of a
    // locator.
    QCOMPARE(rows.at(1), (QVariantList{"F1CC", 43, "01/06/2025", "11:59", "", "2.5", ""}));
    QCOMPARE(rows.at(2), (QVariantList{"F1BB", 44, "01/06/2025", "12:00", "", "", ""}));
    // The search finds the contact at once, so the import has updated the search index as well.
    QCOMPARE(search_log(QStringLiteral("f1aa")).total, 1);
}

void TestLogAdif::adx_round_trip_keeps_every_column_data()
{
    QTest::addColumn<int>("copies");
    QTest::newRow("three contacts") << 1;
    // Thousands of rows: the export reads them in batches whose rooms are used again, a
    // different kind of contact (accents, NULL, empty, longer, shorter) each time round.
    QTest::newRow("the three again and again") << 900;
}

void TestLogAdif::adx_round_trip_keeps_every_column()
{
    QFETCH(int, copies);
    DataFixture fx;
    add_contacts(awkward_contacts());
    // Written by SQL to set states directly: a running number that is not a number, and columns
    // that are NULL rather than empty.
    fx.sql(QStringLiteral("UPDATE contacts SET progressive = 'x12', ville = NULL, pays = NULL WHERE indicatif = 'F4KQZ'"));
    const QString columns = contact_columns().join(u',');
    // Copies the first three rows with the copy number added to the callsign, such as F4KQZ/2.
    // Without that the copies would be equal and the import could take them for contacts it
    // already has.
    for (int copy = 2; copy <= copies; ++copy)
        fx.sql(QStringLiteral("INSERT INTO contacts (%1) SELECT %2 FROM contacts WHERE id <= 3 ORDER BY id")
                   .arg(columns, QString(columns).replace(QStringLiteral("indicatif"),
                                                          QStringLiteral("indicatif || '/' || %1").arg(copy))));
    const QList<QStringList> before = DataFixture::stored_rows();
    QCOMPARE(before.size(), 3 * copies);
    // Makes sure the NULL columns are there before the export; otherwise the comparison at the end
    // would not test them.
    QVERIFY(before.at(1).contains(QStringLiteral("<NULL>")));

    const QString path = fx.home.file(QStringLiteral("journal.adx"));
    AdifStation station;
    station.zone = PARIS;
    QCOMPARE(write_adif_log(path, true, station, nullptr).records, qsizetype(3 * copies));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    // The international field keeps the accents, and the plain one below holds the same name
    // folded to ASCII. Quotes are escaped in both.
    QVERIFY2(xml.contains("<NAME_INTL>Jean-Loïc D'Arçy; &quot;le grand&quot;</NAME_INTL>"), xml.left(1500).constData());
    QVERIFY(xml.contains("<NAME>Jean-Loic D'Arcy; &quot;le grand&quot;</NAME>"));
    QVERIFY(xml.contains("<SUBMODE>DMR</SUBMODE>"));

    delete_all_contacts();
    QCOMPARE(import_file(path), qsizetype(3 * copies));
    // Compares whole rows in order, so the test covers line breaks, blanks and NULL as well as
    // ordinary text.
    QCOMPARE(DataFixture::stored_rows(), before);
}

void TestLogAdif::large_and_small_additions_keep_the_summaries_right_data()
{
    QTest::addColumn<int>("in_log");
    QTest::addColumn<int>("in_file");
    // At least doubling the log: its indexes and summaries are set aside and built at the end.
    QTest::newRow("restore into an emptied log") << 0 << 600;
    // 300 added to 300 exactly doubles the log, the smallest addition that takes the path of
    // setting the indexes aside.
    QTest::newRow("file as large as the log") << 300 << 300;
    // A smaller addition keeps them in step contact by contact.
    QTest::newRow("small addition to a larger log") << 600 << 150;
}

void TestLogAdif::large_and_small_additions_keep_the_summaries_right()
{
    QFETCH(int, in_log);
    QFETCH(int, in_file);
    DataFixture fx;
    // Numbered from 100000 so that these contacts do not overlap with those numbered from 1 that
    // fill the log below.
    fill_varied_log(in_file, 100000);
    const QString path = fx.home.file(QStringLiteral("sauvegarde.csv"));
    write_contacts_csv(path, ContactDump::Backup);
    // The contacts now exist in the backup file alone; the log is then filled with others before
    // the file is read back.
    delete_all_contacts();
    fill_varied_log(in_log);

    QCOMPARE(import_file(path), qsizetype(in_file));
    QCOMPARE(fx.count_contacts(), qlonglong(in_log + in_file));
    {
        DbConnection conn;
        // The indexes must be complete again whichever way the contacts were added.
        QVERIFY(indexes_up_to_date(conn));
    }
    const QList<QList<QVariantList>> kept = log_summaries();
    QCOMPARE(kept.first().first().at(1).toLongLong(), qlonglong(in_log + in_file)); // total

    // The same summaries built afresh from the contacts themselves.
    {
        DbConnection conn;
        // Dropping and rebuilding happen in one transaction, so another reader does not see the
        // log without its summaries.
        conn.begin();
        drop_log_figures(conn);
        drop_log_records(conn, true);
        QVERIFY(ensure_log_figures(conn));
        QVERIFY(ensure_log_records(conn));
        conn.commit();
    }
    const QList<QList<QVariantList>> rebuilt = log_summaries();
    // The tables are compared one by one: summaries kept in step during the import must equal
    // those computed from nothing.
    for (qsizetype t = 0; t < kept.size(); ++t)
        QCOMPARE(kept.at(t), rebuilt.at(t));
    // The search finds the added contacts and the ones that were there.
    const qsizetype with_departement =
        DataFixture::sql(QStringLiteral("SELECT COUNT(*) FROM contacts WHERE departement > ''")).first().first().toLongLong();
    // Guards the next check, which would also hold if both sides were zero. Four contacts in five
    // have a department: 480 out of 600, well above half of the file.
    QVERIFY(with_departement > in_file / 2);
    QCOMPARE(search_log(QStringLiteral("dép")).total, with_departement);
}

void TestLogAdif::stopped_export_leaves_no_file_data()
{
    QTest::addColumn<bool>("xml");
    QTest::newRow("ADI") << false;
    QTest::newRow("ADX") << true;
}

void TestLogAdif::stopped_export_leaves_no_file()
{
    QFETCH(bool, xml);
    DataFixture fx;
    fill_varied_log(20000);
    const QString folder = fx.home.file(QStringLiteral("exports"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(xml ? QStringLiteral("journal.adx") : QStringLiteral("journal.adi"));
    // An earlier export of the same name stays as it was.
    QFile earlier(path);
    // Puts a file of known content at the target path. An export that wrote straight into it would
    // destroy it when stopped.
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();

    // Stopped at the first progress report, while the log is still being read ahead.
    TransferControl control;
    // Called on progress reports. The observer receives the control as const, so stopping from
    // inside it needs the cast.
    control.observer = [](const TransferControl &c) {
        if (c.done.load() > 0)
            const_cast<TransferControl &>(c).cancel();
    };
    QVERIFY_THROWS_EXCEPTION(TransferCancelled, write_adif_log(path, xml, AdifStation{}, &control));
    // Shows that the export stopped part of the way and did not finish before noticing.
    QVERIFY(control.done.load() < 20000);
    // The folder holds that one file and nothing else, so no temporary or partial file was left
    // next to it.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("earlier"));
    kept.close();

    // The same export, left to run, writes every contact.
    QCOMPARE(write_adif_log(path, xml, AdifStation{}, nullptr).records, qsizetype(20000));
}

void TestLogAdif::stopped_import_leaves_the_log_as_it_was()
{
    DataFixture fx;
    // Large enough that progress is reported well before the end in both steps.
    fill_log(45000);
    const QString path = fx.home.file(QStringLiteral("sauvegarde.csv"));
    write_contacts_csv(path, ContactDump::Backup);
    delete_all_contacts();
    // One contact that is not in the backup, so that the log has something to lose.
    fx.insert_contact(QStringLiteral("F4OLD"));
    const QList<QStringList> before = DataFixture::stored_rows();

    // The first round stops while the file is being read, the second while contacts are being
    // added. Each round has its own control and import, since a cancelled control would stop the
    // next one too.
    for (const bool while_reading : {true, false}) {
        TransferControl control;
        LogImport import(path);
        // Stopped at the first progress report of the step.
        bool adding = false;
        control.observer = [&](const TransferControl &c) {
            // In the reading round adding stays false and equals !while_reading, so the first
            // report cancels. In the other round they differ throughout stage() and become equal
            // only once adding is set, which puts the stop inside commit().
            if (adding == !while_reading && c.done.load() > 0)
                const_cast<TransferControl &>(c).cancel();
        };
        if (while_reading) {
            QVERIFY_THROWS_EXCEPTION(TransferCancelled, import.stage(control));
            continue;
        }
        QCOMPARE(import.stage(control).total, qsizetype(45000));
        // Set between the two steps, so the reports made while reading do not trigger the stop.
        adding = true;
        QVERIFY_THROWS_EXCEPTION(TransferCancelled, import.commit(control));
        // At least 20000 contacts had been handled by then, so the rollback really had work to
        // undo.
        QVERIFY(control.done.load() >= 20000);
    }
    QCOMPARE(DataFixture::stored_rows(), before);
    // The backup holds many callsigns beginning with F1. Finding none shows that the search index
    // was rolled back together with the contacts.
    QCOMPARE(search_log(QStringLiteral("f1")).total, 0);
    QCOMPARE(search_log(QStringLiteral("f4old")).total, 1);
    {
        // Set aside for the addition, the indexes and summaries came back with the rollback.
        DbConnection conn;
        QVERIFY(indexes_up_to_date(conn));
    }
    // The next import goes through whole.
    QCOMPARE(import_file(path), qsizetype(45000));
    // The 45000 contacts of the file and the one that was there before.
    QCOMPARE(fx.count_contacts(), 45001);
    QCOMPARE(search_log(QStringLiteral("f44999")).total, 1);
}

void TestLogAdif::stopped_reset_leaves_the_log_and_its_index()
{
    DataFixture fx;
    fill_log(30000);
    TransferControl stopped;
    // Cancelled before the call, so the reset meets the stop at whatever point it first looks for
    // it.
    stopped.cancel();
    bool threw = false;
    try {
        // Either exception below is accepted, because the stop may be noticed between statements
        // or cut one short; the state of the log afterwards is what matters.
        delete_all_contacts(&stopped);
    } catch (const TransferCancelled &) {
        threw = true;
    } catch (const DbError &) {
        threw = true; // the statement under way was interrupted
    }
    QVERIFY(threw);
    QCOMPARE(fx.count_contacts(), 30000);
    // A contact near the end of the log is still found, so the index has not been emptied ahead of
    // the contacts.
    QCOMPARE(search_log(QStringLiteral("f29999")).total, 1);

    TransferControl control;
    delete_all_contacts(&control);
    QCOMPARE(fx.count_contacts(), 0);
    QCOMPARE(search_log(QStringLiteral("f29999")).total, 0);
    // The index was emptied, not left behind, and it keeps working.
    QCOMPARE(fx.sql(QStringLiteral("SELECT COUNT(*) FROM contacts_search WHERE contacts_search MATCH '\"f\"*'"))
                 .first()
                 .first()
                 .toInt(),
             0);
    // Adding a contact after the reset shows that the index still follows changes to the table.
    fx.insert_contact(QStringLiteral("F4NEW"));
    QCOMPARE(search_log(QStringLiteral("f4new")).total, 1);
}

void TestLogAdif::progress_window_keeps_the_window_responsive_and_stops()
{
    // A step that runs until stopped, on a thread other than the window's; meanwhile a timer
    // of the window thread measures the longest pause between its ticks.
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        // Measures from the previous tick, so any time during which the window thread was blocked
        // shows up as one long interval.
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    QWidget *shown = nullptr;
    // Hook called with the progress window when it is shown; the test uses it to reach the
    // window's button while run() is still busy.
    TransferThread::on_show() = [&](QWidget *dialog, TransferControl &) {
        shown = dialog;
        // The dialog is the timer's context, so the click is dropped if the dialog has been
        // destroyed before the 600 ms are over.
        QTimer::singleShot(600, dialog, [dialog] {
            for (QPushButton *b : dialog->findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("Annuler"))
                    b->click();
        });
    };
    const QThread *window_thread = QThread::currentThread();
    const QThread *step_thread = nullptr;
    TransferThread worker;
    clock.start();
    ticker.start();
    // run() does not return until the step has ended, and returns false when the step was stopped.
    const bool finished = worker.run(nullptr, QStringLiteral("Essai"), QStringLiteral("Travail…"), [&](TransferControl &c) {
        step_thread = QThread::currentThread();
        // The loop has no exit of its own. It ends when advance() throws after the click on
        // "Annuler", so a control that ignored the stop would hang the test here.
        for (qint64 n = 1;; ++n) {
            QThread::msleep(2);
            c.advance(n);
        }
    });
    ticker.stop();
    // The hook refers to local variables and would also be called by the second run below, so it
    // is removed as soon as the first is over.
    TransferThread::on_show() = nullptr;
    QVERIFY(!finished);
    QVERIFY(shown);
    // Read after run() has returned, when the step is no longer writing it.
    QVERIFY(step_thread && step_thread != window_thread);
    // The step runs 600 ms; a window thread that waited for it would not tick at all. (The
    // 100 ms bound itself is measured by bench_transfer: a loaded test machine can delay any
    // thread that long.)
    QVERIFY2(ticks >= 10 && longest < 500, qPrintable(QStringLiteral("%1 ticks, longest pause %2 ms").arg(ticks).arg(longest)));

    // A failure of the step reaches the caller.
    QVERIFY_THROWS_EXCEPTION(DbError, worker.run(nullptr, QStringLiteral("Essai"), QStringLiteral("Travail…"),
                                                 [](TransferControl &) { throw DbError(QStringLiteral("disque plein")); }));
    // The expected text is built with the locale because French groups digits with a special space
    // that is easily mistyped in a literal.
    const QLocale fr(QLocale::French, QLocale::France);
    // 12345 contacts in 2.0 seconds is 6172.5 per second, shown as 6172.
    QCOMPARE(transfer_progress_text(12345, 100000, 2.0),
             QStringLiteral("%1 / %2 QSO — %3 QSO/s").arg(fr.toString(12345), fr.toString(100000), fr.toString(6172)));
}

// Provides main() with an application object. The generated .moc file is included after it because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestLogAdif)
#include "tst_log_adif.moc"
