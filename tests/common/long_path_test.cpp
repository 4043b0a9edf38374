#include "archivers/common/long_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A run of folders, "\" + 20-character names, `n` characters long in all.
std::wstring Deep(size_t n) {
  std::wstring s;
  for (int i = 0; s.size() < n; ++i) s += L"\\folder-number-" + std::to_wstring(10000 + i);
  s.resize(n);
  return s;
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

TEST(LongPathFor, ConvertsFullPathsFromTheLimitOn) {
  const std::wstring d = Deep(300);  // already past the limit on its own
  const std::wstring cwd = L"C:\\work";
  struct Case {
    std::wstring path, cwd, expect;
  } cases[] = {
      // Short paths are left to Windows, also relative ones and spellings it resolves itself.
      {L"C:\\a\\b.txt", cwd, L"C:\\a\\b.txt"},
      {L"C:/a/../b.txt", cwd, L"C:/a/../b.txt"},
      {L"b.txt", cwd, L"b.txt"},
      {L"\\\\srv\\share\\x", cwd, L"\\\\srv\\share\\x"},
      // One below the limit stays, the limit itself is converted.
      {L"C:" + Deep(245), cwd, L"C:" + Deep(245)},
      {L"C:" + Deep(246), cwd, L"\\\\?\\C:" + Deep(246)},
      // Drive and share paths.
      {L"C:" + d + L"\\f.txt", cwd, L"\\\\?\\C:" + d + L"\\f.txt"},
      {L"\\\\srv\\share" + d, cwd, L"\\\\?\\UNC\\srv\\share" + d},
      {L"//srv/share" + d, cwd, L"\\\\?\\UNC\\srv\\share" + d},
      // Already in a device form: as it is.
      {L"\\\\?\\C:" + d + L"\\..\\x", cwd, L"\\\\?\\C:" + d + L"\\..\\x"},
      {L"\\\\?\\UNC\\srv\\share" + d, cwd, L"\\\\?\\UNC\\srv\\share" + d},
      {L"\\\\.\\C:" + d, cwd, L"\\\\.\\C:" + d},
      // Relative parts resolved first: ".", "..", "/", doubled separators.
      {L"C:" + d + L"\\.\\sub\\..\\x//y", cwd, L"\\\\?\\C:" + d + L"\\x\\y"},
      {L"C:\\a\\..\\..\\.." + d, cwd, L"\\\\?\\C:" + d},  // ".." stops at the drive
      {L"\\\\srv\\share\\..\\.." + d, cwd, L"\\\\?\\UNC\\srv\\share" + d},  // and at the share
      {L"C:" + d + Deep(100) + L"\\..\\..\\..\\..\\..", cwd, L"\\\\?\\C:" + d},
      // Trailing separators, and the trailing dots and blanks Windows takes off the last name.
      {L"C:" + d + L"\\", cwd, L"\\\\?\\C:" + d},
      {L"C:" + d + L"\\\\//", cwd, L"\\\\?\\C:" + d},
      {L"C:" + d + L"\\name. .", cwd, L"\\\\?\\C:" + d + L"\\name"},
      {L"C:" + d + L"\\a.b\\", cwd, L"\\\\?\\C:" + d + L"\\a.b"},
      // Relative to the current folder, which may be long itself or given in its "\\?\" form.
      {L"sub\\f.txt", L"D:" + d, L"\\\\?\\D:" + d + L"\\sub\\f.txt"},
      {L"..\\f.txt", L"D:" + d + L"\\x", L"\\\\?\\D:" + d + L"\\f.txt"},
      {L"sub" + d, L"\\\\?\\C:\\work", L"\\\\?\\C:\\work\\sub" + d},
      {L"sub" + d, L"\\\\?\\UNC\\srv\\share\\w", L"\\\\?\\UNC\\srv\\share\\w\\sub" + d},
      // A short relative name in a long current folder.
      {L"f.txt", L"C:" + Deep(240), L"\\\\?\\C:" + Deep(240) + L"\\f.txt"},
      // Rooted: the root of the current folder's drive or share.
      {d + L"\\f", cwd, L"\\\\?\\C:" + d + L"\\f"},
      {d, L"\\\\srv\\share\\w", L"\\\\?\\UNC\\srv\\share" + d},
      // "D:x": the current folder when that is on D:, else the root of D:.
      {L"d:x" + d, L"D:\\cur", L"\\\\?\\d:\\cur\\x" + d},
      {L"E:x" + d, L"D:\\cur", L"\\\\?\\E:\\x" + d},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.path) + " in " + Narrow(c.cwd));
    EXPECT_EQ(Narrow(arc::LongPathFor(c.path, c.cwd)), Narrow(c.expect));
  }
}

TEST(WithoutLongPrefix, GivesTheOrdinarySpelling) {
  EXPECT_EQ(Narrow(arc::WithoutLongPrefix(L"\\\\?\\C:\\x")), "C:\\x");
  EXPECT_EQ(Narrow(arc::WithoutLongPrefix(L"\\\\?\\UNC\\srv\\share\\x")), "\\\\srv\\share\\x");
  EXPECT_EQ(Narrow(arc::WithoutLongPrefix(L"\\\\?\\unc\\srv\\s")), "\\\\srv\\s");
  EXPECT_EQ(Narrow(arc::WithoutLongPrefix(L"C:\\x")), "C:\\x");
  EXPECT_EQ(Narrow(arc::WithoutLongPrefix(L"\\\\srv\\s")), "\\\\srv\\s");
}

}  // namespace
