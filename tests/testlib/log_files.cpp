/*
 * Writes contacts to temporary CSV files and brings them in through the log import, adding up what
 * each commit returns. The list is cut into consecutive runs, and each run's file is written,
 * closed, staged and committed before the next one starts. An empty list writes no file and
 * returns 0.
 */
#include "log_files.h"

#include "formats/log_csv.h"
#include "storage/transfer/log_import.h"

#include <QFile>
#include <QTemporaryDir>

namespace kestrane::testing {

qsizetype add_contacts_through_files(const QList<ContactRecord> &contacts)
{
    QTemporaryDir dir;
    const QStringList &columns = contact_columns();
    // A file has one header for all its records, so a column that is not null when empty must be
    // present in the whole run or in none of it. With such a column in contacts 0 and 1 but not in
    // 2, the runs are 0 to 1 and 2 alone.
    const auto same_file = [&columns](const ContactRecord &a, const ContactRecord &b) {
        for (const QString &column : columns) {
            if (!null_when_empty(column) && a.contains(column) != b.contains(column))
                return false;
        }
        return true;
    };
    qsizetype added = 0;
    for (qsizetype from = 0, to = 0; from < contacts.size(); from = to) {
        // The first contact matches itself, so `to` moves past `from` and the outer loop ends.
        while (to < contacts.size() && same_file(contacts.at(from), contacts.at(to)))
            ++to;
        QStringList header;
        for (const QString &column : columns) {
            for (qsizetype k = from; k < to; ++k) {
                if (contacts.at(k).contains(column)) {
                    header << column;
                    break;
                }
            }
        }
        const QString path = dir.filePath(QStringLiteral("contacts_%1.csv").arg(from));
        {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(path));
            LogCsvWriter csv(&file);
            csv.header(header);
            QList<QByteArray> fields;
            for (qsizetype k = from; k < to; ++k) {
                fields.clear();
                for (const QString &column : std::as_const(header))
                    fields << contacts.at(k).value(column).toUtf8();
                csv.record(int(fields.size()), [&fields](int i) { return QByteArrayView(fields.at(i)); });
            }
            if (!csv.finish())
                qFatal("cannot write %s", qPrintable(path));
        }
        TransferControl control;
        LogImport import(path);
        import.stage(control);
        added += import.commit(control);
    }
    return added;
}

} // namespace kestrane::testing
