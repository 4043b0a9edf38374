#include "archivers/common/codepage.h"

#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <iconv.h>
#endif

namespace arc {

bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Length of the UTF-8 sequence at s[i] when it is well formed (shortest form, no surrogates,
// at most U+10FFFF), else 0.
static size_t Utf8SeqLen(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t len;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
  if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return len;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t len = Utf8SeqLen(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

[[maybe_unused]] static const char kReplacementUtf8[] = "\xEF\xBF\xBD";

#ifdef _WIN32

static std::wstring ToWide(UINT cp, std::string_view s) {
  if (s.empty()) return {};
  const DWORD flags = MB_ERR_INVALID_CHARS;
  int n = MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n > 0) {
    std::wstring w(n, L'\0');
    MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
  }
  // Something does not decode: go character by character, U+FFFD for each bad one.
  std::wstring w;
  CPINFO info{};
  GetCPInfo(cp, &info);
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    if (cp == CP_UTF8) {
      len = Utf8SeqLen(s, i);
      if (len == 0) { w.push_back(0xFFFD); ++i; continue; }
    } else if (info.MaxCharSize > 1 && IsDBCSLeadByteEx(cp, static_cast<BYTE>(s[i]))) {
      len = 2;
      if (i + 1 >= s.size()) { w.push_back(0xFFFD); break; }
    }
    wchar_t buf[4];
    int m = MultiByteToWideChar(cp, flags, s.data() + i, static_cast<int>(len), buf, 4);
    if (m > 0) {
      w.append(buf, m);
      i += len;
    } else {
      w.push_back(0xFFFD);
      ++i;  // a bad lead/trail pair: skip the lead only, the next byte may start a character
    }
  }
  return w;
}

static std::string FromWide(UINT cp, std::wstring_view w_in, bool* lossless) {
  if (lossless) *lossless = true;
  if (w_in.empty()) return {};
  std::wstring pairs_replaced;
  std::wstring_view w = w_in;
  if (cp != CP_UTF8 && !(cp == CP_ACP && GetACP() == CP_UTF8)) {
    // A character beyond the BMP is one '?' in a legacy code page, not one for each surrogate.
    for (size_t i = 0; i + 1 < w.size(); ++i) {
      if (w[i] >= 0xD800 && w[i] <= 0xDBFF && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
        pairs_replaced.reserve(w.size());
        for (size_t k = 0; k < w.size(); ++k) {
          if (k + 1 < w.size() && w[k] >= 0xD800 && w[k] <= 0xDBFF && w[k + 1] >= 0xDC00 && w[k + 1] <= 0xDFFF) {
            pairs_replaced.push_back(L'?');
            ++k;
            if (lossless) *lossless = false;
          } else {
            pairs_replaced.push_back(w[k]);
          }
        }
        w = pairs_replaced;
        break;
      }
    }
  }
  BOOL used_default = FALSE;
  const bool utf8 = cp == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int n = WideCharToMultiByte(cp, flags, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              utf8 ? nullptr : "?", utf8 ? nullptr : &used_default);
  std::string out(n, '\0');
  used_default = FALSE;
  WideCharToMultiByte(cp, flags, w.data(), static_cast<int>(w.size()), out.data(), n,
                      utf8 ? nullptr : "?", utf8 ? nullptr : &used_default);
  if (lossless && used_default) *lossless = false;
  if (lossless && !utf8 && *lossless && w.size() == w_in.size()) {
    // WC_NO_BEST_FIT_CHARS is not always honoured: check the round trip.
    if (ToWide(cp, out) != w) *lossless = false;
  }
  return out;
}

std::string Cp932ToUtf8(std::string_view cp932) {
  if (IsAscii(cp932)) return std::string(cp932);
  return FromWide(CP_UTF8, ToWide(932, cp932), nullptr);
}

std::string Utf8ToCp932(std::string_view utf8, bool* lossless) {
  if (IsAscii(utf8)) {
    if (lossless) *lossless = true;
    return std::string(utf8);
  }
  bool valid = IsValidUtf8(utf8);
  std::string out = FromWide(932, ToWide(CP_UTF8, utf8), lossless);
  if (!valid && lossless) *lossless = false;
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  if (IsAscii(ansi)) return std::string(ansi);
  return FromWide(CP_UTF8, ToWide(CP_ACP, ansi), nullptr);
}

std::string Utf8ToAnsi(std::string_view utf8, bool* lossless) {
  if (IsAscii(utf8)) {
    if (lossless) *lossless = true;
    return std::string(utf8);
  }
  bool valid = IsValidUtf8(utf8);
  std::string out = FromWide(CP_ACP, ToWide(CP_UTF8, utf8), lossless);
  if (!valid && lossless) *lossless = false;
  return out;
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(ToWide(CP_UTF8, utf8));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  return FromWide(CP_UTF8, path.native(), nullptr);
}

#else  // iconv

namespace {

// iconv descriptors are not thread-safe: one pair per thread, opened on first use.
struct Converters {
  iconv_t to_utf8 = reinterpret_cast<iconv_t>(-1);
  iconv_t from_utf8 = reinterpret_cast<iconv_t>(-1);
  Converters() {
    to_utf8 = iconv_open("UTF-8", "CP932");
    from_utf8 = iconv_open("CP932", "UTF-8");
  }
  ~Converters() {
    if (to_utf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(to_utf8);
    if (from_utf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(from_utf8);
  }
};

Converters& Conv() {
  thread_local Converters c;
  return c;
}

// Converts with cd; on a byte sequence that does not convert, appends `bad` to the output and skips
// skip(in, left) bytes of input. Returns false when something was replaced.
template <typename Skip>
bool Convert(iconv_t cd, std::string_view in, std::string* out, const char* bad, Skip skip) {
  out->clear();
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter (should not happen with glibc): keep ASCII, replace the rest.
    bool ok = true;
    for (unsigned char c : in) {
      if (c < 0x80) out->push_back(static_cast<char>(c));
      else { out->append(bad); ok = false; }
    }
    return ok;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  bool ok = true;
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buf[4096];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out->append(buf, dst - buf);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (incomplete at the end): replace and go on.
      ok = false;
      out->append(bad);
      size_t k = skip(std::string_view(src, left));
      if (k == 0 || k > left) k = 1;
      src += k;
      left -= k;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* dst = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out->append(buf, dst - buf);
  return ok;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
  if (IsAscii(cp932)) return std::string(cp932);
  std::string out;
  // A bad lead/trail pair: skip the lead byte only, the next byte may start a character.
  Convert(Conv().to_utf8, cp932, &out, kReplacementUtf8, [](std::string_view) { return size_t{1}; });
  return out;
}

std::string Utf8ToCp932(std::string_view utf8, bool* lossless) {
  if (IsAscii(utf8)) {
    if (lossless) *lossless = true;
    return std::string(utf8);
  }
  std::string out;
  bool ok = Convert(Conv().from_utf8, utf8, &out, "?", [](std::string_view rest) {
    size_t len = Utf8SeqLen(rest, 0);
    return len ? len : size_t{1};
  });
  if (lossless) *lossless = ok;
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) { return Cp932ToUtf8(ansi); }
std::string Utf8ToAnsi(std::string_view utf8, bool* lossless) { return Utf8ToCp932(utf8, lossless); }

std::filesystem::path PathFromUtf8(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }
std::string PathToUtf8(const std::filesystem::path& path) { return path.native(); }

#endif

}  // namespace arc
