// The shapes of the French départements built into the program: which département a position
// lies in, the look-up by code, and the reading of a damaged shape file.

#include "core/france_departements.h"

#include <QFile>
#include <QSet>
#include <QtTest>

using namespace kestrane;

// Checks the built-in département shapes as a whole table, through look-ups by position and by
// code, and through the reader when it is given altered copies of the resource file. The look-up
// tests are data driven: a slot ending in _data adds the rows, and Qt Test runs the slot of the
// same name once per row. Both look-ups return a pointer that is null when nothing matches, which
// the rows write as an empty expected string. The slots share no state, so they can run alone or
// in any order.
class TestDepartements : public QObject {
    Q_OBJECT

private slots:
    void all_ninety_six();
    void position_data();
    void position();
    void by_code_data();
    void by_code();
    void damaged_file();
};

void TestDepartements::all_ninety_six()
{
    const auto &all = france_departements();
    QCOMPARE(all.size(), size_t(96));
    QSet<QString> codes;
    for (const Departement &d : all) {
        codes.insert(d.code);
        QVERIFY2(!d.rings.empty() && !d.name.isEmpty(), qPrintable(d.code));
        // Every outline lies within metropolitan France's frame.
        QVERIFY2(d.bounds.min_lat > 41.3 && d.bounds.max_lat < 51.2, qPrintable(d.code));
        QVERIFY2(d.bounds.min_lon > -5.3 && d.bounds.max_lon < 9.7, qPrintable(d.code));
    }
    // A set drops repeats, so 96 codes from 96 entries means that no code occurs twice.
    QCOMPARE(codes.size(), 96);
    // The total works out as 01 to 95 without 20, which is 94, plus 2A and 2B.
    QVERIFY(codes.contains(QStringLiteral("2A")) && codes.contains(QStringLiteral("2B")));
    QVERIFY(!codes.contains(QStringLiteral("20")));
    QCOMPARE(all.front().code, QStringLiteral("01"));
    QCOMPARE(all.back().code, QStringLiteral("95"));
}

void TestDepartements::position_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("code");
    // Town halls and landmarks (coordinates from GeoNames), and places outside France.
    QTest::newRow("Reims") << 49.26526 << 4.02853 << "51";
    QTest::newRow("Troyes") << 48.29734 << 4.07224 << "10";
    QTest::newRow("Brest") << 48.39029 << -4.48628 << "29";
    QTest::newRow("Ajaccio") << 41.91886 << 8.73812 << "2A";
    QTest::newRow("Bastia") << 42.70278 << 9.45 << "2B";
    QTest::newRow("Paris, Notre-Dame") << 48.853 << 2.3499 << "75";
    QTest::newRow("Saint-Denis (93)") << 48.93564 << 2.35387 << "93";
    QTest::newRow("Strasbourg") << 48.58392 << 7.74553 << "67";
    QTest::newRow("Lille") << 50.63297 << 3.05858 << "59";
    QTest::newRow("Marseille") << 43.29695 << 5.38107 << "13";
    QTest::newRow("Perpignan") << 42.69764 << 2.89541 << "66";
    QTest::newRow("Chamonix") << 45.92375 << 6.86933 << "74";
    QTest::newRow("Biarritz") << 43.48012 << -1.55558 << "64";
    QTest::newRow("Belfort") << 47.64218 << 6.85385 << "90";
    QTest::newRow("London") << 51.50853 << -0.12574 << "";
    // Geneva falls inside the latitude and longitude span of Haute-Savoie, so a look-up that
    // compared bounds alone would wrongly answer 74 here.
    QTest::newRow("Geneva") << 46.20222 << 6.14569 << "";
    QTest::newRow("Barcelona") << 41.38879 << 2.15899 << "";
    QTest::newRow("Bay of Biscay") << 45.5 << -3.0 << "";
    QTest::newRow("Mediterranean off Toulon") << 42.6 << 6.0 << "";
}

void TestDepartements::position()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, code);
    const Departement *d = departement_at({lat, lon});
    QCOMPARE(d ? d->code : QString(), code);
}

void TestDepartements::by_code_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("two digits") << "51" << "Marne";
    // The stored code is "01", so the look-up has to supply the leading zero.
    QTest::newRow("one digit") << "1" << "Ain";
    QTest::newRow("Corsica, lower case") << "2a" << "Corse-du-Sud";
    QTest::newRow("accents and apostrophe") << "21" << "Côte-d'Or";
    // The spaces around the code belong to the test: they must be ignored.
    QTest::newRow("Paris") << " 75 " << "Paris";
    QTest::newRow("old Corsica code") << "20" << "";
    QTest::newRow("overseas") << "971" << "";
    QTest::newRow("empty") << "" << "";
}

void TestDepartements::by_code()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    const Departement *d = departement_by_code(code);
    QCOMPARE(d ? d->name : QString(), name);
}

void TestDepartements::damaged_file()
{
    QFile file(QStringLiteral(":/offline/departements.bin"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    // The intact file has to read in full first; otherwise the empty results below would prove
    // nothing about the damage.
    QCOMPARE(read_geo_shapes(whole).size(), size_t(96));
    // Cut short, trailing bytes, a wrong magic, a count larger than the file: nothing at all.
    QVERIFY(read_geo_shapes(whole.left(whole.size() - 3)).empty());
    QVERIFY(read_geo_shapes(whole + QByteArray(1, '\0')).empty());
    // Swaps the first four bytes and keeps the rest, so the magic is the sole difference.
    QVERIFY(read_geo_shapes(QByteArray("KGS2") + whole.mid(4)).empty());
    QByteArray huge = whole;
    // The count starts right after the four magic bytes. Writing to the copy leaves the original
    // bytes unchanged.
    huge[4] = char(0x7f);
    QVERIFY(read_geo_shapes(huge).empty());
    QVERIFY(read_geo_shapes(QByteArray()).empty());
}

// No widget is used, so the test runs without a display.
QTEST_GUILESS_MAIN(TestDepartements)
#include "tst_departements.moc"
