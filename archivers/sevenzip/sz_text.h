// UTF-16LE <-> UTF-8 for 7z's names and passwords.
#pragma once

#include <string>
#include <string_view>

namespace sevenzip {

// Unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(const char16_t* text, size_t units);
std::string Utf8ToUtf16Le(std::string_view utf8);

}  // namespace sevenzip
