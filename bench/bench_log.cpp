// Hand-run benchmark of the QSO log: reloading the log table, saving one contact (the whole
// sequence, without questions; 200 saves, with the median, the 99th percentile and the worst)
// beside a bare INSERT + COMMIT of the same row on the same file and into a plain table, the
// index upkeep's steps between two saves, what each structure kept beside the log adds to a
// bare INSERT + COMMIT, and the CSV export compared with the sqlite3
// command-line tool exporting the same rows. The folder of the data is the system's temporary
// folder: TMPDIR=/dev/shm measures on a tmpfs, another TMPDIR on that disk.
//
// Run: bench_log [contacts] [cache folder]   (needs /usr/bin/sqlite3 for the comparison)
//
// With a cache folder, the filled log is kept there as log-generated-<contacts>.db and copied
// for each run, so a million contacts are written once.

#include "bench_common.h"
#include "realistic_data.h"
#include "widgets/prompter.h"
#include "formats/log_csv.h"
#include "log/log_tab.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/schema/indexes.h"
#include "storage/figures/log_records.h"
#include "storage/transfer/log_import.h"
#include "storage/search/search_upkeep.h"
#include "storage/directory/directory_entries.h"
#include "storage/schema/schema.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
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
    // The plainest reference: the log's table as first made, the same columns and the same
    // AUTOINCREMENT id, without any index or trigger.
    {
        DbConnection conn;
        QStringList columns;
        QSqlQuery info = conn.exec(QStringLiteral("PRAGMA table_info(contacts)"));
        while (conn.next(info)) {
            const QString name = info.value(1).toString();
            columns << (name == QLatin1String("id") ? QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT")
                                                    : name + u' ' + info.value(2).toString());
        }
        info.finish();
        conn.exec(QStringLiteral("CREATE TABLE bench_plain_contacts (%1)").arg(columns.join(QStringLiteral(", "))));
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
                  {count + 100 + i, QDate(2030, 1, 1).addDays(i).toString(QStringLiteral("dd/MM/yyyy")),
                   QStringLiteral("18:45"), QStringLiteral("14 FRS 128"), entry.prenom, entry.nom, entry.ville,
                   entry.departement, QStringLiteral("France"), entry.locator, QStringLiteral("1"),
                   QStringLiteral("446.00625 MHz"), QStringLiteral("59"), QStringLiteral("0.5w"), QStringLiteral("136.6"),
                   QStringLiteral("116°"), QString(""), QStringLiteral("bench"), QStringLiteral("2030-02-01 18:45:00")});
        conn.commit();
        (into ? into : &bare)->push_back(ms(bt));
    };

    // Between two saves the operator is on the air for a while: the window is idle, and the
    // index upkeep merges what the save wrote, in steps timed on their own (each is a pause of
    // the window while nothing else happens).
    const auto idle_upkeep = [](std::vector<double> &steps) {
        for (;;) {
            QElapsedTimer st;
            st.start();
            const bool merged = merge_search_indexes_step(32) == MergeStep::Merged;
            steps.push_back(ms(st));
            if (!merged)
                return;
        }
    };
    std::vector<double> steps;
    idle_upkeep(steps);
    std::printf("index upkeep of the log as filled: %zu steps, worst %.2f ms\n", steps.size(),
                *std::max_element(steps.begin(), steps.end()));
    steps.clear();
    constexpr int SAVES = 200;
    std::vector<double> save;
    for (int i = 0; i < SAVES; ++i) {
        tab.form().call_var()->setText(QStringLiteral("14 FRS 128"));
        tab.form().prenom_var()->setText(entry.prenom);
        tab.form().nom_var()->setText(entry.nom);
        tab.form().ville_var()->setText(entry.ville);
        tab.form().dept_var()->setText(entry.departement);
        tab.form().pays_var()->setText(QStringLiteral("France"));
        tab.form().locator_var()->setText(entry.locator);
        // Past days, one per save: no question about the date, no duplicate.
        tab.form().date_var()->setText(QDate(2020, 1, 1).addDays(i).toString(QStringLiteral("dd/MM/yyyy")));
        tab.form().notes()->setPlainText(QStringLiteral("bench"));
        t.restart();
        tab.form().save_contact();
        save.push_back(ms(t));
        bare_insert(i);
        bare_insert(i, "bench_plain_contacts", &plain);
        idle_upkeep(steps);
    }
    const auto spread = [](const char *what, const std::vector<double> &v) {
        std::printf("%-52s median %.3f ms, mean %.3f ms, 99th %.3f ms, worst %.2f ms\n", what, median(v), mean(v),
                    percentile(v, 0.99), *std::max_element(v.begin(), v.end()));
    };
    std::printf("%d saves (%d boxes shown):\n", SAVES, prompter.boxes);
    spread("save_contact", save);
    spread("bare INSERT+COMMIT into the log", bare);
    spread("INSERT+COMMIT into a plain table of the same columns", plain);
    std::printf("save / bare INSERT+COMMIT into the log: median %.2f, mean %.2f  (limit 1.5)\n", median(save) / median(bare),
                mean(save) / mean(bare));
    std::printf("save / INSERT+COMMIT into a plain table: median %.2f  (limit 1.5)\n", median(save) / median(plain));
    summary_line("save beside a bare INSERT+COMMIT into the log", median(save) / median(bare), 1.5);
    summary_line("save beside INSERT+COMMIT into a plain table", median(save) / median(plain), 1.5);
    summary_line("longest save", *std::max_element(save.begin(), save.end()), 100, "ms");

    spread("index upkeep step between two saves", steps);
    const double with_all_bare = median(bare);
    summary_line("longest index upkeep step", *std::max_element(steps.begin(), steps.end()), 100, "ms");

    // What each structure kept beside the log costs a save: the same bare row on the log with
    // one more of them set aside at each step (their insert triggers and indexes dropped), each
    // step beside the plain table in the same moments. Everything is built again afterwards.
    struct Step {
        const char *what;
        QStringList drops;
    };
    const QList<Step> ladder{
        {"the records (tallies, origins, 2 indexes)",
         {QStringLiteral("DROP TRIGGER contacts_records_insert"), QStringLiteral("DROP INDEX contacts_year_channel_distance"),
          QStringLiteral("DROP INDEX contacts_departement_code_first")}},
        {"the figures (totals, calls, places)", {QStringLiteral("DROP TRIGGER contacts_figures_insert")}},
        {"the search index", {QStringLiteral("DROP TRIGGER contacts_search_insert")}},
        {"the 3 indexes of duplicates, numbers, locators",
         {QStringLiteral("DROP INDEX contacts_compact_call_date"), QStringLiteral("DROP INDEX contacts_progressive_number"),
          QStringLiteral("DROP INDEX idx_contacts_locator")}},
    };
    std::printf("what a bare INSERT+COMMIT into the log pays for each structure (medians, 40 rows a step):\n");
    double above = with_all_bare;
    int row = SAVES * 2;
    for (const Step &step : ladder) {
        {
            DbConnection conn;
            conn.begin();
            for (const QString &drop : step.drops)
                conn.exec(drop);
            conn.commit();
        }
        bare.clear();
        plain.clear();
        for (int i = 0; i < 40; ++i) {
            bare_insert(row + i);
            bare_insert(row + i, "bench_plain_contacts", &plain);
        }
        row += 40;
        const double without = median(bare);
        std::printf("  %-48s %.3f ms (%.0f%% of the bare log insert); left: %.3f ms = %.2f x the plain table (%.3f ms)\n",
                    step.what, above - without, 100.0 * (above - without) / with_all_bare,
                    without, without / median(plain), median(plain));
        above = without;
    }
    {
        DbConnection conn;
        conn.begin();
        ensure_indexes(conn);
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

    // Importing: the newest contacts of that export, taken out of the log and written to a file
    // of their own, imported again as the program imports (read, staged, compared with the log,
    // added), beside the same rows inserted one by one in one transaction, the search index
    // following each.
    const QString batch_path = dir.filePath(QStringLiteral("batch.csv"));
    QList<ContactRecord> batch;
    qlonglong oldest_in_batch = 0;
    {
        QFile in(ours);
        QFile out(batch_path);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
            std::printf("cannot copy %s into %s\n", qPrintable(ours), qPrintable(batch_path));
            return 1;
        }
        LogCsvReader reader(&in);
        LogCsvWriter writer(&out);
        const QStringList header = reader.header();
        writer.header(header);
        std::optional<qlonglong> id;
        QList<QByteArray> fields;
        while (batch.size() < 20000 && reader.next_fields(id)) {
            ContactRecord c;
            fields.clear();
            for (qsizetype k = 0; k < header.size(); ++k) {
                fields << reader.fields().at(k).toUtf8();
                if (header.at(k) != QLatin1String("id"))
                    c.insert(header.at(k), reader.fields().at(k));
            }
            writer.record(int(fields.size()), [&fields](int i) { return QByteArrayView(fields.at(i)); });
            batch.append(std::move(c));
            oldest_in_batch = id.value_or(oldest_in_batch);
        }
        if (!writer.finish()) {
            std::printf("cannot write %s\n", qPrintable(batch_path));
            return 1;
        }
    }
    // The export is newest first: the batch is every contact from the oldest of it on.
    const auto take_out_batch = [oldest_in_batch] {
        DbConnection conn;
        conn.exec(QStringLiteral("DELETE FROM contacts WHERE id >= ?"), {oldest_in_batch});
    };
    take_out_batch();
    t.restart();
    {
        TransferControl control;
        LogImport import(batch_path);
        import.stage(control);
        import.commit(control);
    }
    const double imported = ms(t);
    take_out_batch();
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
    std::printf("import of a file: %lld contacts in %.0f ms; inserted one by one: %.0f ms; ratio %.2f\n",
                qlonglong(batch.size()), imported, row_by_row, imported / row_by_row);
    set_prompter(nullptr);
    return prompter.boxes == 0 ? 0 : 2;
}
