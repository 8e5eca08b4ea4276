#pragma once
// Escaping of values placed into the HTML pages Kestrane generates (map pages, QSL cards).

#include <QString>

namespace kestrane {

// Escapes & < > " and ' for HTML text and attribute values.
QString html_escape(const QString &text);

// Escapes a value for a single-quoted string of a page script: backslash, quote, line breaks
// and the two Unicode line separators, so the value reads back exactly.
QString js_single_quoted_escape(const QString &text);

// Escapes a value for a double-quoted string of a page script: backslash, quote, every
// control character and the two Unicode line separators (as \uXXXX).
QString js_double_quoted_escape(const QString &text);

} // namespace kestrane
