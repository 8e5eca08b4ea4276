#pragma once
// A contact of the log as ADIF fields, and back.
//
// Writing gives the standard fields every logging program reads (CALL, QSO_DATE and TIME_ON
// in UTC, FREQ in MHz, BAND, MODE/SUBMODE from ADIF's lists, RST_RCVD, TX_PWR in watts,
// GRIDSQUARE, NAME, QTH, COUNTRY, COMMENT, DISTANCE, the operator's own station), their
// international forms (NAME_INTL, ...) for the XML form, and Kestrane's own columns as
// APP_KESTRANE_... fields, written also when empty, so that Kestrane reads back exactly what
// it wrote.
//
// Reading a file from another program maps the standard fields back (UTC to local time, the
// channel from the frequency, distance and azimuth from the locator) and counts the fields
// it has no use for.

#include "formats/adif.h"
#include "formats/chunked_output.h"
#include "core/contact_record.h"

#include <QTimeZone>
#include <vector>

namespace kestrane {

// The operator's station, written into every record.
struct AdifStation {
    QString call;     // STATION_CALLSIGN and OPERATOR
    QString name;     // MY_NAME
    QString locator;  // MY_GRIDSQUARE
    QTimeZone zone = QTimeZone::systemTimeZone();
};

// One contact as its columns in the order of contact_columns(), which a whole log is written
// from without a hash per contact; a column not `present` is a missing value (NULL).
struct ContactColumns {
    ContactColumns();
    // The position of `column` in contact_columns(), -1 when it is none of them.
    static int index_of(const QString &column);
    std::vector<QString> value;
    std::vector<bool> present;
};

// The fields of one contact, in writing order.
AdifFields contact_to_adif(const ContactRecord &contact, const AdifStation &station);
// The same into `out` (emptied first), which keeps its room from one contact to the next.
void contact_to_adif(const ContactColumns &contact, const AdifStation &station, AdifFields &out);
// The contact as one record of the text form added to `out`, as append_adi_record() writes
// contact_to_adif()'s fields, without the list in between.
void append_adi_contact(QByteArray &out, const ContactColumns &contact, const AdifStation &station, qsizetype *dropped);

// Writes the text form to a device, a contact at a time, in pieces of about a megabyte. Each
// call returns false once the device has refused a write.
class AdiWriter {
public:
    explicit AdiWriter(QIODevice *device);
    bool header(const QString &created_utc);
    // One contact; the characters with no ASCII form are counted in `dropped`.
    bool record(const ContactColumns &contact, const AdifStation &station, qsizetype *dropped);
    bool finish();

private:
    ChunkedOutput out_;
};

// What reading needs besides the record.
struct AdifReading {
    QTimeZone zone = QTimeZone::systemTimeZone();
    // The home locator, for the distance and azimuth of a contact whose file has none.
    QString home_locator;
};

struct ReadContact {
    ContactRecord contact;
    // True when the record carries no progressive number: the import gives one in date order.
    bool needs_progressive = false;
    // The QSO's UTC time as yyyyMMddHHmmss (empty when unknown), for that order.
    QString utc_key;
    // The record's fields Kestrane has no use for, by name.
    QStringList ignored;
};

ReadContact adif_to_contact(const AdifValues &fields, const AdifReading &reading);

// The local date ("dd/MM/yyyy") and time ("HH:mm") as UTC yyyyMMdd and HHmm, in `zone` at that
// date; nothing when either does not read. `clocks_change` tells whether the clocks change on that
// local day (so that some times of it do not exist or come twice).
bool local_to_utc(const QString &date, const QString &time, const QTimeZone &zone, QString *utc_date, QString *utc_time,
                  bool *clocks_change = nullptr);
// The reverse: UTC yyyyMMdd and HHmm or HHmmss as local "dd/MM/yyyy" and "HH:mm".
bool utc_to_local(const QString &utc_date, const QString &utc_time, const QTimeZone &zone, QString *date, QString *time);

} // namespace kestrane
