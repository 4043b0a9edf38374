/*
 * Keeps a log of the temporary files this process makes and cleans up after processes that ended
 * without settling theirs. RecordTemp and ForgetTemp go through one static OwnRecord, which
 * appends a line per event under its mutex and keeps the log open; that hold (share mode on
 * Windows, flock elsewhere) is the sign of life. RemoveEndedJobsTempsNow tries each log in the
 * folder, and SettleEnded gets in only where nobody has that hold, replays the lines through
 * Outstanding and removes the files still named. RecordedTemps replays the logs without claiming
 * them, so it sees live processes' files too.
 */
#include "archivers/common/temp_records.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "archivers/common/codepage.h"
#include "archivers/common/file_io.h"
#include "archivers/common/long_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace arc {

namespace fs = std::filesystem;

namespace {

// A record: lines "+ <volume> <index> <path>" for a file made and "- <volume> <index>" for one
// settled, numbers in hex, the path in UTF-8.
constexpr size_t kMaxRecord = 64u << 20;
// The record is emptied when nothing is outstanding and it has grown past this.
constexpr uint64_t kTrimAt = 64u << 10;

std::string Hex64(uint64_t v) {
  char b[24];
  snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
  return b;
}

// Reads 1 to 16 lowercase hex digits, the form Hex64 writes, and moves *pos past them: "1f " gives
// 31 and leaves *pos on the blank. The loop takes a 17th digit only to refuse a number too long
// for 64 bits; on failure *pos and *v stay as they were.
bool ParseHex(const std::string& s, size_t* pos, uint64_t* v) {
  size_t i = *pos, digits = 0;
  uint64_t x = 0;
  for (; i < s.size() && digits < 17; ++i, ++digits) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else break;
    x = x * 16 + static_cast<uint64_t>(d);
  }
  if (digits == 0 || digits > 16) return false;
  *pos = i;
  *v = x;
  return true;
}

using Key = std::pair<uint64_t, uint64_t>;

// The files a record leaves outstanding.
std::map<Key, fs::path> Outstanding(const std::string& text) {
  std::map<Key, fs::path> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a line cut short by a kill is no line
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // The shortest whole line, "- 1 2", has five characters. A line that does not parse is passed
    // over and the later ones still count.
    if (line.size() < 5 || (line[0] != '+' && line[0] != '-') || line[1] != ' ') continue;
    size_t pos = 2;
    uint64_t volume = 0, index = 0;
    if (!ParseHex(line, &pos, &volume) || pos >= line.size() || line[pos] != ' ') continue;
    ++pos;
    if (!ParseHex(line, &pos, &index)) continue;
    const Key key{volume, index};
    // Lines are replayed in order: "+ 1 a /x" and then "- 1 a" leaves nothing, and a second "+"
    // for one identity replaces the earlier path.
    if (line[0] == '-') {
      out.erase(key);
    } else if (pos + 1 < line.size() && line[pos] == ' ') {
      out[key] = PathFromUtf8(line.substr(pos + 1));
    }
  }
  return out;
}

std::string AddLine(const fs::path& path, FileId id) {
  return "+ " + Hex64(id.volume) + " " + Hex64(id.index) + " " + PathToUtf8(path) + "\n";
}

#ifdef _WIN32

FileId IdOfHandle(HANDLE h) {
  FileId id;
  BY_HANDLE_FILE_INFORMATION bhfi;
  if (GetFileInformationByHandle(h, &bhfi)) {
    id.valid = true;
    id.volume = bhfi.dwVolumeSerialNumber;
    // Two 32-bit halves make one index: high 2 and low 5 give 0x200000005, logged as "200000005".
    id.index = (static_cast<uint64_t>(bhfi.nFileIndexHigh) << 32) | bhfi.nFileIndexLow;
  }
  return id;
}

FileId IdOfPath(const fs::path& p) {
  HANDLE h = CreateFileW(Win32Path(p).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  const FileId id = IdOfHandle(h);
  CloseHandle(h);
  return id;
}

std::string ReadHandle(HANDLE h) {
  std::string text;
  LARGE_INTEGER size;
  // An empty or oversized record reads as no text. The limit also keeps the size within the DWORD
  // that ReadFile takes.
  if (!GetFileSizeEx(h, &size) || size.QuadPart <= 0 || static_cast<uint64_t>(size.QuadPart) > kMaxRecord) return text;
  text.resize(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  if (!ReadFile(h, text.data(), static_cast<DWORD>(text.size()), &got, nullptr)) got = 0;
  text.resize(got);
  return text;
}

bool WriteAll(HANDLE h, const std::string& s) {
  DWORD done = 0;
  return WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &done, nullptr) && done == s.size();
}

enum class Removal { kGone, kKept };

// Removes `path` when it is still the file `id` names: opened without following a link, no
// folder, no reparse point, the same identity, and deleted through that very handle. kKept when
// someone has it open (a later job tries again).
Removal RemoveIfStillOurs(const fs::path& path, FileId id) {
  HANDLE h = CreateFileW(Win32Path(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_SHARING_VIOLATION ? Removal::kKept : Removal::kGone;
  BY_HANDLE_FILE_INFORMATION bhfi;
  if (GetFileInformationByHandle(h, &bhfi) &&
      !(bhfi.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) && IdOfHandle(h) == id) {
    // This only marks the file; it goes when the handle is closed, which is before SettleEnded
    // looks at the path again.
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  }
  CloseHandle(h);
  return Removal::kGone;
}

#else

FileId IdOfStat(const struct stat& st) {
  FileId id;
  id.valid = true;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.index = static_cast<uint64_t>(st.st_ino);
  return id;
}

FileId IdOfPath(const fs::path& p) {
  struct stat st;
  // lstat describes a link itself, so a link put at a recorded path does not pass for the file it
  // points to.
  if (lstat(p.c_str(), &st) != 0) return {};
  return IdOfStat(st);
}

std::string ReadFd(int fd) {
  std::string text;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > kMaxRecord) return text;
  text.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t r = pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  text.resize(got);
  return text;
}

bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t w = ::write(fd, s.data() + done, s.size() - done);
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

enum class Removal { kGone, kKept };

Removal RemoveIfStillOurs(const fs::path& path, FileId id) {
  // O_NOFOLLOW refuses a link at the path, and O_NONBLOCK keeps the open from waiting when a pipe
  // has taken the name.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Removal::kGone;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && IdOfStat(st) == id) {
    struct stat named;
    // unlink works by name, not by descriptor, so the name is compared once more just before. The
    // open descriptor keeps the inode number from being reused meanwhile.
    if (lstat(path.c_str(), &named) == 0 && IdOfStat(named) == id) unlink(path.c_str());
  }
  close(fd);
  return Removal::kGone;
}

#endif

// This process's record, opened at its first temporary file.
class OwnRecord {
 public:
  ~OwnRecord() {
    std::lock_guard<std::mutex> guard(mu_);
    // Nothing outstanding at the end: the record has nothing left to say.
    if (IsOpen() && live_.empty()) Delete();
    CloseRecord();
  }
  void Add(const fs::path& path, FileId id) {
    std::lock_guard<std::mutex> guard(mu_);
#ifndef _WIN32
    // A forked child shares its parent's record (and its lock): it starts one of its own.
    if (IsOpen() && owner_ != getpid()) {
      close(fd_);
      fd_ = -1;
      live_.clear();
    }
#endif
    // When the record cannot be opened, this file goes unrecorded and the next Add tries again;
    // Remove then finds nothing in live_ and returns.
    if (!IsOpen() && !Open()) return;
    if (!Append(AddLine(path, id))) return;
    live_[path.native()] = id;
  }
  void Remove(const fs::path& path) {
    std::lock_guard<std::mutex> guard(mu_);
    auto it = live_.find(path.native());
    if (it == live_.end()) return;
    // The identity comes from live_, not from the path: by now the file may have been renamed or
    // removed.
    const FileId id = it->second;
    live_.erase(it);
    Append("- " + Hex64(id.volume) + " " + Hex64(id.index) + "\n");
    // Trim wipes the "+" lines as well, so it may run only while live_ is empty. The size test
    // spares a truncation after each file.
    if (live_.empty() && written_ > kTrimAt) Trim();
  }

 private:
#ifdef _WIN32
  bool IsOpen() const { return h_ != INVALID_HANDLE_VALUE; }
  bool Open() {
    const fs::path dir = TempRecordFolder();
    if (dir.empty() || !CreateDirectories(dir)) return false;
    FILETIME created{}, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const uint64_t start = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    // Process ids are reused, and CREATE_ALWAYS empties a file that exists. The start time in the
    // name keeps a new process from wiping an ended one's record before its files are settled.
    const fs::path p = dir / (Hex64(GetCurrentProcessId()) + "-" + Hex64(start) + ".log");
    // Shared for reading only: while this handle is open, no cleaner can take the record for an
    // ended job's, and the system closes it when the process ends, however it ends.
    h_ = CreateFileW(Win32Path(p).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
    written_ = 0;
    return IsOpen();
  }
  bool Append(const std::string& line) {
    if (!WriteAll(h_, line)) return false;
    written_ += line.size();
    return true;
  }
  void Trim() {
    SetFilePointer(h_, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(h_);
    written_ = 0;
  }
  void Delete() {
    // Needs the DELETE access asked for in Open. The record vanishes once CloseRecord closes the
    // handle.
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(h_, FileDispositionInfo, &gone, sizeof gone);
  }
  void CloseRecord() {
    if (IsOpen()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }
  HANDLE h_ = INVALID_HANDLE_VALUE;
#else
  bool IsOpen() const { return fd_ >= 0; }
  bool Open() {
    const fs::path dir = TempRecordFolder();
    if (dir.empty() || !CreateDirectories(dir)) return false;
    path_ = dir / (Hex64(static_cast<uint64_t>(getpid())) + "-" +
                   Hex64(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())) + ".log");
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    // The lock tells cleaners that the process lives. The system drops it with the last descriptor
    // of this open file, even after a kill. A record that cannot be locked is not used, since a
    // cleaner could settle it at once.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      close(fd_);
      fd_ = -1;
      return false;
    }
    written_ = 0;
    owner_ = getpid();
    return true;
  }
  bool Append(const std::string& line) {
    if (!WriteAll(fd_, line)) return false;
    written_ += line.size();
    return true;
  }
  // Unlike on Windows no seek is needed: O_APPEND puts the next write at the file's new end.
  void Trim() {
    if (ftruncate(fd_, 0) == 0) written_ = 0;
  }
  void Delete() { unlink(path_.c_str()); }
  void CloseRecord() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  pid_t owner_ = 0;
  fs::path path_;
#endif
  std::mutex mu_;
  std::map<fs::path::string_type, FileId> live_;
  uint64_t written_ = 0;
};

OwnRecord& Own() {
  static OwnRecord record;
  return record;
}

// The record files of the folder.
std::vector<fs::path> RecordFiles() {
  std::vector<fs::path> out;
  const fs::path dir = TempRecordFolder();
  if (dir.empty()) return out;
#ifdef _WIN32
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileExW(Win32Path(dir / "*.log").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (f == INVALID_HANDLE_VALUE) return out;
  do {
    if (!(fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) out.push_back(dir / fd.cFileName);
  } while (FindNextFileW(f, &fd));
  FindClose(f);
#else
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".log" && it->is_regular_file(ec)) out.push_back(it->path());
#endif
  return out;
}

// Settles one record whose process has ended: its files go, and so does the record, unless some
// are held open (then the record keeps those alone).
int SettleEnded(const fs::path& record) {
  int removed = 0;
#ifdef _WIN32
  // Exclusive of the owner (who holds it for writing) and of a second cleaner (who asks for delete).
  HANDLE h = CreateFileW(Win32Path(record).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // Sharing is checked per handle, not per process, so this process's own open record is refused
  // here too and its live files are left alone.
  if (h == INVALID_HANDLE_VALUE) return 0;
  const std::string text = ReadHandle(h);
#else
  const int h = open(record.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (h < 0) return 0;
  // LOCK_NB gives up at once when the owner or another cleaner has the lock. A flock belongs to
  // one opening of the file, so this process's own record is refused as well.
  if (flock(h, LOCK_EX | LOCK_NB) != 0) {
    close(h);
    return 0;
  }
  const std::string text = ReadFd(h);
#endif
  std::string kept;
  for (const auto& [key, path] : Outstanding(text)) {
    FileId id;
    id.valid = true;
    id.volume = key.first;
    id.index = key.second;
    // Looked up before and after the removal, so that only files that really went are counted: one
    // already renamed away has `there` false, and one that survived still matches afterwards.
    // Neither adds to the result.
    const bool there = IdOfPath(path) == id;
    if (RemoveIfStillOurs(path, id) == Removal::kKept) {
      kept += AddLine(path, id);
    } else if (there && !(IdOfPath(path) == id)) {
      ++removed;
    }
  }
#ifdef _WIN32
  if (kept.empty()) {
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  } else {
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    // The write leaves the pointer just behind the kept lines, and SetEndOfFile cuts the old text
    // from there on.
    if (WriteAll(h, kept)) SetEndOfFile(h);
  }
  CloseHandle(h);
#else
  if (kept.empty()) {
    unlink(record.c_str());
  } else if (ftruncate(h, 0) == 0) {
    lseek(h, 0, SEEK_SET);
    WriteAll(h, kept);
  }
  close(h);
#endif
  return removed;
}

std::atomic<int64_t> g_last_look{INT64_MIN};

}  // namespace

#ifdef _WIN32
FileId FileIdOfHandle(void* handle) { return IdOfHandle(static_cast<HANDLE>(handle)); }
#endif

fs::path TempRecordFolder() {
#ifdef _WIN32
  wchar_t buf[MAX_PATH + 1];
  // Returns 0 when the variable is unset and the size needed when the buffer is too small; both
  // lead to the temp folder. An empty path as the result turns recording and cleaning off.
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buf, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return {};
  return fs::path(std::wstring(buf, n)) / L"tebroku" / L"temp-records";
#else
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && *cache) return fs::path(cache) / "tebroku" / "temp-records";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".cache" / "tebroku" / "temp-records";
  return {};
#endif
}

void RecordTemp(const fs::path& path, FileId id) {
  // Without an identity the file could never be matched again, so it is not recorded at all.
  if (!id.valid) id = IdOfPath(path);
  if (!id.valid) return;
  Own().Add(path, id);
}

// `path` must be spelled as it was for RecordTemp, because live_ is keyed by the path's text; an
// unknown one changes nothing.
void ForgetTemp(const fs::path& path) { Own().Remove(path); }

int RemoveEndedJobsTempsNow() {
  int removed = 0;
  for (const fs::path& record : RecordFiles()) removed += SettleEnded(record);
  g_last_look = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch()).count();
  return removed;
}

int RemoveEndedJobsTemps() {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  const int64_t last = g_last_look.load();
  // INT64_MIN means no look so far and is tested first, since subtracting it would overflow. With
  // the last look at 5000 ms, a call at 5400 returns 0 and one at 6000 looks again.
  if (last != INT64_MIN && now - last < 1000) return 0;
  return RemoveEndedJobsTempsNow();
}

std::vector<RecordedTemp> RecordedTemps() {
  std::vector<RecordedTemp> out;
  for (const fs::path& record : RecordFiles()) {
#ifdef _WIN32
    // Write sharing is needed because a live owner has the file open for writing. A line caught
    // half written has no newline yet, and Outstanding drops it.
    HANDLE h = CreateFileW(Win32Path(record).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    const std::string text = ReadHandle(h);
    CloseHandle(h);
#else
    const int h = open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (h < 0) continue;
    const std::string text = ReadFd(h);
    close(h);
#endif
    for (const auto& [key, path] : Outstanding(text)) {
      RecordedTemp t;
      t.path = path;
      t.id.valid = true;
      t.id.volume = key.first;
      t.id.index = key.second;
      out.push_back(std::move(t));
    }
  }
  return out;
}

}  // namespace arc
