// ZIP32J.DLL's command strings: switches, quoting of the password, list files.
#include <gtest/gtest.h>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/zip/zip.h"
#include "tests/common/temp_dir.h"

namespace {

// One row: a command and what parsing it must give. The fields after `rc` are compared only when
// `rc` is kOk, so failing rows just fill them with nullptr, 0, false and {}.
struct Case {
  const char* command;
  int rc;
  const char* password;  // nullptr: none
  // A command without a level switch expects 6, as the row with only quoted arguments shows.
  int level;
  bool recurse, update;
  std::vector<std::string> sources;
};

// Quotes decide what an argument is: `-P -9` is refused for want of a password, while `-P "-9"`
// takes -9 as the password. Inside quotes a doubled quote stands for one, so `""""` is a password
// of a single quote character.
TEST(ZipWriteCommand, Table) {
  const Case cases[] = {
      {R"(-r -9 "C:\data\report.zip" "C:\data\" "report.txt")", arc::kOk, nullptr, 9, true, false, {"report.txt"}},
      {R"(-r -9 "C:\d\Photos.zip" "C:\d\Photos\" *.*)", arc::kOk, nullptr, 9, true, false, {"*.*"}},
      {R"(-u -9 "C:\a.zip" "C:\" "a b.txt")", arc::kOk, nullptr, 9, false, true, {"a b.txt"}},
      {R"(-r -P "secret" -9 "C:\a.zip" "C:\" "a")", arc::kOk, "secret", 9, true, false, {"a"}},
      {R"(-r -P "with blank" -9 "C:\a.zip" "C:\" "a")", arc::kOk, "with blank", 9, true, false, {"a"}},
      {R"(-u -P "say ""hi"" -9" -9 "C:\a.zip" "C:\" "a")", arc::kOk, "say \"hi\" -9", 9, false, true, {"a"}},
      {R"(-r -P """" -0 "C:\a.zip" "C:\" "a")", arc::kOk, "\"", 0, true, false, {"a"}},
      {R"(-r -P "日本語 パス" -9 "C:\a.zip" "C:\" "a")", arc::kOk, "日本語 パス", 9, true, false, {"a"}},
      {R"("C:\a.zip" "C:\" "-r")", arc::kOk, nullptr, 6, false, false, {"-r"}},  // quoted: a name
      {R"(-r -9 "C:\a.zip" "C:\" "a" "b\c" *.txt)", arc::kOk, nullptr, 9, true, false, {"a", "b\\c", "*.txt"}},
      {R"(-r -x -9 "C:\a.zip" "C:\" "a")", arc::kErrUnknownSwitch, nullptr, 0, false, false, {}},
      {R"(-r -9 -10 "C:\a.zip" "C:\" "a")", arc::kErrUnknownSwitch, nullptr, 0, false, false, {}},
      {R"(-R -9 "C:\a.zip" "C:\" "a")", arc::kErrUnknownSwitch, nullptr, 0, false, false, {}},
      {R"(-r -9 "C:\a.zip" "C:\" "a" -P)", arc::kErrUnknownSwitch, nullptr, 0, false, false, {}},
      {R"(-r -P "" -9 "C:\a.zip" "C:\" "a")", arc::kErrUnknownSwitch, nullptr, 0, false, false, {}},
      {R"(-r -P -9 "C:\a.zip" "C:\" "a")", arc::kErrUnknownSwitch, nullptr, 0, false, false, {}},
      {R"(-r -P "-9" -9 "C:\a.zip" "C:\" "a")", arc::kOk, "-9", 9, true, false, {"a"}},
      {R"(-r -9 "C:\a.zip" "C:\")", arc::kErrNoFiles, nullptr, 0, false, false, {}},
      {R"(-r -9 "C:\a.zip")", arc::kErrBadCommand, nullptr, 0, false, false, {}},
      {R"(-r -9 "C:\a.zip" "C:\" "a)", arc::kErrBadCommand, nullptr, 0, false, false, {}},
      {R"(-r -9 "C:\a.zip" "C:\" @"Z:\no\such\rp.lst")", arc::kErrNotFound, nullptr, 0, false, false, {}},
      {"", arc::kErrBadCommand, nullptr, 0, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // A fresh job for each row, so nothing set by an earlier command can satisfy a later one.
    zip::ZipJob job;
    // A wrong result code ends the whole test here; the EXPECTs below let the remaining rows run.
    ASSERT_EQ(zip::ParseZipCommand(c.command, &job), c.rc);
    if (c.rc != arc::kOk) continue;
    EXPECT_EQ(job.password.has_value(), c.password != nullptr);
    // Building a string comparison from a nullptr is undefined, hence the guard.
    if (c.password) {
      EXPECT_EQ(*job.password, c.password);
    }
    EXPECT_EQ(job.level, c.level);
    EXPECT_EQ(job.recurse, c.recurse);
    EXPECT_EQ(job.update, c.update);
    // Order counts, and wildcards must come through as typed, not expanded.
    EXPECT_EQ(job.sources, c.sources);
  }
  // The table has no columns for the archive and base paths, so they are checked here; the base
  // keeps its trailing backslash.
  zip::ZipJob job;
  ASSERT_EQ(zip::ParseZipCommand(R"(-r -9 "C:\data\report.zip" "C:\data\" "report.txt")", &job), arc::kOk);
  EXPECT_EQ(job.archive, "C:\\data\\report.zip");
  EXPECT_EQ(job.base, "C:\\data\\");
}

// The drop list: code page 932, CR LF, "name" for a file and "name\" for a folder.
TEST(ZipWriteCommand, ListFileLines) {
  arc_test::TempDir t;
  // In code page 932 the second byte of ソ and of 表 is 0x5C, the backslash, so these names break a
  // parser that splits characters.
  const std::string list = arc::Utf8ToCp932("\"写真\\\"\r\n\"memo.txt\"\r\n\r\n\"ソフト 表.txt\"\r\n");
  std::filesystem::path p = t.Write("rp.lst", list);
  zip::ZipJob job;
  ASSERT_EQ(zip::ParseZipCommand("-r -9 \"C:\\a.zip\" \"C:\\Data\\\" @\"" + arc::PathToUtf8(p) + "\"", &job), arc::kOk);
  // Four lines give three sources: the blank one is skipped, and the folder keeps its backslash.
  EXPECT_EQ(job.sources, (std::vector<std::string>{"写真\\", "memo.txt", "ソフト 表.txt"}));
  t.Write("empty.lst", "\r\n");
  // `job` still holds the three sources from above; they must not hide that this list names
  // nothing.
  EXPECT_EQ(zip::ParseZipCommand("-r -9 \"C:\\a.zip\" \"C:\\\" @\"" + arc::PathToUtf8(t / "empty.lst") + "\"", &job),
            arc::kErrNoFiles);
}

}  // namespace
