// The log's files going in and out: ADIF written and read (checked by an independent ADIF
// parser), CSV backups and exports restored, damaged files refused with nothing stored.

#include "log_fixture.h"

#include "app/params_tab.h"
#include "core/adif.h"
#include "log/log_csv.h"
#include "log/log_table_model.h"
#include "storage/log_transfer.h"
#include "storage/log_search.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Contacts that are hard to carry: separators, quotes, line breaks, accents, emoji,
// empty and missing values, texts that ADIF has no exact field for.
QList<ContactRecord> awkward_contacts()
{
    QList<ContactRecord> list;
    ContactRecord a;
    a["progressive"] = "1";
    a["date_qso"] = "05/03/2025";
    a["heure_qso"] = "18:45";
    a["indicatif"] = "14 FRS 128";
    a["prenom"] = "Jean-Loïc";
    a["nom"] = "D'Arçy; \"le grand\"";
    a["ville"] = "Troyes";
    a["departement"] = "10 - Aube";
    a["pays"] = "France";
    a["locator"] = "JN28AH";
    a["canal"] = "1";
    a["frequence"] = "446.00625 MHz";
    a["signal_recu"] = "59";
    a["pwr"] = "0.5w";
    a["distance_km"] = "136.6";
    a["azimut"] = "116°";
    a["expedition"] = "Sommet 🏔️ <EOR> test";
    a["notes"] = "Ligne 1\r\nLigne 2; \"cité\"\nfin";
    a["created_at"] = "2025-03-05 18:45:10";
    list << a;

    ContactRecord b;  // almost everything empty or missing
    b["indicatif"] = "F4KQZ";
    b["date_qso"] = "5/3/2025";
    b["heure_qso"] = "9h05";
    for (const char *c : {"progressive", "prenom", "nom", "ville", "departement", "pays", "locator", "canal",
                          "frequence", "signal_recu", "pwr", "distance_km", "azimut", "expedition", "notes"})
        b[c] = "";
    list << b;

    ContactRecord c = a;  // edited contact, another channel, an unusual power and mode
    c["indicatif"] = "16 FRS 042";
    c["date_qso"] = "31/12/2024";
    c["heure_qso"] = "23:59";
    c["canal"] = "16";
    c["frequence"] = "446.19375 MHz";
    c["pwr"] = "5 W";
    c["notes"] = "    ";
    c["distance_km"] = "n/a";
    c["updated_at"] = "2025-01-02 08:00:00";
    c["mode"] = "DMR";
    c["nom"] = "Ñúñez";
    list << c;
    return list;
}

// A contact as the log holds it once read back: missing and empty are alike.
QMap<QString, QString> comparable(const ContactRecord &c)
{
    QMap<QString, QString> out;
    for (const QString &column : contact_columns())
        out.insert(column, c.value(column));
    return out;
}

QString write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    return path;
}

// The contacts table in id order, as texts, ids left out.
QList<QStringList> stored_rows()
{
    QList<QStringList> rows;
    for (const QVariantList &r : LogFixture::sql(QStringLiteral("SELECT * FROM contacts ORDER BY id"))) {
        QStringList row;
        for (qsizetype i = 1; i < r.size(); ++i)
            row << (r.at(i).isNull() ? QStringLiteral("<NULL>") : r.at(i).toString());
        rows << row;
    }
    return rows;
}

QByteArray file_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestLogTransfer : public QObject {
    Q_OBJECT

private slots:
    void adif_round_trip_keeps_every_column();
    void adif_is_read_by_an_independent_parser();
    void adif_from_other_programs_data();
    void adif_from_other_programs();
    void damaged_files_are_refused_data();
    void damaged_files_are_refused();
    void csv_round_trip_through_reset_and_restore_data();
    void csv_round_trip_through_reset_and_restore();
    void import_shows_what_the_file_holds_and_skips_present_contacts();
    void failed_import_leaves_log_and_search_as_they_were();
    void adif_export_and_import_from_the_parameters_tab();
};

void TestLogTransfer::adif_round_trip_keeps_every_column()
{
    const QList<ContactRecord> contacts = awkward_contacts();
    QByteArray file = adif_header(QDateTime(QDate(2025, 3, 5), QTime(18, 0)));
    for (const ContactRecord &c : contacts)
        file += adif_record(c);
    const QList<ContactRecord> back = read_adif(file);
    QCOMPARE(back.size(), contacts.size());
    for (qsizetype i = 0; i < contacts.size(); ++i)
        QCOMPARE(comparable(back.at(i)), comparable(contacts.at(i)));
    // Lengths count bytes: "Jean-Loïc" is 10 bytes in UTF-8.
    QVERIFY(file.contains("<APP_KESTRANE_PRENOM:10>Jean-Loïc"));
    QVERIFY(file.contains("<QSO_DATE:8>20250305 "));
    QVERIFY(file.contains("<TIME_ON:4>1845 "));
    QVERIFY(file.contains("<FREQ:9>446.00625 "));
    QVERIFY(file.contains("<TX_PWR:3>0.5 "));
    QVERIFY(file.startsWith("Journal Kestrane"));
}

void TestLogTransfer::adif_is_read_by_an_independent_parser()
{
    LogFixture fx;
    const QList<ContactRecord> contacts = awkward_contacts();
    import_contacts(contacts, {});
    const QString path = QDir(fx.data_dir).filePath(QStringLiteral("Exports/journal.adi"));
    QCOMPARE(write_adif_file(path), qsizetype(3));

    const QString module = QStringLiteral(KESTRANE_NPM_DIR "/node_modules/adif-parser-ts");
    if (!QFileInfo::exists(module))
        QFAIL("adif-parser-ts is not installed under the build folder (run tools/setup.sh)");
    // The parser counts characters; reading the file byte for byte (latin1) makes its lengths
    // bytes, as ADIF wants, and each value is then decoded from UTF-8.
    const QString script = QStringLiteral(
        "const {AdifParser} = require(process.argv[1]);"
        "const raw = require('fs').readFileSync(process.argv[2]).toString('latin1');"
        "const adif = AdifParser.parseAdi(raw);"
        "const dec = o => Object.fromEntries(Object.entries(o).map(([k, v]) => [k, Buffer.from(v, 'latin1').toString('utf8')]));"
        "console.log(JSON.stringify({header: dec(adif.header || {}), records: adif.records.map(dec)}));");
    QProcess node;
    node.start(QStringLiteral("node"), {QStringLiteral("-e"), script, module, path});
    QVERIFY(node.waitForFinished(60000));
    QCOMPARE(node.exitCode(), 0);
    const QJsonObject out = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    QCOMPARE(out.value("header").toObject().value("adif_ver").toString(), QStringLiteral("3.1.0"));
    QCOMPARE(out.value("header").toObject().value("programid").toString(), QStringLiteral("Kestrane"));
    const QJsonArray records = out.value("records").toArray();
    QCOMPARE(records.size(), 3);
    const QJsonObject first = records.at(0).toObject();
    QCOMPARE(first.value("call").toString(), QStringLiteral("14 FRS 128"));
    QCOMPARE(first.value("qso_date").toString(), QStringLiteral("20250305"));
    QCOMPARE(first.value("time_on").toString(), QStringLiteral("1845"));
    QCOMPARE(first.value("freq").toString(), QStringLiteral("446.00625"));
    QCOMPARE(first.value("band").toString(), QStringLiteral("70cm"));
    QCOMPARE(first.value("mode").toString(), QStringLiteral("FM"));
    QCOMPARE(first.value("name").toString(), QStringLiteral("Jean-Loïc D'Arçy; \"le grand\""));
    QCOMPARE(first.value("gridsquare").toString(), QStringLiteral("JN28AH"));
    QCOMPARE(first.value("comment").toString(), QStringLiteral("Ligne 1 Ligne 2; \"cité\" fin"));
    QCOMPARE(first.value("app_kestrane_expedition").toString(), QStringLiteral("Sommet 🏔️ <EOR> test"));
    QCOMPARE(first.value("app_kestrane_notes").toString(), QStringLiteral("Ligne 1\r\nLigne 2; \"cité\"\nfin"));
    const QJsonObject third = records.at(2).toObject();
    QCOMPARE(third.value("mode").toString(), QStringLiteral("DMR"));
    QCOMPARE(third.value("qso_date").toString(), QStringLiteral("20241231"));
    QCOMPARE(third.value("app_kestrane_nom").toString(), QStringLiteral("Ñúñez"));
    // The record without date or time in ADIF form carries no QSO_DATE but keeps its text.
    const QJsonObject second = records.at(1).toObject();
    QVERIFY(!second.contains("qso_date"));
    QCOMPARE(second.value("app_kestrane_date_qso").toString(), QStringLiteral("5/3/2025"));
}

void TestLogTransfer::adif_from_other_programs_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("prenom");
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("ville");
    QTest::addColumn<QString>("canal");
    QTest::addColumn<QString>("notes");

    QTest::newRow("lower case, any order, <eoh>, unknown fields")
        << QByteArray("Log from another program\n<adif_ver:5>3.1.0<eoh>\n"
                      "<time_on:6>184500<qso_date:8>20250305<call:7>f4kqz/p<my_rig:9>UV-5R 5 W"
                      "<freq:9>446.00625<name:11>Jean Dupont<qth:6>Troyes<eor>\n")
        << "F4KQZ P" << "05/03/2025" << "18:45" << "Jean" << "Dupont" << "Troyes" << "1" << "";
    QTest::newRow("no header, data types, CRLF")
        << QByteArray("<CALL:5:S>F4ABC <QSO_DATE:8:D>20241231 <TIME_ON:4:T>2359 <FREQ:9:N>446.09375\r\n"
                      "<COMMENT:9>Bon QSO ! <EOR>\r\n")
        << "F4ABC" << "31/12/2024" << "23:59" << "" << "" << "" << "8" << "Bon QSO !";
    QTest::newRow("accents counted in bytes")
        << QByteArray("<CALL:5>F1XYZ<QSO_DATE:8>20250101<TIME_ON:4>0800<NAME:4>Zoé<QTH:15>Besançon-Été<EOR>")
        << "F1XYZ" << "01/01/2025" << "08:00" << "Zoé" << "" << "Besançon-Été" << "" << "";
    QTest::newRow("Latin-1 file from an older program")
        << QByteArray("<CALL:5>F1XYZ<QSO_DATE:8>20250101<TIME_ON:4>0800<QTH:8>Besan\xe7on<EOR>")
        << "F1XYZ" << "01/01/2025" << "08:00" << "" << "" << "Besançon" << "" << "";
    QTest::newRow("header text holding a bracket")
        << QByteArray("Exported by <MyLog> 1.0\n<PROGRAMID:5>MyLog\n<EOH>\n<CALL:4>F1AA<QSO_DATE:8>20250102"
                      "<TIME_ON:4>1200<NOTES:13>line 1\nline 2<EOR>")
        << "F1AA" << "02/01/2025" << "12:00" << "" << "" << "" << "" << "line 1\nline 2";
}

void TestLogTransfer::adif_from_other_programs()
{
    QFETCH(QByteArray, file);
    const QList<ContactRecord> records = read_adif(file);
    QCOMPARE(records.size(), 1);
    const ContactRecord &c = records.first();
    QTEST(c.value("indicatif"), "call");
    QTEST(c.value("date_qso"), "date");
    QTEST(c.value("heure_qso"), "time");
    QTEST(c.value("prenom"), "prenom");
    QTEST(c.value("nom"), "nom");
    QTEST(c.value("ville"), "ville");
    QTEST(c.value("canal"), "canal");
    QTEST(c.value("notes"), "notes");
}

void TestLogTransfer::damaged_files_are_refused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    const QByteArray header = "\xEF\xBB\xBFid;progressive;date_qso;heure_qso;indicatif;notes\r\n";
    QTest::newRow("open quote") << "a.csv" << header + "1;1;05/03/2025;18:45;F4KQZ;ok\r\n2;2;05/03/2025;18:46;F4ABC;\"jamais fermé\r\n3;3;x;y;z;w\r\n" << 3;
    QTest::newRow("missing field") << "b.csv" << header + "1;1;05/03/2025;18:45;F4KQZ;ok\r\n2;2;05/03/2025;F4ABC;ok\r\n" << 3;
    QTest::newRow("extra field") << "c.csv" << header + "1;1;05/03/2025;18:45;F4KQZ;ok;de trop\r\n" << 2;
    QTest::newRow("stray quote") << "d.csv" << header + "1;1;05/03/2025;18:45;F4\"KQZ;ok\r\n" << 2;
    QTest::newRow("not UTF-8") << "e.csv" << header + "1;1;05/03/2025;18:45;F4KQZ;ok\r\n2;2;05/03/2025;18:45;F4KQZ;caf\xe9\r\n" << 3;
    QTest::newRow("not a log file") << "f.csv" << QByteArray("nom;prenom\r\nDupont;Jean\r\n") << 1;
    QTest::newRow("ADIF length past the end") << "g.adi" << QByteArray("<EOH>\n<CALL:5>F4KQZ<EOR>\n<CALL:40>F4ABC<EOR>\n") << 3;
    QTest::newRow("ADIF unreadable specifier") << "h.adi" << QByteArray("<CALL:5>F4KQZ<EOR>\n\n<NAME:x>abc<EOR>\n") << 3;
}

void TestLogTransfer::damaged_files_are_refused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    LogFixture fx;
    fx.insert_contact(QStringLiteral("14 FRS 128"));
    const QString path = write_bytes(fx.home.file(name), content);

    ParamsTab params;
    fx.prompter.answers << path;
    QPushButton *button = name.endsWith(QLatin1String(".adi")) ? params.import_adif_button() : params.import_csv_button();
    QSignalSpy imported(&params, &ParamsTab::log_imported);
    button->click();

    QCOMPARE(fx.prompter.shown.size(), 1);
    QCOMPARE(fx.prompter.shown.first().kind, BoxKind::Error);
    QVERIFY2(fx.prompter.shown.first().text.startsWith(QStringLiteral("Fichier refusé : ")),
             qPrintable(fx.prompter.shown.first().text));
    QVERIFY2(fx.prompter.shown.first().text.contains(QStringLiteral("(ligne %1).").arg(line)),
             qPrintable(fx.prompter.shown.first().text));
    QVERIFY(fx.prompter.shown.first().text.endsWith(QStringLiteral("Aucun QSO n'a été importé.")));
    QVERIFY(fx.prompter.unexpected.isEmpty());
    QCOMPARE(fx.count_contacts(), 1);
    QCOMPARE(imported.count(), 0);
}

void TestLogTransfer::csv_round_trip_through_reset_and_restore_data()
{
    QTest::addColumn<bool>("use_backup");
    QTest::newRow("backup written before the reset") << true;
    QTest::newRow("export") << false;
}

void TestLogTransfer::csv_round_trip_through_reset_and_restore()
{
    QFETCH(bool, use_backup);
    LogFixture fx;
    import_contacts(awkward_contacts(), {});
    fx.sql(QStringLiteral("UPDATE contacts SET progressive = 'x12' WHERE indicatif = 'F4KQZ'"));
    const QList<QStringList> before = stored_rows();
    const QString first_export = fx.home.file(QStringLiteral("avant.csv"));
    write_contacts_csv(first_export, ContactDump::Export);

    LogTab &tab = fx.make_tab();
    QString restore_from = first_export;
    if (use_backup) {
        // The reset writes its backup into the chosen folder, then empties the log.
        fx.prompter.answers << true << fx.home.file(QString()) << true;
        tab.reset_log_qso();
        const QStringList backups = QDir(fx.home.file(QString())).entryList({QStringLiteral("sauvegarde_log_qso_*.csv")});
        QCOMPARE(backups.size(), 1);
        restore_from = fx.home.file(backups.first());
    } else {
        fx.sql(QStringLiteral("DELETE FROM contacts"));
    }
    QCOMPARE(fx.count_contacts(), 0);
    fx.prompter.clear();

    ParamsTab params;
    fx.prompter.answers << restore_from << true;
    QSignalSpy imported(&params, &ParamsTab::log_imported);
    params.restore_button()->click();
    QCOMPARE(imported.count(), 1);
    QCOMPARE(fx.prompter.summary().last(), QStringLiteral("Restaurer une sauvegarde|3 QSO importés."));

    if (use_backup) {
        // The backup holds the columns of the form and the mode; the stamps are not in it.
        QList<QStringList> after = stored_rows();
        QCOMPARE(after.size(), before.size());
        const int mode = 20;
        for (qsizetype i = 0; i < after.size(); ++i) {
            QCOMPARE(after.at(i).mid(0, 18), before.at(i).mid(0, 18));
            QCOMPARE(after.at(i).at(mode), before.at(i).at(mode));
        }
    } else {
        QCOMPARE(stored_rows(), before);
        const QString second_export = fx.home.file(QStringLiteral("apres.csv"));
        write_contacts_csv(second_export, ContactDump::Export);
        // Same file but for the ids, which go on counting.
        const auto without_ids = [](const QByteArray &bytes) {
            QList<QByteArray> lines = bytes.split('\n');
            for (QByteArray &l : lines)
                if (!l.isEmpty() && std::isdigit(uchar(l.at(0))))
                    l = l.mid(l.indexOf(';'));
            return lines;
        };
        QCOMPARE(without_ids(file_bytes(second_export)), without_ids(file_bytes(first_export)));
    }
    // The restored log shows in the log table.
    tab.refresh_log();
    QCOMPARE(tab.table_model()->rowCount(), 3);
}

void TestLogTransfer::import_shows_what_the_file_holds_and_skips_present_contacts()
{
    LogFixture fx;
    import_contacts(awkward_contacts(), {});
    const QString path = fx.home.file(QStringLiteral("export.csv"));
    write_contacts_csv(path, ContactDump::Export);
    // One contact of the file leaves the log; the other two stay.
    fx.sql(QStringLiteral("DELETE FROM contacts WHERE indicatif = '16 FRS 042'"));

    ParamsTab params;
    // First: no to the question, nothing changes.
    fx.prompter.answers << path << false;
    params.import_csv_button()->click();
    QCOMPARE(fx.count_contacts(), 2);
    const QString question = fx.prompter.shown.last().text;
    QCOMPARE(question, QDir::toNativeSeparators(path) + QStringLiteral(
                           "\n\nQSO dans le fichier : 3\nPériode : du 31/12/2024 au 05/03/2025\n"
                           "Déjà présents dans le journal (même indicatif, date et heure) : 2\n\n"
                           "Importer le QSO absent du journal ?"));

    fx.prompter.clear();
    fx.prompter.answers << path << true;
    params.import_csv_button()->click();
    QCOMPARE(fx.count_contacts(), 3);
    QCOMPARE(fx.prompter.summary().last(), QStringLiteral("Importer CSV|1 QSO importé."));
    // The log search finds the imported contact, and keeps finding the ones saved afterwards.
    QCOMPARE(search_log(QStringLiteral("16 frs 042")).total, 1);
    fx.insert_contact(QStringLiteral("F4NEW"));
    QCOMPARE(search_log(QStringLiteral("f4new")).total, 1);
    fx.sql(QStringLiteral("DELETE FROM contacts WHERE indicatif = 'F4NEW'"));
    QCOMPARE(search_log(QStringLiteral("f4new")).total, 0);

    // Again: everything is there, nothing is asked.
    fx.prompter.clear();
    fx.prompter.answers << path;
    params.import_csv_button()->click();
    QCOMPARE(fx.prompter.summary(),
             QStringList{QStringLiteral("Importer CSV|Les 3 QSO de ce fichier sont déjà dans le journal. Rien à importer.")});
    QCOMPARE(fx.count_contacts(), 3);
}

void TestLogTransfer::failed_import_leaves_log_and_search_as_they_were()
{
    LogFixture fx;
    fx.insert_contact(QStringLiteral("F4OLD"));
    // The second contact is refused half-way through the import.
    fx.sql(QStringLiteral("CREATE TRIGGER refuse AFTER INSERT ON contacts WHEN new.indicatif = 'F4KQZ' "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QVERIFY_THROWS_EXCEPTION(DbError, import_contacts(awkward_contacts(), {}));
    QCOMPARE(fx.count_contacts(), 1);
    QCOMPARE(search_log(QStringLiteral("14 frs 128")).total, 0);
    fx.sql(QStringLiteral("DROP TRIGGER refuse"));
    fx.insert_contact(QStringLiteral("F4NEW"));
    QCOMPARE(search_log(QStringLiteral("f4new")).total, 1);
    QCOMPARE(search_log(QStringLiteral("f4old")).total, 1);
}

void TestLogTransfer::adif_export_and_import_from_the_parameters_tab()
{
    LogFixture fx;
    import_contacts(awkward_contacts(), {});
    const QList<QStringList> before = stored_rows();
    ParamsTab params;
    fx.prompter.answers << fx.home.file(QStringLiteral("Documents/Kestrane/Exports/journal"));
    params.export_adif_button()->click();
    QCOMPARE(fx.prompter.chooser_start_dirs.last(), QDir(fx.data_dir).filePath(QStringLiteral("Exports")));
    const QString path = fx.home.file(QStringLiteral("Documents/Kestrane/Exports/journal.adi"));
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(fx.prompter.shown.isEmpty());

    fx.sql(QStringLiteral("DELETE FROM contacts"));
    fx.prompter.answers << path << true;
    params.import_adif_button()->click();
    QCOMPARE(fx.prompter.summary().last(), QStringLiteral("Importer ADIF|3 QSO importés."));
    // Missing and empty values are alike in ADIF; everything else comes back as it was.
    QList<QStringList> after = stored_rows();
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        QStringList a = after.at(i), b = before.at(i);
        a.replaceInStrings(QStringLiteral("<NULL>"), QString());
        b.replaceInStrings(QStringLiteral("<NULL>"), QString());
        QCOMPARE(a, b);
    }
}

QTEST_MAIN(TestLogTransfer)
#include "tst_log_transfer.moc"
