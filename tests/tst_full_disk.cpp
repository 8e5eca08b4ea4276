// Writing on a full disk (a real small tmpfs, filled up): every writer of Kestrane says why in
// French and leaves the previous file exactly as it was, whether what it writes fits in Qt's
// 16 KiB write buffer or not.

#include "data_fixture.h"
#include "small_disk.h"

#include "log/log_transfer_actions.h"
#include "storage/files/config.h"
#include "storage/files/safe_file.h"

#include <QDir>
#include <QPushButton>
#include <QtTest>
#include <stdexcept>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// `count` contacts whose CSV rows are about 200 bytes each, in one transaction.
void insert_contacts(int count)
{
    // Both tests that call this build a DataFixture first and insert before the disk is filled or
    // made read-only.
    DbConnection conn;
    conn.begin();
    QSqlQuery insert = conn.prepare(QStringLiteral(
        "INSERT INTO contacts (progressive, date_qso, heure_qso, indicatif, ville, notes) VALUES (?, ?, ?, ?, ?, ?)"));
    // These 150 characters make up most of a row, so a caller can size an export by dividing by
    // 200. For 10 240 bytes it asks for 52 contacts, whose notes alone take 7800 bytes, already
    // more than the 4096 left free.
    const QString notes(150, QLatin1Char('n'));
    for (int i = 1; i <= count; ++i)
        conn.run(insert, {i, QStringLiteral("05/03/2025"), QStringLiteral("18:45"), QStringLiteral("F4K%1").arg(i),
                          QStringLiteral("Troyes"), notes});
    conn.commit();
}

QStringList files_on(const QString &folder)
{
    // Hidden files count because the settings file starts with a dot, and a left-over temporary
    // file might too. Sorting by name lets two listings be compared directly.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// "Exporter ADIF" into `target`, as the parameters tab runs it; the error box's text.
QString export_adif_to(DataFixture &fx, const QString &target)
{
    QWidget parent;
    // Drops what earlier steps recorded, so that the single box expected below can only come from
    // this export.
    fx.prompter.clear();
    fx.prompter.answers << target;
    export_log_adif(&parent);
    // The test macros return without a value, so they cannot be used in a function that returns a
    // string. A wrong outcome is returned as text instead: it lacks the cause the caller looks
    // for, so the caller's check fails and prints it.
    if (fx.prompter.shown.size() != 1)
        return QStringLiteral("no single box but %1").arg(fx.prompter.shown.size());
    const ShownBox box = fx.prompter.shown.first();
    if (box.kind != BoxKind::Error || box.title != QLatin1String("Exporter ADIF")
        || !box.text.startsWith(QStringLiteral("Impossible d'exporter le journal QSO.\n\n")))
        return QStringLiteral("unexpected box: ") + box.title + QLatin1Char('|') + box.text;
    return box.text;
}

} // namespace

// Qt Test runs each slot once for every row its "_data" slot adds. Each test mounts its own small
// disk and is skipped where that cannot be done.
class TestFullDisk : public QObject {
    Q_OBJECT
private slots:
    void writers_keep_the_previous_file_data();
    void writers_keep_the_previous_file();
    void failure_names_the_cause_data();
    void failure_names_the_cause();
    void adif_export_on_a_read_only_disk();
};

void TestFullDisk::writers_keep_the_previous_file_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<int>("bytes");
    // 4 KiB stay free: the system takes the first part of the write, then refuses the rest.
    for (const char *writer : {"settings", "backup", "export", "ADIF export", "generated file"}) {
        // 10 240 bytes can wait whole in the 16 384-byte buffer, so the refusal may only show when
        // it is flushed; 65 536 bytes overflow it and meet the full disk while still writing. Both
        // exceed the 4096 bytes left.
        QTest::addRow("%s, under the 16 KiB buffer", writer) << QString::fromLatin1(writer) << 10 * 1024;
        QTest::addRow("%s, over the 16 KiB buffer", writer) << QString::fromLatin1(writer) << 64 * 1024;
    }
}

void TestFullDisk::writers_keep_the_previous_file()
{
    QFETCH(QString, writer);
    QFETCH(int, bytes);
    SmallDisk disk;
    if (!disk.mounted())
        QSKIP(qPrintable(small_disk_skip_reason(disk)));
    DataFixture fx;
    const bool settings = writer == QLatin1String("settings");
    const QString target = disk.file(settings ? QStringLiteral(".kestrane_config.json") : QStringLiteral("journal.csv"));
    const QByteArray previous = settings ? QByteArray("{\n  \"my_call\": \"F4KQZ\"\n}") : QByteArray("earlier file\r\n");
    // The backup is given a folder rather than a file, so there is no earlier file of a known name
    // to preserve.
    if (writer != QLatin1String("backup"))
        QVERIFY(write_file(target, previous));
    insert_contacts(bytes / 200 + 1);
    // Comes after the earlier file is written, which needs room of its own.
    QVERIFY(disk.fill_leaving(4096));
    // Listed once the disk is filled, so that anything the filling added is in both listings.
    const QStringList files_before = files_on(disk.path());

    QString error;
    if (settings) {
        // Points the home folder at the small disk for this block only, so that the settings land
        // on the target above.
        ScopedEnv home("HOME", disk.path().toUtf8());
        Settings cfg = Settings::object();
        cfg["my_call"] = "F4KQZ";
        cfg["notes"] = std::string(size_t(bytes), 'a');
        try {
            save_config(cfg);
            // Reached only if nothing was thrown; it leaves the test function at once.
            QFAIL("the settings were saved on a full disk");
        } catch (const std::runtime_error &e) {
            error = QString::fromStdString(e.what());
        }
    } else if (writer == QLatin1String("backup")) {
        LogTab &tab = fx.make_tab();
        // Answers are queued before the click: yes to the reset, then the folder for the backup.
        fx.prompter.answers << true << disk.path();
        QTest::mouseClick(tab.form().btn_reset_log(), Qt::LeftButton);
        QCOMPARE(fx.prompter.shown.size(), 3);
        QCOMPARE(fx.prompter.shown.at(1).kind, BoxKind::Error);
        QCOMPARE(fx.prompter.shown.at(1).title, QStringLiteral("Sauvegarde log"));
        QCOMPARE(fx.prompter.shown.at(2).title, QStringLiteral("Reset annulé"));
        QVERIFY(fx.prompter.unexpected.isEmpty());
        error = fx.prompter.shown.at(1).text;
        QVERIFY2(error.startsWith(QStringLiteral("Impossible de sauvegarder le log.\n\n")), qPrintable(error));
        // A reset whose backup failed must not delete anything: all 52 or 328 contacts are still
        // there.
        QCOMPARE(DataFixture::count_contacts(), qlonglong(bytes / 200 + 1));
    } else if (writer == QLatin1String("export")) {
        LogTab &tab = fx.make_tab();
        fx.prompter.answers << target;
        QTest::mouseClick(tab.form().btn_export_csv(), Qt::LeftButton);
        QCOMPARE(fx.prompter.shown.size(), 1);
        QCOMPARE(fx.prompter.shown.first().kind, BoxKind::Error);
        QCOMPARE(fx.prompter.shown.first().title, QStringLiteral("Exporter CSV"));
        error = fx.prompter.shown.first().text;
        QVERIFY2(error.startsWith(QStringLiteral("Impossible d'exporter le journal QSO.\n\n")), qPrintable(error));
    } else if (writer == QLatin1String("ADIF export")) {
        error = export_adif_to(fx, target);
    } else {
        error = save_file_atomically(target, QByteArray(bytes, 'q'));
    }

    // Checks shared by all five writers: the French cause, the place, and no generic Qt text.
    QVERIFY2(error.contains(QStringLiteral("disque plein")), qPrintable(error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(disk.path())), qPrintable(error));
    QVERIFY2(!error.contains(QStringLiteral("Unknown error"), Qt::CaseInsensitive), qPrintable(error));
    if (writer != QLatin1String("backup"))
        QCOMPARE(read_file(target), previous);
    // No new file: neither an empty target nor a left-over temporary file.
    QCOMPARE(files_on(disk.path()), files_before);
}

void TestFullDisk::failure_names_the_cause_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("cause");
    QTest::newRow("no room at all") << "full" << "disque plein";
    QTest::newRow("read-only disk") << "read-only" << "disque en lecture seule";
    QTest::newRow("folder gone") << "missing folder" << "dossier introuvable";
    QTest::newRow("a folder in the way") << "folder" << "un dossier porte déjà ce nom";
}

void TestFullDisk::failure_names_the_cause()
{
    QFETCH(QString, situation);
    QFETCH(QString, cause);
    SmallDisk disk(256);
    if (!disk.mounted())
        QSKIP(qPrintable(small_disk_skip_reason(disk)));
    QString target = disk.file(QStringLiteral("carte.html"));
    const QByteArray previous("<html>earlier map</html>");
    // Written while the disk still accepts files, before the situation is set up.
    QVERIFY(write_file(target, previous));
    if (situation == QLatin1String("full"))
        QVERIFY(disk.fill_leaving(0));
    else if (situation == QLatin1String("read-only"))
        QVERIFY(disk.make_read_only());
    else if (situation == QLatin1String("missing folder"))
        target = disk.file(QStringLiteral("Cartes/carte.html"));
    else
        QVERIFY(QDir(disk.path()).mkdir(QStringLiteral("QSL")));
    // The folder just made takes the place of the file to write.
    if (situation == QLatin1String("folder"))
        target = disk.file(QStringLiteral("QSL"));

    const QString error = save_file_atomically(target, QByteArray(2000, 'p'));

    // The message must name the file asked for, not a temporary one.
    QVERIFY2(error.startsWith(QStringLiteral("Impossible d'écrire le fichier %1 : ").arg(QDir::toNativeSeparators(target))),
             qPrintable(error));
    QVERIFY2(error.contains(cause), qPrintable(error));
    // Reads the first file by name, since two of the situations point the target elsewhere.
    QCOMPARE(read_file(disk.file(QStringLiteral("carte.html"))), previous);
}

void TestFullDisk::adif_export_on_a_read_only_disk()
{
    SmallDisk disk(256);
    if (!disk.mounted())
        QSKIP(qPrintable(small_disk_skip_reason(disk)));
    DataFixture fx;
    insert_contacts(5);
    const QString target = disk.file(QStringLiteral("journal.adi"));
    const QByteArray previous("earlier export");
    QVERIFY(write_file(target, previous));
    // Must follow the earlier export, which could not be written afterwards.
    QVERIFY(disk.make_read_only());

    const QString error = export_adif_to(fx, target);

    QVERIFY2(error.contains(QStringLiteral("disque en lecture seule")), qPrintable(error));
    // The system's own English wording must not show through beside the French cause.
    QVERIFY2(!error.contains(QStringLiteral("Read-only"), Qt::CaseInsensitive), qPrintable(error));
    QCOMPARE(read_file(target), previous);
}

// The tests create widgets and click buttons, which need a full application object, not the
// guiless main.
QTEST_MAIN(TestFullDisk)
#include "tst_full_disk.moc"
