#include "formats/adif.h"

#include "core/constants.h"

#include <QBuffer>
#include <charconv>
#include <cstring>
#include <string>
#include <QStringDecoder>

namespace kestrane {

namespace {

// Letters and signs whose plain form is not their decomposition.
QString special_form(char32_t c)
{
    switch (c) {
    case U'Œ': return QStringLiteral("OE");
    case U'œ': return QStringLiteral("oe");
    case U'Æ': return QStringLiteral("AE");
    case U'æ': return QStringLiteral("ae");
    case U'ß': return QStringLiteral("ss");
    case U'Ø': return QStringLiteral("O");
    case U'ø': return QStringLiteral("o");
    case U'Đ': return QStringLiteral("D");
    case U'đ': return QStringLiteral("d");
    case U'Ł': return QStringLiteral("L");
    case U'ł': return QStringLiteral("l");
    case U'Þ': return QStringLiteral("TH");
    case U'þ': return QStringLiteral("th");
    case U'ı': return QStringLiteral("i");
    case U'‘': case U'’': case U'‚': case U'′': return QStringLiteral("'");
    case U'“': case U'”': case U'„': case U'«': case U'»': case U'″': return QStringLiteral("\"");
    case U'‐': case U'‑': case U'‒': case U'–': case U'—': case U'−': return QStringLiteral("-");
    case U'…': return QStringLiteral("...");
    case U'\u00A0': case U'\u202F': case U'\u2009': case U'\u2007': return QStringLiteral(" ");
    case U'×': return QStringLiteral("x");
    case U'€': return QStringLiteral("EUR");
    default: return {};
    }
}

int line_or_tab(char32_t c)
{
    return c == U'\r' || c == U'\n' || c == U'\t';
}

} // namespace

namespace {

// One character that is not plain ASCII: its ASCII form added to `out`; false when it has none.
bool fold_one(char32_t c, QString &out)
{
    const QString special = special_form(c);
    if (!special.isEmpty()) {
        out += special;
        return true;
    }
    // A letter and its accents: the letter alone.
    const QString parts = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD);
    QString kept;
    bool base = false;
    for (const QChar p : parts) {
        if (p.unicode() >= 0x20 && p.unicode() < 0x7F) {
            kept += p;
            base = true;
        } else if (p.category() != QChar::Mark_NonSpacing) {
            base = false;
            kept.clear();
            break;
        }
    }
    if (base) {
        out += kept;
        return true;
    }
    // Variation selectors, joiners and lone accents belong to the character before.
    return c == 0xFE0F || c == 0x200D || c == 0xFEFF || (c >= 0x300 && c < 0x370);
}

// The folded forms of the Latin letters (U+0080 to U+024F), worked out once: a log's
// accented names fold a few million times on export, and decomposing each of them is slow.
struct LatinFold {
    static constexpr char32_t END = 0x250;
    QByteArray form[END];
    bool kept[END] = {};
    LatinFold()
    {
        for (char32_t c = 0x80; c < END; ++c) {
            QString folded;
            kept[c] = fold_one(c, folded);
            form[c] = folded.toLatin1();
        }
    }
};

const LatinFold &latin_fold()
{
    static const LatinFold table;
    return table;
}

bool plain_ascii(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x7F || (u < 0x20 && !line_or_tab(u)))
            return false;
    }
    return true;
}

} // namespace

namespace {

// `text` folded to ASCII, appended to `out` (bytes); characters without an ASCII form are
// counted in `lost`.
void fold_into(QStringView text, std::string &out, qsizetype &lost)
{
    const LatinFold &latin = latin_fold();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar unit = text[i];
        char32_t c = unit.unicode();
        if (unit.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(unit, text[++i]);
        if ((c >= 0x20 && c < 0x7F) || line_or_tab(c)) {
            out += char(c);
        } else if (c >= 0x80 && c < LatinFold::END) {
            if (latin.kept[c])
                out.append(latin.form[c].constData(), size_t(latin.form[c].size()));
            else
                ++lost;
        } else if (QString other; fold_one(c, other)) {
            out += other.toStdString();
        } else {
            ++lost;
        }
    }
}

// `text` (not plain ASCII) folded into this thread's scratch buffer, valid until the next
// fold; the characters dropped are added to `dropped`. A whole log folds millions of values,
// so the buffer keeps its room from one to the next.
const std::string &fold_to_scratch(QStringView text, qsizetype *dropped)
{
    thread_local std::string scratch;
    scratch.clear();
    qsizetype lost = 0;
    fold_into(text, scratch, lost);
    if (dropped)
        *dropped += lost;
    return scratch;
}

} // namespace

QString ascii_fold(const QString &text, qsizetype *dropped)
{
    if (plain_ascii(text))
        return text;
    const std::string &folded = fold_to_scratch(text, dropped);
    return QString::fromLatin1(folded.data(), qsizetype(folded.size()));
}

namespace {

// <NAME:length> and room for `size` bytes of value and a space, added to `out`: where the
// value goes.
char *put_adi_tag(QByteArray &out, QByteArrayView name, qsizetype size)
{
    char length[24];
    const auto length_end = std::to_chars(length, length + sizeof length, qlonglong(size)).ptr;
    const qsizetype length_size = length_end - length;
    const qsizetype at = out.size();
    out.resize(at + name.size() + length_size + size + 4);
    char *to = out.data() + at;
    *to++ = '<';
    std::memcpy(to, name.data(), size_t(name.size()));
    to += name.size();
    *to++ = ':';
    std::memcpy(to, length, size_t(length_size));
    to += length_size;
    *to++ = '>';
    to[size] = ' ';
    return to;
}

} // namespace

void append_adi_field(QByteArray &out, QByteArrayView name, const QString &value, qsizetype *dropped)
{
    // A whole log is millions of fields: most are plain ASCII already and go straight out.
    if (plain_ascii(value)) {
        char *to = put_adi_tag(out, name, value.size());
        for (const QChar c : value)
            *to++ = char(c.unicode());
        return;
    }
    const std::string &folded = fold_to_scratch(value, dropped);
    std::memcpy(put_adi_tag(out, name, qsizetype(folded.size())), folded.data(), folded.size());
}

QByteArray adi_header(const QString &created_utc)
{
    QByteArray out = "Journal Kestrane " + APP_VERSION.toLatin1() + " - export ADIF\n";
    append_adi_field(out, "ADIF_VER", QString::fromLatin1(ADIF_VERSION), nullptr);
    append_adi_field(out, "PROGRAMID", APP_NAME, nullptr);
    append_adi_field(out, "PROGRAMVERSION", APP_VERSION, nullptr);
    append_adi_field(out, "CREATED_TIMESTAMP", created_utc, nullptr);
    out += "<EOH>\n";
    return out;
}

void append_adi_record(QByteArray &out, const AdifFields &fields, qsizetype *dropped)
{
    for (const AdifField &f : fields) {
        if (!f.intl)
            append_adi_field(out, f.name, f.value, dropped);
    }
    out += "<EOR>\n";
}

QString decode_adif_value(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

// ---------------------------------------------------------------------------------------
// Reading

namespace {

constexpr qsizetype CHUNK = 1 << 20;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

AdiReader::AdiReader(QIODevice *device) : device_(device) {}

// True when at least `wanted` bytes stand after pos_ (or the device is exhausted).
bool AdiReader::fill(qsizetype wanted)
{
    while (buffer_.size() - pos_ < wanted && !at_end_) {
        const QByteArray more = device_->read(CHUNK);
        if (more.isEmpty())
            at_end_ = true;
        buffer_ += more;
    }
    return buffer_.size() - pos_ >= wanted;
}

// Drops the bytes already read; positions into the buffer held elsewhere become invalid.
void AdiReader::compact()
{
    if (pos_ < CHUNK)
        return;
    buffer_.remove(0, pos_);
    consumed_ += pos_;
    pos_ = 0;
}

// A file whose first character is not "<" starts with a header of free text, which may hold
// anything, "<" included, up to <EOH>.
void AdiReader::skip_header()
{
    fill(CHUNK);
    qsizetype i = pos_;
    while (i < buffer_.size() && is_space(buffer_.at(i)))
        ++i;
    if (i >= buffer_.size() || buffer_.at(i) == '<')
        return;
    qsizetype from = pos_;
    for (;;) {
        const qsizetype found = buffer_.indexOf("<", from);
        if (found >= 0 && fill(found - pos_ + 5)) {
            const qsizetype at = found;
            if (buffer_.mid(at, 5).toUpper() == "<EOH>") {
                pos_ = at + 5;
                return;
            }
            from = at + 1;
            continue;
        }
        if (found >= 0) // "<" at the very end
            return;
        const qsizetype before = buffer_.size() - pos_;
        if (!fill(before + 1)) // no <EOH>: the file is records only
            return;
        from = pos_ + before;
    }
}

// True when the text from `end` on, past blanks, is the next tag or the end of the file.
bool AdiReader::fits_next_tag(qsizetype end)
{
    qsizetype i = end;
    for (;;) {
        if (i >= buffer_.size()) {
            if (!fill(i - pos_ + 1))
                return true;
        }
        const char c = buffer_.at(i);
        if (c == '<')
            return true;
        if (!is_space(c))
            return false;
        ++i;
    }
}

// Where a value of `length` that starts at `start` ends: counted in bytes as the standard
// says, else in characters (code points or UTF-16 units) when only that reading lands on the
// next tag.
qsizetype AdiReader::value_end(qsizetype start, qsizetype length)
{
    const qsizetype bytes_end = start + length;
    if (fits_next_tag(bytes_end))
        return bytes_end;
    for (const bool utf16 : {false, true}) {
        qsizetype i = start;
        qsizetype counted = 0;
        while (counted < length) {
            if (i >= buffer_.size() && !fill(i - pos_ + 4))
                break;
            const uchar c = uchar(buffer_.at(i));
            const int size = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            counted += (utf16 && size == 4) ? 2 : 1;
            i += size;
        }
        if (counted == length && i <= buffer_.size() && fits_next_tag(i))
            return i;
    }
    return bytes_end;
}

bool AdiReader::next(AdifValues &record)
{
    record.clear();
    if (!started_) {
        started_ = true;
        skip_header();
    }
    const qsizetype number = records_ + 1;
    AdifValues fields;
    for (;;) {
        compact();
        fill(1);
        qsizetype open = buffer_.indexOf('<', pos_);
        while (open < 0 && !at_end_) {
            pos_ = buffer_.size();
            compact();
            fill(CHUNK);
            open = buffer_.indexOf('<', pos_);
        }
        if (open < 0)
            return false;
        pos_ = open;
        qsizetype close = buffer_.indexOf('>', open);
        while (close < 0 && fill(buffer_.size() - pos_ + 1))
            close = buffer_.indexOf('>', open);
        if (close < 0)
            throw AdifError(QStringLiteral("balise ADIF non fermée"), number);
        const QByteArray tag = buffer_.mid(open + 1, close - open - 1).trimmed();
        const QByteArray upper = tag.toUpper();
        pos_ = close + 1;
        if (upper == "EOH") {
            header_ = fields;
            fields.clear();
            continue;
        }
        if (upper == "EOR") {
            if (fields.isEmpty())
                continue;
            ++records_;
            record = std::move(fields);
            return true;
        }
        const QList<QByteArray> parts = tag.split(':');
        bool ok = false;
        const qlonglong length = parts.size() >= 2 ? parts.at(1).trimmed().toLongLong(&ok) : -1;
        if (parts.size() < 2 || !ok || length < 0 || parts.at(0).trimmed().isEmpty())
            throw AdifError(QStringLiteral("champ ADIF illisible « <%1> »").arg(QString::fromUtf8(tag.left(60))), number);
        const QString name = QString::fromLatin1(parts.at(0).trimmed()).toUpper();
        const bool past_end = !device_->isSequential() && length > device_->size() - position();
        if (past_end || !fill(qsizetype(length)))
            throw AdifError(QStringLiteral("le champ %1 dépasse la fin du fichier").arg(name), number);
        const qsizetype end = value_end(pos_, qsizetype(length));
        fields.insert(name, decode_adif_value(buffer_.mid(pos_, end - pos_)));
        pos_ = end;
    }
}

QList<AdifValues> read_adi_records(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    AdiReader reader(&device);
    QList<AdifValues> records;
    AdifValues record;
    while (reader.next(record))
        records.append(record);
    return records;
}

} // namespace kestrane
