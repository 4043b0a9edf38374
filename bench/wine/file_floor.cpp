// The least a Win32 program can spend on a tree's files, for the bench to set beside the DLLs:
//   file_floor read FOLDER          one listing per folder (FindFirstFileExW, large fetch), and per file
//                                   one open, one read of the whole file, one close
//   file_floor write FOLDER DEST    the same walk, and per file one create, one write of its bytes,
//                                   its time set on the open handle, one close (what an extraction
//                                   must at least do)
//   file_floor create FOLDER DEST [THREADS]
//                                   the tree listed first; then per file one create, one write of as
//                                   many bytes from memory, its time set on the open handle, one close,
//                                   on THREADS threads (default 1): an extraction's floor without the
//                                   reads of the sources
//   file_floor read FOLDER THREADS  the listings first, then the files' opens, reads and closes on
//                                   THREADS threads at once (what reading ahead can win under Wine)
//   file_floor open FOLDER THREADS  the same with an open and a close per file and no read
//   file_floor list FOLDER          the listings alone
//   file_floor cores                the threads a program started here is told it has (what the DLLs
//                                   take when no thread count is given)
// Prints the files and bytes seen. Built by bench/wine/bench.sh with the x86 mingw compiler.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

unsigned long long files = 0, bytes = 0;
std::vector<char> buffer(1 << 20);

bool Copy(const std::wstring& from, const std::wstring& to, const WIN32_FIND_DATAW& fd) {
  HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                          nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  HANDLE out = INVALID_HANDLE_VALUE;
  if (!to.empty()) {
    out = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
      CloseHandle(in);
      return false;
    }
  }
  DWORD got = 0;
  bool ok = true;
  while (ok && ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
    bytes += got;
    DWORD put = 0;
    if (out != INVALID_HANDLE_VALUE) ok = WriteFile(out, buffer.data(), got, &put, nullptr) && put == got;
  }
  CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) {
    SetFileTime(out, nullptr, nullptr, &fd.ftLastWriteTime);
    CloseHandle(out);
  }
  ++files;
  return ok;
}

bool Walk(const std::wstring& dir, const std::wstring& dest) {
  if (!dest.empty()) CreateDirectoryW(dest.c_str(), nullptr);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const wchar_t* n = fd.cFileName;
    if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
    const std::wstring from = dir + L"\\" + n, to = dest.empty() ? std::wstring() : dest + L"\\" + n;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ok = Walk(from, to) && ok;
    else
      ok = Copy(from, to, fd) && ok;
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return ok;
}

// A file of the tree: where it is, where a copy of it goes (under DEST), its size and time.
struct Planned {
  std::wstring from, to;
  unsigned long long size;
  FILETIME modified;
};

void List(const std::wstring& dir, const std::wstring& dest, std::vector<std::wstring>* dirs,
          std::vector<Planned>* out) {
  dirs->push_back(dest);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const wchar_t* n = fd.cFileName;
    if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      List(dir + L"\\" + n, dest + L"\\" + n, dirs, out);
    else
      out->push_back({dir + L"\\" + n, dest + L"\\" + n, (static_cast<unsigned long long>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow,
                      fd.ftLastWriteTime});
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

bool Create(const std::wstring& from, const std::wstring& dest, unsigned threads) {
  std::vector<std::wstring> dirs;
  std::vector<Planned> planned;
  List(from, dest, &dirs, &planned);
  for (const std::wstring& d : dirs) CreateDirectoryW(d.c_str(), nullptr);
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  std::atomic<unsigned long long> written{0};
  auto work = [&] {
    for (size_t i; (i = next++) < planned.size();) {
      const Planned& p = planned[i];
      HANDLE out = CreateFileW(p.to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (out == INVALID_HANDLE_VALUE) {
        ok = false;
        continue;
      }
      for (unsigned long long left = p.size; left;) {
        const DWORD n = static_cast<DWORD>(left < buffer.size() ? left : buffer.size());
        DWORD put = 0;
        if (!WriteFile(out, buffer.data(), n, &put, nullptr) || put != n) {
          ok = false;
          break;
        }
        left -= n;
      }
      SetFileTime(out, nullptr, nullptr, &p.modified);
      CloseHandle(out);
      written += p.size;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  files = planned.size();
  bytes = written;
  return ok;
}

bool Threaded(const std::wstring& dir, unsigned threads, bool read) {
  std::vector<std::wstring> dirs;
  std::vector<Planned> names;
  List(dir, L"", &dirs, &names);
  std::atomic<size_t> next{0};
  std::atomic<unsigned long long> seen{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      std::vector<char> buf(1 << 20);
      for (size_t i; (i = next++) < names.size();) {
        HANDLE in = CreateFileW(names[i].from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (in == INVALID_HANDLE_VALUE) {
          ok = false;
          continue;
        }
        DWORD got = 0;
        while (read && ReadFile(in, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) && got > 0) seen += got;
        CloseHandle(in);
      }
    });
  for (std::thread& t : pool) t.join();
  files = names.size();
  bytes = seen;
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"cores") {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    std::printf("%u threads (%lu processors)\n", std::thread::hardware_concurrency(), si.dwNumberOfProcessors);
    return 0;
  }
  if (argc < 3 || ((mode == L"write" || mode == L"create") && argc < 4)) {
    std::fprintf(stderr, "usage: file_floor read FOLDER [THREADS] | open FOLDER THREADS | list FOLDER | "
                         "write FOLDER DEST | create FOLDER DEST [THREADS]\n");
    return 2;
  }
  if (mode == L"list") {
    std::vector<std::wstring> dirs;
    std::vector<Planned> names;
    List(argv[2], L"", &dirs, &names);
    std::printf("%zu files\n", names.size());
    return 0;
  }
  const unsigned threads = argc > 3 && (mode == L"read" || mode == L"open") ? static_cast<unsigned>(_wtoi(argv[3])) : 0;
  const bool ok = mode == L"create" ? Create(argv[2], argv[3], argc > 4 ? _wtoi(argv[4]) : 1)
                  : threads         ? Threaded(argv[2], threads, mode == L"read")
                                    : Walk(argv[2], argc > 3 ? argv[3] : L"");
  std::printf("%llu files, %llu bytes\n", files, bytes);
  return ok ? 0 : 1;
}
