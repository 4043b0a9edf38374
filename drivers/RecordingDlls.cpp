/*
 * Plays the archivers without running one: the entry methods pass their arguments to Record, which
 * appends a Call and picks the result to return. ANSI entries hand their text over unchanged,
 * while CommandW and CheckW convert theirs to UTF-8 and then complete the Call just added. The
 * loaded_ set, filled by Load or MarkLoaded, also decides whether the optional archive type entry
 * is found.
 */
#include "drivers/RecordingDlls.h"

#include <windows.h>

std::vector<std::string> RecordingDlls::Entries() const {
  std::vector<std::string> out;
  for (const Call& c : calls) out.push_back(c.entry);
  return out;
}

bool RecordingDlls::Load(ArchiverDll dll, const std::string& path) {
  // Logged before the failure check, so a refused load can be seen in loads too.
  loads.emplace_back(dll, path);
  if (failLoad.count(dll)) return false;
  loaded_.insert(dll);
  return true;
}

int32_t RecordingDlls::Record(const char* entry, const std::string& text, HWND window,
                              int32_t mode, const char* output, uint32_t size, int32_t fallback) {
  Call c;
  c.entry = entry;
  c.text = text;
  c.window = window;
  c.mode = mode;
  // Kept apart from the content, since a null output and an empty one both leave c.output empty.
  c.outputNull = output == nullptr;
  // Copies exactly size bytes, zero bytes included, so the buffer must be readable for that
  // length.
  if (output) c.output.assign(output, size);
  c.size = size;
  calls.push_back(c);
  auto it = results.find(entry);
  // A stored result wins even when it is 0: results["Tevmain"] = 0 overrides the fallback 1.
  return it == results.end() ? fallback : it->second;
}

int32_t RecordingDlls::Tevmain(const std::string& command, HWND window) {
  return Record("Tevmain", command, window, 0, nullptr, 0, 1);
}
int32_t RecordingDlls::TevCheckArchive(const std::string& path) {
  return Record("TevCheckArchive", path, nullptr, 0, nullptr, 0, 0);
}
int32_t RecordingDlls::TevGetVersion() {
  return Record("TevGetVersion", "", nullptr, 0, nullptr, 0, 100);
}
// The output buffer is only read for the record; nothing is written back to the caller.
int32_t RecordingDlls::Zip(HWND window, const std::string& command, char* output, uint32_t size) {
  return Record("Zip", command, window, 0, output, size, 0);
}
int32_t RecordingDlls::ZipGetVersion() {
  return Record("ZipGetVersion", "", nullptr, 0, nullptr, 0, 100);
}
int32_t RecordingDlls::Unlha(HWND window, const std::string& command, char* output,
                             uint32_t size) {
  // The extraction passes an empty string with size 0: record it as not null, content "".
  return Record("Unlha", command, window, 0, output, size, 0);
}
int32_t RecordingDlls::UnlhaCheckArchive(const std::string& path, int32_t mode) {
  return Record("UnlhaCheckArchive", path, nullptr, mode, nullptr, 0, 0);
}
int32_t RecordingDlls::UnlhaGetVersion() {
  return Record("UnlhaGetVersion", "", nullptr, 0, nullptr, 0, 100);
}
int32_t RecordingDlls::SevenZip(HWND window, const std::string& command, char* output,
                                uint32_t size) {
  return Record("SevenZip", command, window, 0, output, size, 0);
}
int32_t RecordingDlls::SevenZipCheckArchive(const std::string& path, int32_t mode) {
  return Record("SevenZipCheckArchive", path, nullptr, mode, nullptr, 0, 0);
}
int32_t RecordingDlls::SevenZipGetArchiveType(const std::string& path) {
  // An entry that is not found returns 0 and adds no Call.
  if (!FindSevenZipGetArchiveType()) return 0;
  return Record("SevenZipGetArchiveType", path, nullptr, 0, nullptr, 0, 0);
}
int32_t RecordingDlls::SevenZipGetVersion() {
  return Record("SevenZipGetVersion", "", nullptr, 0, nullptr, 0, 100);
}

namespace {

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return "";
  // The first call measures, the second fills. With the length given explicitly, no terminator is
  // counted and embedded zeros survive.
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The W names are separate keys: a result set for "Unlha" does not apply to "UnlhaW".
const char* CommandName(ArchiverDll dll) {
  switch (dll) {
    case ArchiverDll::Tev: return "TevmainW";
    case ArchiverDll::Zip: return "ZipW";
    case ArchiverDll::Unlha: return "UnlhaW";
    case ArchiverDll::SevenZip: return "SevenZipW";
  }
  return "";
}

const char* CheckName(ArchiverDll dll) {
  switch (dll) {
    case ArchiverDll::Tev: return "TevCheckArchiveW";
    case ArchiverDll::Zip: return "";
    case ArchiverDll::Unlha: return "UnlhaCheckArchiveW";
    case ArchiverDll::SevenZip: return "SevenZipCheckArchiveW";
  }
  return "";
}

}  // namespace

int32_t RecordingDlls::CommandW(ArchiverDll dll, HWND window, const std::wstring& command,
                                wchar_t* output, uint32_t size) {
  // size counts wchar_t here, but Record needs bytes: three characters of "あ" become nine bytes.
  const std::string out = output ? Utf8(std::wstring(output, size)) : std::string();
  const int32_t r = Record(CommandName(dll), Utf8(command), window, 0, output ? out.c_str() : nullptr,
                           static_cast<uint32_t>(out.size()), dll == ArchiverDll::Tev ? 1 : 0);
  calls.back().wideText = command;
  // Puts back the caller's wchar_t count over the byte count given to Record, so 3 is recorded
  // rather than 9.
  calls.back().size = size;
  return r;
}

int32_t RecordingDlls::CheckW(ArchiverDll dll, const std::wstring& path, int32_t mode) {
  // Record always appends, so calls.back() below is this call.
  const int32_t r = Record(CheckName(dll), Utf8(path), nullptr, mode, nullptr, 0, 0);
  calls.back().wideText = path;
  return r;
}
