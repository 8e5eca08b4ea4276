// The "Indicatifs" search and the start-up of the main window, timed against yardsticks:
//  - a search and table refill in the directory, beside the plain search statement (the one
//    that reads the whole table) run by the sqlite3 command-line tool on the same file;
//  - the start-up of Kestrane to its shown main window with that directory and log, beside
//    the start-up of a bare Qt window with seven tabs (bench_bare_window, a program that
//    links Qt Widgets alone), and the peak memory of both: at the shown window, once the work
//    started behind it is done, after opening the statistics and their map, and after
//    "Actualiser" twice there.
//
//   bench_directory [entries] [contacts] [cache folder]   (the contacts a generated log, as in bench_log)
//
// With a cache folder, the filled database is kept there as dir3-<entries>-<contacts>.db and
// copied for each run, so a million rows are written once.
//
// Targets: search + refill under 50 ms for every text up to 100 000 entries, and under 20 ms
// for texts of 3 characters or more beyond; start-up at most twice the bare window's.
// Exits with 1 when one is missed.

#include "app/main_window.h"
#include "bench_common.h"
#include "realistic_data.h"
#include "widgets/style.h"
#include "widgets/window_util.h"
#include "app/daily_backup.h"
#include "app/startup.h"
#include "core/callsign.h"
#include "directory/directory_tab.h"
#include "maps/qso_map_canvas.h"
#include "maps/stats_details.h"
#include "maps/stats_tab.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/schema/schema.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace kestrane;
using namespace kestrane::bench;

namespace {

// The searches a user makes: everything, a loose or compact club callsign, a town, a DMR id,
// texts found in most entries, in a few thousand and in a handful, short texts, and something
// that is not there.
QStringList searches()
{
    return QStringList{"", "e", "zq"} + generated_search_texts();
}

qint64 now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// The directory, and a log as an operator's looks (its places spread over the country), which
// the start-up and the statistics tab read.
void fill_database(int entries, int contacts)
{
    fill_generated_directory(entries);
    fill_generated_log(contacts);
}

// Runs the sqlite3 tool with `script` on stdin; wall time in ms, or -1.
double run_sqlite3(const QString &tool, const QString &db, const QString &script)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(tool, {QStringLiteral("-batch"), db});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return t.nsecsElapsed() / 1e6;
}

// The directory query exactly as the tab runs it, for the sqlite3 tool, its values bound as the
// tool's numbered parameters.
QString sqlite3_script(const QString &search, int repeats)
{
    // Double quotes keep the single-quoted SQL literal whole as one argument of the tool.
    const auto literal = [](QString s) {
        return QStringLiteral("\"'") + s.replace(QLatin1Char('\''), QStringLiteral("''")) + QStringLiteral("'\"");
    };
    QString script = QStringLiteral(".output /dev/null\n");
    const QVariantList values = directory_search_values(search);
    for (qsizetype i = 0; i < values.size(); ++i)
        script += QStringLiteral(".parameter set ?%1 %2\n")
                      .arg(i + 1)
                      .arg(values.at(i).typeId() == QMetaType::Int ? values.at(i).toString() : literal(values.at(i).toString()));
    const QString query = directory_search_sql(!search.trimmed().isEmpty()) + QStringLiteral(";\n");
    for (int i = 0; i < repeats; ++i)
        script += query;
    return script;
}

// The peak memory of the process so far, in kB; 0 where it cannot be read.
long long peak_kb_now()
{
    return std::max<qint64>(0, status_kb("VmHWM:"));
}

// Runs the event loop for `at_least_ms`, then until `done` says so (30 s at most).
void run_events(int at_least_ms, const std::function<bool()> &done = {})
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < at_least_ms || (done && t.elapsed() < 30000 && !done()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Child process: start as the program does, print the microsecond at which the window shows.
int run_child(const QString &what, int argc, char **argv)
{
    // "kestrane-stats" also opens the statistics afterwards, as a user looking at the map.
    const bool with_stats = what == QLatin1String("kestrane-stats");
    if (what != QLatin1String("kestrane") && !with_stats)
        return 2;
    QApplication app(argc, argv);
    // The program's own start, step by step as its main() takes it.
    set_up_application(&app);
    MainWindow *window = nullptr;
    try {
        prepare_settings();
        window = new MainWindow(prepare_database_behind());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "start-up failed: %s\n", e.what());
        return 2;
    }
    window->show_fitted();
    // Deleted once done, on the event loop.
    QPointer<QThread> backup;
    after_first_paint(window, [window, &backup] { backup = start_daily_backup(window); });
    while (!window->windowHandle() || !window->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    const long long shown = now_us();
    const long long peak_kb = peak_kb_now();
    // And once the work started behind the window is done: the cluster's first read and the
    // copy of the day.
    run_events(1500);
    if (backup)
        backup->wait(); // a copy of the day is let finish, as the program does when it ends
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    const long long settled_kb = peak_kb_now();
    if (with_stats) {
        // The statistics tab, until its map is drawn with every layer it prepares and its
        // details are read; then a moment more for what follows them.
        QTabWidget *tabs = window->tabs();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == QLatin1String("Statistiques"))
                tabs->setCurrentIndex(i);
        }
        const QsoMapCanvas *canvas = window->stats_tab()->qso_map_canvas();
        const auto statistics_done = [window, canvas] {
            return canvas->has_drawing() && !canvas->reading() && !canvas->layers_pending() && !canvas->base_map_busy() &&
                   !window->stats_tab()->details()->reading();
        };
        run_events(0, statistics_done);
        run_events(500);
        const long long stats_kb = peak_kb_now();
        // Then "Actualiser" twice, as a user bringing the figures and the map up to date: the
        // old drawing stays on screen while the new one is read.
        for (int k = 0; k < 2; ++k) {
            window->stats_tab()->refresh_stats();
            run_events(300, statistics_done);
        }
        std::printf("%lld %lld %lld %lld %lld\n", shown, peak_kb, settled_kb, stats_kb, peak_kb_now());
        std::fflush(stdout);
        delete window;
        return 0;
    }
    std::printf("%lld %lld %lld\n", shown, peak_kb, settled_kb);
    std::fflush(stdout);
    delete window;
    return 0;
}

// One start of a child: from process launch to shown window in ms (-1 on failure), and its
// peak memory in MB at the shown window, once the work behind the window is done (the bare
// window has none: the same), and for "kestrane-stats" with the statistics shown and after
// "Actualiser" twice there.
struct ChildStart {
    double ms = -1;
    double shown_mb = 0, settled_mb = 0, stats_mb = 0, refreshed_mb = 0;
};

ChildStart time_startup(const QString &what, const QString &home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home);
    const qint64 launched = now_us();
    // The bare window is a program of its own (Qt Widgets alone); Kestrane is this program's
    // child, started as the program starts.
    if (what == QLatin1String("bare"))
        p.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench_bare_window")), {});
    else
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), what});
    ChildStart run;
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s start-up failed: %s\n", qPrintable(what), p.readAllStandardError().constData());
        return run;
    }
    const QList<QByteArray> answer = p.readAllStandardOutput().trimmed().split(' ');
    run.ms = (answer.value(0).toLongLong() - launched) / 1e3;
    run.shown_mb = answer.value(1).toDouble() / 1024;
    run.settled_mb = answer.size() > 2 ? answer.value(2).toDouble() / 1024 : run.shown_mb;
    run.stats_mb = answer.value(3).toDouble() / 1024;
    run.refreshed_mb = answer.value(4).toDouble() / 1024;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen unless told otherwise; no real network for the cluster panel, but HTTPS as
    // with the real service (refused at once), so that its TLS library is loaded as it is then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("KESTRANE_SUPABASE_BASE_URL"))
        qputenv("KESTRANE_SUPABASE_BASE_URL", "https://127.0.0.1:9/rest/v1");

    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return run_child(QString::fromLocal8Bit(argv[2]), argc, argv);

    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int entries = args.size() > 1 ? args.at(1).toInt() : 50000;
    const int contacts = args.size() > 2 ? args.at(2).toInt() : 100000;
    const QString cache_dir = args.size() > 3 ? args.at(3) : QString();
    if (entries <= 0 || contacts < 0) {
        std::fprintf(stderr, "usage: bench_directory [entries] [contacts]\n");
        return 2;
    }

    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("HOME", home.path().toUtf8());
    const QString data_dir = home.filePath(QStringLiteral("Kestrane"));
    Settings cfg = Settings::object();
    cfg["data_dir"] = data_dir.toStdString();
    cfg["my_call"] = "14 FRS 128";
    cfg["prenom"] = "Mathis";
    cfg["email"] = "";
    cfg["qra_mode"] = "Domicile";
    cfg["qra_city"] = "Troyes";
    cfg["qra_locator"] = "JN28AH";
    QElapsedTimer fill_timer;
    try {
        save_config(cfg);
        APP_CONFIG = load_config();
        DATA_DIR = data_dir;
        DB_PATH = ensure_data_structure(DATA_DIR);
        const QString cached = cache_dir.isEmpty()
            ? QString()
            : QDir(cache_dir).filePath(QStringLiteral("dir3-%1-%2.db").arg(entries).arg(contacts));
        fill_timer.start();
        if (!cached.isEmpty() && QFile::exists(cached)) {
            QFile::remove(DB_PATH);
            if (!QFile::copy(cached, DB_PATH))
                throw DbError(QStringLiteral("cannot copy ") + cached);
            init_db();
        } else {
            init_db();
            fill_database(entries, contacts);
            if (!cached.isEmpty()) {
                close_database_connection();
                QDir().mkpath(cache_dir);
                QFile::copy(DB_PATH, cached);
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot prepare the data: %s\n", e.what());
        return 2;
    }
    std::printf("directory entries %d, contacts %d (written in %.0f ms)\n\n", entries, contacts, fill_timer.nsecsElapsed() / 1e6);

    // ---- search and refill, in the program's own look
    apply_visual_style_21(&app);
    DirectoryTab tab;
    tab.resize(1240, 640);
    tab.show();
    QCoreApplication::processEvents();
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    constexpr int REPEATS = 25;
    bool all_met = true;
    double worst_long = 0; // the slowest search of 3 characters or more
    double worst_block = 0; // the longest the window waited for a search
    std::printf("%-12s %6s %12s %11s %11s %14s %8s\n", "search", "rows", "tab (ms)", "block (ms)", "query (ms)", "sqlite3 (ms)",
                "ratio");
    std::fflush(stdout);
    for (const QString &search : searches()) {
        QList<double> times;
        double block = 0;
        for (int i = 0; i < REPEATS; ++i) {
            QElapsedTimer t;
            t.start();
            tab.search_edit()->setText(search);
            tab.refresh_indicatifs();
            block = std::max(block, t.nsecsElapsed() / 1e6);
            // A search that reads the whole directory does so on its thread: until its rows.
            while (tab.searching())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            QCoreApplication::processEvents(); // the table repaints with the new rows
            times << t.nsecsElapsed() / 1e6;
        }
        worst_block = std::max(worst_block, block);
        const double ours = median(times);
        // The query and reading of the rows alone, without the table.
        QList<double> query_times;
        for (int i = 0; i < REPEATS; ++i) {
            QElapsedTimer t;
            t.start();
            (void)search_directory(search);
            query_times << t.nsecsElapsed() / 1e6;
        }
        const double query_only = median(query_times);
        double reference = -1;
        if (!sqlite3.isEmpty()) {
            // Per query: the tool running the query REPEATS times, less the tool doing nothing.
            // The plain statement reads the whole table: fewer rounds on a large directory.
            const int ref_repeats = entries > 100000 ? 2 : REPEATS;
            QList<double> runs;
            for (int k = 0; k < (entries > 100000 ? 1 : 3); ++k) {
                const double full = run_sqlite3(sqlite3, DB_PATH, sqlite3_script(search, ref_repeats));
                const double empty = run_sqlite3(sqlite3, DB_PATH, sqlite3_script(search, 0));
                if (full >= 0 && empty >= 0)
                    runs << std::max(0.001, (full - empty) / ref_repeats);
            }
            reference = runs.isEmpty() ? -1 : median(runs);
        }
        if (search.trimmed().size() >= 3)
            worst_long = std::max(worst_long, ours);
        const bool met = entries <= 100000 ? ours < 50 : (search.trimmed().size() < 3 || ours < 20);
        all_met = all_met && met;
        const QString label = search.isEmpty() ? QStringLiteral("(empty)") : QLatin1Char('"') + search + QLatin1Char('"');
        if (reference > 0)
            std::printf("%-12s %6d %9.2f %s %11.2f %11.2f %14.2f %8.2f\n", qPrintable(label), tab.row_count(), ours,
                        met ? "ok" : "!!", block, query_only, reference, ours / reference);
        else
            std::printf("%-12s %6d %9.2f %s %11.2f %11.2f %14s %8s\n", qPrintable(label), tab.row_count(), ours,
                        met ? "ok" : "!!", block, query_only, "n/a", "n/a");
    }
    std::printf("tab: search and table refill, repainted; block: the longest the window waited for the search;\n"
                "query: the same search without the table; sqlite3: the same statement and values in the sqlite3\n"
                "tool; ratio: tab / sqlite3\n");
    summary_line("longest window block of a directory search", worst_block, 100, "ms");
    std::printf("target: search + refill < 50 ms (< 20 ms for 3 characters or more above 100 000 entries): %s\n\n",
                all_met ? "met" : "MISSED");
    tab.hide();

    // ---- start-up
    QList<double> kestrane_runs;
    QList<double> bare_runs;
    QList<double> kestrane_peaks, bare_peaks, kestrane_settled;
    // Each start takes under a tenth of a second, and a single one may stall on the machine:
    // fifteen of each, taken in turn, so both see the same moments of the machine.
    constexpr int STARTS = 15;
    for (int i = 0; i < STARTS; ++i) {
        const ChildStart ours = time_startup(QStringLiteral("kestrane"), home.path());
        kestrane_runs << ours.ms;
        kestrane_peaks << ours.shown_mb;
        kestrane_settled << ours.settled_mb;
        const ChildStart bare = time_startup(QStringLiteral("bare"), home.path());
        bare_runs << bare.ms;
        bare_peaks << bare.shown_mb;
    }
    if (kestrane_runs.contains(-1) || bare_runs.contains(-1))
        return 2;
    const double k = median(kestrane_runs);
    const double b = median(bare_runs);
    std::printf("start-up to shown window (median of %d):\n", STARTS);
    std::printf("  Kestrane, %d entries + %d contacts  %8.1f ms\n", entries, contacts, k);
    std::printf("  bare Qt window with 7 tabs           %8.1f ms\n", b);
    std::printf("  ratio                                %8.2f  (limit 2)\n", k / b);
    summary_line("directory search of 3+ characters, slowest", worst_long, entries > 100000 ? 20 : 50, "ms");
    summary_line("start-up beside a bare 7-tab window", k / b, 2);
    const double km = median(kestrane_peaks), bm = median(bare_peaks);
    if (bm > 0) {
        std::printf("peak memory at the shown window: Kestrane %.1f MB, bare window %.1f MB, ratio %.2f  (limit 1.5)\n",
                    km, bm, km / bm);
        summary_line("start-up peak memory beside a bare 7-tab window", km / bm, 1.5);
        const double ks = median(kestrane_settled);
        std::printf("peak memory 1.5 s later, the work behind the window done: Kestrane %.1f MB, ratio %.2f  (limit 1.5)\n",
                    ks, ks / bm);
        summary_line("peak memory once the start's work behind the window is done", ks / bm, 1.5);
        // A few more starts that go on to the statistics: their map of the whole log.
        QList<double> with_stats, after_refresh;
        for (int i = 0; i < 3; ++i) {
            const ChildStart run = time_startup(QStringLiteral("kestrane-stats"), home.path());
            if (run.ms < 0)
                return 2;
            with_stats << run.stats_mb;
            after_refresh << run.refreshed_mb;
        }
        const double kt = median(with_stats);
        std::printf("peak memory with the statistics shown after that (median of 3): Kestrane %.1f MB, ratio %.2f  (limit 1.5)\n",
                    kt, kt / bm);
        summary_line("peak memory with the statistics shown", kt / bm, 1.5);
        const double kr = median(after_refresh);
        std::printf("peak memory after \"Actualiser\" twice there (median of 3): Kestrane %.1f MB, ratio %.2f  (limit 1.5)\n",
                    kr, kr / bm);
        summary_line("peak memory after \"Actualiser\" twice in the statistics", kr / bm, 1.5);
    }
    return all_met && k / b <= 2 ? 0 : 1;
}
