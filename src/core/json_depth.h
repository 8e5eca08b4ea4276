#pragma once
// How deeply a JSON text nests, found without parsing it. Parsers and the copies of what they
// build recurse once per level, so a hostile answer nested a few hundred thousand levels deep
// would exhaust the stack; such a text is refused before it is parsed.

#include <string_view>

namespace kestrane {

// Deeper than anything Kestrane reads (a list of flat objects, a settings map) by far, and
// shallow enough that parsing, copying and writing stay well within the stack.
inline constexpr int MAX_JSON_DEPTH = 512;

// True when arrays and objects in `text` nest more than `max_depth` levels deep. Brackets
// inside strings (escaped quotes included) do not count. The text need not be valid JSON.
bool json_nests_deeper_than(std::string_view text, int max_depth = MAX_JSON_DEPTH);

} // namespace kestrane
