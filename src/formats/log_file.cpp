/*
 * Chooses a log file's format from its extension and makes the reader for it. CSV has a reader of
 * its own; both ADIF forms go through one adapter, which takes a record from the form's reader,
 * converts it with adif_to_contact() and hands out pointers to the texts. Faults in ADIF records
 * come out as ImportError, as they do for CSV.
 */
#include "formats/log_file.h"

#include "formats/adif_contact.h"
#include "formats/adx.h"
#include "formats/log_csv.h"

#include <QFileInfo>

namespace kestrane {

namespace {

// An ADIF file, from another logging program or from Kestrane's own export, read as contacts
// through the reader of its form (AdiReader or AdxReader).
template <typename Records>
class AdifContactReader final : public LogFileReader {
public:
    AdifContactReader(QIODevice *device, const AdifReading &reading) : records_(device), reading_(reading) {}

    bool next(LogFileRow &row) override
    {
        try {
            if (!records_.next(record_))
                return false;
            // Kept in a member because the row's pointers lead into it; the next call replaces it,
            // and the old pointers with it.
            read_ = adif_to_contact(record_, reading_);
        } catch (const AdifError &e) {
            throw ImportError(e.text(), 0, e.record());
        }
        // The counts add up over the calls, so ignored() is complete only once next() has returned
        // false.
        for (const QString &name : std::as_const(read_.ignored))
            ++ignored_[name];
        const QStringList &columns = contact_columns();
        row.values.resize(columns.size());
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const auto it = read_.contact.constFind(columns.at(i));
            row.values[i] = it == read_.contact.cend() ? nullptr : &*it;
        }
        row.needs_progressive = read_.needs_progressive;
        // A contact that already has its progressive number gets a null key, even when its UTC
        // time is known.
        row.sort_key = read_.needs_progressive && !read_.utc_key.isEmpty() ? QVariant(read_.utc_key) : QVariant();
        return true;
    }
    qint64 position() const override { return records_.position(); }
    QHash<QString, qsizetype> ignored() const override { return ignored_; }

private:
    Records records_;
    const AdifReading reading_;
    AdifValues record_;
    ReadContact read_;
    QHash<QString, qsizetype> ignored_;
};

} // namespace

QString ImportError::where() const
{
    if (record_ > 0)
        return QStringLiteral(" (enregistrement %1)").arg(record_);
    if (line_ > 0)
        return QStringLiteral(" (ligne %1)").arg(line_);
    return {};
}

LogFileKind log_file_kind(const QString &path)
{
    // Only the part after the last dot counts: "log.old.ADI" is Adi, "log.csv.gz" is Unknown.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return LogFileKind::Csv;
    if (suffix == QLatin1String("adi") || suffix == QLatin1String("adif"))
        return LogFileKind::Adi;
    if (suffix == QLatin1String("adx"))
        return LogFileKind::Adx;
    if (suffix == QLatin1String("db"))
        return LogFileKind::Database;
    return LogFileKind::Unknown;
}

std::unique_ptr<LogFileReader> make_log_file_reader(LogFileKind kind, QIODevice *device, const AdifReading &reading)
{
    switch (kind) {
    case LogFileKind::Csv:
        // This constructor reads the header at once, so a bad CSV header throws from here, before
        // any call to next().
        return std::make_unique<LogCsvReader>(device);
    case LogFileKind::Adi:
        return std::make_unique<AdifContactReader<AdiReader>>(device, reading);
    case LogFileKind::Adx:
        return std::make_unique<AdifContactReader<AdxReader>>(device, reading);
    case LogFileKind::Database:
    case LogFileKind::Unknown:
        break;
    }
    return nullptr;
}

} // namespace kestrane
