/*
 * Converts text between UTF-16 and UTF-8 one code point at a time: the two public functions decode
 * a code point and pass it to PutUtf8 or PutUtf16, which append its bytes to the result. UTF-16LE
 * output is a std::string of raw bytes, two per unit. No failure is reported; a lone surrogate or
 * a cut-off sequence turns into U+FFFD.
 */
#include "archivers/sevenzip/sz_text.h"

namespace sevenzip {
namespace {

void PutUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void PutUtf16(std::string* out, char32_t c) {
  auto unit = [out](uint32_t u) {
    out->push_back(static_cast<char>(u & 0xFF));
    out->push_back(static_cast<char>(u >> 8));
  };
  if (c >= 0x10000) {
    // U+1F600 leaves 0xF600 here: its top ten bits give the unit 0xD83D, its low ten 0xDE00.
    c -= 0x10000;
    unit(0xD800 + (c >> 10));
    unit(0xDC00 + (c & 0x3FF));
  } else {
    unit(c);
  }
}

}  // namespace

std::string Utf16LeToUtf8(const char16_t* text, size_t units) {
  std::string out;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    PutUtf8(&out, c);
  }
  return out;
}

std::string Utf8ToUtf16Le(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c;
    size_t len;
    if (b < 0x80) c = b, len = 1;
    else if ((b & 0xE0) == 0xC0) c = b & 0x1F, len = 2;
    else if ((b & 0xF0) == 0xE0) c = b & 0x0F, len = 3;
    else if ((b & 0xF8) == 0xF0) c = b & 0x07, len = 4;
    else c = 0xFFFD, len = 1;
    if (len > 1) {
      // A sequence cut off by the end gives U+FFFD for its lead byte alone, and the bytes after it
      // are then looked at separately: a final E2 82 yields two U+FFFD.
      if (i + len > s.size()) {
        c = 0xFFFD;
        len = 1;
      } else {
        for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      }
    }
    PutUtf16(&out, c);
    i += len;
  }
  return out;
}

}  // namespace sevenzip
