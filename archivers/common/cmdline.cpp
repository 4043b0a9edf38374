#include "archivers/common/cmdline.h"

namespace arc {

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<Arg> SplitArgs(std::string_view s) {
  // Works on bytes: blanks and '"' never occur as trail bytes of code page 932 (trail bytes are
  // 0x40 and above), and a backslash has no special meaning, so the split is safe for ANSI text.
  std::vector<Arg> out;
  size_t i = 0;
  const size_t n = s.size();
  while (true) {
    while (i < n && IsBlank(s[i])) ++i;
    if (i >= n) break;
    Arg a;
    a.begin = i;
    bool in_quotes = false;
    while (i < n) {
      char c = s[i];
      if (in_quotes) {
        if (c == '"') {
          if (i + 1 < n && s[i + 1] == '"') {  // "" inside quotes: one literal quote
            a.text.push_back('"');
            i += 2;
          } else {
            in_quotes = false;
            ++i;
          }
        } else {
          a.text.push_back(c);
          ++i;
        }
      } else {
        if (IsBlank(c)) break;
        if (c == '"') {
          in_quotes = true;
          a.quoted = true;
        } else {
          a.text.push_back(c);
        }
        ++i;
      }
    }
    a.end = i;
    a.unterminated = in_quotes;
    out.push_back(std::move(a));
  }
  return out;
}

std::string QuoteArg(std::string_view text) {
  bool needs = text.empty();
  for (char c : text)
    if (IsBlank(c) || c == '"') needs = true;
  if (!needs) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += "\"\"";
    else out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string FolderArg(std::string f) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  while (f.size() > 1 && sep(f.back())) {
    if (f.size() == 3 && f[1] == ':') break;  // a drive root keeps its separator
    f.pop_back();
  }
  if (f.size() == 2 && f[1] == ':') f.push_back('\\');
  return f;
}

}  // namespace arc
