// A stand-in archiver DLL for the end-to-end scenarios: it exports the entries of all four
// archiver DLLs, archives nothing, and appends the name of every entry called (and the text it
// got) to "standin.log" beside itself, so that a scenario can tell which entries the tool used.
// Copied under the name of whichever real DLL is not built yet. Built a second time with
// TEBROKU_STANDIN_PARTIAL and only Tevmain and TevCheckArchive exported: a DLL that lacks an entry.
// With a file "standin.crash" beside it, its command entries raise an access violation once they
// have logged: an archiver that crashes in the call.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

HMODULE g_self = nullptr;

void Log(const char* entry, const char* text) {
  char path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameA(g_self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  char* slash = std::strrchr(path, '\\');
  if (!slash) return;
  std::strcpy(slash + 1, "standin.log");
  HANDLE h = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  char name[MAX_PATH];
  GetModuleFileNameA(g_self, name, MAX_PATH);
  const char* base = std::strrchr(name, '\\') ? std::strrchr(name, '\\') + 1 : name;
  char line[4096];
  int len = std::snprintf(line, sizeof line, "%s %s %s\r\n", base, entry, text ? text : "");
  if (len > 0) {
    DWORD written;
    WriteFile(h, line, static_cast<DWORD>(len < static_cast<int>(sizeof line) ? len : sizeof line - 1),
              &written, nullptr);
  }
  CloseHandle(h);
}

// Crashes when "standin.crash" is beside the DLL.
void CrashIfAsked() {
  char path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameA(g_self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  char* slash = std::strrchr(path, '\\');
  if (!slash) return;
  std::strcpy(slash + 1, "standin.crash");
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}

__declspec(dllexport) int WINAPI Tevmain(const char* command, HWND) {
  Log("Tevmain", command);
  CrashIfAsked();
  return 1;
}
__declspec(dllexport) int WINAPI TevCheckArchive(const char* path) {
  Log("TevCheckArchive", path);
  return 0;
}

#ifndef TEBROKU_STANDIN_PARTIAL
__declspec(dllexport) int WINAPI TevGetVersion() {
  Log("TevGetVersion", nullptr);
  return 100;
}
__declspec(dllexport) int WINAPI Zip(HWND, const char* command, char*, DWORD) {
  Log("Zip", command);
  CrashIfAsked();
  return 0;
}
__declspec(dllexport) int WINAPI ZipGetVersion() {
  Log("ZipGetVersion", nullptr);
  return 100;
}
__declspec(dllexport) int WINAPI Unlha(HWND, const char* command, char*, DWORD) {
  Log("Unlha", command);
  CrashIfAsked();
  return 0;
}
__declspec(dllexport) int WINAPI UnlhaCheckArchive(const char* path, int) {
  Log("UnlhaCheckArchive", path);
  return 0;
}
__declspec(dllexport) int WINAPI UnlhaGetVersion() {
  Log("UnlhaGetVersion", nullptr);
  return 100;
}
__declspec(dllexport) int WINAPI SevenZip(HWND, const char* command, char*, DWORD) {
  Log("SevenZip", command);
  return 0;
}
__declspec(dllexport) int WINAPI SevenZipCheckArchive(const char* path, int) {
  Log("SevenZipCheckArchive", path);
  return 0;
}
__declspec(dllexport) int WINAPI SevenZipGetVersion() {
  Log("SevenZipGetVersion", nullptr);
  return 100;
}
#endif

}  // extern "C"
