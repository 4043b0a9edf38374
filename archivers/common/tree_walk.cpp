#include "archivers/common/tree_walk.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include "archivers/common/atomic_file.h"
#include "archivers/common/codepage.h"
#include "archivers/common/long_path.h"
#include "archivers/common/temp_records.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace arc {

// ---- wildcards ----

static std::u32string Decode(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + len > s.size()) len = 1;
    char32_t cp = len == 1 ? c : (c & (0x7F >> len));
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (cp >= 'a' && cp <= 'z') cp -= 'a' - 'A';
    out.push_back(cp);
    i += len;
  }
  return out;
}

bool WildcardMatch(std::string_view pattern_utf8, std::string_view name_utf8) {
  if (pattern_utf8 == "*.*" || pattern_utf8 == "*") return true;
  const std::u32string p = Decode(pattern_utf8), n = Decode(name_utf8);
  size_t pi = 0, ni = 0, star = std::u32string::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      mark = ni;
    } else if (star != std::u32string::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  // "name.*" also matches "name" (as on Windows: a trailing ".*" may match nothing, dot included).
  if (pi + 2 == p.size() && p[pi] == U'.' && p[pi + 1] == U'*') return true;
  return pi == p.size();
}

static bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// ---- file identity ----

namespace {

struct Identity {
  bool valid = false;
  uint64_t volume = 0, index = 0;
  bool operator==(const Identity& o) const { return valid && o.valid && volume == o.volume && index == o.index; }
};

#ifdef _WIN32
Identity IdentityOf(const fs::path& p) {
  Identity id;
  HANDLE h = CreateFileW(Win32Path(p).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION bhfi;
  if (GetFileInformationByHandle(h, &bhfi)) {
    id.valid = true;
    id.volume = bhfi.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(bhfi.nFileIndexHigh) << 32) | bhfi.nFileIndexLow;
  }
  CloseHandle(h);
  return id;
}

// Full, long-name spelling of a path (short 8.3 names, ".", "..", "/" resolved) for comparing.
std::wstring Normalized(const fs::path& p) {
  std::wstring in = p.native();
  DWORD n = GetFullPathNameW(in.c_str(), 0, nullptr, nullptr);
  std::wstring full;
  if (n) {
    full.resize(n);
    n = GetFullPathNameW(in.c_str(), n, full.data(), nullptr);
    full.resize(n);
  } else {
    full = in;
  }
  // GetLongPathNameW needs an existing path: expand the longest existing prefix.
  std::wstring head = full, tail;
  while (!head.empty()) {
    const std::wstring os_head = Win32Path(head);
    DWORD m = GetLongPathNameW(os_head.c_str(), nullptr, 0);
    if (m) {
      std::wstring lng(m, L'\0');
      m = GetLongPathNameW(os_head.c_str(), lng.data(), m);
      lng.resize(m);
      full = WithoutLongPrefix(lng) + tail;
      break;
    }
    size_t cut = head.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut < 3) break;
    tail = head.substr(cut) + tail;
    head.resize(cut);
  }
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return full;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}
#else
FileInfo InfoFromStat(const struct stat& st) {
  FileInfo info;
  info.exists = true;
  info.is_dir = S_ISDIR(st.st_mode);
  info.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  info.attributes = info.is_dir ? 0x10 : 0x20;
  if (!(st.st_mode & S_IWUSR)) info.attributes |= 0x01;
  info.times.modified = UnixToFileTime(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
  info.times.accessed = UnixToFileTime(st.st_atim.tv_sec, static_cast<uint32_t>(st.st_atim.tv_nsec));
  return info;
}

Identity IdentityOf(const fs::path& p) {
  Identity id;
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return id;
  id.valid = true;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.index = static_cast<uint64_t>(st.st_ino);
  return id;
}
#endif

}  // namespace

bool SameFile(const fs::path& a, const fs::path& b) {
  Identity ia = IdentityOf(a), ib = IdentityOf(b);
  if (ia.valid && ib.valid) return ia == ib;
  if (ia.valid != ib.valid) return false;
  // Neither exists: compare the spellings.
#ifdef _WIN32
  return SameName(Normalized(a), Normalized(b));
#else
  std::error_code ec;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
#endif
}

// ---- the walk ----

namespace {

class Excluder {
 public:
  explicit Excluder(const fs::path& exclude) {
    std::vector<fs::path> all = OpenTempFiles();
    if (!exclude.empty()) all.push_back(exclude);
    for (const fs::path& p : all) {
      Entry e;
      e.id = IdentityOf(p);
#ifdef _WIN32
      e.name = Normalized(p);
      FileInfo fi = Stat(p);
      e.size = fi.exists ? fi.size : UINT64_MAX;
#endif
      entries_.push_back(std::move(e));
    }
    // Temporary files that jobs of ours recorded (another job's being written, or one a killed job
    // left that is still held open): never sources. A file that only looks like one is.
    for (const RecordedTemp& t : RecordedTemps()) {
      Entry e;
      e.id.valid = t.id.valid;
      e.id.volume = t.id.volume;
      e.id.index = t.id.index;
#ifdef _WIN32
      e.name = Normalized(t.path);
      e.size = UINT64_MAX;
#else
      e.name = t.path.filename();  // an identity alone may be an ended file's, now reused
#endif
      entries_.push_back(std::move(e));
    }
  }
  // `listed`: full is the normalized base plus names read from the folders (already its long,
  // full spelling), so it needs no normalizing of its own. `id`: the file's identity when the
  // listing gave it (not on Windows, where it would cost an open).
  bool Excluded(const fs::path& full, const FileInfo& info, bool listed, const Identity& id) const {
    if (entries_.empty()) return false;
#ifdef _WIN32
    (void)id;
    const std::wstring n = listed ? full.native() : Normalized(full);
    for (const Entry& e : entries_) {
      if (n == e.name) return true;
      // Equal but for case: the same file on a folder that folds case, another one in a folder that
      // does not (Wine's on Linux). Only the identity tells, and the case is rare enough to ask.
      // Another spelling that names cannot show (a hard link, a second mapping of the folder) is
      // caught the same way, for a file of the excluded one's size.
      if ((SameName(n, e.name) || e.size == info.size) && e.id.valid && IdentityOf(full) == e.id) return true;
    }
    return false;
#else
    (void)info;
    (void)listed;
    const Identity mine = id.valid ? id : IdentityOf(full);
    for (const Entry& e : entries_)
      if (mine == e.id && (e.name.empty() || e.name == full.filename())) return true;
    return false;
#endif
  }

 private:
  struct Entry {
    Identity id;
#ifdef _WIN32
    std::wstring name;
    uint64_t size = 0;
#else
    fs::path name;  // set for a recorded temporary file: the name must match too
#endif
  };
  std::vector<Entry> entries_;
};

class Walker {
 public:
  Walker(const WalkOptions& o, std::vector<SourceItem>* out) : opt_(o), out_(out), excluder_(o.exclude) {}

  bool ok() const { return ok_ && !stopped_; }

  // True once the host says cancelled; asked between entries, so that a cancel is heard within one
  // folder listing's entry, never after the whole tree.
  bool Stopped() {
    if (!stopped_ && opt_.host && opt_.host->Cancelled()) stopped_ = true;
    return stopped_;
  }

  // Emits `full` (already known to exist) under `name`, and its tree when it is a folder and recurse.
  void Emit(const fs::path& full, const std::string& name, const FileInfo& info, bool is_link, bool listed = true,
            const Identity& id = Identity()) {
    if (Stopped()) return;
    if (info.is_dir) {
      if (opt_.include_dirs) out_->push_back(SourceItem{full, name, info});
      // Links and junctions to folders are kept as folder entries but not followed (no loops, no
      // second copy of a tree).
      if (opt_.recurse && !is_link) Tree(full, name);
    } else {
      if (excluder_.Excluded(full, info, listed, id)) return;
      out_->push_back(SourceItem{full, name, info});
    }
  }

  struct Listed {
    std::string name;
    fs::path full;
    FileInfo info;
    bool is_link = false;
    Identity id;  // when the listing gave it
  };

  // The entries of one folder, sorted by name; false (and an error) when it cannot be listed.
  bool List(const fs::path& dir, std::vector<Listed>* items) {
#ifdef _WIN32
    // FindFirstFileExW gives names, sizes, times and attributes in one pass (no second look per file).
    WIN32_FIND_DATAW fd;
    const std::wstring pattern = Win32Path(dir / L"*");
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;  // an empty root
      return Error(dir);
    }
    do {
      if (Stopped()) break;
      const wchar_t* n = fd.cFileName;
      if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
      Listed l;
      l.full = dir / n;
      l.name = PathToUtf8(fs::path(n));
      l.info.exists = true;
      l.info.attributes = fd.dwFileAttributes;
      l.info.is_dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      l.info.size = l.info.is_dir ? 0 : ((static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
      auto ft = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
      l.info.times.modified = ft(fd.ftLastWriteTime);
      l.info.times.created = ft(fd.ftCreationTime);
      l.info.times.accessed = ft(fd.ftLastAccessTime);
      l.is_link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (l.is_link && !l.info.is_dir) {
        // A link to a file: what counts is the file it points to.
        HANDLE f = CreateFileW(Win32Path(l.full).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) continue;  // dangling: nothing to read
        BY_HANDLE_FILE_INFORMATION bh;
        if (GetFileInformationByHandle(f, &bh)) {
          l.info.size = (static_cast<uint64_t>(bh.nFileSizeHigh) << 32) | bh.nFileSizeLow;
          l.info.times.modified = ft(bh.ftLastWriteTime);
        }
        CloseHandle(f);
      }
      items->push_back(std::move(l));
    } while (FindNextFileW(h, &fd));
    const DWORD err = GetLastError();
    FindClose(h);
    if (stopped_) return false;
    if (err != ERROR_NO_MORE_FILES) return Error(dir);
#else
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return Error(dir);
    for (; it != end; it.increment(ec)) {
      if (ec) return Error(dir);
      if (Stopped()) return false;
      Listed l;
      l.full = it->path();
      l.name = PathToUtf8(l.full.filename());
      std::error_code ec2;
      l.is_link = it->is_symlink(ec2);
      struct stat st;
      // Only regular files and folders (a dangling link has nothing to read; a pipe or a device would
      // block or never end).
      if (stat(l.full.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) continue;
      l.info = InfoFromStat(st);
      l.id.valid = true;
      l.id.volume = static_cast<uint64_t>(st.st_dev);
      l.id.index = static_cast<uint64_t>(st.st_ino);
      items->push_back(std::move(l));
    }
    if (ec) return Error(dir);
#endif
    std::sort(items->begin(), items->end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return true;
  }

  void Tree(const fs::path& dir, const std::string& prefix) {
    std::vector<Listed> items;
    if (!List(dir, &items)) return;
    for (const Listed& l : items) {
      if (Stopped()) return;
      Emit(l.full, prefix.empty() ? l.name : prefix + "/" + l.name, l.info, l.is_link, true, l.id);
    }
  }

  bool Error(const fs::path& dir) {
    ok_ = false;
    if (opt_.errors) opt_.errors->push_back(dir);
    return false;
  }

 private:
  const WalkOptions& opt_;
  std::vector<SourceItem>* out_;
  Excluder excluder_;
  bool ok_ = true;
  bool stopped_ = false;
};

}  // namespace

bool CollectSources(const fs::path& base_in, std::string_view pattern_utf8, const WalkOptions& options,
                    std::vector<SourceItem>* out) {
  if (pattern_utf8.find(':') != std::string_view::npos) return false;
  if (!pattern_utf8.empty() && (pattern_utf8.front() == '/' || pattern_utf8.front() == '\\')) return false;
  std::vector<std::string> parts;
  {
    size_t start = 0;
    for (size_t i = 0; i <= pattern_utf8.size(); ++i) {
      if (i == pattern_utf8.size() || pattern_utf8[i] == '/' || pattern_utf8[i] == '\\') {
        std::string c(pattern_utf8.substr(start, i - start));
        start = i + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") return false;
        parts.push_back(std::move(c));
      }
    }
  }
  if (parts.empty()) parts.push_back("*");

#ifdef _WIN32
  const fs::path base = fs::path(Normalized(base_in.empty() ? fs::path(L".") : base_in));
#else
  const fs::path base = base_in.empty() ? fs::path(".") : base_in;
#endif
  Walker w(options, out);
  fs::path dir = base;
  std::string prefix;
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    dir /= PathFromUtf8(parts[k]);
    prefix += parts[k] + "/";
  }
  const std::string& last = parts.back();
#ifdef _WIN32
  // Long, full spellings all the way down, so that listed paths compare by name (see Excluder).
  dir = fs::path(Normalized(dir));
#endif

  if (HasWildcard(last)) {
    FileInfo di = Stat(dir);
    if (!di.exists || !di.is_dir) return true;  // no matches
    std::vector<Walker::Listed> items;
    if (!w.List(dir, &items)) return false;
    for (const Walker::Listed& l : items) {
      if (!WildcardMatch(last, l.name)) continue;
      if (l.info.is_dir && !options.recurse) continue;  // without recursion a wildcard picks files
      w.Emit(l.full, prefix + l.name, l.info, l.is_link, true, l.id);
    }
    return w.ok();
  }

#ifdef _WIN32
  const fs::path full = fs::path(Normalized(dir / PathFromUtf8(last)));
#else
  const fs::path full = dir / PathFromUtf8(last);
#endif
  FileInfo info = Stat(full);
  if (!info.exists) return false;
#ifndef _WIN32
  struct stat st;
  if (stat(full.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
#endif
  // A folder named on its own is followed even when it is a link (the user asked for it).
#ifdef _WIN32
  // The name as the folder spells it (a short 8.3 name given in the pattern becomes the long one).
  std::string stored = PathToUtf8(full.filename());
  if (stored.empty() || stored.find_first_of("*?") != std::string::npos) stored = last;
  w.Emit(full, prefix + stored, info, false);
#else
  w.Emit(full, prefix + last, info, false);
#endif
  return w.ok();
}

}  // namespace arc
