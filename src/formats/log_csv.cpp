#include "formats/log_csv.h"

#include "formats/csv.h"

#include <QSet>
#include <QStringDecoder>

namespace kestrane {

namespace {

// Bytes held before they go to the device.

// True when a field must be quoted: it holds the separator, a quote, CR or LF.
bool needs_quotes(QByteArrayView text)
{
    for (const char c : text) {
        if (c == ';' || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

} // namespace

LogCsvReader::LogCsvReader(QIODevice *device) : device_(device)
{
    if (!read_row())
        throw ImportError(QStringLiteral("le fichier est vide"));
    header_ = fields_;
    const int header_line = row_line_;
    QSet<QString> known(contact_columns().cbegin(), contact_columns().cend());
    known.insert(QStringLiteral("id"));
    QSet<QString> seen;
    for (const QString &name : header_) {
        if (!known.contains(name))
            throw ImportError(QStringLiteral("colonne inconnue « %1 » : ce n'est pas un fichier du journal Kestrane")
                                  .arg(name),
                              header_line);
        if (seen.contains(name))
            throw ImportError(QStringLiteral("colonne « %1 » en double").arg(name), header_line);
        seen.insert(name);
    }
    for (const char *required : {"indicatif", "date_qso", "heure_qso"})
        if (!seen.contains(QString::fromLatin1(required)))
            throw ImportError(QStringLiteral("colonne « %1 » absente : ce n'est pas un fichier du journal Kestrane")
                                  .arg(QString::fromLatin1(required)),
                              header_line);
    id_column_ = int(header_.indexOf(QStringLiteral("id")));
    for (const QString &column : contact_columns())
        field_of_ << header_.indexOf(column);
}

qint64 LogCsvReader::position() const
{
    return device_->pos();
}

// The next line of the file, decoded; false at the end.
bool LogCsvReader::read_line()
{
    if (device_->atEnd())
        return false;
    const QByteArray raw = device_->readLine();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text_ = decoder.decode(raw);
    if (decoder.hasError())
        throw ImportError(QStringLiteral("le texte n'est pas en UTF-8"), line_);
    at_ = 0;
    if (first_line_) {
        first_line_ = false;
        if (!text_.isEmpty() && text_.at(0) == QChar(0xFEFF))
            at_ = 1;
    }
    return true;
}

// Reads the next row into fields_; false at the end of the file. The row before's strings are
// written over: over a long file, most fields then cost no allocation.
bool LogCsvReader::read_row()
{
    qsizetype n = 0; // the fields of this row so far, the last one being read
    const auto next_field = [this, &n]() -> QString * {
        if (n == fields_.size())
            fields_.append(QString());
        QString *f = &fields_[n++];
        f->truncate(0);
        return f;
    };
    const auto end_row = [this, &n] {
        fields_.resize(n);
        return true;
    };
    QString *field = next_field();
    bool quoted = false;      // inside a quoted field
    bool after_quote = false; // a quoted field has just closed
    bool row_started = false;
    int quote_line = 0;
    row_line_ = line_;
    for (;;) {
        if (at_ >= text_.size()) {
            if (!read_line()) {
                if (quoted)
                    throw ImportError(QStringLiteral("guillemet ouvert jamais refermé"), quote_line);
                if (row_started || !field->isEmpty() || n > 1)
                    return end_row();
                fields_.clear();
                return false;
            }
            continue;
        }
        const QChar c = text_.at(at_++);
        if (quoted) {
            if (c == u'"') {
                if (at_ < text_.size() && text_.at(at_) == u'"') {
                    *field += c;
                    ++at_;
                } else {
                    quoted = false;
                    after_quote = true;
                }
            } else if (c == u'\n') {
                ++line_;
                *field += c;
            } else {
                // The quoted text up to its next quote or line end, in one piece.
                const qsizetype end = plain_run_end(at_, false);
                *field += QStringView(text_).sliced(at_ - 1, end - at_ + 1);
                at_ = end;
            }
            continue;
        }
        if (c == u';') {
            field = next_field();
            after_quote = false;
            row_started = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && at_ < text_.size() && text_.at(at_) == u'\n')
                ++at_;
            ++line_;
            if (row_started || !field->isEmpty() || after_quote || n > 1)
                return end_row();
            row_line_ = line_;
        } else if (c == u'"') {
            if (!field->isEmpty() || after_quote)
                throw ImportError(QStringLiteral("guillemet inattendu dans un champ"), line_);
            quoted = true;
            quote_line = line_;
            row_started = true;
        } else {
            if (after_quote)
                throw ImportError(QStringLiteral("texte après la fin d'un champ entre guillemets"), line_);
            // The field's text up to its separator, line end or quote, in one piece.
            const qsizetype end = plain_run_end(at_, true);
            *field += QStringView(text_).sliced(at_ - 1, end - at_ + 1);
            at_ = end;
            row_started = true;
        }
    }
}

// Where the run of ordinary characters from `from` ends in the current line: at the next quote
// or line end, and outside quotes at the next separator too.
qsizetype LogCsvReader::plain_run_end(qsizetype from, bool unquoted) const
{
    const qsizetype size = text_.size();
    const QChar *chars = text_.constData();
    qsizetype k = from;
    if (unquoted) {
        while (k < size && chars[k] != u';' && chars[k] != u'"' && chars[k] != u'\n' && chars[k] != u'\r')
            ++k;
    } else {
        while (k < size && chars[k] != u'"' && chars[k] != u'\n')
            ++k;
    }
    return k;
}

bool LogCsvReader::next_fields(std::optional<qlonglong> &id)
{
    id.reset();
    if (!read_row())
        return false;
    if (fields_.size() != header_.size())
        throw ImportError(QStringLiteral("%1 champs au lieu de %2").arg(fields_.size()).arg(header_.size()), row_line_);
    if (id_column_ >= 0) {
        bool ok = false;
        const qlonglong number = fields_.at(id_column_).toLongLong(&ok);
        if (ok)
            id = number;
    }
    return true;
}

bool LogCsvReader::next(LogFileRow &row)
{
    std::optional<qlonglong> id;
    if (!next_fields(id))
        return false;
    // Each row is bound straight from its fields: a million rows make no record each.
    row.values.resize(field_of_.size());
    for (qsizetype i = 0; i < field_of_.size(); ++i) {
        const qsizetype k = field_of_.at(i);
        row.values[i] = k < 0 ? nullptr : &fields_.at(k);
    }
    row.sort_key = id ? QVariant(*id) : QVariant();
    row.needs_progressive = false;
    return true;
}

bool LogCsvReader::next(ContactRecord &contact, std::optional<qlonglong> &id)
{
    if (!next_fields(id)) {
        contact.clear();
        return false;
    }
    const auto value = [this](qsizetype k) {
        const QString &field = fields_.at(k);
        return field.isNull() ? QStringLiteral("") : field;
    };
    // A record this reader filled before holds the same names: its values are replaced in
    // place, without making the table again for every row of a large file. Any other record
    // is emptied and filled afresh.
    const qsizetype names = header_.size() - (id_column_ >= 0 ? 1 : 0);
    bool in_place = contact.size() == names;
    for (qsizetype k = 0; in_place && k < header_.size(); ++k) {
        if (int(k) == id_column_)
            continue;
        const auto it = contact.find(header_.at(k));
        if (it == contact.end())
            in_place = false;
        else
            *it = value(k);
    }
    if (!in_place) {
        contact.clear();
        contact.reserve(names);
        for (qsizetype k = 0; k < header_.size(); ++k) {
            if (int(k) != id_column_)
                contact.insert(header_.at(k), value(k));
        }
    }
    return true;
}

LogCsvWriter::LogCsvWriter(QIODevice *device) : out_(device) {}

bool LogCsvWriter::header(const QStringList &columns)
{
    out_.bytes() += "\xEF\xBB\xBF";
    out_.bytes() += csv_row(QVariantList(columns.begin(), columns.end())).toUtf8();
    return out_.ok();
}

void LogCsvWriter::append_field(QByteArrayView utf8)
{
    // A missing value is an empty field; numbers arrive as their decimal text.
    if (utf8.isEmpty())
        return;
    if (!needs_quotes(utf8))
        out_.bytes().append(utf8);
    else
        out_.bytes() += csv_field(QString::fromUtf8(utf8)).toUtf8();
}

bool LogCsvWriter::end_row()
{
    out_.bytes() += "\r\n";
    return out_.piece_done();
}

bool LogCsvWriter::record(const QVariantList &values)
{
    out_.bytes() += csv_row(values).toUtf8();
    return out_.piece_done();
}

bool LogCsvWriter::finish()
{
    return out_.flush();
}

} // namespace kestrane
