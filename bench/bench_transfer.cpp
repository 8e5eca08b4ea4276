// Hand-run benchmark of the log's transfers, each beside a reference measured in the same run:
// the ADIF export beside the CSV export of the same rows; the restore of a backup CSV beside
// the sqlite3 tool's .import of the same file into an equal table; the reset beside a plain
// DELETE on a copy of the table; and, for each transfer run behind its progress window, the
// longest pause of the window thread and the peak memory beside the idle program's: the main
// window shown on the filled log, as a user has it before choosing a transfer.
//
// Run: bench_transfer [contacts] [cache folder]   (needs /usr/bin/sqlite3; memory figures on Linux)

#include "app/main_window.h"
#include "bench_common.h"
#include "storage/transfer/log_csv.h"
#include "storage/files/config.h"
#include "storage/log/contacts.h"
#include "storage/db/connection.h"
#include "storage/transfer/log_export.h"
#include "storage/transfer/log_import.h"
#include "storage/search/log_search.h"
#include "widgets/transfer_dialog.h"
#include "storage/schema/schema.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>

using namespace kestrane;
using namespace kestrane::bench;

namespace {

void fill_log(int count)
{
    DbConnection conn;
    conn.begin();
    add_contacts_in_bulk(conn, [&] {
        conn.exec(QStringLiteral(
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                      "INSERT INTO contacts (progressive, date_qso, heure_qso, indicatif, prenom, nom, ville, departement, "
                      "pays, locator, canal, frequence, signal_recu, pwr, distance_km, azimut, expedition, notes, created_at) "
                      "SELECT i, printf('%02d/%02d/%04d', 1 + i % 28, 1 + (i / 28) % 12, 2015 + i % 10), "
                      "printf('%02d:%02d', i % 24, i % 60), printf('14 FRS %03d', i % 1000), 'Hélène', 'Noël', "
                      "'Besançon', '25 - Doubs', 'France', 'JN27BF', 1 + i % 16, '446.00625 MHz', '59', '0.5w', '136.6', "
                      "'116°', '', CASE WHEN i % 10 = 0 THEN 'Note; \"citée\"' || char(10) || 'avec retour' ELSE 'RAS' END, "
                      "'2024-03-05 18:45:00' FROM n"),
                  {count});
    });
    conn.commit();
}

// The peak memory (status_kb("VmHWM:")) starts again from now.
void reset_peak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double run_sqlite(const QString &db, const QStringList &commands)
{
    QProcess p;
    QStringList args{db};
    for (const QString &c : commands)
        args << QStringLiteral("-cmd") << c;
    args << QStringLiteral(".quit");
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("sqlite3"), args);
    p.waitForFinished(-1);
    const double elapsed = ms(t);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "sqlite3: %s\n", p.readAllStandardError().constData());
    return elapsed;
}

// Runs `step` behind the progress window and measures the window thread's longest pause.
struct Windowed {
    double total_ms = 0;
    qint64 longest_pause_ms = 0;
};

Windowed windowed(const std::function<void(TransferControl &)> &step)
{
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    TransferThread worker;
    clock.start();
    ticker.start();
    worker.run(nullptr, QStringLiteral("Banc d'essai"), QStringLiteral("Transfert…"), step);
    ticker.stop();
    return {ms(clock), longest};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const QString cache = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTemporaryDir tmp;
    DATA_DIR = tmp.path();
    DB_PATH = ensure_data_structure(DATA_DIR);
    const QString cached = cache.isEmpty() ? QString() : QDir(cache).filePath(QStringLiteral("transfer-%1.db").arg(count));
    if (!cached.isEmpty() && QFileInfo::exists(cached)) {
        QFile::remove(DB_PATH);
        QFile::copy(cached, DB_PATH);
        init_db();
    } else {
        init_db();
        fill_log(count);
        if (!cached.isEmpty()) {
            QDir().mkpath(cache);
            close_database_connection();
            QFile::copy(DB_PATH, cached);
        }
    }
    std::printf("%d contacts\n", count);
    // The idle program: its window shown on this log, left to settle.
    APP_CONFIG = load_config();
    MainWindow window;
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const qint64 idle_kb = status_kb("VmRSS:");

    // Exports: ADIF beside CSV, both straight and behind the progress window.
    const QString csv = tmp.filePath(QStringLiteral("export.csv"));
    const QString adi = tmp.filePath(QStringLiteral("export.adi"));
    QElapsedTimer t;
    t.start();
    write_contacts_csv(csv, ContactDump::Export);
    const double csv_ms = ms(t);
    t.restart();
    write_adif_log(adi, false, AdifStation{}, nullptr);
    const double adi_ms = ms(t);
    std::printf("export CSV %.0f ms; export ADI %.0f ms; ratio %.2f (target <= 2)\n", csv_ms, adi_ms, adi_ms / csv_ms);
    const Windowed adi_window = windowed([&](TransferControl &c) { write_adif_log(adi, false, AdifStation{}, &c); });
    std::printf("export ADI behind the window: %.0f ms, longest window pause %lld ms\n", adi_window.total_ms,
                qlonglong(adi_window.longest_pause_ms));
    summary_line("ADI export beside the CSV export", adi_ms / csv_ms, 2);
    summary_line("ADI export: longest window pause", double(adi_window.longest_pause_ms), 100, "ms");

    // Backup, then reset beside a plain DELETE on a copy of the table.
    const QString backup = tmp.filePath(QStringLiteral("sauvegarde.csv"));
    write_contacts_csv(backup, ContactDump::Backup);
    const QString plain = tmp.filePath(QStringLiteral("plain.db"));
    close_database_connection();
    run_sqlite(plain, {QStringLiteral("ATTACH '%1' AS k").arg(DB_PATH),
                       QStringLiteral("CREATE TABLE plain AS SELECT * FROM k.contacts")});
    const double delete_ms = run_sqlite(plain, {QStringLiteral("DELETE FROM plain")});
    const double sqlite_start_ms = run_sqlite(plain, {});
    const Windowed reset = windowed([](TransferControl &c) { delete_all_contacts(&c); });
    std::printf("reset %.0f ms (longest window pause %lld ms); sqlite3 DELETE on a plain copy %.0f ms "
                "(of which %.0f ms starting sqlite3); ratio %.2f (target <= 2)\n",
                reset.total_ms, qlonglong(reset.longest_pause_ms), delete_ms, sqlite_start_ms,
                reset.total_ms / std::max(1.0, delete_ms - sqlite_start_ms));
    summary_line("reset beside a plain DELETE", reset.total_ms / std::max(1.0, delete_ms - sqlite_start_ms), 2);

    // Restore of the backup beside sqlite3's .import of the same file into an equal table.
    run_sqlite(plain, {QStringLiteral("CREATE TABLE restored AS SELECT id, progressive, date_qso, heure_qso, indicatif, "
                                      "prenom, nom, ville, departement, pays, locator, canal, frequence, signal_recu, pwr, "
                                      "distance_km, azimut, expedition, notes FROM plain WHERE 0")});
    const double import_ms = run_sqlite(plain, {QStringLiteral(".mode csv"), QStringLiteral(".separator ;"),
                                                QStringLiteral(".import --skip 1 '%1' restored").arg(backup)});
    const qint64 before_restore_kb = status_kb("VmRSS:");
    reset_peak();
    const Windowed restore = windowed([&](TransferControl &c) {
        LogImport import(backup);
        import.stage(c);
        import.commit(c);
    });
    const qint64 peak_kb = status_kb("VmHWM:");
    std::printf("restore %.0f ms (longest window pause %lld ms); sqlite3 .import %.0f ms; ratio %.2f (target <= 3)\n",
                restore.total_ms, qlonglong(restore.longest_pause_ms), import_ms, restore.total_ms / import_ms);
    std::printf("memory: idle %lld kB, %lld kB as the restore starts, peak during the restore %lld kB, ratio %.2f "
                "(target <= 1.5)\n",
                qlonglong(idle_kb), qlonglong(before_restore_kb), qlonglong(peak_kb), double(peak_kb) / double(idle_kb));
    summary_line("restore beside sqlite3 .import", restore.total_ms / import_ms, 3);
    summary_line("restore: longest window pause", double(restore.longest_pause_ms), 100, "ms");
    summary_line("restore: peak memory beside the idle program", double(peak_kb) / double(idle_kb), 1.5);
    // Where the restore's time goes: reading the file, adding the contacts.
    delete_all_contacts();
    {
        TransferControl c;
        LogImport import(backup);
        t.restart();
        import.stage(c);
        const double stage_ms = ms(t);
        t.restart();
        import.commit(c);
        std::printf("restore, straight: reading %.0f ms, adding %.0f ms\n", stage_ms, ms(t));
    }
    return 0;
}
