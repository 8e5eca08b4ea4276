// Hand-run benchmark of the QSO log: reloading the log table, saving one contact (the whole
// sequence, without questions) beside a bare INSERT + COMMIT of the same row on the same file,
// and the CSV export compared with the sqlite3 command-line tool exporting the same rows.
//
// Run: bench_log [contacts] [cache folder]   (needs /usr/bin/sqlite3 for the comparison)
//
// With a cache folder, the filled log is kept there as log-generated-<contacts>.db and copied
// for each run, so a million contacts are written once.

#include "bench_common.h"
#include "realistic_data.h"
#include "widgets/prompter.h"
#include "log/log_tab.h"
#include "storage/config.h"
#include "storage/database.h"
#include "storage/log_records.h"
#include "storage/log_transfer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestrane;
using namespace kestrane::bench;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No automatic lookup during the saving runs.
    qputenv("KESTRANE_LOOKUP_DEBOUNCE_MS", "600000");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;

    const QString cache_dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    QTemporaryDir dir;
    DATA_DIR = dir.path();
    DB_PATH = ensure_data_structure(DATA_DIR);
    const QString cached = cache_dir.isEmpty() ? QString() : QDir(cache_dir).filePath(QStringLiteral("log-generated-%1.db").arg(count));
    const bool reuse = !cached.isEmpty() && QFile::exists(cached);
    if (reuse) {
        QFile::remove(DB_PATH);
        if (!QFile::copy(cached, DB_PATH)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(cached));
            return 2;
        }
    }
    init_db();
    APP_CONFIG["qra_locator"] = "JN18EU";
    IndicatifValues entry;
    entry.indicatif = QStringLiteral("14 FRS 128");
    entry.prenom = QStringLiteral("Mathis");
    entry.nom = QStringLiteral("Rocher");
    entry.ville = QStringLiteral("Troyes");
    entry.departement = QStringLiteral("10 - Aube");
    entry.locator = QStringLiteral("JN28AH");
    save_indicatif_to_db(entry);

    QElapsedTimer t;
    t.start();
    if (!reuse) {
        fill_generated_log(count);
        if (!cached.isEmpty()) {
            close_database_connection();
            QDir().mkpath(cache_dir);
            QFile::copy(DB_PATH, cached);
        }
    }
    std::printf("contacts: %d (%s in %.0f ms), database %.1f MB\n", count, reuse ? "copied" : "filled", ms(t),
                double(QFileInfo(DB_PATH).size()) / 1e6);

    SilentPrompter prompter;
    set_prompter(&prompter);
    LogTab tab;

    std::vector<double> refresh;
    for (int i = 0; i < 20; ++i) {
        t.restart();
        tab.refresh_log();
        refresh.push_back(ms(t));
    }
    std::printf("refresh_log:  median %.2f ms, worst %.2f ms  (limit 10 ms)\n", median(refresh),
                *std::max_element(refresh.begin(), refresh.end()));
    summary_line("log table reload, worst", *std::max_element(refresh.begin(), refresh.end()), 10, "ms");

    // The yardstick: the same row inserted and committed alone, on the same file, in the same
    // journal mode, through the connection the program keeps; run after each save, so both
    // see the same load of the machine.
    {
        DbConnection conn;
        QSqlQuery mode = conn.exec(QStringLiteral("PRAGMA journal_mode"));
        mode.next();
        std::printf("journal_mode: %s\n", qPrintable(mode.value(0).toString()));
    }
    // The plainest reference: a table of the same columns without index or trigger.
    {
        DbConnection conn;
        conn.exec(QStringLiteral("CREATE TABLE bench_plain_contacts AS SELECT * FROM contacts WHERE 0"));
    }
    std::vector<double> bare;
    std::vector<double> plain;
    const auto bare_insert = [&](int i, const char *table = "contacts", std::vector<double> *into = nullptr) {
        DbConnection conn;
        QElapsedTimer bt;
        bt.start();
        conn.begin();
        conn.exec(QStringLiteral(
                      "INSERT INTO %1 (progressive, date_qso, heure_qso, indicatif, prenom, nom, ville, departement, "
                      "pays, locator, canal, frequence, signal_recu, pwr, distance_km, azimut, expedition, notes, "
                      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                      .arg(QLatin1String(table)),
                  {count + 100 + i, QStringLiteral("%1/02/2030").arg(i + 1, 2, 10, QLatin1Char('0')),
                   QStringLiteral("18:45"), QStringLiteral("14 FRS 128"), entry.prenom, entry.nom, entry.ville,
                   entry.departement, QStringLiteral("France"), entry.locator, QStringLiteral("1"),
                   QStringLiteral("446.00625 MHz"), QStringLiteral("59"), QStringLiteral("0.5w"), QStringLiteral("136.6"),
                   QStringLiteral("116°"), QString(""), QStringLiteral("bench"), QStringLiteral("2030-02-01 18:45:00")});
        conn.commit();
        (into ? into : &bare)->push_back(ms(bt));
    };

    std::vector<double> save;
    for (int i = 0; i < 20; ++i) {
        tab.call_var()->setText(QStringLiteral("14 FRS 128"));
        tab.prenom_var()->setText(entry.prenom);
        tab.nom_var()->setText(entry.nom);
        tab.ville_var()->setText(entry.ville);
        tab.dept_var()->setText(entry.departement);
        tab.pays_var()->setText(QStringLiteral("France"));
        tab.locator_var()->setText(entry.locator);
        // Past days, one per save: no question about the date, no duplicate.
        tab.date_var()->setText(QStringLiteral("%1/01/2020").arg(i + 1, 2, 10, QLatin1Char('0')));
        tab.notes()->setPlainText(QStringLiteral("bench"));
        t.restart();
        tab.save_contact();
        save.push_back(ms(t));
        bare_insert(i);
        bare_insert(i, "bench_plain_contacts", &plain);
    }
    if (qEnvironmentVariableIsSet("SAVE_ONLY")) { std::printf("save median %.3f\n", median(save)); return 0; }
    std::printf("save_contact: median %.2f ms, worst %.2f ms  (%d boxes shown)\n", median(save),
                *std::max_element(save.begin(), save.end()), prompter.boxes);
    std::printf("bare INSERT+COMMIT: median %.2f ms; save / bare = %.2f  (limit 2)\n", median(bare),
                median(save) / median(bare));
    std::printf("INSERT+COMMIT into a plain table of the same columns: median %.2f ms; save / that = %.2f  (limit 1.5)\n",
                median(plain), median(save) / median(plain));
    summary_line("save beside INSERT+COMMIT into a plain table", median(save) / median(plain), 1.5);

    // The same bare row on the log as it was before the records, départements, squares and
    // activity were kept: their tables, triggers and indexes set aside for these rows only.
    const double with_records = median(bare);
    {
        DbConnection conn;
        conn.begin();
        drop_log_records(conn, true);
        conn.commit();
    }
    bare.clear();
    for (int i = 0; i < 20; ++i)
        bare_insert(40 + i);
    std::printf("bare INSERT+COMMIT without the records' tables: median %.2f ms; save / that = %.2f  (limit 2); "
                "the records' share of a bare insert: %.2f ms\n",
                median(bare), median(save) / median(bare), with_records - median(bare));
    {
        DbConnection conn;
        conn.begin();
        ensure_log_records(conn);
        conn.commit();
    }

    const QString ours = dir.filePath(QStringLiteral("export.csv"));
    const QString theirs = dir.filePath(QStringLiteral("sqlite3.csv"));
    prompter.save_path = ours;
    double best_ours = 1e18;
    double best_theirs = 1e18;
    for (int i = 0; i < 3; ++i) {
        t.restart();
        tab.export_csv();
        best_ours = std::min(best_ours, ms(t));

        QProcess sqlite;
        sqlite.setStandardOutputFile(theirs);
        t.restart();
        sqlite.start(QStringLiteral("/usr/bin/sqlite3"),
                     {QStringLiteral("-csv"), QStringLiteral("-header"), DB_PATH,
                      QStringLiteral("SELECT * FROM contacts ORDER BY id DESC")});
        if (!sqlite.waitForFinished(120000) || sqlite.exitCode() != 0) {
            std::printf("sqlite3 failed: %s\n", qPrintable(sqlite.errorString()));
            return 1;
        }
        best_theirs = std::min(best_theirs, ms(t));
    }
    std::printf("export_csv:   %.0f ms (%.1f MB); sqlite3 -csv: %.0f ms (%.1f MB); ratio %.2f  (limit 1.1)\n",
                best_ours, double(QFileInfo(ours).size()) / 1e6, best_theirs,
                double(QFileInfo(theirs).size()) / 1e6, best_ours / best_theirs);
    summary_line("CSV export beside sqlite3 -csv", best_ours / best_theirs, 1.1);

    // Importing: the newest contacts of that export read back and imported again, beside the
    // same rows inserted one by one in one transaction, the search index following each.
    QList<ContactRecord> batch = read_log_csv_file(ours);
    batch.resize(std::min<qsizetype>(batch.size(), 20000));
    t.restart();
    import_contacts(batch, {});
    const double imported = ms(t);
    const QStringList &columns = contact_columns();
    QStringList marks;
    for (qsizetype k = 0; k < columns.size(); ++k)
        marks << QStringLiteral("?");
    t.restart();
    {
        DbConnection conn;
        conn.begin();
        QSqlQuery insert = conn.prepare(QStringLiteral("INSERT INTO contacts (%1) VALUES (%2)")
                                            .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
        for (const ContactRecord &c : std::as_const(batch)) {
            QVariantList values;
            for (const QString &column : columns)
                values << c.value(column);
            conn.run(insert, values);
        }
        insert.finish();
        conn.commit();
    }
    const double row_by_row = ms(t);
    std::printf("import_contacts: %lld contacts in %.0f ms; inserted one by one: %.0f ms; ratio %.2f\n",
                qlonglong(batch.size()), imported, row_by_row, imported / row_by_row);
    set_prompter(nullptr);
    return prompter.boxes == 0 ? 0 : 2;
}
