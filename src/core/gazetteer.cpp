#include "core/gazetteer.h"

#include "core/departements.h"

#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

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
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        GazetteerPlace p;
        p.name = text8();
        p.departement = text8();
        qint32 lat = 0, lon = 0;
        in >> lat >> lon >> p.population;
        p.pos = {lat / 1e5, lon / 1e5};
        places.push_back(std::move(p));
    }
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return {};
    return places;
}

struct Index {
    // Place indices (most populous first) by the key of their whole name, and by the key of
    // the part of their name before " sur ".
    QHash<QString, QList<qsizetype>> by_name;
    QHash<QString, QList<qsizetype>> by_name_before_sur;
};

const Index &index()
{
    static const Index idx = [] {
        Index out;
        const auto &places = gazetteer_places();
        for (qsizetype i = 0; i < qsizetype(places.size()); ++i) {
            const QString key = place_key(places[size_t(i)].name);
            out.by_name[key].append(i);
            if (const qsizetype sur = key.indexOf(QLatin1String(" sur ")); sur > 0)
                out.by_name_before_sur[key.left(sur)].append(i);
        }
        return out;
    }();
    return idx;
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
    if (auto found = pick(idx.by_name.value(key), code))
        return found;
    if (const qsizetype sur = key.indexOf(QLatin1String(" sur ")); sur > 0) {
        if (auto found = pick(idx.by_name.value(key.left(sur)), code))
            return found;
    }
    return pick(idx.by_name_before_sur.value(key), code);
}

QString gazetteer_locator(const QString &name, const QString &departement)
{
    const auto place = find_place(name, departement);
    return place ? latlon_to_locator(place->pos.lat, place->pos.lon, 6) : QString();
}

} // namespace kestrane
