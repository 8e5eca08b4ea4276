/*
 * Writes contacts as an ADX document and reads one back a record at a time. Writing has a fixed
 * order: header() leaves ADX and RECORDS open, record() adds elements inside them, and finish()
 * closes both. Reading pulls tokens up to a RECORD start tag, gathers its child elements as names
 * and texts, and keeps its place in the stream between calls.
 */
#include "formats/adx.h"

#include "core/constants.h"

namespace kestrane {

namespace {

// XML readers turn a carriage return of the text into a line feed; written as a character
// reference it comes back as it was.
void write_text(QXmlStreamWriter &xml, const QString &text)
{
    // There is one piece more than there are carriage returns, so a reference goes before each
    // piece but the first: "a\r\nb" gives a, the reference, then a line feed and b.
    const QStringList pieces = text.split(u'\r');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            xml.writeEntityReference(QStringLiteral("#13"));
        if (!pieces.at(i).isEmpty())
            xml.writeCharacters(pieces.at(i));
    }
}

void write_field(QXmlStreamWriter &xml, const QString &name, const QString &text)
{
    xml.writeStartElement(name);
    write_text(xml, text);
    xml.writeEndElement();
}

} // namespace

AdxWriter::AdxWriter(QIODevice *device) : xml_(device)
{
    xml_.setAutoFormatting(true);
    xml_.setAutoFormattingIndent(1);
}

bool AdxWriter::header(const QString &created_utc)
{
    xml_.writeStartDocument();
    xml_.writeStartElement(QStringLiteral("ADX"));
    xml_.writeStartElement(QStringLiteral("HEADER"));
    xml_.writeTextElement(QStringLiteral("ADIF_VER"), QString::fromLatin1(ADIF_VERSION));
    xml_.writeTextElement(QStringLiteral("PROGRAMID"), APP_NAME);
    xml_.writeTextElement(QStringLiteral("PROGRAMVERSION"), APP_VERSION);
    xml_.writeTextElement(QStringLiteral("CREATED_TIMESTAMP"), created_utc);
    xml_.writeEndElement();
    xml_.writeStartElement(QStringLiteral("RECORDS"));
    return !xml_.hasError();
}

bool AdxWriter::record(const ContactColumns &contact, const AdifStation &station, qsizetype *dropped)
{
    contact_to_adif(contact, station, fields_);
    return record(fields_, dropped);
}

bool AdxWriter::record(const AdifFields &fields, qsizetype *dropped)
{
    static const QByteArray app = "APP_KESTRANE_";
    xml_.writeStartElement(QStringLiteral("RECORD"));
    for (const AdifField &f : fields) {
        if (f.name.startsWith(app)) {
            // Kestrane's own fields keep their text whole: international strings.
            xml_.writeStartElement(QStringLiteral("APP"));
            xml_.writeAttribute(QStringLiteral("PROGRAMID"), QStringLiteral("KESTRANE"));
            // The prefix cut off here is rebuilt from the two attributes by AdxReader::next():
            // APP_KESTRANE_X goes out as FIELDNAME X.
            xml_.writeAttribute(QStringLiteral("FIELDNAME"), QString::fromLatin1(f.name.mid(app.size())));
            xml_.writeAttribute(QStringLiteral("TYPE"), QStringLiteral("I"));
            write_text(xml_, f.value);
            xml_.writeEndElement();
        } else {
            write_field(xml_, QString::fromLatin1(f.name), f.intl ? f.value : ascii_fold(f.value, dropped));
        }
    }
    xml_.writeEndElement();
    return !xml_.hasError();
}

bool AdxWriter::finish()
{
    xml_.writeEndElement(); // RECORDS
    xml_.writeEndElement(); // ADX
    xml_.writeEndDocument();
    return !xml_.hasError();
}

AdxReader::AdxReader(QIODevice *device) : xml_(device), device_(device) {}

qint64 AdxReader::position() const
{
    // The XML reader takes the device in blocks, so this can be past the end of the record last
    // returned.
    return device_->pos();
}

bool AdxReader::next(AdifValues &record)
{
    record.clear();
    const auto fail = [this]() {
        // records_ counts the records already closed: a fault after four of them is reported for
        // record 5.
        throw AdifError(QStringLiteral("XML illisible ligne %1 : %2").arg(xml_.lineNumber()).arg(xml_.errorString()),
                        records_ + 1);
    };
    while (!xml_.atEnd()) {
        const auto token = xml_.readNext();
        if (token == QXmlStreamReader::Invalid)
            fail();
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml_.name().toString().toUpper();
        if (name == QLatin1String("RECORDS")) {
            in_records_ = true;
            continue;
        }
        // Until RECORDS is met, elements other than ADX and HEADER are skipped with their content,
        // a RECORD among them. After that, unknown elements are entered and their children looked
        // at.
        if (name != QLatin1String("RECORD") || !in_records_) {
            if (name != QLatin1String("ADX") && name != QLatin1String("HEADER") && !in_records_)
                xml_.skipCurrentElement();
            continue;
        }
        AdifValues fields;
        while (xml_.readNextStartElement()) {
            QString field = xml_.name().toString().toUpper();
            if (field == QLatin1String("APP")) {
                const auto attrs = xml_.attributes();
                field = QStringLiteral("APP_%1_%2")
                            .arg(attrs.value(QStringLiteral("PROGRAMID")).toString().toUpper(),
                                 attrs.value(QStringLiteral("FIELDNAME")).toString().toUpper());
            } else if (field == QLatin1String("USERDEF")) {
                // An XML element name cannot hold a space, so this key cannot clash with that of a
                // plain field.
                field = QStringLiteral("USERDEF ") + xml_.attributes().value(QStringLiteral("FIELDNAME")).toString().toUpper();
            }
            fields.insert(field, xml_.readElementText(QXmlStreamReader::IncludeChildElements));
        }
        // The loop above stops both at the end of the RECORD and on bad XML; without this check a
        // record cut short would pass for a whole one.
        if (xml_.hasError())
            fail();
        ++records_;
        // An empty RECORD is counted but not returned, so the numbers in errors still match the
        // places in the file.
        if (fields.isEmpty())
            continue;
        record = std::move(fields);
        return true;
    }
    // Bad XML met inside skipCurrentElement() ends the loop without an Invalid token being seen
    // there, so it is caught here.
    if (xml_.hasError())
        fail();
    return false;
}

} // namespace kestrane
