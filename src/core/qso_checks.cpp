/*
 * Judges typed texts by pattern and by calendar, each function working alone. Dates and times pass
 * a strict pattern and then Qt's own parsing. The results can go to qso_in_future, which takes the
 * current moment as a parameter instead of reading the clock.
 */
#include "core/qso_checks.h"

#include <QRegularExpression>

namespace kestrane {

bool looks_like_callsign(const QString &call)
{
    QString tidied = call.toUpper().trimmed();
    // Separators become spaces so that one split handles them all: "ea3/f4abc" gives EA3 and
    // F4ABC, then EA3F4ABC for the length and character tests.
    for (const QChar c : {QLatin1Char('-'), QLatin1Char('_'), QLatin1Char('/')})
        tidied.replace(c, QLatin1Char(' '));
    const QStringList parts = tidied.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 3)
        return false;
    const QString compact = parts.join(QString());
    static const QRegularExpression allowed(QStringLiteral("^[A-Z0-9]{3,12}$"));
    static const QRegularExpression letter(QStringLiteral("[A-Z]"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    return allowed.match(compact).hasMatch() && letter.match(compact).hasMatch() && digit.match(compact).hasMatch();
}

bool is_maidenhead_locator(const QString &locator)
{
    // The optional groups are nested, so the extended digits are accepted only after sub-square
    // letters.
    static const QRegularExpression maidenhead(QStringLiteral("^[A-R]{2}[0-9]{2}([A-X]{2}([0-9]{2})?)?$"));
    return maidenhead.match(locator.toUpper()).hasMatch();
}

std::optional<QDate> qso_date(const QString &text)
{
    // The pattern fixes the number of digits; the parser then rules out days such as 30/02.
    static const QRegularExpression shape(QStringLiteral("^[0-9]{2}/[0-9]{2}/[0-9]{4}$"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::optional<QTime> qso_time(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9]{2}:[0-9]{2}$"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    const QTime time = QTime::fromString(text, QStringLiteral("HH:mm"));
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

bool qso_in_future(const QDate &date, const std::optional<QTime> &time, const QDateTime &now)
{
    // Compared as they stand, with no time zone conversion, so `date` and `now` must be in the
    // same one.
    if (date != now.date())
        return date > now.date();
    // For today without a usable time, nothing shows that the contact lies ahead.
    if (!time)
        return false;
    const QTime minute(now.time().hour(), now.time().minute());
    return *time > minute;
}

} // namespace kestrane
