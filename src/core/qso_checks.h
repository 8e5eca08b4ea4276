#pragma once
// Plausibility of what the operator is about to log. Nothing here refuses anything: the form
// asks before saving a value that fails one of these, and the operator may know better.

#include <QDateTime>
#include <QString>
#include <optional>

namespace kestrane {

// True when `call` (any letter case, with spaces, "-", "_" or "/" between its parts) reads as
// a callsign: letters and digits only, at least one of each, 3 to 12 of them in 1 to 3 parts.
// "14 FRS 128", "F4ABC", "f4abc/p" and "EA3/F4ABC" do; a sentence, a lone word or a number
// do not.
bool looks_like_callsign(const QString &call);

// True for a Maidenhead locator of 4, 6 or 8 characters in any letter case: field A-R,
// square 0-9, sub-square A-X, extended square 0-9 ("JN18", "jn18eu", "JN18EU45").
bool is_maidenhead_locator(const QString &locator);

// The QSO date "dd/MM/yyyy" as a real calendar date, or nothing ("31/02/2026", "5/3/2025").
std::optional<QDate> qso_date(const QString &text);
// The QSO time "HH:mm" (24-hour) as a real time of day, or nothing ("24:00", "9h30").
std::optional<QTime> qso_time(const QString &text);

// True when the QSO's date (and time, when it is a real one) lies after `now`. A time within
// the current minute is not in the future.
bool qso_in_future(const QDate &date, const std::optional<QTime> &time, const QDateTime &now);

} // namespace kestrane
