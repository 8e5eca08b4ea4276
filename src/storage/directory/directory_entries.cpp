#include "storage/directory/directory_entries.h"

#include "core/callsign.h"
#include "core/locator.h"
#include "formats/csv.h"
#include "storage/db/connection.h"
#include "storage/files/config.h"
#include "storage/schema/indexes.h"
#include "storage/search/search_upkeep.h"

#include <QFileInfo>

namespace kestrane {

namespace {

const QString SEED_FILE = QStringLiteral("indicatifs_frs_division14.csv");

// The value of a missing field: NULL in its column.
QVariant null_text()
{
    return QVariant(QMetaType::fromType<QString>());
}

// A stored column as text: NULL stays a null QString, anything else is a non-null text.
QString column_text(const QVariant &v)
{
    if (v.isNull())
        return {};
    const QString s = v.toString();
    return s.isNull() ? QStringLiteral("") : s;
}

} // namespace

void import_indicatifs()
{
    import_indicatifs_from(resource_path(SEED_FILE));
}

void import_indicatifs_from(const QString &csv_path)
{
    if (!QFileInfo::exists(csv_path))
        return;

    DbConnection conn;
    conn.begin();

    bool seeded = false;
    {
        QSqlQuery query = conn.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM indicatifs)"));
        seeded = conn.next(query) && query.value(0).toBool();
    }

    if (seeded) {
        // The directory is already seeded: put back the fixed details of this one entry,
        // whatever was changed since. An entry that already holds them is left alone, so an
        // ordinary start writes nothing to the disk.
        const QVariantList fixed{QStringLiteral("Mathis"), QStringLiteral("Rocher"), QStringLiteral("Troyes"),
                                 QStringLiteral("10 - Aube"), QStringLiteral("France"), QStringLiteral("JN28AH")};
        conn.exec(QStringLiteral("UPDATE indicatifs SET prenom = ?, nom = ?, ville = ?, departement = ?, pays = ?, "
                                 "locator = ? WHERE indicatif = ? AND NOT (prenom IS ? AND nom IS ? AND ville IS ? "
                                 "AND departement IS ? AND pays IS ? AND locator IS ?)"),
                  QVariantList(fixed) << QStringLiteral("14 FRS 128") << fixed);
        conn.commit();
        return;
    }

    CsvTable table;
    try {
        table = read_csv_file(csv_path);
    } catch (const CsvError &e) {
        conn.rollback();
        throw DbError(e.text());
    }

    const int col_id_dmr = table.column(QStringLiteral("id_dmr"));
    const int col_indicatif = table.column(QStringLiteral("indicatif"));
    const int col_prenom = table.column(QStringLiteral("prenom"));
    const int col_nom = table.column(QStringLiteral("nom"));
    const int col_ville = table.column(QStringLiteral("ville"));
    const int col_departement = table.column(QStringLiteral("departement"));
    const int col_pays = table.column(QStringLiteral("pays"));

    load_directory_in_bulk(conn, [&] {
        QSqlQuery insert = conn.prepare(QStringLiteral(
            "INSERT OR IGNORE INTO indicatifs (id_dmr, indicatif, prenom, nom, ville, departement, pays, locator) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const QStringList &row : std::as_const(table.rows)) {
            // A column the file lacks reads as empty text; a field a short row lacks is NULL.
            const auto field = [&row](int column) -> QVariant {
                if (column < 0)
                    return QStringLiteral("");
                if (column >= row.size())
                    return null_text();
                return text_value(row.at(column));
            };
            const QVariant ville = field(col_ville);
            const QVariant departement = field(col_departement);
            const QString raw_call = (col_indicatif >= 0 && col_indicatif < row.size()) ? row.at(col_indicatif) : QString();
            conn.run(insert, {field(col_id_dmr), text_value(normalize_call(raw_call)), field(col_prenom), field(col_nom),
                              ville, departement, field(col_pays),
                              text_value(city_locator(ville.toString(), departement.toString()))});
        }
    });
    conn.commit();
}

std::optional<DirectoryEntry> lookup_call(const QString &call)
{
    const QString columns = QStringLiteral("id_dmr, indicatif, prenom, nom, ville, departement, pays, locator");
    DbConnection conn;
    QSqlQuery *query = &conn.exec_kept(QStringLiteral("SELECT %1 FROM indicatifs WHERE indicatif = ? LIMIT 1").arg(columns),
                                       {text_value(normalize_call(call))});
    if (!conn.next(*query)) {
        // The same station written with other spaces ("F4 ABC" for F4ABC): stored without a
        // space, or with one, along the index of those.
        const QVariant compact = text_value(compact_call(call));
        query = &conn.exec_kept(QStringLiteral("SELECT %1 FROM indicatifs WHERE indicatif = ? UNION ALL "
                                               "SELECT %1 FROM indicatifs WHERE %2 AND %3 = ? ORDER BY indicatif LIMIT 1")
                                    .arg(columns, SPACED_CALL, compact_call_sql(QStringLiteral("indicatif"))),
                                {compact, compact});
        if (!conn.next(*query))
            return std::nullopt;
    }
    DirectoryEntry entry;
    entry.id_dmr = column_text(query->value(0));
    entry.indicatif = column_text(query->value(1));
    entry.prenom = column_text(query->value(2));
    entry.nom = column_text(query->value(3));
    entry.ville = column_text(query->value(4));
    entry.departement = column_text(query->value(5));
    entry.pays = column_text(query->value(6));
    entry.locator = column_text(query->value(7));
    return entry;
}

void save_indicatif_to_db(const IndicatifValues &values)
{
    const QString indicatif = normalize_call(values.indicatif).toUpper();
    QString locator = values.locator;
    if (locator.isEmpty())
        locator = city_locator(values.ville, values.departement);
    QString pays = clean_value(values.pays);
    if (pays.isEmpty())
        pays = QStringLiteral("France");

    DbConnection conn;
    conn.begin();
    // The entry is replaced as a whole; only the DMR identifier of an existing entry with
    // the same callsign is carried over, by the sub-select.
    conn.exec(QStringLiteral(
                  "INSERT OR REPLACE INTO indicatifs (id_dmr, indicatif, prenom, nom, ville, departement, pays, locator) "
                  "VALUES (COALESCE((SELECT id_dmr FROM indicatifs WHERE indicatif = ?), ''), ?, ?, ?, ?, ?, ?, ?)"),
              {text_value(indicatif), text_value(indicatif), text_value(clean_value(values.prenom)),
               text_value(clean_value(values.nom)), text_value(clean_value(values.ville)),
               text_value(clean_value(values.departement)), text_value(pays),
               text_value(clean_value(locator).toUpper())});
    conn.commit();
    search_indexes_written();
}

} // namespace kestrane
