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
    qint64 writeData(const char *data, qint64 size) override
    {
        pending_.append(data, size);
        return size;
    }

private:
    SafeFileWriter &file_;
    QByteArray pending_;
};

ContactRecord contact_of(const ContactRowReader &rows, const QStringList &names)
{
    ContactRecord c;
    c.reserve(names.size());
    for (int i = 0; i < names.size(); ++i)
        if (!rows.is_null(i))
            c.insert(names.at(i), QString::fromUtf8(rows.utf8(i)));
    return c;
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
    const int skip = rows.column_names().indexOf(QStringLiteral("id"));
    QStringList by_index = rows.column_names();
    if (skip >= 0)
        by_index[skip] = QString(); // never a contact's column

    CheckedDevice device(file);
    std::unique_ptr<AdxWriter> adx;
    QByteArray buffer;
    if (xml) {
        adx = std::make_unique<AdxWriter>(&device);
        adx->header(created);
    } else {
        buffer = adi_header(created);
    }
    while (rows.next()) {
        ContactRecord c = contact_of(rows, by_index);
        c.remove(QString());
        const AdifFields fields = contact_to_adif(c, station);
        if (xml)
            adx->record(fields, &result.dropped);
        else
            append_adi_record(buffer, fields, &result.dropped);
        ++result.records;
        if (buffer.size() >= CHUNK || device.pending() >= CHUNK) {
            if (!file.write(buffer) || !device.flush_pending())
                fail();
            buffer.clear();
        }
        if (control && result.records % STEP == 0)
            control->advance(result.records);
    }
    if (xml)
        adx->finish();
    if (!file.write(buffer) || !device.flush_pending())
        fail();
    if (control)
        control->advance(result.records);
    if (!file.commit())
        fail();
    return result;
}

} // namespace kestrane
