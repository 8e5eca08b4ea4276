// Hand-run benchmark of the log search at a million contacts: each search (count and the
// 1000 newest matches) against the reference of the same run, the plain table of the 1000
// newest contacts that the log shows without a search.
//
// Run: bench_log_search [contacts] [cache folder]   (default 1 000 000; limit 50 ms per search)
//
// With a cache folder, the filled log is kept there as log-search-<contacts>.db and copied for
// each run, so a million contacts are written once.

#include "bench_common.h"
#include "storage/config.h"
#include "storage/database.h"
#include "storage/log_search.h"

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

namespace {

const char *const FIRST[] = {"Jean", "Éloïse", "Zoé", "Mathis", "Anne", "Loïc", "Paul", "Léa"};
const char *const TOWNS[] = {"Troyes", "Reims", "Saint-Étienne", "Besançon", "Paris", "Lyon", "Nancy", "Dijon"};

void fill_log(int count)
{
    DbConnection conn;
    conn.begin();
    QSqlQuery insert = conn.prepare(QStringLiteral(
        "INSERT INTO contacts (progressive, date_qso, heure_qso, indicatif, prenom, nom, ville, departement, pays, "
        "locator, canal, frequence, signal_recu, pwr, distance_km, azimut, expedition, notes, created_at) "
        "VALUES (?, ?, '18:45', ?, ?, 'Nom', ?, '10 - Aube', 'France', ?, '1', '446.00625 MHz', '59', '0.5w', "
        "'136.6', '116°', '', 'RAS', '2024-03-05 18:45:00')"));
    for (int i = 1; i <= count; ++i) {
        const int day = 1 + i % 28;
        const int month = 1 + (i / 28) % 12;
        const int year = 2015 + (i / 336) % 11;
        // 30 000 different callsigns: club numbers and ordinary ones.
        const int who = (i * 7919) % 30000;
        const QString call = who % 3 ? QStringLiteral("%1 FRS %2").arg(10 + who % 20).arg(who / 20, 3, 10, QLatin1Char('0'))
                                     : QStringLiteral("F%1%2%3").arg(who % 9).arg(QChar(u'A' + who % 26)).arg(who / 26);
        conn.run(insert, {i, QStringLiteral("%1/%2/%3").arg(day, 2, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0')).arg(year),
                          call, QString::fromUtf8(FIRST[i % 8]), QString::fromUtf8(TOWNS[(i / 8) % 8]),
                          QStringLiteral("JN%1AH").arg(10 + i % 30)});
    }
    insert.finish();
    conn.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    QTemporaryDir dir;
    DATA_DIR = dir.path();
    DB_PATH = ensure_data_structure(DATA_DIR);
    init_db();

    QElapsedTimer t;
    t.start();
    const QString cache = argc > 2 ? QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("log-search-%1.db").arg(count))
                                   : QString();
    if (!cache.isEmpty() && QFileInfo::exists(cache)) {
        close_database_connection();
        QFile::remove(DB_PATH);
        QFile::copy(cache, DB_PATH);
        init_db();
    } else {
        fill_log(count);
        if (!cache.isEmpty()) {
            close_database_connection();
            QFile::copy(DB_PATH, cache);
        }
    }
    std::printf("contacts: %d (filled in %.0f ms), database %.1f MB\n", count, ms(t),
                double(QFileInfo(DB_PATH).size()) / 1e6);
    {
        // What each structure costs, beside the plain tables (the log and the directory alone).
        DbConnection conn;
        conn.exec(QStringLiteral("VACUUM"));
        QSqlQuery sizes(conn.db());
        if (sizes.exec(QStringLiteral("SELECT name, SUM(pgsize) FROM dbstat GROUP BY name ORDER BY 2 DESC"))) {
            double plain = 0, all = 0;
            std::printf("structure sizes:\n");
            while (sizes.next()) {
                const QString name = sizes.value(0).toString();
                const double bytes = sizes.value(1).toDouble();
                all += bytes;
                if (name == QLatin1String("contacts") || name == QLatin1String("indicatifs"))
                    plain += bytes;
                if (bytes >= 1e5)
                    std::printf("  %-36s %8.1f MB\n", qPrintable(name), bytes / 1e6);
            }
            std::printf("database %.1f MB, plain tables %.1f MB: %.2fx\n", all / 1e6, plain / 1e6, all / plain);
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

    const char *const searches[] = {"14 FRS 128", "f1b", "14frs12", "troyes", "besan", "eloise reims",
                                    "05/03/2019", "2024", "jn2", "j", "1", "zzz", "Besançon", "saint-étienne",
                                    "ÉLOÏSE REIMS"};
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
