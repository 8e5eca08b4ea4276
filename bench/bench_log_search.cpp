// Hand-run benchmark of the log search at a million contacts: each search (count and the
// 1000 newest matches) against the reference of the same run, the plain table of the 1000
// newest contacts that the log shows without a search.
//
// Run: bench_log_search [contacts] [cache folder] [directory entries]
//   (default 1 000 000 contacts and no directory; limit 50 ms per search)
//
// The log and the directory are the generated ones of realistic_data.h. With a cache folder,
// the filled database is kept there as log-search-<contacts>-<entries>.db and copied for each
// run, so a million contacts are written once. The size of each structure is printed beside
// the plain tables (the log and the directory alone).

#include "bench_common.h"
#include "realistic_data.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/search/log_search.h"
#include "storage/schema/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestrane;
using namespace kestrane::bench;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    const int entries = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 0;
    QTemporaryDir dir;
    DATA_DIR = dir.path();
    DB_PATH = ensure_data_structure(DATA_DIR);
    init_db();

    QElapsedTimer t;
    t.start();
    const QString cache = argc > 2 ? QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("log-search-%1-%2.db").arg(count).arg(entries))
                                   : QString();
    if (!cache.isEmpty() && QFileInfo::exists(cache)) {
        close_database_connection();
        QFile::remove(DB_PATH);
        QFile::copy(cache, DB_PATH);
        init_db();
    } else {
        fill_generated_log(count);
        if (entries > 0)
            fill_generated_directory(entries);
        if (!cache.isEmpty()) {
            close_database_connection();
            QFile::copy(DB_PATH, cache);
        }
    }
    std::printf("contacts: %d, directory entries: %d (filled in %.0f ms), database %.1f MB\n", count, entries, ms(t),
                double(QFileInfo(DB_PATH).size()) / 1e6);
    {
        // What each structure costs, beside the plain tables (the log and the directory alone).
        // The directory's table declares its callsign UNIQUE, so SQLite keeps that index with
        // the table however bare: it is counted with the plain tables, and the ratio without it
        // is printed too.
        DbConnection conn;
        conn.exec(QStringLiteral("VACUUM"));
        QSqlQuery sizes(conn.db());
        if (sizes.exec(QStringLiteral("SELECT d.name, SUM(d.pgsize), coalesce(m.tbl_name, d.name) FROM dbstat d "
                                      "LEFT JOIN sqlite_master m ON m.name = d.name GROUP BY d.name ORDER BY 2 DESC"))) {
            double tables = 0, own_indexes = 0, all = 0;
            std::printf("structure sizes:\n");
            while (sizes.next()) {
                const QString name = sizes.value(0).toString();
                const double bytes = sizes.value(1).toDouble();
                const QString table = sizes.value(2).toString();
                all += bytes;
                const bool plain_table = table == QLatin1String("contacts") || table == QLatin1String("indicatifs");
                if (plain_table && name == table)
                    tables += bytes;
                else if (plain_table && name.startsWith(QLatin1String("sqlite_autoindex_")))
                    own_indexes += bytes;
                if (bytes >= 1e5)
                    std::printf("  %-36s %8.1f MB\n", qPrintable(name), bytes / 1e6);
            }
            const double plain = tables + own_indexes;
            std::printf("database %.1f MB, plain tables %.1f MB with their own UNIQUE index: %.2fx "
                        "(tables alone %.1f MB: %.2fx)\n",
                        all / 1e6, plain / 1e6, all / plain, tables / 1e6, all / tables);
            summary_line("database beside its plain tables", all / plain, 2);
        } else {
            std::printf("structure sizes: no dbstat in this SQLite\n");
        }
    }

    const auto measure = [&t](const QString &text, qsizetype *total, qsizetype *shown) {
        std::vector<double> runs;
        for (int i = 0; i < 15; ++i) {
            t.restart();
            const LogSearchResult r = search_log(text);
            runs.push_back(ms(t));
            *total = r.total;
            *shown = r.rows.size();
        }
        return std::pair{median(runs), *std::max_element(runs.begin(), runs.end())};
    };

    qsizetype total = 0, shown = 0;
    const auto [reference, reference_worst] = measure(QString(), &total, &shown);
    std::printf("reference (no search, 1000 newest):   median %7.2f ms, worst %7.2f ms\n", reference, reference_worst);

    // From words in most contacts to words in a handful, and words in none.
    const char *const searches[] = {"14 FRS 012", "14 FRS 101", "f1b", "14frs01", "on5", "troyes", "besan",
                                    "eloise reims", "martin côte", "légaré", "05/03/2019", "2024", "jn2", "j",
                                    "1", "zzz", "Besançon", "saint-étienne", "ÉLOÏSE REIMS", "haute-marne", "nogent-sur-seine"};
    bool ok = true;
    double slowest = 0;
    for (const char *s : searches) {
        const auto [median_ms, worst] = measure(QString::fromUtf8(s), &total, &shown);
        std::printf("%-16s %8lld found %5lld shown  median %7.2f ms (x%.1f), worst %7.2f ms\n", s,
                    qlonglong(total), qlonglong(shown), median_ms, median_ms / std::max(reference, 0.001), worst);
        ok &= median_ms < 50.0;
        slowest = std::max(slowest, median_ms);
    }
    std::printf("%s\n", ok ? "every search under 50 ms" : "SOME SEARCH OVER 50 ms");
    summary_line("log search, slowest", slowest, 50, "ms");
    DB_PATH.clear();
    return ok ? 0 : 1;
}
