#pragma once
// One contact of the log as its stored columns, for the files that carry the log in and out
// (CSV backups and exports, ADIF). A column that is absent from the map is a missing value
// (NULL in the database); a present empty text is an empty value.

#include "core/contact.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace kestrane {

using ContactRecord = QHash<QString, QString>;

// The columns of `contacts` that a file may carry, in the table's order for a database
// created by this version, `id` left out (a restored contact gets a new one): those of
// CONTACT_COLUMNS.
inline const QStringList &contact_columns()
{
    static const QStringList names = [] {
        QStringList all;
        all.reserve(qsizetype(CONTACT_COLUMNS.size()));
        for (const ContactColumn &column : CONTACT_COLUMNS)
            all.append(column_name(column));
        return all;
    }();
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
