// A small program for the interop script: extracts one archive into a folder and prints
// "result 0x<code>" and the notes. Natively it runs 7-ZIP32.DLL's table of kinds (archive_kinds.cpp)
// over the engines and prints "type <n>" from it; the Windows build loads 7-ZIP32.DLL
// from the program folder and calls SevenZip with the tool's command  x "<archive>" "-o<output>\\" *.*
// and prints its output buffer, then "type <n>" from SevenZipGetArchiveTypeW, which the ANSI
// SevenZipGetArchiveType and SevenZipCheckArchive (non-zero exactly when the type is) must agree with.
//   tar_read_cli [<dll folder>] <archive> <output>
// Exit status 0 whatever the result (the script reads the printed code).
#include <cstdio>
#include <string>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 4) {
    std::fprintf(stderr, "usage: tar_read_cli <dll folder> <archive> <output>\n");
    return 2;
  }
  HMODULE dll = LoadLibraryW((std::wstring(argv[1]) + L"\\7-ZIP32.DLL").c_str());
  if (!dll) {
    std::fprintf(stderr, "cannot load 7-ZIP32.DLL\n");
    return 3;
  }
  using SevenZipFn = int(WINAPI*)(HWND, LPCSTR, LPSTR, DWORD);
  using TypeFn = int(WINAPI*)(LPCWSTR);
  using TypeAFn = int(WINAPI*)(LPCSTR);
  using CheckFn = BOOL(WINAPI*)(LPCSTR, int);
  auto sevenzip = reinterpret_cast<SevenZipFn>(reinterpret_cast<void*>(GetProcAddress(dll, "SevenZip")));
  auto type = reinterpret_cast<TypeFn>(reinterpret_cast<void*>(GetProcAddress(dll, "SevenZipGetArchiveTypeW")));
  auto type_a = reinterpret_cast<TypeAFn>(reinterpret_cast<void*>(GetProcAddress(dll, "SevenZipGetArchiveType")));
  auto check = reinterpret_cast<CheckFn>(reinterpret_cast<void*>(GetProcAddress(dll, "SevenZipCheckArchive")));
  if (!sevenzip || !type || !type_a || !check) {
    std::fprintf(stderr, "7-ZIP32.DLL lacks an entry\n");
    return 3;
  }
  const std::string ansi_path = arc::Utf8ToAnsi(arc::PathToUtf8(argv[2]));
  const int kind = type(argv[2]);
  if (type_a(ansi_path.c_str()) != kind || (check(ansi_path.c_str(), 0) != 0) != (kind != 0)) {
    std::printf("the entries disagree: type %d, ANSI type %d, check %d\n", kind, type_a(ansi_path.c_str()),
                check(ansi_path.c_str(), 0));
    return 4;
  }
  const std::string command =
      "x \"" + arc::PathToUtf8(argv[2]) + "\" \"-o" + arc::PathToUtf8(argv[3]) + "\\\\\" *.*";
  std::string buffer(32768, '\0');
  int rc = sevenzip(nullptr, arc::Utf8ToAnsi(command).c_str(), buffer.data(), 32767);
  std::printf("%s", arc::AnsiToUtf8(buffer.c_str()).c_str());
  std::printf("result 0x%X\ntype %d\n", static_cast<unsigned>(rc), kind);
  return 0;
}

#else
#include "archivers/common/job.h"
#include "archivers/dll/sevenzip32/archive_kinds.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tar_read_cli <archive> <output>\n");
    return 2;
  }
  arc::ScriptedJobHost host;
  std::vector<std::string> notes;
  const std::filesystem::path archive = arc::PathFromUtf8(argv[1]);
  const int type = sevenzip::TypeOf(archive);
  int rc = sevenzip::Extract(sevenzip::TypeToExtract(archive), archive, arc::PathFromUtf8(argv[2]), host, &notes);
  for (const std::string& n : notes) std::printf("%s\n", n.c_str());
  // As the DLL reports it: skipped entries are the job's success.
  std::printf("result 0x%X\ntype %d\n", static_cast<unsigned>(rc == arc::kErrSkipped ? arc::kOk : rc), type);
  return 0;
}
#endif
