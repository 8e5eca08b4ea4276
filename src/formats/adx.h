#pragma once
// ADIF's XML form (.adx), UTF-8 throughout, which alone carries international text
// (NAME_INTL, QTH_INTL, ...): <ADX><HEADER>...</HEADER><RECORDS><RECORD>...</RECORD></RECORDS></ADX>,
// one element per field, application fields as <APP PROGRAMID="KESTRANE" FIELDNAME="...">.

#include "formats/adif.h"
#include "formats/adif_contact.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace kestrane {

// Writes a file to a device, record by record, as AdiWriter writes the text form. Each call
// returns false once the device has refused a write.
class AdxWriter {
public:
    explicit AdxWriter(QIODevice *device);
    bool header(const QString &created_utc);
    // One contact, its fields as contact_to_adif() gives them; the characters with no ASCII
    // form left out of the plain fields are counted in `dropped`.
    bool record(const ContactColumns &contact, const AdifStation &station, qsizetype *dropped);
    bool record(const AdifFields &fields, qsizetype *dropped);
    bool finish();
    bool has_error() const { return xml_.hasError(); }

private:
    QXmlStreamWriter xml_;
    // The fields of the contact being written, their room kept from one contact to the next.
    AdifFields fields_;
};

// Reads records from a device, a piece at a time. Field names come back as in the text form:
// upper case, application fields as APP_<PROGRAM>_<FIELD>.
class AdxReader {
public:
    explicit AdxReader(QIODevice *device);
    // The next record; false at the end. Throws AdifError for XML that does not read.
    bool next(AdifValues &record);
    qint64 position() const;

private:
    QXmlStreamReader xml_;
    QIODevice *device_;
    qsizetype records_ = 0;
    bool in_records_ = false;
};

} // namespace kestrane
