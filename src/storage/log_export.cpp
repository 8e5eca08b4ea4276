/*
 * Writes the whole log to an ADIF file, as plain text or as XML. Rows come one at a time from
 * ContactRowReader into a ContactColumns reused for every contact, and the resulting text gathers
 * in memory until about 1 MiB can be handed to SafeFileWriter. The XML form goes through a small
 * QIODevice that only collects bytes, so a write failure shows when that device is flushed. The
 * output file is opened first and committed last.
 */
#include "storage/log_export.h"

#include "core/adx.h"
#include "storage/config.h"
#include "storage/contacts.h"
#include "storage/contacts_rescue.h"
#include "storage/safe_file.h"

#include <QDateTime>

namespace kestrane {

namespace {

constexpr qsizetype CHUNK = 1 << 20;
constexpr qsizetype STEP = 2000;

// Hands what the XML writer produces to the checked writer, a piece at a time.
class CheckedDevice : public QIODevice {
public:
    explicit CheckedDevice(SafeFileWriter &file) : file_(file) { open(QIODevice::WriteOnly); }
    ~CheckedDevice() override { close(); }
    bool flush_pending()
    {
        const bool ok = pending_.isEmpty() || file_.write(pending_);
        pending_.clear();
        return ok;
    }
    qsizetype pending() const { return pending_.size(); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Accepts everything, so the XML writer is not told of a disk error; flush_pending() reports
    // it. Closing the device does not flush it.
    qint64 writeData(const char *data, qint64 size) override
    {
        pending_.append(data, size);
        return size;
    }

private:
    SafeFileWriter &file_;
    QByteArray pending_;
};

// Where each of the reader's columns goes among contact_columns(), -1 for none (the id).
QList<int> column_places(const QStringList &names)
{
    QList<int> places;
    for (const QString &name : names)
        places.append(name == QLatin1String("id") ? -1 : ContactColumns::index_of(name));
    return places;
}

// `bytes` into `to`: plain ASCII, the common case, is copied into the room the string already
// has from the contact before, so that a whole log is read without an allocation per value.
void assign_utf8(QString &to, QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    bool ascii = n > 0;
    for (qsizetype i = 0; i < n && ascii; ++i)
        ascii = uchar(bytes[i]) < 0x80;
    if (!ascii) {
        to = QString::fromUtf8(bytes);
        return;
    }
    to.resize(n);
    char16_t *out = reinterpret_cast<char16_t *>(to.data());
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char16_t(uchar(bytes[i]));
}

void read_columns(const ContactRowReader &rows, const QList<int> &places, ContactColumns &c)
{
    // Values are not cleared here, so a column the reader lacks keeps whatever text it held:
    // `present` decides, not the value. NULL leaves it false, an empty text sets it true.
    std::fill(c.present.begin(), c.present.end(), false);
    for (int i = 0; i < places.size(); ++i) {
        const int to = places.at(i);
        if (to < 0)
            continue;
        if (rows.is_null(i)) {
            c.value[size_t(to)] = QString();
        } else {
            assign_utf8(c.value[size_t(to)], rows.utf8(i));
            c.present[size_t(to)] = true;
        }
    }
}

} // namespace

AdifStation station_from_settings()
{
    AdifStation s;
    s.call = config_clean_text(APP_CONFIG, "my_call");
    s.name = config_clean_text(APP_CONFIG, "prenom");
    s.locator = config_clean_text(APP_CONFIG, "qra_locator");
    return s;
}

AdifExportResult write_adif_log(const QString &path, bool xml, const AdifStation &station, TransferControl *control)
{
    SafeFileWriter file(path);
    if (!file.open())
        throw TransferFileError(file.error_text());
    const auto fail = [&file] { throw TransferFileError(file.error_text()); };
    if (control)
        control->total.store(count_contacts());

    AdifExportResult result;
    const QString created = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd HHmmss"));
    ContactRowReader rows(ContactDump::Exchange);
    const QList<int> places = column_places(rows.column_names());
    ContactColumns contact;
    AdifFields fields;

    // Declared before `adx`, so that the XML writer given its address is destroyed first.
    CheckedDevice device(file);
    std::unique_ptr<AdxWriter> adx;
    QByteArray buffer;
    if (xml) {
        adx = std::make_unique<AdxWriter>(&device);
        adx->header(created);
    } else {
        buffer = adi_header(created);
        // CHUNK is tested after a contact is added, so the buffer runs over it; the extra quarter
        // leaves room for that.
        buffer.reserve(CHUNK + CHUNK / 4);
    }
    while (rows.next()) {
        read_columns(rows, places, contact);
        if (xml) {
            contact_to_adif(contact, station, fields);
            adx->record(fields, &result.dropped);
        } else {
            append_adi_contact(buffer, contact, station, &result.dropped);
        }
        ++result.records;
        // `buffer` stays empty in XML and the device stays empty in plain text, so one test and
        // one pair of writes serve both forms.
        if (buffer.size() >= CHUNK || device.pending() >= CHUNK) {
            if (!file.write(buffer) || !device.flush_pending())
                fail();
            buffer.resize(0); // keeps its room for the next piece
        }
        if (control && result.records % STEP == 0)
            control->advance(result.records);
    }
    // The end of the document goes through the device too, so this comes before the last flush.
    if (xml)
        adx->finish();
    if (!file.write(buffer) || !device.flush_pending())
        fail();
    // Covers the remainder: with 4500 contacts the loop reports 2000 and 4000, and this reports
    // 4500.
    if (control)
        control->advance(result.records);
    if (!file.commit())
        fail();
    return result;
}

} // namespace kestrane
