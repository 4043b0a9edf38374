// 7-ZIP32.DLL: extracts ZIP, tar and compressed tar archives and single compressed files for the tool.
//   int  WINAPI SevenZip(HWND owner, LPCSTR command, LPSTR output, DWORD size)
//   BOOL WINAPI SevenZipCheckArchive(LPCSTR path, int mode)
//   int WINAPI SevenZipGetVersion(void)
//   int WINAPI SevenZipGetArchiveType(LPCSTR path): the kind of archive (archive_kinds.h)
//   SevenZipW, SevenZipCheckArchiveW, SevenZipGetArchiveTypeW: the same in UTF-16 (output buffer in characters)
// Strings are in the system's ANSI code page, UTF-16 for the ...W twins. See archivers/zip/README.md for the commands,
// the switches and the result codes.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/long_path.h"
#include "archivers/dll/common/job_runner.h"
#include "archivers/sevenzip/sevenzip_command.h"
#include "archive_kinds.h"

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
  void Note(const std::string& line) override { inner_.Note(line); }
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

// The job's notes (what was skipped and why), one a line, then the result; UTF-8.
std::string ReportText(int rc, const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& n : notes) text += n + "\r\n";
  char line[160];
  std::snprintf(line, sizeof line, "%s (0x%X)\r\n", rc == arc::kOk ? "OK" : arc::ErrorName(rc),
                static_cast<unsigned>(rc));
  return text + line;
}

int TypeOfPath(const std::filesystem::path& path) {
  try {
    return sevenzip::TypeOf(path);
  } catch (...) {
    return sevenzip::kTypeNone;
  }
}

bool IsArchive(const std::filesystem::path& path) { return TypeOfPath(path) != sevenzip::kTypeNone; }

int RunSevenZip(HWND owner, const std::string& command_utf8, std::vector<std::string>* notes) {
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
          return sevenzip::Extract(sevenzip::TypeToExtract(archive), archive, out_dir, h, notes, cmd.keep_names);
        } catch (...) {
          return static_cast<int>(arc::kErrInternal);  // out of memory: never an exception across threads
        }
      }, notes);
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
  std::vector<std::string> notes;
  try {
    rc = RunSevenZip(owner, arc::dll::CommandToUtf8(command), &notes);
  } catch (...) {
    rc = arc::kErrInternal;
  }
  arc::dll::WriteOutput(output, size, arc::Utf8ToAnsi(ReportText(rc, notes)).c_str());
  return Result(rc);
}

int WINAPI SevenZipW(HWND owner, LPCWSTR command, LPWSTR output, DWORD size) {
  int rc;
  std::vector<std::string> notes;
  try {
    rc = RunSevenZip(owner, arc::dll::WideCommandToUtf8(command), &notes);
  } catch (...) {
    rc = arc::kErrInternal;
  }
  arc::dll::WriteOutputW(output, size, ReportText(rc, notes).c_str());
  return Result(rc);
}

BOOL WINAPI SevenZipCheckArchive(LPCSTR path, int /*mode*/) { return arc::dll::CheckArchivePath(path, IsArchive); }

BOOL WINAPI SevenZipCheckArchiveW(LPCWSTR path, int /*mode*/) { return arc::dll::CheckArchivePathW(path, IsArchive); }

int WINAPI SevenZipGetArchiveType(LPCSTR path) {
  if (!path) return sevenzip::kTypeNone;
  try {
    return TypeOfPath(arc::PathFromUtf8(arc::AnsiToUtf8(path)));
  } catch (...) {
    return sevenzip::kTypeNone;
  }
}

int WINAPI SevenZipGetArchiveTypeW(LPCWSTR path) {
  if (!path) return sevenzip::kTypeNone;
  return TypeOfPath(std::filesystem::path(path));
}

int WINAPI SevenZipGetVersion(void) { return kVersion; }

}  // extern "C"
