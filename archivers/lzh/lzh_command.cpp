#include "archivers/lzh/lzh.h"

#include <set>
#include <vector>

#include "archivers/common/atomic_file.h"
#include "archivers/common/cmdline.h"
#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/listfile.h"
#include "archivers/common/tree_walk.h"
#include "archivers/lzh/lzh_archive.h"

namespace fs = std::filesystem;

namespace lzh {

namespace {

struct Switches {
  int d = -1;  // -d0 / -d1: folders (recursion when compressing, stored folders when extracting)
  int x = -1;  // -x0 / -x1: stored paths when extracting
  int y = 0;   // -y1: answer Yes to every question
  int u = -1;  // -u0..-u3: what to do with existing files when extracting
  int jm = 2;  // -jm0 / -jm1 / -jm2: -lh5- / -lh6- / -lh7-
  bool jyc = false;  // -jyc: create the destination folder
  bool kn = false;   // -kn: names as stored when extracting (else composed)
};

bool EndsWithSep(const std::string& s) { return !s.empty() && (s.back() == '\\' || s.back() == '/'); }

// One switch; false when it is unknown or its value is not one this DLL knows. `line_only`: in a
// list file only -d0/-d1 may follow a name.
bool ParseSwitch(const std::string& sw, Switches* s, bool line_only) {
  std::string t;
  for (char c : sw) t += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  auto digit = [&](size_t at, int max, int* out) {
    if (t.size() == at) {
      *out = 1;  // "-d" alone = "-d1"
      return true;
    }
    if (t.size() != at + 1 || t[at] < '0' || t[at] - '0' > max) return false;
    *out = t[at] - '0';
    return true;
  };
  if (t.rfind("-d", 0) == 0 && t.size() <= 3) return digit(2, 1, &s->d);
  if (line_only) return false;
  if (t.rfind("-jm", 0) == 0) return digit(3, 2, &s->jm);
  if (t.rfind("-jy", 0) == 0) {
    if (t.size() == 3) return false;
    for (size_t i = 3; i < t.size(); i++) {
      if (t[i] != 'c') return false;
    }
    s->jyc = true;
    return true;
  }
  if (t.rfind("-x", 0) == 0 && t.size() <= 3) return digit(2, 1, &s->x);
  if (t.rfind("-y", 0) == 0 && t.size() <= 3) return digit(2, 1, &s->y);
  if (t.rfind("-u", 0) == 0 && t.size() <= 3) return digit(2, 3, &s->u);
  if (t.rfind("-h", 0) == 0 && t.size() == 3) return t[2] == '2';  // level-2 headers only
  if (t == "-kn") {
    s->kn = true;
    return true;
  }
  return false;
}

bool IsSwitch(const std::string& command, const arc::Arg& a) {
  return !a.text.empty() && a.text[0] == '-' && a.begin < command.size() && command[a.begin] == '-';
}

struct SourcePattern {
  fs::path base;
  std::string pattern;
  bool recurse;
};

// Adds the sources one (base, pattern) names; an error code when it names nothing.
int Collect(const SourcePattern& sp, const fs::path& archive, arc::JobHost& host, std::vector<arc::SourceItem>* out) {
  arc::WalkOptions wo;
  wo.host = &host;
  wo.recurse = sp.recurse;
  wo.include_dirs = true;
  wo.exclude = archive;
  std::vector<fs::path> errors;
  wo.errors = &errors;
  if (!arc::CollectSources(sp.base, sp.pattern, wo, out)) {
    if (host.Cancelled()) return arc::kErrCancelled;
    if (!errors.empty()) return arc::kErrRead;
    return arc::kErrNotFound;
  }
  return arc::kOk;
}

int Compress(const std::string& cmd, bool update, const Switches& sw, const std::string& archive_u8,
             const std::vector<arc::Arg>& rest, arc::JobHost& host, unsigned threads,
             arc::ListText list_text) {
  fs::path archive = arc::PathFromUtf8(archive_u8);
  fs::path base;
  std::vector<SourcePattern> patterns;
  std::vector<std::string> lists;
  bool recurse = sw.d == 1;
  for (const arc::Arg& a : rest) {
    if (a.text.empty()) return arc::kErrBadCommand;
    if (cmd[a.begin] == '@') {
      lists.push_back(a.text.substr(1));
    } else if (EndsWithSep(a.text) && base.empty() && patterns.empty()) {
      base = arc::PathFromUtf8(a.text);
    } else {
      patterns.push_back({base, a.text, recurse});
    }
  }
  if (patterns.empty() && lists.empty()) {
    if (base.empty()) return arc::kErrNoFiles;
    patterns.push_back({base, "*.*", recurse});
  }
  for (const std::string& l : lists) {
    fs::path lp = arc::PathFromUtf8(l);
    if (!arc::Stat(lp).exists) return arc::kErrNotFound;
    std::vector<std::string> lines;
    if (!arc::ReadListFile(lp, &lines, list_text)) return arc::kErrRead;
    for (const std::string& line : lines) {
      std::vector<arc::Arg> args = arc::SplitArgs(line);
      Switches ls;
      ls.d = sw.d;
      std::vector<std::string> pos;
      for (const arc::Arg& a : args) {
        if (a.unterminated) return arc::kErrBadCommand;
        if (IsSwitch(line, a)) {
          if (!ParseSwitch(a.text, &ls, true)) return arc::kErrUnknownSwitch;
        } else {
          pos.push_back(a.text);
        }
      }
      // "<folder part>" "<name>" -dN, or a bare name relative to the command's base folder.
      if (pos.size() == 2 && EndsWithSep(pos[0])) {
        patterns.push_back({arc::PathFromUtf8(pos[0]), pos[1], ls.d == 1});
      } else if (pos.size() == 1) {
        patterns.push_back({base, pos[0], ls.d == 1});
      } else {
        return arc::kErrBadCommand;
      }
    }
  }
  if (patterns.empty()) return arc::kErrNoFiles;
  // A read-only archive is refused before the walk (the writer checks again under the lock).
  if (arc::IsReadOnlyFile(archive)) return arc::kErrWrite;
  std::vector<arc::SourceItem> items;
  for (const SourcePattern& sp : patterns) {
    int rc = Collect(sp, archive, host, &items);
    if (rc != arc::kOk) return rc;
  }
  // The same file named twice (overlapping patterns) goes in once.
  std::vector<arc::SourceItem> unique;
  std::set<std::pair<std::string, std::string>> seen;
  for (auto& it : items)
    if (seen.insert({arc::PathToUtf8(it.full), it.name}).second) unique.push_back(std::move(it));
  if (unique.empty()) return arc::kErrNoFiles;
  WriteOptions wo;
  wo.method = sw.jm == 0 ? Method::kLh5 : sw.jm == 1 ? Method::kLh6 : Method::kLh7;
  wo.mode = update ? WriteMode::kUpdate : WriteMode::kAdd;
  wo.threads = threads;
  return WriteArchive(archive, unique, wo, host);
}

}  // namespace

int RunCommand(std::string_view command, arc::JobHost& host, const CommandOptions& options) {
  const std::string cmd(command);
  const unsigned threads = options.threads;
  const arc::ListText list_text = options.list_text;
  std::vector<arc::Arg> args = arc::SplitArgs(cmd);
  if (args.empty()) return arc::kErrBadCommand;
  for (const arc::Arg& a : args)
    if (a.unterminated) return arc::kErrBadCommand;
  std::string verb;
  for (char c : args[0].text) verb += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  Switches sw;
  std::vector<arc::Arg> pos;
  for (size_t i = 1; i < args.size(); i++) {
    if (IsSwitch(cmd, args[i])) {
      if (!ParseSwitch(args[i].text, &sw, false)) return arc::kErrUnknownSwitch;
    } else {
      pos.push_back(args[i]);
    }
  }
  if (verb != "a" && verb != "u" && verb != "e" && verb != "x" && verb != "t") return arc::kErrBadCommand;
  if (pos.empty() || pos[0].text.empty()) return arc::kErrBadCommand;
  const std::string archive = pos[0].text;
  std::vector<arc::Arg> rest(pos.begin() + 1, pos.end());

  if (verb == "a" || verb == "u") return Compress(cmd, verb == "u", sw, archive, rest, host, threads, list_text);

  fs::path ap = arc::PathFromUtf8(archive);
  arc::FileInfo ai = arc::Stat(ap);
  if (!ai.exists) return arc::kErrNotFound;
  if (verb == "t") {
    arc::File f;
    if (!f.OpenRead(ap)) return arc::kErrRead;
    arc::FileSource src(f);
    return TestArchive(src, &host);
  }
  ExtractOptions eo;
  eo.threads = threads;
  eo.keep_names = sw.kn;
  bool have_dest = false;
  // The destination: the first argument after the archive when it ends with a separator, or when it
  // is no wildcard and names a drive ("D:") or an existing folder.
  auto is_dest = [](const std::string& s) {
    if (EndsWithSep(s)) return true;
    if (s.find_first_of("*?") != std::string::npos) return false;
    return (s.size() >= 2 && s[1] == ':') || arc::Stat(arc::PathFromUtf8(s)).is_dir;
  };
  for (size_t i = 0; i < rest.size(); i++) {
    const arc::Arg& a = rest[i];
    if (!have_dest && (EndsWithSep(a.text) || (i == 0 && is_dest(a.text)))) {
      eo.dest = arc::PathFromUtf8(a.text);
      have_dest = true;
    } else if (!a.text.empty() && a.text != "*.*" && a.text != "*") {
      eo.patterns.push_back(a.text);
    }
  }
  if (!have_dest) eo.dest = fs::current_path();
  eo.paths = sw.x >= 0 ? sw.x == 1 : verb == "x";
  eo.dirs = sw.d >= 0 ? sw.d == 1 : eo.paths;
  eo.create_dest = sw.jyc;
  switch (sw.u) {
    case 0: eo.overwrite = OverwritePolicy::kAlways; break;
    case 1: eo.overwrite = OverwritePolicy::kNever; break;
    case 2: eo.overwrite = OverwritePolicy::kNewer; break;
    default: eo.overwrite = sw.y == 1 ? OverwritePolicy::kAlways : OverwritePolicy::kAsk; break;
  }
  return ExtractArchive(ap, eo, host);
}

}  // namespace lzh
