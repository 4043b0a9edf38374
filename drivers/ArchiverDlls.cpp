// The real binding: each DLL that start-up found is loaded from the path the search gave, and all
// of its entries are resolved at once. A DLL that cannot be loaded, or that lacks one of its
// entries, stays unloaded and start-up counts it as not found, so an entry that the program
// calls is always there.
#include "drivers/ArchiverDlls.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

using CommandAH = int(WINAPI*)(const char*, HWND);
using CheckA = int(WINAPI*)(const char*);
using CheckAI = int(WINAPI*)(const char*, int);
using Version = int(WINAPI*)();
using CommandHABN = int(WINAPI*)(HWND, const char*, char*, DWORD);
using CommandWH = int(WINAPI*)(const wchar_t*, HWND);
using CheckW1 = int(WINAPI*)(const wchar_t*);
using CheckWI = int(WINAPI*)(const wchar_t*, int);
using CommandHWBN = int(WINAPI*)(HWND, const wchar_t*, wchar_t*, DWORD);

// One record per DLL. A field the DLL has no entry for stays null, such as check for ZIP32J, and
// the callers below test the pointer first. Destroying an Entries does not free its module.
struct Entries {
  HMODULE module = nullptr;
  // TEV
  CommandAH tevmain = nullptr;
  CheckA tevCheck = nullptr;
  // ZIP32J, UNLHA32, 7-ZIP32
  CommandHABN command = nullptr;
  CheckAI check = nullptr;
  Version version = nullptr;
  // The UTF-16 twins, all or none.
  CommandWH tevmainW = nullptr;
  CheckW1 tevCheckW = nullptr;
  CommandHWBN commandW = nullptr;
  CheckWI checkW = nullptr;
  bool wide = false;
  // 7-ZIP32 (optional), and its twin
  CheckA archiveType = nullptr;
  CheckW1 archiveTypeW = nullptr;
};

// GetProcAddress returns one generic function pointer type; the step through void* lets it become
// F. Nothing checks the signature, so F must match what the DLL exports. For a missing name out
// becomes null.
template <typename F>
bool Resolve(HMODULE module, const char* name, F& out) {
  out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return out != nullptr;
}

class RealDlls : public ArchiverDlls {
 public:
  // The program's binding keeps its DLLs to the end of the process; one made for a test frees
  // them when it goes.
  explicit RealDlls(bool freeAtEnd = false) : freeAtEnd_(freeAtEnd) {}
  ~RealDlls() override {
    if (!freeAtEnd_) return;
    for (Entries& e : entries_)
      if (e.module) FreeLibrary(e.module);
  }
  RealDlls(const RealDlls&) = delete;
  RealDlls& operator=(const RealDlls&) = delete;

  // The pointers are collected in a local record and stored in entries_ only once the required
  // ones are there, so a non-null module means they can be called. A call for a DLL already loaded
  // returns true without looking at path; a failed call leaves the slot empty, so it may be tried
  // again.
  bool Load(ArchiverDll dll, const std::string& path) override {
    Entries& e = entries_[Index(dll)];
    if (e.module) return true;
    // No error box for a file that is not a loadable DLL; dependencies beside the DLL are found.
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE m = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // The error mode belongs to the whole process, so it is put back before either return.
    SetErrorMode(oldMode);
    if (!m) return false;
    Entries got;
    got.module = m;
    bool ok = false;
    switch (dll) {
      case ArchiverDll::Tev:
        ok = Resolve(m, "Tevmain", got.tevmain) && Resolve(m, "TevCheckArchive", got.tevCheck) &&
             Resolve(m, "TevGetVersion", got.version);
        break;
      case ArchiverDll::Zip:
        ok = Resolve(m, "Zip", got.command) && Resolve(m, "ZipGetVersion", got.version);
        break;
      case ArchiverDll::Unlha:
        ok = Resolve(m, "Unlha", got.command) && Resolve(m, "UnlhaCheckArchive", got.check) &&
             Resolve(m, "UnlhaGetVersion", got.version);
        break;
      case ArchiverDll::SevenZip:
        ok = Resolve(m, "SevenZip", got.command) &&
             Resolve(m, "SevenZipCheckArchive", got.check) &&
             Resolve(m, "SevenZipGetVersion", got.version);
        break;
    }
    if (!ok) {
      FreeLibrary(m);
      return false;
    }
    // The twins are looked up after the required entries and cannot fail the load. With UnlhaW
    // present but UnlhaCheckArchiveW missing, wide is false and the DLL still counts as loaded.
    switch (dll) {
      case ArchiverDll::Tev:
        got.wide = Resolve(m, "TevmainW", got.tevmainW) && Resolve(m, "TevCheckArchiveW", got.tevCheckW);
        break;
      case ArchiverDll::Zip:
        got.wide = Resolve(m, "ZipW", got.commandW);
        break;
      case ArchiverDll::Unlha:
        got.wide = Resolve(m, "UnlhaW", got.commandW) && Resolve(m, "UnlhaCheckArchiveW", got.checkW);
        break;
      case ArchiverDll::SevenZip:
        got.wide = Resolve(m, "SevenZipW", got.commandW) && Resolve(m, "SevenZipCheckArchiveW", got.checkW);
        break;
    }
    // Drops a half-found set, so that CommandW and CheckW answer with the failure value wherever
    // Wide is false.
    if (!got.wide) got.tevmainW = nullptr, got.tevCheckW = nullptr, got.commandW = nullptr, got.checkW = nullptr;
    e = got;
    return true;
  }

  bool Loaded(ArchiverDll dll) const override { return entries_[Index(dll)].module != nullptr; }

  int32_t Tevmain(const std::string& command, HWND window) override {
    auto& e = entries_[Index(ArchiverDll::Tev)];
    return e.tevmain ? e.tevmain(command.c_str(), window) : 0;
  }
  int32_t TevCheckArchive(const std::string& path) override {
    auto& e = entries_[Index(ArchiverDll::Tev)];
    return e.tevCheck ? e.tevCheck(path.c_str()) : 0;
  }
  int32_t TevGetVersion() override { return Version(ArchiverDll::Tev); }

  int32_t Zip(HWND window, const std::string& command, char* output, uint32_t size) override {
    return Command(ArchiverDll::Zip, window, command, output, size);
  }
  int32_t ZipGetVersion() override { return Version(ArchiverDll::Zip); }

  int32_t Unlha(HWND window, const std::string& command, char* output, uint32_t size) override {
    return Command(ArchiverDll::Unlha, window, command, output, size);
  }
  int32_t UnlhaCheckArchive(const std::string& path, int32_t mode) override {
    return Check(ArchiverDll::Unlha, path, mode);
  }
  int32_t UnlhaGetVersion() override { return Version(ArchiverDll::Unlha); }

  int32_t SevenZip(HWND window, const std::string& command, char* output, uint32_t size) override {
    return Command(ArchiverDll::SevenZip, window, command, output, size);
  }
  int32_t SevenZipCheckArchive(const std::string& path, int32_t mode) override {
    return Check(ArchiverDll::SevenZip, path, mode);
  }
  int32_t SevenZipGetVersion() override { return Version(ArchiverDll::SevenZip); }
  // Looks the optional pair up on first use and keeps what it finds; a missing name is looked up
  // again at the next call. The result speaks for the ANSI entry alone, so a DLL with just the
  // twin gives false here and true from HasSevenZipGetArchiveTypeW.
  bool FindSevenZipGetArchiveType() override {
    auto& e = entries_[Index(ArchiverDll::SevenZip)];
    if (!e.module) return false;
    if (!e.archiveType) Resolve(e.module, "SevenZipGetArchiveType", e.archiveType);
    if (!e.archiveTypeW) Resolve(e.module, "SevenZipGetArchiveTypeW", e.archiveTypeW);
    return e.archiveType != nullptr;
  }
  int32_t SevenZipGetArchiveType(const std::string& path) override {
    auto& e = entries_[Index(ArchiverDll::SevenZip)];
    return e.archiveType ? e.archiveType(path.c_str()) : 0;
  }
  // Makes no lookup itself: it is false until FindSevenZipGetArchiveType has run on the loaded
  // DLL.
  bool HasSevenZipGetArchiveTypeW() override {
    return entries_[Index(ArchiverDll::SevenZip)].archiveTypeW != nullptr;
  }
  int32_t SevenZipGetArchiveTypeW(const std::wstring& path) override {
    auto& e = entries_[Index(ArchiverDll::SevenZip)];
    return e.archiveTypeW ? e.archiveTypeW(path.c_str()) : 0;
  }

  bool Wide(ArchiverDll dll) const override { return entries_[Index(dll)].wide; }
  int32_t CommandW(ArchiverDll dll, HWND window, const std::wstring& command, wchar_t* output,
                   uint32_t size) override {
    auto& e = entries_[Index(dll)];
    if (dll == ArchiverDll::Tev) return e.tevmainW ? e.tevmainW(command.c_str(), window) : 0;
    return e.commandW ? e.commandW(window, command.c_str(), output, size) : -1;
  }
  int32_t CheckW(ArchiverDll dll, const std::wstring& path, int32_t mode) override {
    auto& e = entries_[Index(dll)];
    if (dll == ArchiverDll::Tev) return e.tevCheckW ? e.tevCheckW(path.c_str()) : 0;
    return e.checkW ? e.checkW(path.c_str(), mode) : 0;
  }

 private:
  // The enum's values 0 to 3 are the slots of entries_; a new ArchiverDll value needs a larger
  // array.
  static size_t Index(ArchiverDll dll) { return static_cast<size_t>(dll); }
  int32_t Command(ArchiverDll dll, HWND window, const std::string& command, char* output,
                  uint32_t size) {
    auto& e = entries_[Index(dll)];
    // The fallback is -1 because 0 means success for these three command entries. Tevmain has it
    // the other way round and falls back to 0.
    return e.command ? e.command(window, command.c_str(), output, size) : -1;
  }
  int32_t Check(ArchiverDll dll, const std::string& path, int32_t mode) {
    auto& e = entries_[Index(dll)];
    return e.check ? e.check(path.c_str(), mode) : 0;
  }
  int32_t Version(ArchiverDll dll) {
    auto& e = entries_[Index(dll)];
    return e.version ? e.version() : 0;
  }
  bool freeAtEnd_;
  Entries entries_[4];
};

class RealSearch : public DllSearch {
 public:
  DWORD Search(const std::string& name, std::string& foundPath) override {
    char buffer[255];
    char* filePart = nullptr;
    // On success n leaves out the terminating zero; when the buffer is too small, n is the size
    // needed with the zero. A path of 254 characters gives 254 and fits; one of 255 gives 256 and
    // takes the other branch.
    DWORD n = SearchPathA(nullptr, name.c_str(), nullptr, 255, buffer, &filePart);
    foundPath.clear();
    if (n == 0) return 0;
    if (n < 255) {
      foundPath.assign(buffer, n);
    } else {
      // The path did not fit the 255-character buffer; it still counts as found. Fetch it whole
      // so that the DLL can be loaded from where it was found.
      std::vector<char> big(n + 1);
      DWORD m = SearchPathA(nullptr, name.c_str(), nullptr, n + 1, big.data(), &filePart);
      // The files may have changed between the two searches, so the second result is taken only
      // when it fits big with its zero.
      if (m > 0 && m <= n) foundPath.assign(big.data(), m);
    }
    return n;
  }
};

RealDlls g_realDlls;
ArchiverDlls* g_dlls = &g_realDlls;
RealSearch g_realSearch;
DllSearch* g_search = &g_realSearch;

}  // namespace

ArchiverDlls& Dlls() { return *g_dlls; }
// Only the pointer is kept, so an installed object must stay alive until another one, or nullptr,
// takes its place. The real binding keeps its loaded DLLs meanwhile.
void InstallDlls(ArchiverDlls* dlls) { g_dlls = dlls ? dlls : &g_realDlls; }
// Has its own entries_ and frees its modules when destroyed. Windows counts references per module,
// so a DLL that g_realDlls also loaded stays in memory.
std::unique_ptr<ArchiverDlls> MakeRealDlls() { return std::make_unique<RealDlls>(true); }

DllSearch& CurrentDllSearch() { return *g_search; }
void InstallDllSearch(DllSearch* search) { g_search = search ? search : &g_realSearch; }

std::string FakeDllSearch::Upper(std::string s) {
  // The unsigned char parameter keeps bytes from 0x80 up non-negative; toupper is undefined for
  // negative values other than EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

DWORD FakeDllSearch::Search(const std::string& name, std::string& foundPath) {
  // Recorded before the lookup, so names that are not found are in the list too.
  searched.push_back(name);
  foundPath.clear();
  // names_ holds each name between bars, so whole names are matched: with 7-ZIP32.DLL added, a
  // search for ZIP32.DLL looks for |ZIP32.DLL| and finds nothing.
  if (names_.find("|" + Upper(name) + "|") == std::string::npos) return 0;
  foundPath = folder_ + name;
  return static_cast<DWORD>(foundPath.size());
}
