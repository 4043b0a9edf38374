// A binding for tests: records every entry call (the entry's name, the exact ANSI text it got, the
// other arguments) and returns the result the test chose for that entry.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "drivers/ArchiverDlls.h"

class RecordingDlls : public ArchiverDlls {
 public:
  struct Call {
    std::string entry;    // "Tevmain", "SevenZipCheckArchive", "ZipGetVersion" ...
    std::string text;     // the command or the path, as the DLL would get it; "" for version entries
                          // (for a ...W twin: its UTF-16 text in UTF-8)
    std::wstring wideText;  // a ...W twin's text as it got it
    HWND window = nullptr;
    int32_t mode = 0;     // the check entries' mode
    bool outputNull = true;
    std::string output;   // the output buffer's content at the call (size bytes), when not null
    uint32_t size = 0;
  };

  std::vector<Call> calls;
  // Results by entry name; an entry without one returns its success value (Tevmain 1, the
  // command entries 0, the check entries 0 = not an archive, version entries 100).
  std::map<std::string, int32_t> results;
  // DLLs whose Load fails (as a file that is no DLL, or one without the entries, would).
  std::set<ArchiverDll> failLoad;
  // DLLs that have their UTF-16 twins (none unless a test says so, as a DLL of others).
  std::set<ArchiverDll> wide;
  // DLLs Load was asked for, with the path.
  std::vector<std::pair<ArchiverDll, std::string>> loads;

  // Makes the DLLs count as loaded without going through Load (driver tests).
  void MarkLoaded(ArchiverDll dll) { loaded_.insert(dll); }

  // The entry names called, in order.
  std::vector<std::string> Entries() const;

  bool Load(ArchiverDll dll, const std::string& path) override;
  bool Loaded(ArchiverDll dll) const override { return loaded_.count(dll) != 0; }
  int32_t Tevmain(const std::string& command, HWND window) override;
  int32_t TevCheckArchive(const std::string& path) override;
  int32_t TevGetVersion() override;
  int32_t Zip(HWND window, const std::string& command, char* output, uint32_t size) override;
  int32_t ZipGetVersion() override;
  int32_t Unlha(HWND window, const std::string& command, char* output, uint32_t size) override;
  int32_t UnlhaCheckArchive(const std::string& path, int32_t mode) override;
  int32_t UnlhaGetVersion() override;
  int32_t SevenZip(HWND window, const std::string& command, char* output, uint32_t size) override;
  int32_t SevenZipCheckArchive(const std::string& path, int32_t mode) override;
  int32_t SevenZipGetVersion() override;
  bool Wide(ArchiverDll dll) const override { return wide.count(dll) != 0; }
  int32_t CommandW(ArchiverDll dll, HWND window, const std::wstring& command, wchar_t* output,
                   uint32_t size) override;
  int32_t CheckW(ArchiverDll dll, const std::wstring& path, int32_t mode) override;
  // The optional entry is found when the test says so (finding it is no call to the DLL).
  bool hasArchiveType = false;
  bool FindSevenZipGetArchiveType() override { return hasArchiveType && loaded_.count(ArchiverDll::SevenZip); }
  int32_t SevenZipGetArchiveType(const std::string& path) override;

 private:
  int32_t Record(const char* entry, const std::string& text, HWND window, int32_t mode,
                 const char* output, uint32_t size, int32_t fallback);
  std::set<ArchiverDll> loaded_;
};
