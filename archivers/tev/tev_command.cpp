#include "archivers/tev/tev_command.h"

#include <string>
#include <system_error>
#include <vector>

#include "archivers/common/atomic_file.h"
#include "archivers/common/cmdline.h"
#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/listfile.h"
#include "archivers/common/tree_walk.h"
#include "archivers/tev/tev_extract.h"
#include "archivers/tev/tev_writer.h"

namespace arc::tev {
namespace {

namespace fs = std::filesystem;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

struct Pattern {
  std::string name;
  int kind = -1;  // -1 anything, 0 a file (-d0), 1 a folder (-d1)
};

// One line of a list file: "name" optionally followed by -d0 (a file) or -d1 (a folder).
int ParseListLine(const std::string& line, Pattern* p) {
  std::vector<Arg> args = SplitArgs(line);
  if (args.empty()) return kErrNoFiles;
  if (args[0].unterminated || args[0].text.empty()) return kErrBadCommand;
  p->name = args[0].text;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string sw = Lower(args[i].text);
    if (args[i].quoted) return kErrBadCommand;
    if (sw == "-d0") {
      p->kind = 0;
    } else if (sw == "-d1") {
      p->kind = 1;
    } else {
      return kErrUnknownSwitch;
    }
  }
  return kOk;
}

int Add(std::string_view command, const std::vector<Arg>& args, JobHost& host, const CommandOptions& options) {
  if (args.size() < 4) return kErrBadCommand;
  const fs::path archive = PathFromUtf8(args[1].text);
  const fs::path base = PathFromUtf8(args[2].text);
  if (args[1].text.empty() || args[2].text.empty()) return kErrBadCommand;

  std::vector<Pattern> patterns;
  for (size_t i = 3; i < args.size(); ++i) {
    const Arg& a = args[i];
    if (!a.quoted && !a.text.empty() && a.text[0] == '@') {
      // The list path is not quoted and may hold blanks: it is the rest of the command.
      std::string list(command.substr(a.begin + 1));
      while (!list.empty() && IsBlank(list.back())) list.pop_back();
      if (list.size() >= 2 && list.front() == '"' && list.back() == '"') list = list.substr(1, list.size() - 2);
      if (list.empty()) return kErrBadCommand;
      std::vector<std::string> lines;
      if (!IsRegularFile(PathFromUtf8(list))) return kErrNotFound;
      if (!ReadListFile(PathFromUtf8(list), &lines, options.list_text)) return kErrRead;
      for (const std::string& line : lines) {
        Pattern p;
        int rc = ParseListLine(line, &p);
        if (rc == kErrNoFiles) continue;
        if (rc != kOk) return rc;
        patterns.push_back(p);
      }
      if (patterns.empty()) return kErrNoFiles;
      break;
    }
    if (!a.quoted && !a.text.empty() && a.text[0] == '-') return kErrUnknownSwitch;
    if (a.text.empty()) return kErrBadCommand;
    patterns.push_back(Pattern{a.text, -1});
  }
  if (patterns.empty()) return kErrBadCommand;

  if (!IsDirectory(base)) return kErrNotFound;
  // A read-only archive is refused before the walk (the writer checks again under the lock).
  if (IsReadOnlyFile(archive)) return kErrWrite;
  WalkOptions walk;
  walk.recurse = true;
  walk.include_dirs = true;
  // The archive is never its own source (a file whose archive name is its own name, an archive
  // written inside the folder being compressed): the walk leaves it out as it lists, without a look
  // at each file.
  walk.exclude = archive;
  walk.host = &host;
  std::vector<SourceItem> sources;
  for (const Pattern& p : patterns) {
    if (p.kind >= 0) {
      FileInfo info = Stat(base / PathFromUtf8(p.name));
      if (!info.exists || info.is_dir != (p.kind == 1)) return kErrNotFound;
    }
    if (!CollectSources(base, p.name, walk, &sources)) return host.Cancelled() ? kErrCancelled : kErrNotFound;
  }
  // The last access time changes whenever a file is read (this job reads them too): keeping it
  // would make two archives of the same tree differ. Modification and creation times are kept.
  for (SourceItem& it : sources) it.info.times.accessed = 0;
  WriteOptions w;
  w.threads = options.threads;
  w.codec = options.codec;
  w.x86_filter = options.x86_filter;
  w.version = options.version;
  if (options.block_size != 0) w.block_size = options.block_size;
  return WriteArchive(archive, sources, w, host);
}

int Extract(const std::vector<Arg>& args, bool test_only, JobHost& host, const CommandOptions& options) {
  if (args.size() < 2 || args[1].text.empty()) return kErrBadCommand;
  ExtractOptions x;
  x.threads = options.threads;
  x.test_only = test_only;
  size_t first_pattern = 2;
  fs::path destination;
  if (!test_only) {
    if (args.size() < 3 || args[2].text.empty()) return kErrBadCommand;
    destination = PathFromUtf8(FolderArg(args[2].text));
    first_pattern = 3;
  }
  for (size_t i = first_pattern; i < args.size(); ++i) {
    if (!args[i].quoted && Lower(args[i].text) == "-kn") {
      x.keep_names = true;
      continue;
    }
    if (!args[i].quoted && !args[i].text.empty() && args[i].text[0] == '-') return kErrUnknownSwitch;
    x.patterns.push_back(args[i].text);
  }
  return ExtractArchive(PathFromUtf8(args[1].text), destination, x, host);
}

}  // namespace

int RunCommand(std::string_view command, JobHost& host, const CommandOptions& options) {
  std::vector<Arg> args = SplitArgs(command);
  if (args.empty()) return kErrBadCommand;
  for (const Arg& a : args) {
    if (a.unterminated) return kErrBadCommand;
  }
  std::string verb = Lower(args[0].text);
  if (args[0].quoted) return kErrBadCommand;
  try {
    if (verb == "a") return Add(command, args, host, options);
    if (verb == "x") return Extract(args, false, host, options);
    if (verb == "t") return Extract(args, true, host, options);
  } catch (const std::bad_alloc&) {
    return kErrInternal;
  } catch (const std::filesystem::filesystem_error&) {
    return kErrRead;
  }
  return kErrBadCommand;
}

}  // namespace arc::tev
