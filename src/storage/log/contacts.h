#pragma once
// The log's own queries over the `contacts` table: saving, the duplicate check, the rows of the
// log table, loading one contact, deleting, and reading every row for the backup and the
// export. Each opens a DbConnection, binds every value, and throws DbError on failure.

#include "core/contact.h"
#include "storage/db/connection.h"

#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <memory>
#include <optional>

namespace kestrane {

class TransferControl;

// The next progressive number for a new contact: one more than the greatest that reads as a
// whole number, 1 for an empty log. Numbers are not reserved.
long long next_progressive();

// Inserts a new contact with `created_at`; its id. Every member is stored as a text, an empty
// one as '' (text_value).
qlonglong insert_contact(const Contact &contact, const QString &created_at);
// Updates the columns of Contact and `updated_at` of the contact `id`; `created_at` stays.
void update_contact(qlonglong id, const Contact &contact, const QString &updated_at);

// True when a contact with this callsign (spaces aside: "F4 ABC" is F4ABC) and exactly this
// date text exists, leaving out `exclude_id`.
bool contact_duplicate_exists(const QString &indicatif, const QString &date_qso,
                              std::optional<qlonglong> exclude_id = std::nullopt);

// The stored contact `id`, each column through clean_value (NULL as ""), or nothing when it
// does not exist.
std::optional<Contact> contact_for_editing(qlonglong id);

// Deletes the contact whose id is `id` (a number, or the text the table shows); deleting a
// contact that is not there is not a failure.
void delete_contact(const QString &id);
// Deletes every contact, in one transaction; the search index is emptied in one step. With a
// `control`, a stop asked for while it runs undoes everything (TransferCancelled).
void delete_all_contacts(TransferControl *control = nullptr);

// Which rows the CSV files of the log hold.
enum class ContactDump {
    // `id` and the columns of Contact (from progressive to notes, and the mode), oldest first.
    Backup,
    // Every column in the table's own order, newest first.
    Export,
    // Every column in the table's own order, oldest first (the ADIF files).
    Exchange,
};

// Reads every row of a dump, one at a time, each value as the UTF-8 text that goes into the
// file. Throws DbError when the database cannot be read.
class ContactRowReader {
public:
    explicit ContactRowReader(ContactDump which);
    ~ContactRowReader();
    ContactRowReader(const ContactRowReader &) = delete;
    ContactRowReader &operator=(const ContactRowReader &) = delete;

    // The column names, in order.
    QStringList column_names() const;
    // Moves to the next row; false after the last one.
    bool next();
    // In the current row: the value's text (whole numbers in decimal), valid until next(); a
    // null view (isNull()) for a missing value, an empty one for an empty text.
    QByteArrayView utf8(int column) const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace kestrane
