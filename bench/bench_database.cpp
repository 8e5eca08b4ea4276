// Seeding a 50 000-entry directory and looking callsigns up in it, timed, with the sqlite3
// command-line tool inserting the same rows in one transaction as a yardstick.
//
//   bench_database [rows] [lookups]
//
// Targets: seeding under 1 s, one lookup under 1 ms. Exits with 1 when one is missed.

#include "bench_common.h"
#include "core/callsign.h"
#include "core/locator.h"
#include "storage/files/config.h"
#include "storage/db/connection.h"
#include "storage/directory/directory_entries.h"
#include "storage/schema/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

using namespace kestrane;
using kestrane::bench::summary_line;

namespace {

// Builds one list of synthetic members and uses it three times: as a CSV file for
// import_indicatifs_from, as the source of the callsigns looked up afterwards, and as SQL text for
// the sqlite3 tool. Seeding has to come before the look-ups, since they search the rows it stored,
// and everything is written to a temporary folder. Bad arguments, failed file or database work and
// a wrong number of hits end the run with 2. A missing or failing sqlite3 tool costs just the
// comparison.
struct Member {
    QString id_dmr, typed_call, prenom, nom, ville, departement, pays;
};

const QStringList FIRST_NAMES{"Lucas", "Léa", "Hugo", "Chloé", "Théo", "Manon", "Julien", "Inès", "Gaëtan", "Noémie"};
const QStringList LAST_NAMES{"Vernier", "Lacombe", "Marchal", "Roussel", "Perrin", "Chabert", "Lemoine", "Guérin"};
// Town and department pairs, including a department without a town, one with an apostrophe and a
// place outside France, so that the empty and quoted cases reach both the import and the SQL text.
const QList<std::pair<QString, QString>> PLACES{
    {"Troyes", "10 - Aube"},          {"Bréviandes", "10 - Aube"},  {"Paris", "75 - Paris"},
    {"Reims", "51 - Marne"},          {"Lyon", "69 - Rhône"},       {"Aubagne", "13 - Bouches-du-Rhône"},
    {"Roubaix", "59 - Nord"},         {"", "21 - Côte-d'Or"},       {"Mons", "Hainaut"},
    {"Saint-Dizier", "52 - Haute-Marne"},
};

// Members of divisions 14 and 16 with their callsigns typed in the usual assorted ways.
QList<Member> make_members(int count)
{
    // The fixed seed gives the same members on every run with the same count, so timings of
    // different runs compare like with like.
    QRandomGenerator rng(446);
    QList<Member> members;
    members.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The first nine tenths go to division 14 and the rest to 16: of 50000 members, 45000 and
        // then 5000. The number runs on across both divisions, so no two members share one.
        const int division = i < count * 9 / 10 ? 14 : 16;
        const int number = i + 1;
        QString call;
        // Five spellings in turn: the first members are typed 14frs1, 14 FRS 002, 14-FR-3,
        // 14/frs/4 and 14 5. The second style pads the number to three digits.
        switch (i % 5) {
        case 0: call = QStringLiteral("%1frs%2").arg(division).arg(number); break;
        case 1: call = QStringLiteral("%1 FRS %2").arg(division).arg(number, 3, 10, QLatin1Char('0')); break;
        case 2: call = QStringLiteral("%1-FR-%2").arg(division).arg(number); break;
        case 3: call = QStringLiteral("%1/frs/%2").arg(division).arg(number); break;
        default: call = QStringLiteral("%1 %2").arg(division).arg(number); break;
        }
        const auto &place = PLACES.at(int(rng.bounded(PLACES.size())));
        members.append({QString::number(2080000 + number), call, FIRST_NAMES.at(int(rng.bounded(FIRST_NAMES.size()))),
                        LAST_NAMES.at(int(rng.bounded(LAST_NAMES.size()))), place.first, place.second,
                        division == 14 ? QStringLiteral("France") : QStringLiteral("Belgique")});
    }
    return members;
}

bool write_text(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.toUtf8()) >= 0;
}

// Makes a quoted SQL string by doubling each inner apostrophe: 21 - Côte-d'Or becomes '21 -
// Côte-d''Or'. Without this the apostrophe would end the literal early.
QString sql_literal(const QString &s)
{
    QString quoted = s;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rows = args.size() > 1 ? args.at(1).toInt() : 50000;
    const int lookups = args.size() > 2 ? args.at(2).toInt() : 5000;
    // toInt gives 0 for text that is not a number, so such an argument lands here too.
    if (rows <= 0 || lookups <= 0) {
        std::fprintf(stderr, "usage: bench_database [rows] [lookups]\n");
        return 2;
    }

    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    const QList<Member> members = make_members(rows);

    QString csv = QStringLiteral("id_dmr;indicatif;prenom;nom;ville;departement;pays;locator\r\n");
    // Fields are joined without quoting, which works because no generated value holds a semicolon.
    // The last column, the locator, is left empty.
    for (const Member &m : members)
        csv += QStringList{m.id_dmr, m.typed_call, m.prenom, m.nom, m.ville, m.departement, m.pays, QString()}.join(u';')
            + QStringLiteral("\r\n");
    const QString csv_path = tmp.filePath(QStringLiteral("seed.csv"));
    if (!write_text(csv_path, csv)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(csv_path));
        return 2;
    }

    DB_PATH = tmp.filePath(QStringLiteral("kestrane.db"));
    double seed_ms = 0;
    double lookup_us = 0;
    try {
        init_db();
        QElapsedTimer timer;
        // Started after init_db, so creating the schema is not counted in the seeding time.
        timer.start();
        import_indicatifs_from(csv_path);
        seed_ms = timer.nsecsElapsed() / 1e6;

        // Found and missing callsigns, typed in assorted ways.
        QRandomGenerator rng(128);
        // The queries are built before the timer restarts, so that making the strings is not
        // timed. Every tenth one, such as F4X9, is a callsign no member has.
        QStringList queries;
        for (int i = 0; i < lookups; ++i)
            queries << (i % 10 == 9 ? QStringLiteral("F4X%1").arg(i) : members.at(int(rng.bounded(rows))).typed_call);
        int found = 0;
        timer.restart();
        for (const QString &q : std::as_const(queries))
            found += lookup_call(q).has_value() ? 1 : 0;
        lookup_us = timer.nsecsElapsed() / 1e3 / lookups;
        // Guards the timing: 5000 look-ups must find exactly 4500 entries, as 500 were made to
        // miss. Any other count means the figure does not measure the intended work.
        if (found != lookups - lookups / 10) {
            std::fprintf(stderr, "lookups found %d entries, expected %d\n", found, lookups - lookups / 10);
            return 2;
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "database failure: %s\n", e.what());
        return 2;
    }

    // The same rows, already normalised, inserted by the sqlite3 tool in one transaction.
    double reference_ms = -1;
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (!sqlite3.isEmpty()) {
        // The UNIQUE callsign makes the tool maintain an index while inserting, and the explicit
        // BEGIN spares it a commit per row.
        QString sql = QStringLiteral(
            "CREATE TABLE indicatifs (id INTEGER PRIMARY KEY AUTOINCREMENT, id_dmr TEXT, indicatif TEXT UNIQUE, "
            "prenom TEXT, nom TEXT, ville TEXT, departement TEXT, pays TEXT, locator TEXT);\nBEGIN;\n");
        // Normalised callsigns and locators are worked out here, before the tool's timer starts.
        // The eight values go into one arg call, which replaces all markers in a single pass, so a
        // percent sign inside a value could not be taken for a marker.
        for (const Member &m : members)
            sql += QStringLiteral("INSERT OR IGNORE INTO indicatifs (id_dmr, indicatif, prenom, nom, ville, departement, "
                                  "pays, locator) VALUES (%1, %2, %3, %4, %5, %6, %7, %8);\n")
                       .arg(sql_literal(m.id_dmr), sql_literal(normalize_call(m.typed_call)), sql_literal(m.prenom),
                            sql_literal(m.nom), sql_literal(m.ville), sql_literal(m.departement), sql_literal(m.pays),
                            sql_literal(city_locator(m.ville, m.departement)));
        sql += QStringLiteral("COMMIT;\n");
        const QString sql_path = tmp.filePath(QStringLiteral("insert.sql"));
        write_text(sql_path, sql);

        QProcess process;
        // The input file has to be set before start, as it is opened when the process is launched.
        process.setStandardInputFile(sql_path);
        QElapsedTimer timer;
        // The reference time therefore includes launching the tool and creating its table, besides
        // the inserts.
        timer.start();
        process.start(sqlite3, {tmp.filePath(QStringLiteral("reference.db"))});
        // A failed launch, a run beyond two minutes, a crash or a non-zero exit leaves
        // reference_ms at -1, which the report below shows as no reference.
        if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            reference_ms = timer.nsecsElapsed() / 1e6;
        else
            std::fprintf(stderr, "sqlite3 failed: %s\n", process.readAllStandardError().constData());
    }

    const bool seed_ok = seed_ms < 1000;
    const bool lookup_ok = lookup_us < 1000;
    std::printf("rows                 %d\n", rows);
    std::printf("seeding              %.1f ms  (target < 1000 ms: %s)\n", seed_ms, seed_ok ? "met" : "MISSED");
    std::printf("lookup_call          %.1f us average over %d lookups  (target < 1000 us: %s)\n", lookup_us, lookups,
                lookup_ok ? "met" : "MISSED");
    if (reference_ms >= 0)
        std::printf("sqlite3 tool, same rows in one transaction  %.1f ms  (seeding / sqlite3 = %.2f)\n", reference_ms,
                    seed_ms / reference_ms);
    else
        std::printf("sqlite3 tool not available: no reference\n");
    summary_line("directory seeding", seed_ms, 1000, "ms");
    // The average is held in microseconds, so it is divided by 1000 to match the 1 ms target.
    summary_line("callsign look-up, average", lookup_us / 1000, 1, "ms");
    return seed_ok && lookup_ok ? 0 : 1;
}
