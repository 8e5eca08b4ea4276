/*
 * Saves what can be read of a damaged log as CSV and words the outcome for the user. The rescue
 * reader drives the writing through two callbacks, one for the column names and one for each row.
 * The file is committed only after the last row and a last check for a stop.
 */
#include "storage/transfer/readable_export.h"

#include "storage/transfer/log_csv.h"

#include <QDir>

namespace kestrane {

RescuedContacts write_readable_contacts_csv(const QString &path, TransferControl *control)
{
    LogCsvFile out(path);
    const RescuedContacts result = read_readable_contacts(
        [&out](const QStringList &names) {
            if (!out.csv().header(names))
                out.fail();
        },
        [&out, control, rows = qint64(0)](const QVariantList &values) mutable {
            if (!out.csv().record(values))
                out.fail();
            // A stop leaves the checked writer uncommitted: no file.
            if (control && ++rows % 2000 == 0)
                control->advance(rows);
            return true;
        });
    // Gives the final count, as the callback reports only every 2000 rows: 4500 rows report at
    // 2000 and 4000, then here. A stop can still prevent the commit.
    if (control)
        control->advance(result.rows);
    out.commit();
    return result;
}

QString readable_export_summary(const QString &path, const RescuedContacts &result)
{
    QStringList ranges;
    for (const auto &range : result.lost_ranges) {
        // Ten ranges are listed at most, then "…" stands for the rest.
        if (ranges.size() == 10) {
            ranges << QStringLiteral("…");
            break;
        }
        // The pair is printed second end first: (120, 100) reads "100 à 120", and (57, 57) just
        // "57".
        ranges << (range.first == range.second ? QString::number(range.first)
                                               : QStringLiteral("%1 à %2").arg(range.second).arg(range.first));
    }
    QString text = QStringLiteral("La base de données est endommagée : %1 contact(s) lisible(s) ont été exportés dans "
                                  "%2.")
                       .arg(result.rows)
                       .arg(QDir::toNativeSeparators(path));
    if (result.lost > 0)
        text += QStringLiteral("\n\nAu plus %1 contact(s) n'ont pas pu être lus (N° base : %2).")
                    .arg(result.lost)
                    .arg(ranges.join(QStringLiteral(", ")));
    else
        text += QStringLiteral("\n\nAucun contact n'a été perdu.");
    return text;
}

} // namespace kestrane
