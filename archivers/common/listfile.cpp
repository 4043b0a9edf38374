/*
 * Turns a text file of names into UTF-8 strings, one per line that is not blank. The whole file is
 * read into memory, its encoding is settled once from a leading mark or from the bytes themselves,
 * and then it is split into lines. UTF-16 is converted before the split, because its line ends are
 * two bytes wide.
 */
#include "archivers/common/listfile.h"

#include <cstdint>

#include "archivers/common/codepage.h"
#include "archivers/common/file_io.h"

namespace arc {

namespace {

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Appends to data; after a read error it may hold the part read so far.
bool ReadAll(const std::filesystem::path& path, std::string* data) {
  File f;
  if (!f.OpenRead(path)) return false;
  char buf[1 << 14];
  while (true) {
    int64_t n = f.Read(buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    data->append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]) |
                                 (static_cast<unsigned char>(bytes[i + 1]) << 8));
  };
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    uint32_t u = unit(i);
    // A high surrogate counts only with a whole unit after it.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const uint32_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00), &out);
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner becomes U+FFFD, and the next unit is read on its own.
    AppendUtf8(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u, &out);
  }
  // An odd last byte is half a unit and also becomes U+FFFD.
  if (i < bytes.size()) AppendUtf8(0xFFFD, &out);
  return out;
}

bool ReadListFile(const std::filesystem::path& path, std::vector<std::string>* lines_utf8, ListText text) {
  std::string data;
  if (!ReadAll(path, &data)) return false;
  bool utf8 = false;
  if (text == ListText::kUnicode) {
    if (data.size() >= 2 && data[0] == '\xFF' && data[1] == '\xFE') {
      data = Utf16LeToUtf8(std::string_view(data).substr(2));
      utf8 = true;
    } else if (data.size() >= 3 && data.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      data.erase(0, 3);
      utf8 = true;
    } else {
      // Without a mark, bytes that are not valid UTF-8 are taken as ANSI, line by line below.
      utf8 = IsValidUtf8(data);
    }
  }
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string_view line(data.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool blank = true;
    for (char c : line)
      if (c != ' ' && c != '\t' && c != '\r') blank = false;
    // Spaces around a name are kept; only wholly blank lines are dropped.
    if (!blank) lines_utf8->push_back(utf8 ? std::string(line) : AnsiToUtf8(line));
    start = end + 1;
  }
  return true;
}

}  // namespace arc
