/*
 * Turns a country text or a club callsign into a country code through one lookup table. Country
 * texts are folded to the spelling of the table's keys and looked up. Callsigns are cut down to
 * their leading number, which then takes the same path, since division numbers are keys beside the
 * country names. Whatever finds no key comes out as WORLD.
 */
#include "core/country.h"

#include <QHash>
#include <initializer_list>

namespace kestrane {

namespace {

QString world_code()
{
    return QStringLiteral("WORLD");
}

// Folded country text -> code. Keys are written as they read after fold_country().
const QHash<QString, QString> &country_table()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> out;
        // A key listed twice would silently take the code of the later add(), so keys must stay
        // distinct across countries. Nothing ties these codes to country_codes(): a new one has to
        // be entered in both.
        const auto add = [&out](const char *code, std::initializer_list<const char *> keys) {
            for (const char *key : keys)
                out.insert(QString::fromLatin1(key), QString::fromLatin1(code));
        };
        add("FR", {"france", "fr", "f", "14"});
        add("BE", {"belgique", "belgium", "be", "16"});
        add("CH", {"suisse", "switzerland", "ch", "15"});
        add("IT", {"italie", "italy", "it", "1"});
        add("ES", {"espagne", "spain", "es", "30"});
        add("DE", {"allemagne", "germany", "de", "13"});
        // "uk" is the two-letter key here; "gb" is deliberately not one.
        add("GB", {"royaume uni", "uk", "united kingdom", "angleterre", "england", "26"});
        add("PT", {"portugal", "pt", "31"});
        add("NL", {"pays bas", "netherlands", "hollande", "nl", "19"});
        add("LU", {"luxembourg", "lu", "54"});
        add("CA", {"canada", "ca", "9"});
        add("US", {"usa", "etats unis", "united states", "us", "2"});
        add("MA", {"maroc", "morocco", "ma", "49"});
        add("DZ", {"algerie", "algeria", "dz", "63"});
        add("TN", {"tunisie", "tunisia", "tn", "47"});
        return out;
    }();
    return table;
}

// Trimmed, lower-cased, a few accents folded by plain replacement ("à", "ç", "â" stay),
// "_" and "-" as spaces, runs of white space as one space.
QString fold_country(const QString &text)
{
    // Lower-casing comes first because the folds list only small letters: "É" becomes "é", then
    // "e".
    QString s = text.trimmed().toLower();
    static const struct {
        char16_t from;
        char16_t to;
    } folds[] = {
        {u'é', u'e'}, {u'è', u'e'}, {u'ê', u'e'}, {u'ë', u'e'}, {u'ï', u'i'},
        {u'î', u'i'}, {u'ô', u'o'}, {u'û', u'u'}, {u'ü', u'u'}, {u'_', u' '}, {u'-', u' '},
    };
    for (const auto &fold : folds)
        s.replace(QChar(fold.from), QChar(fold.to));
    // Runs after the folds, as they turn "-" and "_" into spaces: "Pays - Bas" has three spaces in
    // a row by now and must end as "pays bas".
    return s.simplified();
}

bool is_ascii_digit(QChar c)
{
    // Narrower than QChar::isDigit(), which also accepts the digits of other scripts; the table's
    // number keys are plain ASCII.
    return c >= u'0' && c <= u'9';
}

} // namespace

const QStringList &country_codes()
{
    static const QStringList codes{
        QStringLiteral("FR"), QStringLiteral("BE"), QStringLiteral("DE"), QStringLiteral("IT"),
        QStringLiteral("ES"), QStringLiteral("CH"), QStringLiteral("GB"), QStringLiteral("PT"),
        QStringLiteral("NL"), QStringLiteral("LU"), QStringLiteral("US"), QStringLiteral("CA"),
        QStringLiteral("MA"), QStringLiteral("DZ"), QStringLiteral("TN"), world_code(),
    };
    return codes;
}

QString country_code_from_country(const QString &country)
{
    return country_table().value(fold_country(country), world_code());
}

QString country_code_from_callsign(const QString &callsign)
{
    QString compact = callsign.trimmed().toUpper();
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('-'), QLatin1Char('_')})
        compact.replace(c, QLatin1Char(' '));
    compact.remove(QLatin1Char(' '));

    // The division number: the leading digits, at most three of them.
    qsizetype digits = 0;
    // "14/FRS/128" is "14FRS128" here and stops at "F" with 14. The number is looked up whole,
    // never shortened to a known one: "161FRS001" gives 161, which has no key, and so WORLD rather
    // than the code of 16.
    while (digits < compact.size() && digits < 3 && is_ascii_digit(compact.at(digits)))
        ++digits;
    if (digits == 0)
        return world_code();
    return country_code_from_country(compact.left(digits));
}

} // namespace kestrane
