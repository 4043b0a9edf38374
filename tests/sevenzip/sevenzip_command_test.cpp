// The command line of 7-ZIP32.DLL's SevenZip entry, parsed natively: what each form means and which
// code a bad one gets, before anything is opened.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "archivers/common/errors.h"
#include "archivers/sevenzip/sevenzip_command.h"

namespace {

TEST(SevenZipCommand, Forms) {
  struct Case {
    const char* command;
    int rc;
    const char* archive;
    const char* output;
    bool yes, keep_names;
    std::optional<std::string> password;
  } cases[] = {
      // The tool's forms: the switch inside the quotes with its folder, a doubled trailing "\".
      {R"(x "C:\data\photos.zip" "-oC:\data\" *.*)", arc::kOk, R"(C:\data\photos.zip)", R"(C:\data)", false, false, {}},
      {R"(x "C:\data\photos.zip" "-oD:\out\\" *.*)", arc::kOk, R"(C:\data\photos.zip)", R"(D:\out)", false, false, {}},
      {R"(x "C:\data\photos.zip" "-oC:\data\photos" *.*)", arc::kOk, R"(C:\data\photos.zip)", R"(C:\data\photos)", false, false, {}},
      {R"(X "a b.7z" -o"D:\x y\" *)", arc::kOk, "a b.7z", R"(D:\x y)", false, false, {}},
      // A root keeps its separator; no -o is the current folder.
      {R"(x a.zip -oD:\)", arc::kOk, "a.zip", R"(D:\)", false, false, {}},
      {R"(x a.zip -o\\)", arc::kOk, "a.zip", R"(\)", false, false, {}},
      {"x a.zip", arc::kOk, "a.zip", "", false, false, {}},
      // Switches anywhere, in either case; -p with a quoted password holding a quote and blanks.
      {R"(x -Y -KN a.tar "-pa ""b"" c")", arc::kOk, "a.tar", "", true, true, std::string(R"(a "b" c)")},
      {"x a.zip -p", arc::kOk, "a.zip", "", false, false, std::string()},
      // "-" alone, any other switch or command: unknown.
      {"x a.zip -", arc::kErrUnknownSwitch, "", "", false, false, {}},
      {"x a.zip -r", arc::kErrUnknownSwitch, "", "", false, false, {}},
      {"x a.zip -aoa", arc::kErrUnknownSwitch, "", "", false, false, {}},
      {"x a.zip -yy", arc::kErrUnknownSwitch, "", "", false, false, {}},
      {"x a.zip -k", arc::kErrUnknownSwitch, "", "", false, false, {}},
      {"e a.zip", arc::kErrUnknownSwitch, "", "", false, false, {}},
      {"l a.zip", arc::kErrUnknownSwitch, "", "", false, false, {}},
      // No command, no archive, an empty one, a second name, a pattern, an open quote: bad command.
      {"", arc::kErrBadCommand, "", "", false, false, {}},
      {"   ", arc::kErrBadCommand, "", "", false, false, {}},
      {"x", arc::kErrBadCommand, "", "", false, false, {}},
      {"x -y", arc::kErrBadCommand, "", "", false, false, {}},
      {R"(x "")", arc::kErrBadCommand, "", "", false, false, {}},
      {"x a.zip b.zip", arc::kErrBadCommand, "", "", false, false, {}},
      {"x a.zip *.txt", arc::kErrBadCommand, "", "", false, false, {}},
      {R"(x "a.zip)", arc::kErrBadCommand, "", "", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    sevenzip::Command cmd;
    cmd.archive = "left over";
    ASSERT_EQ(sevenzip::ParseCommand(c.command, &cmd), c.rc);
    if (c.rc != arc::kOk) continue;
    EXPECT_EQ(cmd.archive, c.archive);
    EXPECT_EQ(cmd.output, c.output);
    EXPECT_EQ(cmd.yes_to_all, c.yes);
    EXPECT_EQ(cmd.keep_names, c.keep_names);
    EXPECT_EQ(cmd.password, c.password);
  }
}

}  // namespace
