// ZIP32J.DLL: the Zip entry (and ZipW, its UTF-16 twin). It parses the command (archivers/zip/zip_command.h), loads the engine
// that sits beside it (ZIP32.DLL, else IZIP32J.DLL; its own folder first, then the usual DLL search)
// and runs the engine's job on a worker thread behind the progress window.
#include <windows.h>

#include <string>
#include <vector>

#include "archivers/common/errors.h"
#include "archivers/dll/common/job_runner.h"
#include "archivers/dll/zip32/zip_engine_api.h"
#include "archivers/zip/zip.h"

namespace {

// Owns the loaded engine. `run` points into the module, so it is valid only while this object
// lives, and a copy would free the module twice.
struct Engine {
  HMODULE module = nullptr;
  ZipEngineRunFn run = nullptr;
  ~Engine() {
    if (module) FreeLibrary(module);
  }
};

// Fills `e` only on success; a refused module is released, so the next candidate can be tried.
// With a full path, the altered search path makes Windows look for the engine's own dependencies
// in the engine's folder.
bool TryLoad(const std::wstring& name, Engine* e) {
  HMODULE m = name.find(L'\\') != std::wstring::npos
                  ? LoadLibraryExW(name.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                  : LoadLibraryW(name.c_str());
  if (!m) return false;
  auto iface = reinterpret_cast<ZipEngineInterfaceFn>(reinterpret_cast<void*>(GetProcAddress(m, "ZipEngineInterface")));
  auto run = reinterpret_cast<ZipEngineRunFn>(reinterpret_cast<void*>(GetProcAddress(m, "ZipEngineRun")));
  if (!iface || !run || iface() != ZIP_ENGINE_INTERFACE) {
    FreeLibrary(m);
    return false;
  }
  e->module = m;
  e->run = run;
  return true;
}

std::wstring OwnFolder() {
  HMODULE self = nullptr;
  // The address of a function in this DLL finds the DLL's own module rather than the host
  // program's. The reference count is left unchanged, so the handle must not be freed.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&OwnFolder), &self))
    return L"";
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
  // A result equal to the buffer size means the path was cut off, so it counts as a failure.
  if (n == 0 || n >= path.size()) return L"";
  path.resize(n);
  size_t slash = path.find_last_of(L"\\/");
  // The trailing separator stays, so a file name can be appended directly: C:\tool\ZIP32J.DLL
  // gives C:\tool\.
  return slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
}

// Both names are tried in the DLL's own folder before either goes to the system search, so a local
// IZIP32J.DLL wins over a ZIP32.DLL elsewhere. An empty folder skips the first round, where the
// bare name would already start that search.
bool LoadEngine(Engine* e) {
  const std::wstring folder = OwnFolder();
  for (const wchar_t* name : {L"ZIP32.DLL", L"IZIP32J.DLL"})
    if (!folder.empty() && TryLoad(folder + name, e)) return true;
  for (const wchar_t* name : {L"ZIP32.DLL", L"IZIP32J.DLL"})
    if (TryLoad(name, e)) return true;
  return false;
}

// In these callbacks `ctx` must be the arc::JobHost pointer that RunZip stores as the context,
// since the cast from void* is unchecked.
void WINAPI CbSetTotal(void* ctx, unsigned long long bytes) { static_cast<arc::JobHost*>(ctx)->SetTotal(bytes); }
void WINAPI CbSetCurrent(void* ctx, const char* name) {
  // A std::string cannot be built from a null pointer, so a missing name becomes an empty one.
  static_cast<arc::JobHost*>(ctx)->SetCurrent(name ? name : "");
}
// True turns into 1 for carry on and false into 0; CbCancelled has the opposite sense, where
// non-zero means stop.
int WINAPI CbAdvance(void* ctx, unsigned long long bytes) { return static_cast<arc::JobHost*>(ctx)->Advance(bytes); }
void WINAPI CbSetFileCount(void* ctx, unsigned long long files) {
  static_cast<arc::JobHost*>(ctx)->SetFileCount(files);
}
void WINAPI CbFileDone(void* ctx, const char* name) { static_cast<arc::JobHost*>(ctx)->FileDone(name ? name : ""); }
int WINAPI CbCancelled(void* ctx) { return static_cast<arc::JobHost*>(ctx)->Cancelled(); }

// The engine takes UTF-8 whichever entry was called, so both reach it the same way.
int RunZip(HWND window, const std::string& command_utf8, arc::ListText list_text) {
  zip::ZipJob job;
  int rc = zip::ParseZipCommand(command_utf8, &job, list_text);
  if (rc != arc::kOk) return rc;
  Engine engine;
  if (!LoadEngine(&engine)) return arc::kErrEngineMissing;

  // `ej` and this array only borrow text owned by `job`, so `job` must stay unchanged and alive
  // until the engine returns.
  std::vector<const char*> sources;
  for (const std::string& s : job.sources) sources.push_back(s.c_str());
  ZipEngineJob ej{};
  // The engine compares this with its own sizeof and refuses a smaller value.
  ej.struct_size = sizeof ej;
  ej.archive = job.archive.c_str();
  ej.base = job.base.c_str();
  ej.sources = sources.data();
  ej.source_count = static_cast<unsigned>(sources.size());
  ej.level = job.level;
  ej.recurse = job.recurse;
  ej.update = job.update;
  ej.password = job.password ? job.password->c_str() : nullptr;
  ej.threads = 0;
  return arc::dll::RunJob(window, L"ZIP32J.DLL - 圧縮", [&](arc::JobHost& host) {
    // The order must match the fields of ZipEngineCallbacks. CbSetTotal and CbSetFileCount have
    // the same signature, as do CbSetCurrent and CbFileDone, so swapping either pair would still
    // compile.
    ZipEngineCallbacks cb{&host, CbSetTotal, CbSetCurrent, CbAdvance, CbCancelled, CbSetFileCount, CbFileDone};
    return engine.run(&ej, &cb);
  });
}

}  // namespace

extern "C" int WINAPI Zip(HWND window, LPCSTR command, LPSTR output, DWORD size) {
  int rc;
  try {
    rc = command ? RunZip(window, arc::dll::CommandToUtf8(command), arc::ListText::kAnsi) : arc::kErrBadCommand;
  } catch (...) {
    rc = arc::kErrInternal;
  }
  // Reached on every path, so the buffer holds an empty text after success and the error's name
  // otherwise.
  arc::dll::WriteOutput(output, size, rc == arc::kOk ? "" : arc::ErrorName(rc));
  return rc;
}

extern "C" int WINAPI ZipW(HWND window, LPCWSTR command, LPWSTR output, DWORD size) {
  int rc;
  try {
    rc = command ? RunZip(window, arc::dll::WideCommandToUtf8(command), arc::ListText::kUnicode)
                 : arc::kErrBadCommand;
  } catch (...) {
    rc = arc::kErrInternal;
  }
  arc::dll::WriteOutputW(output, size, rc == arc::kOk ? "" : arc::ErrorName(rc));
  return rc;
}

extern "C" int WINAPI ZipGetVersion(void) { return 100; }
