/*
 * Scans a text once with a depth counter and two string flags, so its own memory use does not grow
 * with the nesting it measures.
 */
#include "core/json_depth.h"

namespace kestrane {

bool json_nests_deeper_than(std::string_view text, int max_depth)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            // With a limit of 2, "[[[" returns at the third bracket and the rest is not read.
            if (++depth > max_depth)
                return true;
            break;
        case ']':
        case '}':
            // A stray closing bracket must not take the depth below zero, or later openings would
            // be undercounted.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace kestrane
