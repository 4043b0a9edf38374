/*
 * Composes a non-ASCII name on Windows by way of UTF-16, and hands back the input wherever that
 * fails or does not apply.
 */
#include "archivers/common/compose.h"

#include "archivers/common/codepage.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace arc {

std::string ComposedName(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
#ifdef _WIN32
  const std::wstring wide = PathFromUtf8(utf8).native();
  const int len = static_cast<int>(wide.size());
  int n = NormalizeString(NormalizationC, wide.data(), len, nullptr, 0);
  // The estimate may fall short; NormalizeString says so and gives a better one.
  for (int tries = 0; n > 0 && tries < 4; ++tries) {
    std::wstring out(static_cast<size_t>(n), L'\0');
    const int got = NormalizeString(NormalizationC, wide.data(), len, out.data(), n);
    if (got > 0) {
      out.resize(static_cast<size_t>(got));
      return PathToUtf8(std::filesystem::path(out));
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    // A call that ran short returns the better estimate negated: got = -12 gives n = 12 for the
    // next try.
    n = -got;
  }
#endif
  return std::string(utf8);
}

}  // namespace arc
