/*
 * Finds the département code that a free text stands for, and the name that belongs to a code. The
 * static entries are turned once, on first use, into a list in code order and two hashes, one by
 * code and one by folded name. A text is tried as a leading number first, and its name part is
 * looked up only when that number is no known code. Unknown input gives an empty text throughout.
 */
#include "core/departements.h"

#include <QHash>
#include <QRegularExpression>

namespace kestrane {

namespace {

struct Entry {
    const char *code;
    const char *name;
};

// UTF-8 names, as written in the official geographic code.
const Entry ENTRIES[] = {
    {"01", "Ain"}, {"02", "Aisne"}, {"03", "Allier"}, {"04", "Alpes-de-Haute-Provence"},
    {"05", "Hautes-Alpes"}, {"06", "Alpes-Maritimes"}, {"07", "Ardèche"}, {"08", "Ardennes"},
    {"09", "Ariège"}, {"10", "Aube"}, {"11", "Aude"}, {"12", "Aveyron"}, {"13", "Bouches-du-Rhône"},
    {"14", "Calvados"}, {"15", "Cantal"}, {"16", "Charente"}, {"17", "Charente-Maritime"}, {"18", "Cher"},
    {"19", "Corrèze"}, {"2A", "Corse-du-Sud"}, {"2B", "Haute-Corse"}, {"21", "Côte-d'Or"},
    {"22", "Côtes-d'Armor"}, {"23", "Creuse"}, {"24", "Dordogne"}, {"25", "Doubs"}, {"26", "Drôme"},
    {"27", "Eure"}, {"28", "Eure-et-Loir"}, {"29", "Finistère"}, {"30", "Gard"}, {"31", "Haute-Garonne"},
    {"32", "Gers"}, {"33", "Gironde"}, {"34", "Hérault"}, {"35", "Ille-et-Vilaine"}, {"36", "Indre"},
    {"37", "Indre-et-Loire"}, {"38", "Isère"}, {"39", "Jura"}, {"40", "Landes"}, {"41", "Loir-et-Cher"},
    {"42", "Loire"}, {"43", "Haute-Loire"}, {"44", "Loire-Atlantique"}, {"45", "Loiret"}, {"46", "Lot"},
    {"47", "Lot-et-Garonne"}, {"48", "Lozère"}, {"49", "Maine-et-Loire"}, {"50", "Manche"}, {"51", "Marne"},
    {"52", "Haute-Marne"}, {"53", "Mayenne"}, {"54", "Meurthe-et-Moselle"}, {"55", "Meuse"},
    {"56", "Morbihan"}, {"57", "Moselle"}, {"58", "Nièvre"}, {"59", "Nord"}, {"60", "Oise"}, {"61", "Orne"},
    {"62", "Pas-de-Calais"}, {"63", "Puy-de-Dôme"}, {"64", "Pyrénées-Atlantiques"},
    {"65", "Hautes-Pyrénées"}, {"66", "Pyrénées-Orientales"}, {"67", "Bas-Rhin"}, {"68", "Haut-Rhin"},
    {"69", "Rhône"}, {"70", "Haute-Saône"}, {"71", "Saône-et-Loire"}, {"72", "Sarthe"}, {"73", "Savoie"},
    {"74", "Haute-Savoie"}, {"75", "Paris"}, {"76", "Seine-Maritime"}, {"77", "Seine-et-Marne"},
    {"78", "Yvelines"}, {"79", "Deux-Sèvres"}, {"80", "Somme"}, {"81", "Tarn"}, {"82", "Tarn-et-Garonne"},
    {"83", "Var"}, {"84", "Vaucluse"}, {"85", "Vendée"}, {"86", "Vienne"}, {"87", "Haute-Vienne"},
    {"88", "Vosges"}, {"89", "Yonne"}, {"90", "Territoire de Belfort"}, {"91", "Essonne"},
    {"92", "Hauts-de-Seine"}, {"93", "Seine-Saint-Denis"}, {"94", "Val-de-Marne"}, {"95", "Val-d'Oise"},
    {"971", "Guadeloupe"}, {"972", "Martinique"}, {"973", "Guyane"}, {"974", "La Réunion"}, {"976", "Mayotte"},
};

// The key a name is compared by: no accents, capitals, hyphens, apostrophes or doubled spaces.
QString name_key(const QString &text)
{
    // Decomposing splits "ô" into "o" and a combining mark, which the loop drops. Both apostrophes
    // become spaces, so "Côte-d'Or" gives "cote d or" whichever one was typed. Stored names and
    // searched texts must both pass through here, or they would not meet.
    QString key;
    for (const QChar c : text.normalized(QString::NormalizationForm_D).toLower()) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        key += (c == u'-' || c == u'\'' || c == u'\u2019' || c == u'_') ? QChar(u' ') : c;
    }
    return key.simplified();
}

struct Tables {
    QList<DepartementEntry> list;
    QHash<QString, QString> by_code;
    QHash<QString, QString> by_name; // name key -> code
};

const Tables &tables()
{
    // Built by the first caller and unchanged afterwards, so references into it stay valid. The
    // code in this lambda must not call tables() itself, directly or through code_of_number(), as
    // the static is still being initialised.
    static const Tables t = [] {
        Tables out;
        for (const Entry &e : ENTRIES) {
            const DepartementEntry d{QString::fromLatin1(e.code), QString::fromUtf8(e.name)};
            out.list.append(d);
            out.by_code.insert(d.code, d.name);
            out.by_name.insert(name_key(d.name), d.code);
        }
        // Names people write without the article.
        out.by_name.insert(QStringLiteral("reunion"), QStringLiteral("974"));
        // Added beside the full names, not in their place: "belfort" and "territoire de belfort"
        // both give 90. Such keys must be written as name_key() would leave them.
        out.by_name.insert(QStringLiteral("belfort"), QStringLiteral("90"));
        return out;
    }();
    return t;
}

// "1" -> "01", "2a" -> "2A", "974" -> "974"; empty when the number is not a département.
QString code_of_number(const QString &number)
{
    const QString upper = number.toUpper();
    // The Corsican codes are handled first because toInt() would reject their letter.
    if (upper == u"2A" || upper == u"2B")
        return upper;
    bool ok = false;
    const int n = number.toInt(&ok);
    if (!ok)
        return {};
    // Going through the number drops extra zeros before padding to two digits: "001" and "1" both
    // give "01", and "075" gives "75". "0" becomes "00" and "20" stays "20"; neither is in the
    // table, so both give the empty text.
    const QString code = n < 10 ? QStringLiteral("0%1").arg(n) : QString::number(n);
    return tables().by_code.contains(code) ? code : QString();
}

} // namespace

const QList<DepartementEntry> &departement_list()
{
    return tables().list;
}

QString departement_name(const QString &code)
{
    // The code must be in its stored form: "01" finds "Ain", but "1" and "2a" find nothing.
    // departement_code() gives that form.
    return tables().by_code.value(code);
}

QString departement_code(const QString &text)
{
    const QString t = text.simplified();
    if (t.isEmpty())
        return {};
    // A leading number, alone or followed by a separator and a name.
    static const QRegularExpression numbered(QStringLiteral("^(\\d{1,3}|2[AaBb])(?:$|[\\s\\-–—:,/.()]+(.*)$)"));
    // The number must end the text or be followed by a separator, so "10000" is not read as 100
    // and goes to the name lookup, which finds nothing. For "2a" the digit branch fails at the
    // letter and the second alternative matches.
    if (const QRegularExpressionMatch m = numbered.match(t); m.hasMatch()) {
        const QString code = code_of_number(m.captured(1));
        if (!code.isEmpty())
            return code;
        // "20 - Haute-Corse" arrives here because 20 is no code, and its name gives 2B. For a bare
        // "20" the second group is empty, and no name has an empty key.
        return tables().by_name.value(name_key(m.captured(2)));
    }
    return tables().by_name.value(name_key(t));
}

} // namespace kestrane
