/*
 * Stands in for the archiver DLLs in tests. Each entry passes its arguments to Record, which
 * appends a Call and returns the result the test set for that entry name, or the fallback given by
 * the entry. Load keeps a separate log. The entries do not look at loaded_, so they record and
 * answer even for a DLL that was never loaded.
 */
#include "drivers/RecordingDlls.h"

std::vector<std::string> RecordingDlls::Entries() const {
  std::vector<std::string> out;
  for (const Call& c : calls) out.push_back(c.entry);
  return out;
}

bool RecordingDlls::Load(ArchiverDll dll, const std::string& path) {
  // Logged before the failure check, so refused loads appear in the log too.
  loads.emplace_back(dll, path);
  if (failLoad.count(dll)) return false;
  loaded_.insert(dll);
  return true;
}

// A result set by the test applies to every call of that entry until the test changes it.
int32_t RecordingDlls::Record(const char* entry, const std::string& text, HWND window,
                              int32_t mode, const char* output, uint32_t size, int32_t fallback) {
  Call c;
  c.entry = entry;
  c.text = text;
  c.window = window;
  c.mode = mode;
  c.outputNull = output == nullptr;
  // Copies exactly size bytes, zeros included, so a buffer that is not null must have that many
  // readable. Later changes to it do not affect the record.
  if (output) c.output.assign(output, size);
  c.size = size;
  calls.push_back(c);
  // Looked up with find, since operator[] would insert a 0 that then hides the fallback.
  auto it = results.find(entry);
  return it == results.end() ? fallback : it->second;
}

int32_t RecordingDlls::Tevmain(const std::string& command, HWND window) {
  // The fallback is 1 because Tevmain reports failure as 0, unlike the command entries, where 0 is
  // success.
  return Record("Tevmain", command, window, 0, nullptr, 0, 1);
}
int32_t RecordingDlls::TevCheckArchive(const std::string& path) {
  return Record("TevCheckArchive", path, nullptr, 0, nullptr, 0, 0);
}
int32_t RecordingDlls::TevGetVersion() {
  return Record("TevGetVersion", "", nullptr, 0, nullptr, 0, 100);
}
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
// For a path to pass as an archive, the test sets a non-zero result under "SevenZipCheckArchive".
int32_t RecordingDlls::SevenZipCheckArchive(const std::string& path, int32_t mode) {
  return Record("SevenZipCheckArchive", path, nullptr, mode, nullptr, 0, 0);
}
int32_t RecordingDlls::SevenZipGetVersion() {
  return Record("SevenZipGetVersion", "", nullptr, 0, nullptr, 0, 100);
}
