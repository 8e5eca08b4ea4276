#pragma once
// The callsign directory's entries: the seed read at first start and the fixed correction of
// later starts, the lookup of a callsign, and saving an entry.

#include <QString>
#include <optional>

namespace kestrane {

// The eight values of a directory entry, in stored order. A NULL column is a null QString.
struct DirectoryEntry {
    QString id_dmr, indicatif, prenom, nom, ville, departement, pays, locator;
};

// The values saved into the directory (also the editor dialog's answer).
struct IndicatifValues {
    QString indicatif, prenom, nom, ville, departement;
    QString pays = QStringLiteral("France");
    QString locator;
};

// Seeds an empty directory from the seed file, or applies the fixed correction of
// "14 FRS 128" to a non-empty one. Nothing happens without a seed file.
void import_indicatifs();
// Seeds from an explicit file (used by import_indicatifs and the benchmarks).
void import_indicatifs_from(const QString &csv_path);
// The entry of a callsign, found however it is written ("14frs128", "F4 ABC" for F4ABC).
std::optional<DirectoryEntry> lookup_call(const QString &call);
// Inserts or replaces the entry of `values.indicatif`, keeping the DMR identifier it had.
void save_indicatif_to_db(const IndicatifValues &values);

} // namespace kestrane
