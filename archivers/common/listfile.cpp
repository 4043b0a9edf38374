/*
 * Loads the whole file before splitting it, so a failed open or read leaves the caller's vector
 * untouched; on success lines are appended to it.
 */
#include "archivers/common/listfile.h"

#include "archivers/common/codepage.h"
#include "archivers/common/file_io.h"

namespace arc {

bool ReadListFile(const std::filesystem::path& path, std::vector<std::string>* lines_utf8) {
  File f;
  if (!f.OpenRead(path)) return false;
  std::string data;
  char buf[1 << 14];
  while (true) {
    int64_t n = f.Read(buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    // A last line may lack its LF: in "a\nb" the second search gives end 3, then start 4 stops the
    // loop.
    if (end == std::string::npos) end = data.size();
    std::string_view line(data.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool blank = true;
    for (char c : line)
      if (c != ' ' && c != '\t' && c != '\r') blank = false;
    if (!blank) lines_utf8->push_back(AnsiToUtf8(line));
    start = end + 1;
  }
  return true;
}

}  // namespace arc
