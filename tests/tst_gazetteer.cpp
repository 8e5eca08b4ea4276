// The French places built into the program: names written as people write them (accents,
// case, "St"/"Saint", hyphens, "sur" forms), namesakes told apart by their department, the
// locator each gives (checked against GeoNames' coordinates), the built-in town table kept
// as the first answer, and the time a look-up takes.

#include "core/departements.h"
#include "core/france_departements.h"
#include "core/gazetteer.h"
#include "core/locator.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace kestrane;

class TestGazetteer : public QObject {
    Q_OBJECT

private slots:
    void whole_list_is_built_in();
    void towns_to_locators_data();
    void towns_to_locators();
    void keys_data();
    void keys();
    void latin_names_keyed_as_any_other();
    void department_texts_data();
    void department_texts();
    void town_table_answers_first();
    void places_lie_in_their_department();
    void keys_of_the_list_have_distinct_digests();
    void look_up_is_fast();
};

void TestGazetteer::whole_list_is_built_in()
{
    // GeoNames' cities500 holds 15 271 French places.
    QCOMPARE(gazetteer_size(), qsizetype(15271));
    const GazetteerPlace paris = gazetteer_place(0);
    QCOMPARE(paris.name, QStringLiteral("Paris"));
    QCOMPARE(paris.departement, QStringLiteral("75"));
    QVERIFY(qAbs(paris.pos.lat - 48.85341) < 1e-5 && qAbs(paris.pos.lon - 2.3488) < 1e-5);
    // The list ends with places GeoNames gives no population; each still has its name,
    // department and position.
    const GazetteerPlace last = gazetteer_place(gazetteer_size() - 1);
    QCOMPARE(last.name, QStringLiteral("Saulxures"));
    QCOMPARE(last.departement, QStringLiteral("52"));
    QVERIFY(qAbs(last.pos.lat - 47.95538) < 1e-5 && qAbs(last.pos.lon - 5.58477) < 1e-5);
    QCOMPARE(last.population, quint32(0));
    for (qsizetype i = 1; i < gazetteer_size(); ++i)
        QVERIFY(gazetteer_place(i - 1).population >= gazetteer_place(i).population);
}

void TestGazetteer::towns_to_locators_data()
{
    QTest::addColumn<QString>("ville");
    QTest::addColumn<QString>("departement");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("locator");
    // Expected locators worked out by hand from GeoNames' coordinates (in the comments).
    QTest::newRow("Reims (49.26526, 4.02853)") << "Reims" << "" << "Reims" << "JN29AG";
    QTest::newRow("Brest (48.39029, -4.48628)") << "BREST" << "" << "Brest" << "IN78SJ";
    QTest::newRow("Ajaccio, 2A") << "ajaccio" << "2A - Corse-du-Sud" << "Ajaccio" << "JN41IW";
    QTest::newRow("Épernay without its accent") << "Epernay" << "" << "Épernay" << "JN19XA";
    QTest::newRow("Châlons, hyphens as spaces") << "chalons en champagne" << "51" << "Châlons-en-Champagne" << "JN28EW";
    QTest::newRow("St-Étienne") << "St-Etienne" << "" << "Saint-Étienne" << "JN25EK";
    QTest::newRow("St Dié des Vosges") << "St Dié des Vosges" << "88 - Vosges" << "Saint-Dié-des-Vosges" << "JN38LG";
    QTest::newRow("L'Haÿ-les-Roses, apostrophe and diaeresis") << "l hay les roses" << "" << "L'Haÿ-les-Roses"
                                                               << "JN18ES";
    QTest::newRow("Œting, ligature") << "Oeting" << "" << "Œting" << "JN39KE";
    QTest::newRow("village of 506: Weinbourg") << "Weinbourg" << "" << "Weinbourg" << "JN38RU";
    QTest::newRow("village of 503: Vivario (2B)") << "Vivario" << "" << "Vivario" << "JN42OE";
    QTest::newRow("village of 501: Vœgtlinshoffen") << "voegtlinshoffen" << "" << "Vœgtlinshoffen" << "JN38PA";
    QTest::newRow("Bar s/ Aube") << "Bar s/ Aube" << "" << "Bar-sur-Aube" << "JN28IF";
    QTest::newRow("Gif, without its sur part") << "Gif" << "91" << "Gif-sur-Yvette" << "JN18BQ";
    QTest::newRow("Reims-sur-Vesle, a sur part too many") << "Reims-sur-Vesle" << "" << "Reims" << "JN29AG";
    // Namesakes: the department decides; without one, the most populous.
    QTest::newRow("Valence, Drôme (26)") << "Valence" << "26 - Drôme" << "Valence" << "JN24KW";
    QTest::newRow("Valence, Tarn-et-Garonne (82)") << "Valence" << "82" << "Valence" << "JN04KC";
    QTest::newRow("Valence, department by name") << "Valence" << "Tarn-et-Garonne" << "Valence" << "JN04KC";
    QTest::newRow("Valence, no department") << "Valence" << "" << "Valence" << "JN24KW";
    QTest::newRow("Montreuil, Pas-de-Calais (62)") << "Montreuil" << "62 - Pas-de-Calais" << "Montreuil" << "JO00VL";
    QTest::newRow("Montreuil, Eure-et-Loir (28), 513 inhabitants") << "Montreuil" << "28" << "Montreuil" << "JN08QS";
    QTest::newRow("Montreuil, no department: the largest") << "Montreuil" << "" << "Montreuil" << "JN18FU";
    // A department outside France: the place is not in the list, whatever its name.
    QTest::newRow("Montreuil, foreign department") << "Montreuil" << "99 - Étranger" << "" << "";
    QTest::newRow("Saint-Denis (93)") << "saint denis" << "93" << "Saint-Denis" << "JN18EW";
    QTest::newRow("unknown") << "Trifouilly-les-Oies" << "10" << "" << "";
    QTest::newRow("empty") << "  " << "" << "" << "";
}

void TestGazetteer::towns_to_locators()
{
    QFETCH(QString, ville);
    QFETCH(QString, departement);
    QFETCH(QString, name);
    QFETCH(QString, locator);
    const auto place = find_place(ville, departement);
    QCOMPARE(place ? place->name : QString(), name);
    QCOMPARE(gazetteer_locator(ville, departement), locator);
    // The locator helpers give the same answers (none of these towns is in the small table).
    if (!locator.isEmpty())
        QCOMPARE(city_locator(ville, departement), locator);
}

void TestGazetteer::keys_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("accents and case") << "ÉPERNAY" << "epernay" << true;
    QTest::newRow("St") << "St-Jean-de-Luz" << "Saint Jean de Luz" << true;
    QTest::newRow("Ste") << "Ste Maxime" << "Sainte-Maxime" << true;
    QTest::newRow("apostrophe") << "Villeneuve-d'Ascq" << "villeneuve d ascq" << true;
    QTest::newRow("typographic apostrophe") << "Villeneuve-d’Ascq" << "Villeneuve-d'Ascq" << true;
    QTest::newRow("s/ for sur") << "Bar s/ Seine" << "Bar-sur-Seine" << true;
    QTest::newRow("spaces around") << "  Reims  " << "reims" << true;
    QTest::newRow("Saint is not Sainte") << "Saint-Maxime" << "Sainte-Maxime" << false;
    QTest::newRow("stenay is not sainte nay") << "Stenay" << "Ste Nay" << false;
    QTest::newRow("different towns") << "Reims" << "Rennes" << false;
}

void TestGazetteer::keys()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(place_key(a) == place_key(b), same);
}

void TestGazetteer::latin_names_keyed_as_any_other()
{
    // A name of Latin letters alone is keyed one character at a time; one character from
    // further in Unicode sends it the whole-text way. Both ways must give one key. A
    // typographic apostrophe at the end ends the last word and adds nothing, so the two
    // spellings below take different ways to the same key: for every character up to U+017F
    // between letters, then for every name of the list.
    const QString apostrophe(QChar(0x2019));
    for (char16_t c = 0; c < 0x180; ++c) {
        const QString text = QStringLiteral("a") + QChar(c) + QStringLiteral("b");
        QCOMPARE(place_key(text), place_key(text + apostrophe));
    }
    for (qsizetype i = 0; i < gazetteer_size(); ++i) {
        const QString name = gazetteer_place(i).name;
        QCOMPARE(place_key(name), place_key(name + apostrophe));
    }
}

void TestGazetteer::department_texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    QTest::newRow("number and name") << "51 - Marne" << "51";
    QTest::newRow("one digit") << "1" << "01";
    QTest::newRow("Corsica") << "2b - Haute-Corse" << "2B";
    QTest::newRow("name with accents") << "cote d or" << "21";
    QTest::newRow("name") << "Marne" << "51";
    QTest::newRow("unknown name") << "Atlantide" << "";
    QTest::newRow("empty") << "" << "";
}

void TestGazetteer::department_texts()
{
    QFETCH(QString, text);
    QFETCH(QString, code);
    QCOMPARE(departement_code(text), code);
}

void TestGazetteer::town_table_answers_first()
{
    // The towns of the small built-in table keep its answers: Marseille JN23VF and Lille JO10LO,
    // where GeoNames' positions (43.29695, 5.38107 and 50.63297, 3.05858) give JN23QH and JO10MP.
    QCOMPARE(city_locator(QStringLiteral("Marseille")), QStringLiteral("JN23VF"));
    QCOMPARE(gazetteer_locator(QStringLiteral("Marseille")), QStringLiteral("JN23QH"));
    QCOMPARE(city_locator(QStringLiteral("lille")), QStringLiteral("JO10LO"));
    QCOMPARE(gazetteer_locator(QStringLiteral("lille")), QStringLiteral("JO10MP"));
    QCOMPARE(city_locator(QStringLiteral("Troyes"), QStringLiteral("10 - Aube")), QStringLiteral("JN28AH"));
    // A town unknown to both still gives its department's locator.
    QCOMPARE(city_locator(QStringLiteral("Trifouilly-les-Oies"), QStringLiteral("10 - Aube")), QStringLiteral("JN28AH"));
}

void TestGazetteer::places_lie_in_their_department()
{
    // The places and the département shapes agree: nearly every place lies inside the shape of
    // its own département (the outlines are simplified, so a few border villages fall outside).
    int inside = 0, total = 0;
    for (qsizetype i = 0; i < gazetteer_size(); ++i) {
        const GazetteerPlace p = gazetteer_place(i);
        const Departement *d = departement_at(p.pos);
        ++total;
        inside += d && d->code == p.departement;
    }
    QVERIFY2(inside >= total * 97 / 100, qPrintable(QStringLiteral("%1 of %2").arg(inside).arg(total)));
}

void TestGazetteer::keys_of_the_list_have_distinct_digests()
{
    // The look-up files each key under its digest: two keys of the list under one digest
    // would give one town the places of the other.
    QHash<quint64, QString> keys;
    const auto check = [&keys](const QString &key) {
        const quint64 digest = place_key_digest(key);
        const auto it = keys.constFind(digest);
        if (it == keys.cend())
            keys.insert(digest, key);
        else if (*it != key)
            QFAIL(qPrintable(QStringLiteral("\"%1\" and \"%2\" share a digest").arg(*it, key)));
    };
    for (qsizetype i = 0; i < gazetteer_size(); ++i) {
        const QString key = place_key(gazetteer_place(i).name);
        check(key);
        if (QTest::currentTestFailed())
            return;
        if (const qsizetype sur = key.indexOf(QLatin1String(" sur ")); sur > 0)
            check(key.left(sur));
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(keys.size() > 10000);
    // Different texts give different digests, and one text always the same.
    QCOMPARE(place_key_digest(QStringLiteral("reims")), place_key_digest(QStringLiteral("reims")));
    QVERIFY(place_key_digest(QStringLiteral("reims")) != place_key_digest(QStringLiteral("remis")));
}

void TestGazetteer::look_up_is_fast()
{
    QElapsedTimer t;
    t.start();
    find_place(QStringLiteral("Reims")); // the list is read and indexed once
    qInfo("gazetteer first look-up (reading and indexing the list): %lld ms", t.elapsed());
    t.restart();
    constexpr int N = 2000;
    int found = 0;
    for (int i = 0; i < N; ++i)
        found += find_place(i % 2 ? QStringLiteral("Saint-Dié-des-Vosges") : QStringLiteral("Valence"),
                            QStringLiteral("82 - Tarn-et-Garonne"))
                     .has_value();
    const double per_lookup_ms = double(t.nsecsElapsed()) / 1e6 / N;
    qInfo("gazetteer look-up: %.4f ms each (%d look-ups)", per_lookup_ms, N);
    QCOMPARE(found, N);
    QVERIFY2(per_lookup_ms < 5.0, qPrintable(QString::number(per_lookup_ms)));
}

QTEST_GUILESS_MAIN(TestGazetteer)
#include "tst_gazetteer.moc"
