#pragma once
// One contact of the log as its stored columns, for the files that carry the log in and out
// (CSV backups and exports, ADIF). A column that is absent from the map is a missing value
// (NULL in the database); a present empty text is an empty value.

#include <QHash>
#include <QString>
#include <QStringList>

namespace kestrane {

using ContactRecord = QHash<QString, QString>;

// The columns of `contacts` that a file may carry, in the table's order for a database
// created by this version, `id` left out (a restored contact gets a new one).
inline const QStringList &contact_columns()
{
    static const QStringList names{
        QStringLiteral("progressive"), QStringLiteral("date_qso"), QStringLiteral("heure_qso"),
        QStringLiteral("indicatif"), QStringLiteral("prenom"), QStringLiteral("nom"), QStringLiteral("ville"),
        QStringLiteral("departement"), QStringLiteral("pays"), QStringLiteral("locator"), QStringLiteral("canal"),
        QStringLiteral("frequence"), QStringLiteral("signal_recu"), QStringLiteral("pwr"),
        QStringLiteral("distance_km"), QStringLiteral("azimut"), QStringLiteral("expedition"),
        QStringLiteral("notes"), QStringLiteral("created_at"), QStringLiteral("updated_at"), QStringLiteral("mode")};
    return names;
}

// Columns whose missing value the program itself leaves NULL rather than empty: a file that
// carries them empty gives NULL back.
inline bool null_when_empty(const QString &column)
{
    return column == QLatin1String("created_at") || column == QLatin1String("updated_at")
        || column == QLatin1String("mode");
}

} // namespace kestrane
