#include "core/gazetteer.h"

#include "core/departements.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QVarLengthArray>
#include <QtEndian>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <vector>

namespace kestrane {

namespace {

// A place as the list keeps it: its name in the block of names, its department by number.
struct StoredPlace {
    quint32 name_at = 0;
    quint8 name_size = 0;
    quint8 code = 0;
    qint32 lat = 0, lon = 0; // 1e-5 degree
    quint32 population = 0;
};

// The places of each key, as (digest of the key, place index) pairs in order: for a key,
// its places most populous first.
using KeyedPlaces = std::vector<std::pair<quint64, qint32>>;

// The whole list, read and indexed once: fifteen thousand places in under a megabyte, their
// names in one block of UTF-8 rather than a string each.
struct Gazetteer {
    QByteArray names;
    QList<QString> codes;
    std::vector<StoredPlace> places;
    // By the key of the whole name, and by the key of the part of the name before " sur ".
    KeyedPlaces by_name;
    KeyedPlaces by_name_before_sur;

    QString name(const StoredPlace &p) const { return QString::fromUtf8(names.constData() + p.name_at, p.name_size); }
};

// The file: "KGZ1", a count, then each place's name and department code (a byte of length,
// then UTF-8), latitude, longitude (int32, 1e-5 degree) and population (uint32), big-endian.
bool read_places(Gazetteer &g)
{
    QFile file(QStringLiteral(":/offline/gazetteer.bin"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const auto *at = reinterpret_cast<const uchar *>(bytes.constData());
    const auto *end = at + bytes.size();
    if (bytes.size() < 8 || !bytes.startsWith("KGZ1"))
        return false;
    const quint32 count = qFromBigEndian<quint32>(at + 4);
    at += 8;
    const auto text8 = [&at, end](QByteArrayView *out) {
        if (at >= end || end - at - 1 < *at)
            return false;
        *out = QByteArrayView(at + 1, *at);
        at += 1 + *at;
        return true;
    };
    g.places.reserve(std::min<quint32>(count, quint32(bytes.size() / 14)));
    QHash<QByteArrayView, quint8> code_numbers;
    g.names.reserve(bytes.size() / 2);
    for (quint32 i = 0; i < count; ++i) {
        QByteArrayView name, code;
        if (!text8(&name) || !text8(&code) || end - at < 12)
            return false;
        StoredPlace p;
        p.name_at = quint32(g.names.size());
        p.name_size = quint8(name.size());
        g.names.append(name);
        // A hundred départements for fifteen thousand places: each code's text is kept once.
        auto known = code_numbers.constFind(code);
        if (known == code_numbers.cend()) {
            if (g.codes.size() > 255)
                return false;
            known = code_numbers.insert(code, quint8(g.codes.size()));
            g.codes.append(QString::fromUtf8(code));
        }
        p.code = *known;
        p.lat = qFromBigEndian<qint32>(at);
        p.lon = qFromBigEndian<qint32>(at + 4);
        p.population = qFromBigEndian<quint32>(at + 8);
        at += 12;
        g.places.push_back(p);
    }
    g.names.squeeze();
    return at == end;
}

const Gazetteer &gazetteer()
{
    static const Gazetteer g = [] {
        Gazetteer out;
        if (!read_places(out))
            return Gazetteer();
        out.by_name.reserve(out.places.size());
        for (qsizetype i = 0; i < qsizetype(out.places.size()); ++i) {
            const QString key = place_key(out.name(out.places[size_t(i)]));
            out.by_name.emplace_back(place_key_digest(key), qint32(i));
            if (const qsizetype sur = key.indexOf(QLatin1String(" sur ")); sur > 0)
                out.by_name_before_sur.emplace_back(place_key_digest(key.left(sur)), qint32(i));
        }
        std::sort(out.by_name.begin(), out.by_name.end());
        std::sort(out.by_name_before_sur.begin(), out.by_name_before_sur.end());
        out.by_name_before_sur.shrink_to_fit();
        return out;
    }();
    return g;
}

GazetteerPlace place_at(const Gazetteer &g, qsizetype i)
{
    const StoredPlace &p = g.places[size_t(i)];
    return {g.name(p), g.codes.at(p.code), {p.lat / 1e5, p.lon / 1e5}, p.population};
}

// The places filed under `key` (of their whole name, or of its part before " sur ").
QList<qsizetype> places_of(const KeyedPlaces &keyed, const QString &key, bool before_sur)
{
    const quint64 digest = place_key_digest(key);
    auto it = std::lower_bound(keyed.begin(), keyed.end(), std::pair<quint64, qint32>(digest, -1));
    QList<qsizetype> found;
    for (; it != keyed.end() && it->first == digest; ++it)
        found.append(it->second);
    if (found.isEmpty())
        return found;
    // A name that is not in the list could share its digest with one that is: the first
    // place's key is checked (the keys of the list share none).
    const Gazetteer &g = gazetteer();
    QString first = place_key(g.name(g.places[size_t(found.first())]));
    if (before_sur)
        first.truncate(first.indexOf(QLatin1String(" sur ")));
    if (first != key)
        found.clear();
    return found;
}

std::optional<GazetteerPlace> pick(const QList<qsizetype> &candidates, const QString &code)
{
    if (candidates.isEmpty())
        return std::nullopt;
    const Gazetteer &g = gazetteer();
    if (!code.isEmpty()) {
        for (qsizetype i : candidates) {
            if (g.codes.at(g.places[size_t(i)].code) == code)
                return place_at(g, i);
        }
    }
    return place_at(g, candidates.first());
}

// Decomposed (accents apart from their letters), lower case, the ligatures œ and æ written out.
QString folded(const QString &text)
{
    QString out = text.normalized(QString::NormalizationForm_D).toLower();
    out.replace(QChar(0x0153), QLatin1String("oe"));
    out.replace(QChar(0x00e6), QLatin1String("ae"));
    return out;
}

// What the key makes of a character below U+0180 (Latin-1 and Latin Extended-A, the letters
// of nearly every French place name), folded on its own: the letters and digits it adds to a
// word, or the end of a word. None of them decomposes into a mark that could move across its
// neighbours, so a text of them folds as its characters do one by one.
struct LatinChar {
    QString letters;
    bool ends_word = false;
    // False for a character that would be both (none is): its text takes the whole-text way.
    bool alone = true;
};

const std::array<LatinChar, 0x180> &latin_chars()
{
    static const std::array<LatinChar, 0x180> table = [] {
        std::array<LatinChar, 0x180> t;
        for (char16_t c = 0; c < 0x180; ++c) {
            qsizetype breaks = 0;
            for (const QChar f : folded(QString(QChar(c)))) {
                if (f.category() == QChar::Mark_NonSpacing)
                    continue;
                if (f.isLetterOrNumber())
                    t[c].letters += f;
                else
                    ++breaks;
            }
            t[c].ends_word = breaks > 0;
            t[c].alone = breaks == 0 || t[c].letters.isEmpty();
        }
        return t;
    }();
    return table;
}

// The words of a key as its characters come: letters and digits make words, accents are left
// out, anything else ends a word. The words go straight into the key, one space apart.
class KeyWords {
public:
    explicit KeyWords(qsizetype size) { key_.reserve(size + 8); }
    void take(QChar c)
    {
        if (c.category() == QChar::Mark_NonSpacing)
            return;
        if (c.isLetterOrNumber())
            add(QStringView(&c, 1));
        else
            flush();
    }
    void take(const LatinChar &c)
    {
        if (c.ends_word)
            flush();
        else if (!c.letters.isEmpty())
            add(c.letters);
    }
    QString finish()
    {
        flush();
        return QString(reinterpret_cast<const QChar *>(key_.constData()), key_.size());
    }

private:
    void add(QStringView letters)
    {
        if (!in_word_) {
            if (!key_.isEmpty())
                key_.append(u' ');
            word_at_ = key_.size();
            in_word_ = true;
        }
        key_.append(letters.utf16(), letters.size());
    }
    void flush()
    {
        if (!in_word_)
            return;
        in_word_ = false;
        const QStringView word(key_.constData() + word_at_, key_.size() - word_at_);
        const char *whole = word == QLatin1String("st")    ? "saint"
                            : word == QLatin1String("ste") ? "sainte"
                                                           : nullptr;
        if (whole) {
            key_.resize(word_at_);
            for (; *whole; ++whole)
                key_.append(char16_t(*whole));
        }
    }
    // Most keys fit here without a call to the allocator.
    QVarLengthArray<char16_t, 96> key_;
    qsizetype word_at_ = 0;
    bool in_word_ = false;
};

} // namespace

QString place_key(const QString &name)
{
    KeyWords words(name.size());
    // The names of the list, read and keyed at once, nearly all take the short way.
    const auto &table = latin_chars();
    const bool latin = !name.contains(u'/') && std::all_of(name.cbegin(), name.cend(), [&table](QChar c) {
                           return c.unicode() < table.size() && table[c.unicode()].alone;
                       });
    if (latin) {
        for (const QChar c : name)
            words.take(table[c.unicode()]);
        return words.finish();
    }
    QString text = folded(name);
    // "Bar s/ Aube" is the short way of writing "Bar-sur-Aube".
    static const QRegularExpression short_sur(QStringLiteral("(^|[^a-z])s/"));
    text.replace(short_sur, QStringLiteral("\\1 sur "));
    for (const QChar c : std::as_const(text))
        words.take(c);
    return words.finish();
}

quint64 place_key_digest(const QString &key)
{
    // FNV-1a over the key's UTF-16 units.
    quint64 digest = 14695981039346656037ULL;
    for (const QChar c : key) {
        digest ^= c.unicode();
        digest *= 1099511628211ULL;
    }
    return digest;
}

qsizetype gazetteer_size()
{
    return qsizetype(gazetteer().places.size());
}

GazetteerPlace gazetteer_place(qsizetype i)
{
    return place_at(gazetteer(), i);
}

std::optional<GazetteerPlace> find_place(const QString &name, const QString &departement)
{
    const QString key = place_key(name);
    if (key.isEmpty())
        return std::nullopt;
    const Gazetteer &idx = gazetteer();
    const QString code = departement_code(departement);
    // A department that is not a French one ("Hainaut") puts the place outside the list.
    if (code.isEmpty() && !departement.trimmed().isEmpty())
        return std::nullopt;
    if (auto found = pick(places_of(idx.by_name, key, false), code))
        return found;
    if (const qsizetype sur = key.indexOf(QLatin1String(" sur ")); sur > 0) {
        if (auto found = pick(places_of(idx.by_name, key.left(sur), false), code))
            return found;
    }
    return pick(places_of(idx.by_name_before_sur, key, true), code);
}

QString gazetteer_locator(const QString &name, const QString &departement)
{
    const auto place = find_place(name, departement);
    return place ? latlon_to_locator(place->pos.lat, place->pos.lon, 6) : QString();
}

} // namespace kestrane
