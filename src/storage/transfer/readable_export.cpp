#include "storage/transfer/readable_export.h"

#include "storage/transfer/log_csv.h"
#include "formats/csv.h"
#include "storage/files/safe_file.h"

#include <QDir>

namespace kestrane {

RescuedContacts write_readable_contacts_csv(const QString &path, TransferControl *control)
{
    SafeFileWriter file(path);
    if (!file.open())
        throw FileWriteError(file.error_text());
    QByteArray buffer("\xEF\xBB\xBF");
    constexpr qsizetype CHUNK = 1 << 20;
    const auto flush = [&file, &buffer] {
        if (!file.write(buffer))
            throw FileWriteError(file.error_text());
        buffer.clear();
    };
    const RescuedContacts result = read_readable_contacts(
        [&buffer](const QStringList &names) {
            QVariantList header;
            for (const QString &name : names)
                header << name;
            buffer += csv_row(header).toUtf8();
        },
        [&buffer, &flush, control, rows = qint64(0)](const QVariantList &values) mutable {
            buffer += csv_row(values).toUtf8();
            if (buffer.size() >= CHUNK)
                flush();
            // A stop leaves the checked writer uncommitted: no file.
            if (control && ++rows % 2000 == 0)
                control->advance(rows);
            return true;
        });
    flush();
    if (control)
        control->advance(result.rows);
    if (!file.commit())
        throw FileWriteError(file.error_text());
    return result;
}

QString readable_export_summary(const QString &path, const RescuedContacts &result)
{
    QStringList ranges;
    for (const auto &range : result.lost_ranges) {
        if (ranges.size() == 10) {
            ranges << QStringLiteral("…");
            break;
        }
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
