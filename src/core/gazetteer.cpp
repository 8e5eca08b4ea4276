#include "core/gazetteer.h"

#include "core/departements.h"

#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace kestrane {

namespace {

std::vector<GazetteerPlace> read_places()
{
    QFile file(QStringLiteral(":/offline/gazetteer.bin"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::BigEndian);
    char magic[4] = {};
    if (in.readRawData(magic, 4) != 4 || QByteArray(magic, 4) != "KGZ1")
        return {};
    quint32 count = 0;
    in >> count;
    const auto text8 = [&in] {
        quint8 length = 0;
        in >> length;
        QByteArray b(length, Qt::Uninitialized);
        if (in.readRawData(b.data(), length) != length)
            in.setStatus(QDataStream::ReadPastEnd);
        return QString::fromUtf8(b);
    };
    std::vector<GazetteerPlace> places;
    places.reserve(std::min<quint32>(count, quint32(bytes.size() / 14)));
    // A hundred départements for fifteen thousand places: each code's text is kept once.
    QHash<QString, QString> codes;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        GazetteerPlace p;
        p.name = text8();
        const QString code = text8();
        auto known = codes.constFind(code);
        if (known == codes.cend())
            known = codes.insert(code, code);
        p.departement = *known;
        qint32 lat = 0, lon = 0;
        in >> lat >> lon >> p.population;
        p.pos = {lat / 1e5, lon / 1e5};
        places.push_back(std::move(p));
    }
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return {};
    return places;
}

// The places of each key, as (digest of the key, place index) pairs in order: for a key,
// its places most populous first. Fifteen thousand keys held as text in hash tables took
// nearly 3 MB; the digests take a tenth of that.
using KeyedPlaces = std::vector<std::pair<quint64, qint32>>;

struct Index {
    // By the key of the whole name, and by the key of the part of the name before " sur ".
    KeyedPlaces by_name;
    KeyedPlaces by_name_before_sur;
};

const Index &index()
{
    static const Index idx = [] {
        Index out;
        const auto &places = gazetteer_places();
        out.by_name.reserve(places.size());
        for (qsizetype i = 0; i < qsizetype(places.size()); ++i) {
            const QString key = place_key(places[size_t(i)].name);
            out.by_name.emplace_back(place_key_digest(key), qint32(i));
            if (const qsizetype sur = key.indexOf(QLatin1String(" sur ")); sur > 0)
                out.by_name_before_sur.emplace_back(place_key_digest(key.left(sur)), qint32(i));
        }
        std::sort(out.by_name.begin(), out.by_name.end());
        std::sort(out.by_name_before_sur.begin(), out.by_name_before_sur.end());
        out.by_name_before_sur.shrink_to_fit();
        return out;
    }();
    return idx;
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
    QString first = place_key(gazetteer_places()[size_t(found.first())].name);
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
    const auto &places = gazetteer_places();
    if (!code.isEmpty()) {
        for (qsizetype i : candidates) {
            if (places[size_t(i)].departement == code)
                return places[size_t(i)];
        }
    }
    return places[size_t(candidates.first())];
}

} // namespace

QString place_key(const QString &name)
{
    QString text = name.normalized(QString::NormalizationForm_D).toLower();
    text.replace(QChar(0x0153), QLatin1String("oe"));
    text.replace(QChar(0x00e6), QLatin1String("ae"));
    // "Bar s/ Aube" is the short way of writing "Bar-sur-Aube".
    static const QRegularExpression short_sur(QStringLiteral("(^|[^a-z])s/"));
    text.replace(short_sur, QStringLiteral("\\1 sur "));
    QStringList words;
    QString word;
    const auto flush = [&] {
        if (word.isEmpty())
            return;
        if (word == QLatin1String("st"))
            word = QStringLiteral("saint");
        else if (word == QLatin1String("ste"))
            word = QStringLiteral("sainte");
        words << word;
        word.clear();
    };
    for (const QChar c : std::as_const(text)) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if (c.isLetterOrNumber())
            word += c;
        else
            flush();
    }
    flush();
    return words.join(u' ');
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

const std::vector<GazetteerPlace> &gazetteer_places()
{
    static const std::vector<GazetteerPlace> places = read_places();
    return places;
}

std::optional<GazetteerPlace> find_place(const QString &name, const QString &departement)
{
    const QString key = place_key(name);
    if (key.isEmpty())
        return std::nullopt;
    const Index &idx = index();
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
