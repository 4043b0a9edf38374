// The binding to the archiver DLLs: the entries the program calls, the search for the DLLs at
// start-up, and how tests replace either.
//
// Every text goes to a DLL as a zero-terminated string in the system's ANSI code page (convert
// with form/Ansi.h); the window handle is the main window's (Main.hWnd()); results are 32-bit
// signed integers. The DLLs export these entries with undecorated names, in C and WINAPI:
//
//   TEV.DLL      int Tevmain(const char* command, HWND window)             0 = failure, else success
//                int TevCheckArchive(const char* path)                       non-zero = a TEV archive
//                int TevGetVersion(void)
//   ZIP32J.DLL   int Zip(HWND window, const char* command, char* output, DWORD size)   0 = success
//                int ZipGetVersion(void)
//   UNLHA32.DLL  int Unlha(HWND window, const char* command, char* output, DWORD size) 0 = success
//                int UnlhaCheckArchive(const char* path, int mode)           non-zero = an LZH archive
//                int UnlhaGetVersion(void)
//   7-ZIP32.DLL  int SevenZip(HWND window, const char* command, char* output, DWORD size) 0 = success
//                int SevenZipCheckArchive(const char* path, int mode)        non-zero = an archive
//                int SevenZipGetVersion(void)
//                int SevenZipGetArchiveType(const char* path)   optional: the kind (0 = none, 1 = ZIP, 2 = 7Z, ...)
//                                                               (and its optional twin SevenZipGetArchiveTypeW)
//
// Our DLLs also export UTF-16 twins of the command and check entries, with the same arguments in
// UTF-16 (output buffers in characters): TevmainW, TevCheckArchiveW, ZipW, UnlhaW,
// UnlhaCheckArchiveW, SevenZipW, SevenZipCheckArchiveW. Load resolves them too, when the DLL has
// them all; a DLL of others without them is used through its ANSI entries as before.
//
// ZIP32.DLL and IZIP32J.DLL are only searched for; ZIP32J.DLL uses them itself.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class ArchiverDll { Tev, Zip, Unlha, SevenZip };

// The entries. Calling an entry of a DLL that is not loaded returns the entry's failure value
// without calling anything (0 for Tevmain and the check entries, -1 for the command entries,
// 0 for the version entries).
class ArchiverDlls {
 public:
  virtual ~ArchiverDlls() = default;

  // Start-up: loads the DLL from the path the search found and resolves all of its entries.
  // False when it cannot be loaded or lacks an entry; start-up then counts it as not found.
  virtual bool Load(ArchiverDll dll, const std::string& path) = 0;
  virtual bool Loaded(ArchiverDll dll) const = 0;

  virtual int32_t Tevmain(const std::string& command, HWND window) = 0;
  virtual int32_t TevCheckArchive(const std::string& path) = 0;
  virtual int32_t TevGetVersion() = 0;

  // output may be null (then size is 0); it is passed to the DLL as it is.
  virtual int32_t Zip(HWND window, const std::string& command, char* output, uint32_t size) = 0;
  virtual int32_t ZipGetVersion() = 0;

  virtual int32_t Unlha(HWND window, const std::string& command, char* output, uint32_t size) = 0;
  virtual int32_t UnlhaCheckArchive(const std::string& path, int32_t mode) = 0;
  virtual int32_t UnlhaGetVersion() = 0;

  virtual int32_t SevenZip(HWND window, const std::string& command, char* output,
                           uint32_t size) = 0;
  virtual int32_t SevenZipCheckArchive(const std::string& path, int32_t mode) = 0;
  virtual int32_t SevenZipGetVersion() = 0;

  // Whether the loaded DLL has every one of its UTF-16 twins.
  virtual bool Wide(ArchiverDll dll) const = 0;
  // The twin of the DLL's command entry (TevmainW for TEV, which ignores output and size) and of
  // its check entry (TevCheckArchiveW ignores mode). Called for a DLL without them, they return
  // the entry's failure value.
  virtual int32_t CommandW(ArchiverDll dll, HWND window, const std::wstring& command,
                           wchar_t* output, uint32_t size) = 0;
  virtual int32_t CheckW(ArchiverDll dll, const std::wstring& path, int32_t mode) = 0;
  // The optional entry: looked up in the loaded 7-ZIP32.DLL (a DLL without it loads all the same);
  // calling it when it is not there returns 0, "not an archive it reads".
  virtual bool FindSevenZipGetArchiveType() { return false; }
  virtual int32_t SevenZipGetArchiveType(const std::string& path) {
    (void)path;
    return 0;
  }
  // Its UTF-16 twin SevenZipGetArchiveTypeW, looked up with it; the same answers.
  virtual bool HasSevenZipGetArchiveTypeW() { return false; }
  virtual int32_t SevenZipGetArchiveTypeW(const std::wstring& path) {
    (void)path;
    return 0;
  }
};

// The binding in use: the real one (LoadLibrary + GetProcAddress) unless a test installed another.
ArchiverDlls& Dlls();
// Installs dlls (not owned); nullptr puts the real one back. The real one is process-wide and
// keeps what start-up loaded.
void InstallDlls(ArchiverDlls* dlls);
// A real binding of its own (nothing loaded yet), for tests that load DLLs themselves.
std::unique_ptr<ArchiverDlls> MakeRealDlls();

// The search for a DLL by name at start-up.
class DllSearch {
 public:
  virtual ~DllSearch() = default;
  // What SearchPathA returns for the name (null search path, null extension, a 255-character
  // buffer): 0 when not found, else the length of the found path (or, when it does not fit,
  // the length it would need). foundPath receives the whole path when found.
  virtual DWORD Search(const std::string& name, std::string& foundPath) = 0;
};

// The search in use: the real SearchPathA unless a test installed another.
DllSearch& CurrentDllSearch();
void InstallDllSearch(DllSearch* search);

// A search for tests: the names given (compared case-insensitively) are found, at the folder given.
class FakeDllSearch : public DllSearch {
 public:
  explicit FakeDllSearch(std::string folder = "C:\\dlls\\") : folder_(std::move(folder)) {}
  void Add(const std::string& name) { names_ += "|" + Upper(name) + "|"; }
  DWORD Search(const std::string& name, std::string& foundPath) override;
  std::vector<std::string> searched;  // the names asked for, in order

 private:
  static std::string Upper(std::string s);
  std::string folder_;
  std::string names_;
};
