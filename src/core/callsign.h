#pragma once
// Callsign and text tidying: the one stored form of a callsign, lookup keys for towns,
// and the text form of possibly-missing stored values.

#include <QString>
#include <QVariant>
#include <optional>

namespace kestrane {

// Lookup key of a town name: lower case, "-" and "_" as spaces, single spaces, trimmed.
QString normalize_text(const QString &s);

// Stored form of a callsign: club callsigns as "14 FRS 128", anything else upper-cased
// with "-", "_" and "/" turned into single spaces. Empty for blank input.
QString normalize_call(const QString &call);

// What identifies a station: the stored form without its spaces ("F4 ABC" and "f4abc" give
// "F4ABC"). Empty for blank input.
QString compact_call(const QString &call);

// Text form of a value: missing (null) or the word "none" in any letter case gives "".
QString clean_value(const QVariant &v);
QString clean_value(const QString &v);
QString clean_value(const std::optional<QString> &v);

} // namespace kestrane
