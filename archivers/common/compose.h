// Composing decomposed names. macOS writes names decomposed (NFD: か + U+3099 for が, e + U+0301
// for é); Windows' search and sorting expect them composed (NFC), so the extractors compose a name
// before it becomes a file's, unless the command asks to keep names as stored.
#pragma once

#include <string>
#include <string_view>

namespace arc {

// The UTF-8 name in Unicode normalisation form C (NormalizeString on Windows). Elsewhere, and for
// a name that does not convert, the name as it is.
std::string ComposedName(std::string_view utf8);

}  // namespace arc
