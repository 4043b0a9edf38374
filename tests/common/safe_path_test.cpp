#include "archivers/common/safe_path.h"

#include <gtest/gtest.h>

#include <string>

#include "archivers/common/codepage.h"

namespace {

TEST(MakeSafeRelativePath, RefusesHostileNames) {
  const std::string hostile[] = {
      "", "/", "/etc/passwd", "\\windows\\win.ini", "\\\\server\\share\\x", "//server/share/x",
      "\\\\?\\C:\\x", "\\\\.\\PhysicalDrive0", "C:\\x", "C:x", "c:", "a/b:stream", "a:$DATA",
      "..", "../x", "a/../../b", "a/..", "a\\..\\..\\b", "..\\x", "./../x", "a/./b", ".", "./",
      "a//b", "a\\\\b", "...", " ", "a/. /b", ". .", ".. ", "a/ ../b",
      "CON", "con", "CON.txt", "con.tar.gz", "NUL", "nul.", "NUL .txt", "PRN", "AUX.c", "COM1", "com9.log",
      "LPT1", "lpt5.txt", "COM\xC2\xB9", "conin$", "CONOUT$.x", "dir/CON", "dir/aux.h/x",
      std::string("a\0b", 3), "a\x01" "b", "a\nb", "a\x7F", "x\xC2\x85y",
  };
  for (const std::string& name : hostile) {
    SCOPED_TRACE(name);
    std::filesystem::path out = "untouched";
    std::string why;
    EXPECT_FALSE(arc::MakeSafeRelativePath(name, &out, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(out, std::filesystem::path("untouched"));
  }
}

TEST(MakeSafeRelativePath, KeepsOrdinaryNames) {
  struct Case {
    const char* name;
    const char* expect;  // "/"-separated
  } cases[] = {
      {"a.txt", "a.txt"},
      {"dir/", "dir"},
      {"dir\\sub\\file.txt", "dir/sub/file.txt"},
      {"./a/b", "a/b"},
      {"././a", "a"},
      {".hidden", ".hidden"},
      {"..foo", "..foo"},
      {"a..b", "a..b"},
      {"console.txt", "console.txt"},
      {"COM10", "COM10"},
      {"LPT", "LPT"},
      {"nully", "nully"},
      {"CONx.txt", "CONx.txt"},
      {"てぶろ～く/表.txt", "てぶろ～く/表.txt"},
      {"ｱｲｳ\\ソ能.doc", "ｱｲｳ/ソ能.doc"},
      {"a b/c d ", "a b/c d "},
      {"bad\xEF\xBF\xBDname", "bad\xEF\xBF\xBDname"},  // a replacement character from a bad decode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path out;
    ASSERT_TRUE(arc::MakeSafeRelativePath(c.name, &out));
    EXPECT_FALSE(out.is_absolute());
    EXPECT_FALSE(out.has_root_name());
    EXPECT_EQ(out, arc::PathFromUtf8(c.expect));
  }
}

}  // namespace
