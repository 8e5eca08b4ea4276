// The log's files going in and out through the parameters tab: CSV backups and exports restored,
// the XML form of ADIF exported and imported whole, damaged files refused with nothing stored.

#include "data_fixture.h"
#include "log_files.h"

#include "app/params_tab.h"
#include "formats/log_csv.h"
#include "storage/transfer/log_csv.h"
#include "log/log_table_model.h"
#include "storage/search/log_search.h"

#include <QBuffer>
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
    // Some values act as syntax in one of the formats: ";" and quotes in CSV, "<EOR>" in ADIF, and
    // notes that mix CRLF with LF. Read back, each must equal what was stored.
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
    // The date is not padded and the time uses "h"; both must come back as written, not tidied.
    // The loop below stores empty texts, while created_at, updated_at and mode stay missing, which
    // is another case.
    b["date_qso"] = "5/3/2025";
    b["heure_qso"] = "9h05";
    for (const char *c : {"progressive", "prenom", "nom", "ville", "departement", "pays", "locator", "canal",
                          "frequence", "signal_recu", "pwr", "distance_km", "azimut", "expedition", "notes"})
        b[c] = "";
    list << b;

    // Fields not set again, such as the town and created_at, keep the values of the first contact.
    // Notes made of spaces alone show up any trimming.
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



QByteArray file_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Tests that go through the tabs queue the answers to the dialogs in fx.prompter before the button
// is clicked, in the order they will be asked: for an import, the path and then yes or no.
class TestLogTransfer : public QObject {
    Q_OBJECT

private slots:
    void csv_reader_fills_any_record_with_its_own_names();
    void csv_reader_reads_each_field_data();
    void csv_reader_reads_each_field();
    void damaged_files_are_refused_data();
    void damaged_files_are_refused();
    void csv_round_trip_through_reset_and_restore_data();
    void csv_round_trip_through_reset_and_restore();
    void import_shows_what_the_file_holds_and_skips_present_contacts();
    void failed_import_leaves_log_and_search_as_they_were();
    void adx_export_and_import_from_the_parameters_tab();
};

void TestLogTransfer::csv_reader_fills_any_record_with_its_own_names()
{
    // The reader reuses the record it is handed from one row to the next; a record that
    // holds other names, or is shared with a copy kept by the caller, must not leak into
    // what it reads.
    QByteArray bytes("id;date_qso;heure_qso;indicatif;ville\n7;05/03/2025;10:00;14 FRS 001;Troyes\n"
                     "8;05/03/2025;10:05;14 FRS 002;\nx;06/03/2025;11:00;14 FRS 003;Reims\n");
    QBuffer device(&bytes);
    QVERIFY(device.open(QIODevice::ReadOnly));
    LogCsvReader reader(&device);
    // One name is in the file and one is not: "OLD" must be overwritten and "notes" must vanish.
    ContactRecord record{{QStringLiteral("indicatif"), QStringLiteral("OLD")}, {QStringLiteral("notes"), QStringLiteral("stale")}};
    std::optional<qlonglong> id;
    QList<ContactRecord> kept;
    // The id is handed out apart from the record, which leaves four of the five names. The id "x"
    // in the third row is no number: the row is still read, with an empty id.
    while (reader.next(record, id)) {
        kept.append(record);
        QCOMPARE(record.keys().size(), 4);
        QVERIFY(!record.contains(QStringLiteral("notes")));
        QCOMPARE(id.has_value(), kept.size() < 3);
    }
    QCOMPARE(kept.size(), 3);
    QCOMPARE(kept[0].value(QStringLiteral("indicatif")), QStringLiteral("14 FRS 001"));
    QCOMPARE(kept[0].value(QStringLiteral("ville")), QStringLiteral("Troyes"));
    QCOMPARE(kept[1].value(QStringLiteral("indicatif")), QStringLiteral("14 FRS 002"));
    QCOMPARE(kept[1].value(QStringLiteral("ville")), QStringLiteral(""));
    QCOMPARE(kept[2].value(QStringLiteral("ville")), QStringLiteral("Reims"));
    // The call that finds no more rows also empties the record.
    QVERIFY(record.isEmpty());
}

void TestLogTransfer::csv_reader_reads_each_field_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QStringList>("fields"); // indicatif, ville, notes
    QTest::newRow("plain") << QByteArray("14 FRS 001;Troyes;rien\r\n") << QStringList{"14 FRS 001", "Troyes", "rien"};
    QTest::newRow("empty fields") << QByteArray(";;\r\n") << QStringList{"", "", ""};
    QTest::newRow("last line without its end") << QByteArray("F4KQZ;Reims;fin") << QStringList{"F4KQZ", "Reims", "fin"};
    // A lone carriage return ends a row as well.
    QTest::newRow("lone carriage returns") << QByteArray("F4KQZ;Reims;a\r") << QStringList{"F4KQZ", "Reims", "a"};
    // Inside quotes a doubled quote stands for one, so the last field, four quotes in a row, is a
    // single quote character.
    QTest::newRow("quoted separators and quotes")
        << QByteArray("\"F4;KQZ\";\"Saint-\"\"Dié\"\"\";\"\"\"\"\r\n") << QStringList{"F4;KQZ", "Saint-\"Dié\"", "\""};
    QTest::newRow("quoted line ends kept")
        << QByteArray("F4KQZ;\"Bar-le-\r\nDuc\";\"l1\nl2\rl3\"\n") << QStringList{"F4KQZ", "Bar-le-\r\nDuc", "l1\nl2\rl3"};
    QTest::newRow("accents and emoji") << QByteArray("14 VL 377;Épinal;📻 « ça »\n") << QStringList{"14 VL 377", "Épinal", "📻 « ça »"};
    QTest::newRow("quoted then empty") << QByteArray("\"\";x;\"\"\n") << QStringList{"", "x", ""};
}

void TestLogTransfer::csv_reader_reads_each_field()
{
    QFETCH(QByteArray, row);
    QFETCH(QStringList, fields);
    QByteArray bytes = QByteArray("indicatif;date_qso;heure_qso;ville;notes\r\n");
    // The three fields under test around a date and a time that are plain.
    const int first_end = row.indexOf(';', row.startsWith('"') ? row.indexOf('"', 1) : 0);
    // For a quoted first field the cut is looked for from its second quote on: with "F4;KQZ" the
    // ";" at 3 is passed over and the one at 8 is taken. A first field under test must therefore
    // not hold a doubled quote.
    bytes += row.left(first_end) + ";05/03/2025;18:45" + row.mid(first_end);
    // A second row after it, unless the file ends in the middle of its line.
    const bool more = row.endsWith('\n') || row.endsWith('\r');
    // The empty town of this row is where text left over from the row before would show.
    if (more)
        bytes += "F4ABC;06/03/2025;19:00;;après\r\n";
    {
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        LogCsvReader reader(&device);
        ContactRecord record;
        std::optional<qlonglong> id;
        QVERIFY(reader.next(record, id));
        // The extra parentheses keep the commas inside the braces from splitting the arguments of
        // the macro.
        QCOMPARE((QStringList{record.value(QStringLiteral("indicatif")), record.value(QStringLiteral("ville")),
                              record.value(QStringLiteral("notes"))}),
                 fields);
        QCOMPARE(record.value(QStringLiteral("date_qso")), QStringLiteral("05/03/2025"));
        // The next row starts where this one ended.
        if (more) {
            QVERIFY(reader.next(record, id));
            QCOMPARE(record.value(QStringLiteral("indicatif")), QStringLiteral("F4ABC"));
            QCOMPARE(record.value(QStringLiteral("notes")), QStringLiteral("après"));
        }
        QVERIFY(!reader.next(record, id));
    }
    // The same rows by position, as a restore reads them: the second row is written over the
    // strings of the first, which must not show through.
    QBuffer device(&bytes);
    QVERIFY(device.open(QIODevice::ReadOnly));
    LogCsvReader reader(&device);
    QCOMPARE(reader.header(), (QStringList{"indicatif", "date_qso", "heure_qso", "ville", "notes"}));
    std::optional<qlonglong> id;
    QVERIFY(reader.next_fields(id));
    // Here the values come in the order of the header, so the date and time stand between the
    // callsign and the town.
    QCOMPARE(reader.fields(), (QStringList{fields.at(0), "05/03/2025", "18:45", fields.at(1), fields.at(2)}));
    if (more) {
        QVERIFY(reader.next_fields(id));
        QCOMPARE(reader.fields(), (QStringList{"F4ABC", "06/03/2025", "19:00", "", "après"}));
    }
    QVERIFY(!reader.next_fields(id));
    // The header has no id column, so the id is empty.
    QVERIFY(!id.has_value());
}

void TestLogTransfer::damaged_files_are_refused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("where");
    const QByteArray header = "\xEF\xBB\xBFid;progressive;date_qso;heure_qso;indicatif;notes\r\n";
    QTest::newRow("open quote") << "a.csv" << header + "1;1;05/03/2025;18:45;F4KQZ;ok\r\n2;2;05/03/2025;18:46;F4ABC;\"jamais fermé\r\n3;3;x;y;z;w\r\n" << "(ligne 3)";
    QTest::newRow("missing field") << "b.csv" << header + "1;1;05/03/2025;18:45;F4KQZ;ok\r\n2;2;05/03/2025;F4ABC;ok\r\n" << "(ligne 3)";
    QTest::newRow("extra field") << "c.csv" << header + "1;1;05/03/2025;18:45;F4KQZ;ok;de trop\r\n" << "(ligne 2)";
    QTest::newRow("stray quote") << "d.csv" << header + "1;1;05/03/2025;18:45;F4\"KQZ;ok\r\n" << "(ligne 2)";
    QTest::newRow("text after a quoted field") << "d2.csv" << header + "1;1;05/03/2025;18:45;\"F4KQZ\"x;ok\r\n" << "(ligne 2)";
    QTest::newRow("stray quote after a quoted line end")
        << "d3.csv" << header + "1;1;05/03/2025;18:45;F4KQZ;\"a\r\nb\"\r\n2;2;05/03/2025;18:45;F4\"ABC;ok\r\n" << "(ligne 4)";
    // Byte E9 announces two more bytes in UTF-8; here a carriage return follows.
    QTest::newRow("not UTF-8") << "e.csv" << header + "1;1;05/03/2025;18:45;F4KQZ;ok\r\n2;2;05/03/2025;18:45;F4KQZ;caf\xe9\r\n" << "(ligne 3)";
    QTest::newRow("not a log file") << "f.csv" << QByteArray("nom;prenom\r\nDupont;Jean\r\n") << "(ligne 1)";
    // ADIF errors name the record, counted after the header: the second one announces 40
    // characters where fewer remain.
    QTest::newRow("ADIF length past the end") << "g.adi" << QByteArray("<EOH>\n<CALL:5>F4KQZ<EOR>\n<CALL:40>F4ABC<EOR>\n") << "(enregistrement 2)";
    // With no header the count starts at the first tag, and the blank line adds no record.
    QTest::newRow("ADIF unreadable specifier") << "h.adi" << QByteArray("<CALL:5>F4KQZ<EOR>\n\n<NAME:x>abc<EOR>\n") << "(enregistrement 2)";
}

void TestLogTransfer::damaged_files_are_refused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, where);
    DataFixture fx;
    fx.insert_contact(QStringLiteral("14 FRS 128"));
    const QString path = DataFixture::write_bytes(fx.home.file(name), content);

    ParamsTab params;
    // Only the path is queued: a damaged file is refused before any question is put.
    fx.prompter.answers << path;
    // The extension picks the button, so a new case with another ADIF extension needs it added
    // here.
    QPushButton *button = name.endsWith(QLatin1String(".adi")) ? params.import_adif_button() : params.import_csv_button();
    QSignalSpy imported(&params, &ParamsTab::log_imported);
    button->click();

    QCOMPARE(fx.prompter.shown.size(), 1);
    QCOMPARE(fx.prompter.shown.first().kind, BoxKind::Error);
    QVERIFY2(fx.prompter.shown.first().text.startsWith(QStringLiteral("Fichier refusé : ")),
             qPrintable(fx.prompter.shown.first().text));
    QVERIFY2(fx.prompter.shown.first().text.contains(where + QStringLiteral(".")),
             qPrintable(fx.prompter.shown.first().text));
    QVERIFY(fx.prompter.shown.first().text.endsWith(QStringLiteral("Aucun QSO n'a été importé.")));
    QVERIFY(fx.prompter.unexpected.isEmpty());
    // Several of the files have a readable contact before the damage. It must not be stored
    // either: a file goes in whole or not at all.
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
    DataFixture fx;
    add_contacts_through_files(awkward_contacts());
    // A progressive that is no number must survive the trip as it is.
    fx.sql(QStringLiteral("UPDATE contacts SET progressive = 'x12' WHERE indicatif = 'F4KQZ'"));
    const QList<QStringList> before = DataFixture::stored_rows();
    const QString first_export = fx.home.file(QStringLiteral("avant.csv"));
    write_contacts_csv(first_export, ContactDump::Export);

    LogTab &tab = fx.make_tab();
    QString restore_from = first_export;
    if (use_backup) {
        // The reset writes its backup into the chosen folder, then empties the log.
        fx.prompter.answers << true << fx.home.file(QString()) << true;
        tab.reset_log_qso();
        // The backup's full name is not fixed, so it is looked for by pattern; avant.csv lies in
        // the same folder and does not match it.
        const QStringList backups = QDir(fx.home.file(QString())).entryList({QStringLiteral("sauvegarde_log_qso_*.csv")});
        QCOMPARE(backups.size(), 1);
        restore_from = fx.home.file(backups.first());
    } else {
        fx.sql(QStringLiteral("DELETE FROM contacts"));
    }
    QCOMPARE(fx.count_contacts(), 0);
    // Drops the answers and messages of the reset, so the checks below see those of the restore
    // alone.
    fx.prompter.clear();

    ParamsTab params;
    fx.prompter.answers << restore_from << true;
    QSignalSpy imported(&params, &ParamsTab::log_imported);
    params.restore_button()->click();
    QCOMPARE(imported.count(), 1);
    QCOMPARE(fx.prompter.summary().last(), QStringLiteral("Restaurer une sauvegarde|3 QSO importés."));

    if (use_backup) {
        // The backup holds the columns of the form and the mode; the stamps are not in it.
        QList<QStringList> after = DataFixture::stored_rows();
        QCOMPARE(after.size(), before.size());
        // Position of the mode in a stored row. Columns 0 to 17 are compared as a block, and 18
        // and 19 are left out; a column added before these moves the numbers.
        const int mode = 20;
        // Rows are paired by position, so the restore must also keep their order.
        for (qsizetype i = 0; i < after.size(); ++i) {
            QCOMPARE(after.at(i).mid(0, 18), before.at(i).mid(0, 18));
            QCOMPARE(after.at(i).at(mode), before.at(i).at(mode));
        }
    } else {
        QCOMPARE(DataFixture::stored_rows(), before);
        const QString second_export = fx.home.file(QStringLiteral("apres.csv"));
        write_contacts_csv(second_export, ContactDump::Export);
        // Same file but for the ids, which go on counting.
        const auto without_ids = [](const QByteArray &bytes) {
            // The id is cut off up to the first ";": "1;1;05/03/2025" becomes ";1;05/03/2025". The
            // split also cuts inside quoted notes, whose later lines begin with a letter here and
            // so stay whole. The uchar cast is there because isdigit() must not be given a
            // negative byte.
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
    DataFixture fx;
    add_contacts_through_files(awkward_contacts());
    const QString path = fx.home.file(QStringLiteral("export.csv"));
    write_contacts_csv(path, ContactDump::Export);
    // One contact of the file leaves the log; the other two stay.
    fx.sql(QStringLiteral("DELETE FROM contacts WHERE indicatif = '16 FRS 042'"));

    ParamsTab params;
    // First: no to the question, nothing changes.
    fx.prompter.answers << path << false;
    params.import_csv_button()->click();
    QCOMPARE(fx.count_contacts(), 2);
    // The period goes by day, not by text: as text 05/03/2025 would come before 31/12/2024. One
    // contact of the three is absent, so the question is in the singular.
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
    // Contacts saved and deleted after an import show that the index still follows the table once
    // the import is over.
    fx.insert_contact(QStringLiteral("F4NEW"));
    QCOMPARE(search_log(QStringLiteral("f4new")).total, 1);
    fx.sql(QStringLiteral("DELETE FROM contacts WHERE indicatif = 'F4NEW'"));
    QCOMPARE(search_log(QStringLiteral("f4new")).total, 0);

    // Again: everything is there, nothing is asked.
    fx.prompter.clear();
    // No answer to a question is queued, and the summary must hold this message alone.
    fx.prompter.answers << path;
    params.import_csv_button()->click();
    QCOMPARE(fx.prompter.summary(),
             QStringList{QStringLiteral("Importer CSV|Les 3 QSO de ce fichier sont déjà dans le journal. Rien à importer.")});
    QCOMPARE(fx.count_contacts(), 3);
}

void TestLogTransfer::failed_import_leaves_log_and_search_as_they_were()
{
    DataFixture fx;
    fx.insert_contact(QStringLiteral("F4OLD"));
    // The second contact is refused half-way through the import.
    fx.sql(QStringLiteral("CREATE TRIGGER refuse AFTER INSERT ON contacts WHEN new.indicatif = 'F4KQZ' "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The first awkward contact is inserted before the trigger fires on the second. RAISE(ABORT)
    // undoes only the statement that failed, so the first goes away only if the whole import is
    // rolled back.
    QVERIFY_THROWS_EXCEPTION(DbError, add_contacts_through_files(awkward_contacts()));
    QCOMPARE(fx.count_contacts(), 1);
    QCOMPARE(search_log(QStringLiteral("14 frs 128")).total, 0);
    // The trigger goes so that later inserts pass; the index must then take in a new contact and
    // still hold the old one.
    fx.sql(QStringLiteral("DROP TRIGGER refuse"));
    fx.insert_contact(QStringLiteral("F4NEW"));
    QCOMPARE(search_log(QStringLiteral("f4new")).total, 1);
    QCOMPARE(search_log(QStringLiteral("f4old")).total, 1);
}

void TestLogTransfer::adx_export_and_import_from_the_parameters_tab()
{
    DataFixture fx;
    add_contacts_through_files(awkward_contacts());
    const QList<QStringList> before = DataFixture::stored_rows();
    ParamsTab params;
    // The name is given without an extension; the export adds .adx, as the path below shows.
    fx.prompter.answers << fx.home.file(QStringLiteral("Documents/Kestrane/Exports/journal"));
    params.export_adx_button()->click();
    QCOMPARE(fx.prompter.chooser_start_dirs.last(), QDir(fx.data_dir).filePath(QStringLiteral("Exports")));
    const QString path = fx.home.file(QStringLiteral("Documents/Kestrane/Exports/journal.adx"));
    QVERIFY(QFileInfo::exists(path));
    // One message and no warning: unlike the text form below, this export reports nothing left
    // out.
    QCOMPARE(fx.prompter.summary(),
             QStringList{QStringLiteral("Exporter ADX|3 QSO exportés :\n") + QDir::toNativeSeparators(path)});

    fx.sql(QStringLiteral("DELETE FROM contacts"));
    fx.prompter.clear();
    fx.prompter.answers << path << true;
    params.import_adif_button()->click();
    QCOMPARE(fx.prompter.summary().last(), QStringLiteral("Importer ADIF|3 QSO importés."));
    // The XML form carries everything, missing values included.
    QCOMPARE(DataFixture::stored_rows(), before);

    // The text form says what ASCII could not hold.
    fx.prompter.clear();
    // The emoji in the first contact has no ASCII equivalent, so this export has something to
    // report.
    fx.prompter.answers << fx.home.file(QStringLiteral("journal.adi"));
    params.export_adif_button()->click();
    QCOMPARE(fx.prompter.shown.size(), 1);
    QVERIFY2(fx.prompter.shown.first().text.contains(QStringLiteral("caractère(s) sans équivalent ASCII omis")),
             qPrintable(fx.prompter.shown.first().text));
}

// Builds main() with an application object around the class. The .moc file included after it holds
// the code that moc generates for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(TestLogTransfer)
#include "tst_log_transfer.moc"
