// Fuzzing the text helpers that see untrusted bytes: code page 932 names from archives, entry names,
// command lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "archivers/common/cmdline.h"
#include "archivers/common/codepage.h"
#include "archivers/common/safe_path.h"
#include "archivers/common/tree_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  // Any bytes decode to valid UTF-8.
  std::string utf8 = arc::Cp932ToUtf8(in);
  if (!arc::IsValidUtf8(utf8)) abort();
  bool lossless = false;
  std::string back = arc::Utf8ToCp932(utf8, &lossless);
  if (lossless && arc::Cp932ToUtf8(back) != utf8) abort();

  // A mapped name is relative, has no "..", "." or empty component and nothing Windows refuses.
  std::filesystem::path rel;
  for (std::string_view name : {in, std::string_view(utf8)}) {
    std::string mapped;
    const arc::NameFate fate = arc::MapEntryName(name, &rel, &mapped);
    if (fate == arc::NameFate::kKept || fate == arc::NameFate::kChanged) {
      if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) abort();
      for (const auto& c : rel)
        if (c == ".." || c == "." || c.empty()) abort();
      for (char ch : mapped)
        if (static_cast<unsigned char>(ch) < 0x20 || std::string_view(":*?<>|\"\\").find(ch) != std::string_view::npos)
          abort();
    }
  }

  // Quoting gives back the argument; splitting never reads past the end.
  std::vector<arc::Arg> args = arc::SplitArgs(in);
  for (const arc::Arg& a : args)
    if (a.begin > a.end || a.end > in.size()) abort();
  std::string cmd;
  for (const arc::Arg& a : args) cmd += arc::QuoteArg(a.text) + " ";
  std::vector<arc::Arg> again = arc::SplitArgs(cmd);
  if (again.size() != args.size()) abort();
  for (size_t i = 0; i < args.size(); ++i)
    if (again[i].text != args[i].text) abort();

  // Wildcards terminate on any pattern.
  size_t cut = size / 2;
  arc::WildcardMatch(in.substr(0, cut), in.substr(cut));
  return 0;
}
