/*
 * Draws flags as lists of coloured rectangles and keeps one image per country code. Each list
 * gives its corners as fractions of the width and height, so one table serves every image size;
 * make_flag_image turns them into pixels, paints them in list order and adds the frame. The shared
 * map is filled on the first request and not changed afterwards, so the references handed out by
 * get_flag_image stay good. That lookup goes from code to country text to callsign, and ends at
 * WORLD.
 */
#include "widgets/flags.h"

#include "core/country.h"

#include <QColor>
#include <QHash>
#include <QList>

namespace kestrane {

namespace {

// A corner coordinate as an exact fraction num/den of the width or height. Percentages are
// written over 100 so that 0.42 * 22 truncates to 9 without floating-point surprises.
struct Frac {
    int num = 0;
    int den = 1;
};

struct Rect {
    Frac x1, y1, x2, y2;
    QRgb colour;
};

constexpr Frac ZERO{0, 1};
constexpr Frac ONE{1, 1};

// Truncation toward zero of side * num / den, in exact integer arithmetic.
int corner(Frac f, int side)
{
    // Widened before multiplying, so a large side cannot overflow an int. Neighbouring rectangles
    // that name the same fraction get the same pixel edge, hence no gap or overlap: thirds of a
    // height of 14 fall at 4 and 9, giving bands of 4, 5 and 5 rows.
    return int((long long)(side) * f.num / f.den);
}

QList<Rect> vertical_thirds(QRgb a, QRgb b, QRgb c)
{
    return {{ZERO, ZERO, {1, 3}, ONE, a}, {{1, 3}, ZERO, {2, 3}, ONE, b}, {{2, 3}, ZERO, ONE, ONE, c}};
}

QList<Rect> horizontal_thirds(QRgb a, QRgb b, QRgb c)
{
    return {{ZERO, ZERO, ONE, {1, 3}, a}, {ZERO, {1, 3}, ONE, {2, 3}, b}, {ZERO, {2, 3}, ONE, ONE, c}};
}

QList<Rect> us_flag()
{
    // White first, then seven red stripes, then the blue corner, which must come last to cover the
    // stripes under it. At 22 x 14 stripe i is the single row 2i, and the corner takes columns 0
    // to 8 and rows 0 to 6.
    QList<Rect> rects{{ZERO, ZERO, ONE, ONE, 0xffffff}};
    // Stripe i spans i*h/7 to i*h/7 + h/14, that is (2i)/14 to (2i+1)/14 of the height.
    for (int i = 0; i <= 6; ++i)
        rects.append({ZERO, {2 * i, 14}, ONE, {2 * i + 1, 14}, 0xb22234});
    rects.append({ZERO, ZERO, {45, 100}, {55, 100}, 0x3c3b6e});
    return rects;
}

const QHash<QString, QList<Rect>> &flag_table()
{
    // The order inside a list is the painting order, later rectangles covering earlier ones. In GB
    // the wide white bars must precede the narrow red ones: at a height of 14 the white bar fills
    // rows 5 to 7 and the red one row 6, leaving a white edge on both sides.
    static const QHash<QString, QList<Rect>> table{
        {QStringLiteral("FR"), vertical_thirds(0x002395, 0xffffff, 0xed2939)},
        {QStringLiteral("BE"), vertical_thirds(0x000000, 0xfae042, 0xed2939)},
        {QStringLiteral("DE"), horizontal_thirds(0x000000, 0xdd0000, 0xffce00)},
        {QStringLiteral("IT"), vertical_thirds(0x009246, 0xffffff, 0xce2b37)},
        {QStringLiteral("ES"),
         {{ZERO, ZERO, ONE, {1, 4}, 0xaa151b}, {ZERO, {1, 4}, ONE, {3, 4}, 0xf1bf00}, {ZERO, {3, 4}, ONE, ONE, 0xaa151b}}},
        {QStringLiteral("CH"),
         {{ZERO, ZERO, ONE, ONE, 0xd52b1e},
          {{42, 100}, {20, 100}, {58, 100}, {80, 100}, 0xffffff},
          {{25, 100}, {38, 100}, {75, 100}, {62, 100}, 0xffffff}}},
        {QStringLiteral("GB"),
         {{ZERO, ZERO, ONE, ONE, 0x012169},
          {ZERO, {40, 100}, ONE, {60, 100}, 0xffffff},
          {{40, 100}, ZERO, {60, 100}, ONE, 0xffffff},
          {ZERO, {45, 100}, ONE, {55, 100}, 0xc8102e},
          {{45, 100}, ZERO, {55, 100}, ONE, 0xc8102e}}},
        {QStringLiteral("PT"), {{ZERO, ZERO, {40, 100}, ONE, 0x006600}, {{40, 100}, ZERO, ONE, ONE, 0xff0000}}},
        {QStringLiteral("NL"), horizontal_thirds(0xae1c28, 0xffffff, 0x21468b)},
        {QStringLiteral("LU"), horizontal_thirds(0xed2939, 0xffffff, 0x00a1de)},
        {QStringLiteral("US"), us_flag()},
        {QStringLiteral("CA"),
         {{ZERO, ZERO, {25, 100}, ONE, 0xff0000}, {{25, 100}, ZERO, {75, 100}, ONE, 0xffffff},
          {{75, 100}, ZERO, ONE, ONE, 0xff0000}}},
        {QStringLiteral("MA"), {{ZERO, ZERO, ONE, ONE, 0xc1272d}, {{42, 100}, {35, 100}, {58, 100}, {65, 100}, 0x006233}}},
        {QStringLiteral("DZ"),
         {{ZERO, ZERO, {1, 2}, ONE, 0x006233}, {{1, 2}, ZERO, ONE, ONE, 0xffffff},
          {{45, 100}, {35, 100}, {65, 100}, {65, 100}, 0xd21034}}},
        {QStringLiteral("TN"),
         {{ZERO, ZERO, ONE, ONE, 0xe70013},
          {{35, 100}, {25, 100}, {65, 100}, {75, 100}, 0xffffff},
          {{44, 100}, {38, 100}, {56, 100}, {62, 100}, 0xe70013}}},
        {QStringLiteral("WORLD"),
         {{ZERO, ZERO, ONE, ONE, 0x4d8bd6},
          {ZERO, {45, 100}, ONE, {55, 100}, 0xffffff},
          {{45, 100}, ZERO, {55, 100}, ONE, 0xffffff}}},
    };
    return table;
}

// Fills the pixels x1 <= x < x2, y1 <= y < y2 (clipped to the image).
void fill(QImage &image, int x1, int y1, int x2, int y2, QRgb colour)
{
    // The loop below writes straight into the image's memory, so the bounds must be cut to the
    // image first; an empty or reversed range then draws nothing.
    x1 = qMax(x1, 0);
    y1 = qMax(y1, 0);
    x2 = qMin(x2, image.width());
    y2 = qMin(y2, image.height());
    // The table's colours have no alpha byte; qRgb sets it to 0xff, as Format_RGB32 expects.
    const QRgb pixel = qRgb(qRed(colour), qGreen(colour), qBlue(colour));
    for (int y = y1; y < y2; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = x1; x < x2; ++x)
            line[x] = pixel;
    }
}

QMap<QString, QImage> &shared_images()
{
    static QMap<QString, QImage> images;
    return images;
}

} // namespace

QImage make_flag_image(const QString &code, int w, int h)
{
    if (w <= 0 || h <= 0)
        return {};
    QImage image(w, h, QImage::Format_RGB32);
    fill(image, 0, 0, w, h, 0xf5f5f5);

    const auto &table = flag_table();
    auto it = table.constFind(code.toUpper());
    // WORLD must stay in the table: the iterator is read below without another check.
    if (it == table.cend())
        it = table.constFind(QStringLiteral("WORLD"));
    for (const Rect &r : it.value())
        fill(image, corner(r.x1, w), corner(r.y1, h), corner(r.x2, w), corner(r.y2, h), r.colour);

    // Painted last, over the flag's outer pixels: a 22 x 14 image shows 20 x 12 pixels of flag
    // inside its frame.
    const QRgb frame = 0x777777;
    fill(image, 0, 0, w, 1, frame);
    fill(image, 0, h - 1, w, h, frame);
    fill(image, 0, 0, 1, h, frame);
    fill(image, w - 1, 0, w, h, frame);
    return image;
}

void init_flag_images()
{
    QMap<QString, QImage> &images = shared_images();
    if (!images.isEmpty())
        return;
    for (const QString &code : country_codes())
        images.insert(code, make_flag_image(code));
}

const QMap<QString, QImage> &flag_images()
{
    init_flag_images();
    return shared_images();
}

const QImage &get_flag_image(const QString &country, const QString &callsign)
{
    const QMap<QString, QImage> &images = flag_images();
    QString code;
    // A known code is taken as it is and the callsign is ignored; the callsign counts only when
    // the country text leads to WORLD.
    if (country_codes().contains(country)) {
        code = country;
    } else {
        code = country_code_from_country(country);
        if (code == QLatin1String("WORLD") && !callsign.isEmpty())
            code = country_code_from_callsign(callsign);
    }
    const auto it = images.constFind(code);
    if (it != images.cend())
        return it.value();
    // country_codes() must therefore include WORLD, since the reference returned has to point at
    // an image in the shared map.
    return images.find(QStringLiteral("WORLD")).value();
}

} // namespace kestrane
