// Country codes from country texts and callsigns, and the small flag images.

#include "widgets/flags.h"
#include "core/country.h"

#include <QTest>

using namespace kestrane;

namespace {

// One layer of an expected flag: inclusive pixel ranges x1..x2, y1..y2 and a colour,
// painted in order over the #f5f5f5 background.
using Layer = QList<int>;
using Layers = QList<Layer>;

// Drops the alpha byte and pads to six digits, so 0xff002395 prints as #002395; without the
// padding the leading zeros would be lost from a failure message.
QString hex(QRgb c)
{
    return QStringLiteral("#%1").arg(c & 0xffffff, 6, 16, QLatin1Char('0'));
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data only fills the
// table for the slot it is named after, which then runs once per row. The column names and types
// in a _data slot must match the QFETCH calls of its partner.
class TestCountryFlags : public QObject {
    Q_OBJECT

private slots:
    void codes_in_order();
    void from_country_data();
    void from_country();
    void from_callsign_data();
    void from_callsign();

    void flag_pixels_data();
    void flag_pixels();
    void unknown_codes_draw_world();
    void shared_images_built_once();
    void image_lookup_data();
    void image_lookup();
};

void TestCountryFlags::codes_in_order()
{
    // Compares the whole list, so a reordered, added or dropped code fails here as well as a
    // misspelt one.
    QCOMPARE(country_codes(), (QStringList{"FR", "BE", "DE", "IT", "ES", "CH", "GB", "PT", "NL", "LU", "US", "CA",
                                           "MA", "DZ", "TN", "WORLD"}));
}

void TestCountryFlags::from_country_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("code");

    // Every key of the country table, as written there.
    const QList<std::pair<QString, QStringList>> table{
        {"FR", {"france", "fr", "f", "14"}},
        {"BE", {"belgique", "belgium", "be", "16"}},
        {"CH", {"suisse", "switzerland", "ch", "15"}},
        {"IT", {"italie", "italy", "it", "1"}},
        {"ES", {"espagne", "spain", "es", "30"}},
        {"DE", {"allemagne", "germany", "de", "13"}},
        {"GB", {"royaume uni", "uk", "united kingdom", "angleterre", "england", "26"}},
        {"PT", {"portugal", "pt", "31"}},
        {"NL", {"pays bas", "netherlands", "hollande", "nl", "19"}},
        {"LU", {"luxembourg", "lu", "54"}},
        {"CA", {"canada", "ca", "9"}},
        {"US", {"usa", "etats unis", "united states", "us", "2"}},
        {"MA", {"maroc", "morocco", "ma", "49"}},
        {"DZ", {"algerie", "algeria", "dz", "63"}},
        {"TN", {"tunisie", "tunisia", "tn", "47"}},
    };
    // Gives each spelling its own row, labelled with the key, so a failure names the exact text
    // that was not recognised.
    for (const auto &[code, keys] : table)
        for (const QString &key : keys)
            QTest::addRow("key %s", qPrintable(key)) << key << code;

    QTest::newRow("Royaume-Uni") << "Royaume-Uni" << "GB";
    QTest::newRow("Pays-Bas with spaces around") << "  Pays-Bas \t" << "NL";
    // The capital É has to end up as a plain e for the text to reach the key "etats unis".
    QTest::newRow("ÉTATS-UNIS, lower-cased before folding") << "ÉTATS-UNIS" << "US";
    QTest::newRow("Algérie") << "Algérie" << "DZ";
    QTest::newRow("F") << "F" << "FR";
    // The run of two underscores and two spaces must shrink to one space to match the key "royaume
    // uni".
    QTest::newRow("underscore and inner spaces") << "royaume__  uni" << "GB";
    QTest::newRow("ë, ï, è, ô folded") << "Italië" << "IT";
    QTest::newRow("ï folded") << "Suïsse" << "CH";
    // The unfolded â keeps this text from matching the key "espagne", so the result is the
    // fallback WORLD.
    QTest::newRow("â is not folded") << "Espâgne" << "WORLD";
    QTest::newRow("gb is not a key") << "gb" << "WORLD";
    QTest::newRow("République tchèque") << "République tchèque" << "WORLD";
    // Division numbers match as text, not by value: "14" is a key for FR, but "014" is not.
    QTest::newRow("division number with leading zero") << "014" << "WORLD";
    QTest::newRow("empty") << "" << "WORLD";
    // A null QString is tested apart from the empty one above; both must give WORLD.
    QTest::newRow("missing") << QString() << "WORLD";
}

void TestCountryFlags::from_country()
{
    QFETCH(QString, country);
    QFETCH(QString, code);
    QCOMPARE(country_code_from_country(country), code);
}

void TestCountryFlags::from_callsign_data()
{
    QTest::addColumn<QString>("callsign");
    QTest::addColumn<QString>("code");

    QTest::newRow("14 FRS 128") << "14 FRS 128" << "FR";
    QTest::newRow("16-FRS-042") << "16-FRS-042" << "BE";
    QTest::newRow("1 FRS 5") << "1 FRS 5" << "IT";
    QTest::newRow("26/FRS/001") << "26/FRS/001" << "GB";
    QTest::newRow("lower case, underscores") << " 63_frs_1 " << "DZ";
    // With the spaces gone the text starts with 14, hence FR; stopping at the first space would
    // read 1 and give IT.
    QTest::newRow("spaces inside the number are removed first") << "1 4 FRS 2" << "FR";
    // The number is read as 140, which is no known division. Taking just the first two digits
    // would wrongly give FR.
    QTest::newRow("three-digit division") << "140FRS1" << "WORLD";
    QTest::newRow("at most three digits are read") << "1400" << "WORLD";
    // 01 is not reduced to 1, which would have given IT.
    QTest::newRow("leading zero") << "01 FRS 100" << "WORLD";
    QTest::newRow("division 7 unknown") << "7 FRS 1" << "WORLD";
    QTest::newRow("digits only, five of them") << "14377" << "WORLD";
    QTest::newRow("begins with a letter") << "F4KQZ" << "WORLD";
    QTest::newRow("empty") << "" << "WORLD";
    QTest::newRow("missing") << QString() << "WORLD";
}

void TestCountryFlags::from_callsign()
{
    QFETCH(QString, callsign);
    QFETCH(QString, code);
    QCOMPARE(country_code_from_callsign(callsign), code);
}

void TestCountryFlags::flag_pixels_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<Layers>("layers");

    // The pixel ranges at 22 x 14, inclusive, as listed for each flag.
    const auto columns = [](QRgb a, QRgb b, QRgb c) {
        // A third of 22 is 7.33 and two thirds 14.67, truncated to 7 and 14, so the bands are 7, 7
        // and 8 pixels wide. The int casts are needed because a braced list of int refuses a
        // run-time unsigned value.
        return Layers{{0, 6, 0, 13, int(a)}, {7, 13, 0, 13, int(b)}, {14, 21, 0, 13, int(c)}};
    };
    const auto rows = [](QRgb a, QRgb b, QRgb c) {
        // The same truncation on 14 rows puts the cuts at 4 and 9, giving heights of 4, 5 and 5.
        return Layers{{0, 21, 0, 3, int(a)}, {0, 21, 4, 8, int(b)}, {0, 21, 9, 13, int(c)}};
    };
    QTest::newRow("FR") << "FR" << 22 << 14 << columns(0x002395, 0xffffff, 0xed2939);
    QTest::newRow("BE") << "BE" << 22 << 14 << columns(0x000000, 0xfae042, 0xed2939);
    QTest::newRow("DE") << "DE" << 22 << 14 << rows(0x000000, 0xdd0000, 0xffce00);
    QTest::newRow("IT") << "IT" << 22 << 14 << columns(0x009246, 0xffffff, 0xce2b37);
    QTest::newRow("ES") << "ES" << 22 << 14
                        << Layers{{0, 21, 0, 2, 0xaa151b}, {0, 21, 3, 9, 0xf1bf00}, {0, 21, 10, 13, 0xaa151b}};
    QTest::newRow("CH") << "CH" << 22 << 14
                        << Layers{{0, 21, 0, 13, 0xd52b1e}, {9, 11, 2, 10, 0xffffff}, {5, 15, 5, 7, 0xffffff}};
    // Order matters: both white bars come before both red ones, so the narrower red leaves a white
    // edge on each side and row 6 stays red where it crosses the white column.
    QTest::newRow("GB") << "GB" << 22 << 14
                        << Layers{{0, 21, 0, 13, 0x012169}, {0, 21, 5, 7, 0xffffff}, {8, 12, 0, 13, 0xffffff},
                                  {0, 21, 6, 6, 0xc8102e}, {9, 11, 0, 13, 0xc8102e}};
    QTest::newRow("PT") << "PT" << 22 << 14 << Layers{{0, 7, 0, 13, 0x006600}, {8, 21, 0, 13, 0xff0000}};
    QTest::newRow("NL") << "NL" << 22 << 14 << rows(0xae1c28, 0xffffff, 0x21468b);
    QTest::newRow("LU") << "LU" << 22 << 14 << rows(0xed2939, 0xffffff, 0x00a1de);
    Layers us{{0, 21, 0, 13, 0xffffff}};
    // Seven red stripes fall on the even rows 0 to 12; the odd rows keep the white base.
    for (int y = 0; y <= 12; y += 2)
        us.append({0, 21, y, y, 0xb22234});
    // Added after the stripes so that it covers their left ends in rows 0 to 6.
    us.append({0, 8, 0, 6, 0x3c3b6e});
    QTest::newRow("US") << "US" << 22 << 14 << us;
    QTest::newRow("CA") << "CA" << 22 << 14
                        << Layers{{0, 4, 0, 13, 0xff0000}, {5, 15, 0, 13, 0xffffff}, {16, 21, 0, 13, 0xff0000}};
    QTest::newRow("MA") << "MA" << 22 << 14 << Layers{{0, 21, 0, 13, 0xc1272d}, {9, 11, 4, 8, 0x006233}};
    // The red block goes last because it straddles the border between the two halves, at columns
    // 10 and 11.
    QTest::newRow("DZ") << "DZ" << 22 << 14
                        << Layers{{0, 10, 0, 13, 0x006233}, {11, 21, 0, 13, 0xffffff}, {9, 13, 4, 8, 0xd21034}};
    QTest::newRow("TN") << "TN" << 22 << 14
                        << Layers{{0, 21, 0, 13, 0xe70013}, {7, 13, 3, 9, 0xffffff}, {9, 11, 5, 7, 0xe70013}};
    QTest::newRow("WORLD") << "WORLD" << 22 << 14
                           << Layers{{0, 21, 0, 13, 0x4d8bd6}, {0, 21, 6, 6, 0xffffff}, {9, 11, 0, 13, 0xffffff}};

    // Other sizes follow the fractions, not the pixels above; corners are truncated from
    // the exact products (0.58 x 100 is 58, though 0.58 * 100.0 falls just short of it).
    QTest::newRow("FR at 30 x 20") << "fr" << 30 << 20
                                   << Layers{{0, 9, 0, 19, 0x002395}, {10, 19, 0, 19, 0xffffff}, {20, 29, 0, 19, 0xed2939}};
    // The exact product 58 is the exclusive end, so the last white column is 57; a product falling
    // just short would truncate to 57 and lose that column.
    QTest::newRow("CH at 100 x 50") << "CH" << 100 << 50
                                    << Layers{{0, 99, 0, 49, 0xd52b1e}, {42, 57, 10, 39, 0xffffff}, {25, 74, 19, 30, 0xffffff}};
    Layers us_big{{0, 43, 0, 27, 0xffffff}};
    for (int i = 0; i <= 6; ++i)
        us_big.append({0, 43, i * 4, i * 4 + 1, 0xb22234});
    // This is not simply the 22 x 14 block doubled, which would end at column 17 and row 13:
    // truncating at the larger size keeps one more column and row.
    us_big.append({0, 18, 0, 14, 0x3c3b6e});
    QTest::newRow("US at 44 x 28") << "US" << 44 << 28 << us_big;
    // At 3 x 3 the white stripes truncate to empty ranges (1 to 1): the centre stays blue.
    QTest::newRow("WORLD at 3 x 3") << "WORLD" << 3 << 3 << Layers{{0, 2, 0, 2, 0x4d8bd6}};
}

void TestCountryFlags::flag_pixels()
{
    QFETCH(QString, code);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(Layers, layers);

    // The expected picture is built independently of the drawing code: background first, then the
    // layers, then the border. Colours here carry no alpha.
    QVector<QRgb> expected(w * h, 0xf5f5f5);
    // Later layers overwrite earlier ones. Ranges must lie inside the w x h image, as the index y
    // * w + x would otherwise run into the next row or past the end.
    for (const Layer &l : layers)
        for (int y = l[2]; y <= l[3]; ++y)
            for (int x = l[0]; x <= l[1]; ++x)
                expected[y * w + x] = QRgb(l[4]);
    // The one-pixel grey frame is painted last, over the layers, so a layer's colour on the
    // outermost rows and columns is never what gets compared. At 3 x 3 only the centre pixel
    // remains visible.
    for (int x = 0; x < w; ++x)
        expected[x] = expected[(h - 1) * w + x] = 0x777777;
    for (int y = 0; y < h; ++y)
        expected[y * w] = expected[y * w + w - 1] = 0x777777;

    const QImage image = make_flag_image(code, w, h);
    // A failed QCOMPARE returns from the function, so the pixel loops below run only when the
    // image has the expected size.
    QCOMPARE(image.size(), QSize(w, h));
    QCOMPARE(image.format(), QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // QImage::pixel returns an opaque alpha byte for this format, which must be masked off
            // before comparing with the bare colours.
            const QRgb got = image.pixel(x, y) & 0xffffff;
            if (got != expected[y * w + x])
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")
                                     .arg(x).arg(y).arg(hex(got), hex(expected[y * w + x]))));
        }
}

void TestCountryFlags::unknown_codes_draw_world()
{
    // Uses the default size; QImage equality compares contents, so separately built images can
    // match.
    const QImage world = make_flag_image(QStringLiteral("WORLD"));
    QCOMPARE(make_flag_image(QStringLiteral("XX")), world);
    QCOMPARE(make_flag_image(QString()), world);
    // Drawing ignores the case of the code, unlike get_flag_image, where "gb" leads to WORLD.
    QCOMPARE(make_flag_image(QStringLiteral("gb")), make_flag_image(QStringLiteral("GB")));
    // A zero or negative dimension must give a null image.
    QVERIFY(make_flag_image(QStringLiteral("FR"), 0, 14).isNull());
    QVERIFY(make_flag_image(QStringLiteral("FR"), 22, -1).isNull());
}

void TestCountryFlags::shared_images_built_once()
{
    init_flag_images();
    const QMap<QString, QImage> &images = flag_images();
    QStringList codes = country_codes();
    // QMap returns its keys in ascending order, so the codes are sorted to match.
    codes.sort();
    QCOMPARE(images.keys(), codes);
    for (const QString &code : country_codes())
        QCOMPARE(images.value(code), make_flag_image(code));

    // Address and cache key are both checked after the second init: replacing the image inside the
    // same map entry could keep the address, but would change the key.
    const QImage *fr = &get_flag_image(QStringLiteral("FR"));
    const qint64 key = fr->cacheKey();
    init_flag_images();
    QCOMPARE(&get_flag_image(QStringLiteral("FR")), fr);
    QCOMPARE(fr->cacheKey(), key);
}

void TestCountryFlags::image_lookup_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("callsign");
    QTest::addColumn<QString>("code");

    QTest::newRow("code given") << "GB" << "" << "GB";
    // Contrast with the row above: as a country text "gb" is not a key either, and the empty
    // callsign offers nothing more.
    QTest::newRow("gb is neither a code nor a country") << "gb" << "" << "WORLD";
    QTest::newRow("country wins over callsign") << "Allemagne" << "14 FRS 128" << "DE";
    QTest::newRow("no country: callsign") << "" << "26 FRS 001" << "GB";
    // The unknown country does not end the search; the callsign's division 16 then gives BE.
    QTest::newRow("unknown country: callsign") << "Atlantide" << "16-frs-1" << "BE";
    // WORLD counts as a real code here, so the callsign, which alone would give FR, is not
    // consulted.
    QTest::newRow("code WORLD is used as given") << "WORLD" << "14 FRS 128" << "WORLD";
    QTest::newRow("country text in lower case") << "fr" << "16 FRS 1" << "FR";
    QTest::newRow("unknown callsign") << "" << "F4KQZ" << "WORLD";
    QTest::newRow("neither") << "" << "" << "WORLD";
}

void TestCountryFlags::image_lookup()
{
    QFETCH(QString, country);
    QFETCH(QString, callsign);
    QFETCH(QString, code);

    // Must stay a reference: a copy would have its own address and fail the identity check below.
    const QImage &image = get_flag_image(country, callsign);
    // The shared image itself, not a copy.
    QCOMPARE(&image, &flag_images().find(code).value());
    // Identity alone would not notice a wrong picture stored under the right code, so the contents
    // are compared too.
    QCOMPARE(image, make_flag_image(code));
}

// Supplies main(). The moc include after it is needed because the Q_OBJECT class is defined in a
// .cpp file rather than a header.
QTEST_MAIN(TestCountryFlags)
#include "tst_country_flags.moc"
