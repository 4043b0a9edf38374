// 7-ZIP32.DLL: extracts ZIP archives for the tool.
//   int  WINAPI SevenZip(HWND owner, LPCSTR command, LPSTR output, DWORD size)
//   BOOL WINAPI SevenZipCheckArchive(LPCSTR path, int mode)
//   int WINAPI SevenZipGetVersion(void)
//   SevenZipW, SevenZipCheckArchiveW: the same in UTF-16 (output buffer in characters)
// Strings are in the system's ANSI code page, UTF-16 for the ...W twins. See archivers/zip/README.md for the commands,
// the switches and the result codes.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/long_path.h"
#include "archivers/dll/common/job_runner.h"
#include "archivers/zip/zip_extract.h"
#include "sevenzip_command.h"

namespace {

constexpr int kVersion = 100;  // 1.00

// The engine takes passwords as UTF-8 (and tries their UTF-8 and code page 932 bytes); the dialog
// gives ANSI bytes. A password from -p is already UTF-8 and is tried first, once.
class PasswordHost : public arc::JobHost {
 public:
  PasswordHost(arc::JobHost& inner, std::optional<std::string> given, bool yes_to_all)
      : inner_(inner), given_(std::move(given)), yes_(yes_to_all) {}
  void SetTotal(uint64_t b) override { inner_.SetTotal(b); }
  void SetCurrent(const std::string& n) override { inner_.SetCurrent(n); }
  void SetFileCount(uint64_t n) override { inner_.SetFileCount(n); }
  void FileDone(const std::string& n) override { inner_.FileDone(n); }
  bool Advance(uint64_t b) override { return inner_.Advance(b); }
  bool Cancelled() const override { return inner_.Cancelled(); }
  arc::OverwriteAnswer AskOverwrite(const std::filesystem::path& p) override {
    return yes_ ? arc::OverwriteAnswer::kYesToAll : inner_.AskOverwrite(p);
  }
  arc::OverwriteAnswer AskOverwrite(const std::filesystem::path& p, const arc::FileFacts& incoming,
                                    const arc::FileFacts& earlier) override {
    return yes_ ? arc::OverwriteAnswer::kYesToAll : inner_.AskOverwrite(p, incoming, earlier);
  }
  std::optional<std::string> AskPassword(const std::string& entry, bool retry) override {
    if (given_) {
      std::optional<std::string> g = std::move(given_);
      given_.reset();
      return g;
    }
    std::optional<std::string> pw = inner_.AskPassword(entry, retry);
    if (!pw) return pw;
    return arc::AnsiToUtf8(*pw);
  }

 private:
  arc::JobHost& inner_;
  std::optional<std::string> given_;
  bool yes_;
};

std::string ReportLine(int rc) {
  char line[160];
  std::snprintf(line, sizeof line, "%s (0x%X)\r\n", rc == arc::kOk ? "OK" : arc::ErrorName(rc),
                static_cast<unsigned>(rc));
  return line;
}

int RunSevenZip(HWND owner, const std::string& command_utf8) {
  int rc;
  try {
    sevenzip::Command cmd;
    rc = sevenzip::ParseCommand(command_utf8, &cmd);
    if (rc == arc::kOk) {
      const std::filesystem::path archive = arc::PathFromUtf8(cmd.archive);
      std::filesystem::path out_dir = cmd.output.empty() ? std::filesystem::current_path()
                                                          : arc::AbsolutePath(arc::PathFromUtf8(cmd.output));
      rc = arc::dll::RunJob(owner, L"7-ZIP32.DLL - 解凍", [&](arc::JobHost& host) {
        try {
          PasswordHost h(host, cmd.password, cmd.yes_to_all);
          zip::ExtractOptions options;
          options.keep_names = cmd.keep_names;
          return zip::ExtractAll(archive, out_dir, h, options);
        } catch (...) {
          return static_cast<int>(arc::kErrInternal);  // out of memory: never an exception across threads
        }
      });
    }
  } catch (...) {
    rc = arc::kErrInternal;
  }
  return rc;
}

// Existing files the user chose to skip are the user's choice, not a failure of the job.
int Result(int rc) { return rc == arc::kErrSkipped ? static_cast<int>(arc::kOk) : rc; }

}  // namespace

extern "C" {

int WINAPI SevenZip(HWND owner, LPCSTR command, LPSTR output, DWORD size) {
  int rc;
  try {
    rc = RunSevenZip(owner, arc::dll::CommandToUtf8(command));
  } catch (...) {
    rc = arc::kErrInternal;
  }
  arc::dll::WriteOutput(output, size, ReportLine(rc).c_str());
  return Result(rc);
}

int WINAPI SevenZipW(HWND owner, LPCWSTR command, LPWSTR output, DWORD size) {
  int rc;
  try {
    rc = RunSevenZip(owner, arc::dll::WideCommandToUtf8(command));
  } catch (...) {
    rc = arc::kErrInternal;
  }
  arc::dll::WriteOutputW(output, size, ReportLine(rc).c_str());
  return Result(rc);
}

BOOL WINAPI SevenZipCheckArchive(LPCSTR path, int /*mode*/) {
  return arc::dll::CheckArchivePath(path, zip::IsZipArchive);
}

BOOL WINAPI SevenZipCheckArchiveW(LPCWSTR path, int /*mode*/) {
  return arc::dll::CheckArchivePathW(path, zip::IsZipArchive);
}

int WINAPI SevenZipGetVersion(void) { return kVersion; }

}  // extern "C"
