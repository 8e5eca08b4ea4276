#include "storage/transfer/log_export.h"

#include "formats/adx.h"
#include "storage/files/config.h"
#include "storage/log/contacts.h"
#include "storage/log/contacts_rescue.h"
#include "storage/files/safe_file.h"

#include <QDateTime>
#include <QStringDecoder>

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrane {

namespace {

constexpr qsizetype STEP = 2000;

// Where each of the reader's columns goes among contact_columns(), -1 for none (the id).
QList<int> column_places(const QStringList &names)
{
    QList<int> places;
    for (const QString &name : names)
        places.append(name == QLatin1String("id") ? -1 : ContactColumns::index_of(name));
    return places;
}

// `bytes` into `to`, in the room the string already has from the contact before, so that a
// whole log is read without an allocation per value. (UTF-8 never takes fewer bytes than
// UTF-16 takes units: the room is there.)
void assign_utf8(QString &to, QByteArrayView bytes, QStringDecoder &utf8)
{
    if (to.size() != bytes.size())
        to.resize(bytes.size());
    const qsizetype decoded = utf8.appendToBuffer(to.data(), bytes) - to.constData();
    if (decoded != to.size())
        to.resize(decoded);
}

void read_columns(const ContactRowReader &rows, const QList<int> &places, ContactColumns &c, QStringDecoder &utf8)
{
    for (int i = 0; i < places.size(); ++i) {
        const int to = places.at(i);
        if (to < 0)
            continue;
        const QByteArrayView text = rows.utf8(i);
        c.present[size_t(to)] = !text.isNull();
        if (text.isNull())
            c.value[size_t(to)] = QString();
        else
            assign_utf8(c.value[size_t(to)], text, utf8);
    }
}

// Reads the log on a thread of its own, a batch of contacts at a time, while the export's
// thread turns the batch before into ADIF: reading the rows and writing the fields each take
// about half of an export, and so run side by side. A few batches go round between the two,
// so memory stays the same whatever the size of the log.
class ContactPrefetch {
public:
    struct Batch {
        std::vector<ContactColumns> contacts{BATCH_SIZE};
        int count = 0;
    };

    ContactPrefetch(ContactRowReader &rows, QList<int> places) : rows_(rows), places_(std::move(places))
    {
        for (Batch &b : batches_)
            free_.push_back(&b);
        reader_ = std::thread([this] { read(); });
    }
    ~ContactPrefetch()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        reader_.join();
    }
    ContactPrefetch(const ContactPrefetch &) = delete;
    ContactPrefetch &operator=(const ContactPrefetch &) = delete;

    // The next batch of contacts, nullptr once every contact was handed over. Throws what the
    // reading threw (DbError). The batch is the caller's until it calls give_back().
    Batch *next()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !full_.empty() || finished_; });
        if (!full_.empty()) {
            Batch *b = full_.front();
            full_.pop_front();
            return b;
        }
        if (error_)
            std::rethrow_exception(error_);
        return nullptr;
    }
    void give_back(Batch *batch)
    {
        {
            std::lock_guard lock(mutex_);
            free_.push_back(batch);
        }
        changed_.notify_all();
    }

private:
    static constexpr int BATCH_SIZE = 512;

    void read()
    {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        try {
            for (;;) {
                Batch *b = nullptr;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [this] { return !free_.empty() || stop_; });
                    if (stop_)
                        break;
                    b = free_.front();
                    free_.pop_front();
                }
                b->count = 0;
                while (b->count < BATCH_SIZE && rows_.next())
                    read_columns(rows_, places_, b->contacts[size_t(b->count++)], utf8);
                const bool last = b->count < BATCH_SIZE;
                {
                    std::lock_guard lock(mutex_);
                    (b->count > 0 ? full_ : free_).push_back(b);
                }
                changed_.notify_all();
                if (last)
                    break;
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
        }
        // The end of the log, a stop or a failure: the export's thread waits no longer.
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
    }

    ContactRowReader &rows_;
    const QList<int> places_;
    std::array<Batch, 4> batches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch *> free_, full_;
    bool stop_ = false;
    bool finished_ = false;
    std::exception_ptr error_;
    std::thread reader_;
};

} // namespace

AdifStation station_from_settings()
{
    AdifStation s;
    s.call = config_clean_text(APP_CONFIG, "my_call");
    s.name = config_clean_text(APP_CONFIG, "prenom");
    s.locator = config_clean_text(APP_CONFIG, "qra_locator");
    return s;
}

namespace {

// Every contact of the log through `writer` (AdiWriter or AdxWriter), oldest first.
template <typename Writer>
AdifExportResult write_records(Writer &writer, const AdifStation &station, TransferControl *control,
                               const std::function<void()> &fail)
{
    AdifExportResult result;
    if (!writer.header(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd HHmmss"))))
        fail();
    ContactRowReader rows(ContactDump::Exchange);
    ContactPrefetch prefetch(rows, column_places(rows.column_names()));
    while (ContactPrefetch::Batch *batch = prefetch.next()) {
        for (int i = 0; i < batch->count; ++i) {
            if (!writer.record(batch->contacts[size_t(i)], station, &result.dropped))
                fail();
            ++result.records;
            if (control && result.records % STEP == 0)
                control->advance(result.records);
        }
        prefetch.give_back(batch);
    }
    if (!writer.finish())
        fail();
    return result;
}

} // namespace

AdifExportResult write_adif_log(const QString &path, bool xml, const AdifStation &station, TransferControl *control)
{
    SafeFileWriter file(path);
    if (!file.open())
        throw TransferFileError(file.error_text());
    const auto fail = [&file] { throw TransferFileError(file.error_text()); };
    if (control)
        control->total.store(count_contacts());

    SafeFileDevice device(file);
    AdifExportResult result;
    if (xml) {
        AdxWriter writer(&device);
        result = write_records(writer, station, control, fail);
    } else {
        AdiWriter writer(&device);
        result = write_records(writer, station, control, fail);
    }
    if (!device.flush_pending())
        fail();
    if (control)
        control->advance(result.records);
    if (!file.commit())
        fail();
    return result;
}

} // namespace kestrane
