// A stand-in archiver DLL for the end-to-end scenarios: it exports the entries of all four
// archiver DLLs, archives nothing, and appends the name of every entry called (and the text it
// got) to "standin.log" beside itself, so that a scenario can tell which entries the tool used.
// Copied under the name of whichever real DLL is not built yet. Built a second time with
// TEBROKU_STANDIN_PARTIAL and only Tevmain and TevCheckArchive exported: a DLL that lacks an entry.
// With a file "standin.crash" beside it, its command entries end the process once they have
// logged: an archiver that crashes in the call. The file's first word says how: nothing for an
// access violation, "abort", "terminate", "stack" (a stack overflow), "fastfail", "filter" (a
// filter of its own, then an access violation), "thread" (an access violation on a thread of its
// own) or "kill" (the process ends at once, as the task manager ends it).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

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

int Recurse(int n) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(n);
  return n == 0x7fffffff ? 0 : Recurse(n + 1) + pad[0];
}

DWORD WINAPI CrashingThread(LPVOID) {
  *static_cast<volatile int*>(nullptr) = 1;
  return 0;
}

// Ends the process itself, with the code of an access violation, as some archivers do.
LONG WINAPI OwnFilter(EXCEPTION_POINTERS*) {
  TerminateProcess(GetCurrentProcess(), 0xC0000005);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Crashes when "standin.crash" is beside the DLL.
void CrashIfAsked() {
  char path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameA(g_self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  char* slash = std::strrchr(path, '\\');
  if (!slash) return;
  std::strcpy(slash + 1, "standin.crash");
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  char how[32] = {};
  DWORD got = 0;
  ReadFile(h, how, sizeof how - 1, &got, nullptr);
  CloseHandle(h);
  for (char* c = how; *c; ++c)
    if (*c == '\r' || *c == '\n' || *c == ' ') *c = '\0';
  if (!std::strcmp(how, "abort")) std::abort();
  if (!std::strcmp(how, "terminate")) std::terminate();
  if (!std::strcmp(how, "stack")) Recurse(0);
  if (!std::strcmp(how, "fastfail")) asm volatile("movl $7, %%ecx; int $0x29" ::: "ecx");
  if (!std::strcmp(how, "kill")) TerminateProcess(GetCurrentProcess(), 9);
  if (!std::strcmp(how, "filter")) SetUnhandledExceptionFilter(OwnFilter);
  if (!std::strcmp(how, "thread")) {
    HANDLE t = CreateThread(nullptr, 0, CrashingThread, nullptr, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
  }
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
