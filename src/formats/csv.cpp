#include "formats/csv.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace kestrane {

CsvTable parse_csv(const QByteArray &utf8, QChar separator)
{
    // Stateless, so that a sequence cut short at the end counts as an error too. The
    // decoder drops an initial byte-order mark by itself.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(utf8);
    if (decoder.hasError())
        throw CsvError(QStringLiteral("texte UTF-8 invalide"));

    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted };
    State state = State::FieldStart;
    QList<QStringList> records;
    QStringList row;
    QString field;

    // An empty field is an empty text, never a null string: the database binds a null
    // string as NULL.
    const auto end_field = [&] {
        row.append(field.isNull() ? QStringLiteral("") : field);
        field.clear();
    };
    const auto end_record = [&] {
        end_field();
        records.append(row);
        row.clear();
    };

    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (state == State::Quoted) {
            if (c == u'"')
                state = State::QuoteInQuoted;
            else
                field += c;
            continue;
        }
        if (state == State::QuoteInQuoted) {
            if (c == u'"') {
                field += c;
                state = State::Quoted;
                continue;
            }
            // The quoted part is over; whatever follows belongs to the same field as is.
            state = State::Unquoted;
        }
        if (c == separator) {
            end_field();
            state = State::FieldStart;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            const bool blank_line = state == State::FieldStart && row.isEmpty();
            if (!blank_line)
                end_record();
            state = State::FieldStart;
        } else if (c == u'"' && state == State::FieldStart) {
            state = State::Quoted;
        } else {
            field += c;
            state = State::Unquoted;
        }
    }
    // The last line may lack its line break; an unterminated quote simply ends the field.
    if (state != State::FieldStart || !row.isEmpty())
        end_record();

    CsvTable table;
    if (!records.isEmpty()) {
        table.header = records.takeFirst();
        table.rows = std::move(records);
    }
    return table;
}

CsvTable read_csv_file(const QString &path, QChar separator)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CsvError(QStringLiteral("%1 : %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw CsvError(QStringLiteral("%1 : %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    try {
        return parse_csv(bytes, separator);
    } catch (const CsvError &e) {
        throw CsvError(QStringLiteral("%1 : %2").arg(QDir::toNativeSeparators(path), e.text()));
    }
}

qint64 count_csv_rows(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 rows = 0;
    bool quoted = false;
    QByteArray chunk;
    while (!file.atEnd()) {
        chunk = file.read(1 << 20);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            return -1;
        for (const char c : std::as_const(chunk)) {
            // A doubled quote inside a quoted field toggles twice, leaving the state as it was.
            if (c == '"')
                quoted = !quoted;
            else if (c == '\n' && !quoted)
                ++rows;
        }
    }
    if (file.error() != QFileDevice::NoError)
        return -1;
    return rows;
}

QString csv_field(const QVariant &value, QChar separator)
{
    if (!value.isValid() || value.isNull())
        return {};
    QString text = value.toString();
    const bool needs_quotes = text.contains(separator) || text.contains(u'"') || text.contains(u'\r')
        || text.contains(u'\n');
    if (!needs_quotes)
        return text;
    text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

QString csv_row(const QVariantList &values, QChar separator)
{
    QString line;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            line += separator;
        line += csv_field(values.at(i), separator);
    }
    line += QStringLiteral("\r\n");
    return line;
}

} // namespace kestrane
