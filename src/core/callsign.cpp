/*
 * Reduces typed text to forms that can be compared. normalize_call() tries three club patterns in
 * turn and falls back to the tidied text, and compact_call() builds on its result, so both treat
 * spellings alike. The clean_value() overloads all end in the QString one, the only place that
 * tests for "none".
 */
#include "core/callsign.h"

#include <QRegularExpression>

namespace kestrane {

namespace {

QString club_form(const QString &division, const QString &member)
{
    // The member number is read as a whole number (at most five digits) and written with
    // at least three digits.
    const int number = member.toInt();
    // The padding never cuts: member 7 gives "007", "00128" gives "128" and 1234 stays "1234".
    return division + QStringLiteral(" FRS ") + QString::number(number).rightJustified(3, QLatin1Char('0'));
}

} // namespace

QString normalize_text(const QString &s)
{
    QString text = s.trimmed().toLower();
    text.replace(QLatin1Char('-'), QLatin1Char(' '));
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return text.simplified();
}

QString normalize_call(const QString &call)
{
    QString tidied = call.toUpper().trimmed();
    for (const QChar c : {QLatin1Char('-'), QLatin1Char('_'), QLatin1Char('/')})
        tidied.replace(c, QLatin1Char(' '));
    tidied = tidied.simplified();
    if (tidied.isEmpty())
        return {};

    QString compact = tidied;
    compact.remove(QLatin1Char(' '));

    static const QRegularExpression club(QStringLiteral("^([0-9]{1,3})FRS?([0-9]{1,5})$"));
    static const QRegularExpression two_numbers(QStringLiteral("^([0-9]{1,3}) ([0-9]{1,5})$"));
    static const QRegularExpression digits_only(QStringLiteral("^[0-9]{5,8}$"));

    // "14FRS1" and the short "14FR1" read the same way.
    if (const auto m = club.match(compact); m.hasMatch())
        return club_form(m.captured(1), m.captured(2));
    // Matched with the space still in place, and before the all-digit rule, because the space
    // tells where the division ends: "14 1234" gives "14 FRS 1234", while "141234" is split as 141
    // and 234.
    if (const auto m = two_numbers.match(tidied); m.hasMatch())
        return club_form(m.captured(1), m.captured(2));
    if (digits_only.match(compact).hasMatch()) {
        // With no separator the length decides: "14128" is 14 and 128, "161128" is 161 and 128.
        const int division_len = compact.size() >= 6 ? 3 : 2;
        return club_form(compact.left(division_len), compact.mid(division_len));
    }
    return tidied;
}

QString compact_call(const QString &call)
{
    return normalize_call(call).remove(QLatin1Char(' '));
}

QString clean_value(const QString &v)
{
    return v.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0 ? QString() : v;
}

QString clean_value(const std::optional<QString> &v)
{
    return v ? clean_value(*v) : QString();
}

QString clean_value(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    return clean_value(v.toString());
}

} // namespace kestrane
