// The path helpers, character for character: "\" is the only separator, "/" an ordinary
// character, and each helper has its own rule for ".".
#include <gtest/gtest.h>

#include <string>

#include "drivers/CommonApi.h"

namespace {

// One row: the input path and the parts expected from it. The SplitFolderPath table shares the
// type but leaves baseName empty and does not check it.
struct SplitCase {
  std::wstring path, folder, fileName, baseName;
};

// The folder keeps its closing "\". The base name ends before the last "." that is not the final
// character: in "b.." the second dot is passed over and the first one cuts, giving "b", while "b."
// has no other dot and stays whole.
TEST(SplitFilePath, Table) {
  const SplitCase cases[] = {
      {L"C:\\data\\report.txt", L"C:\\data\\", L"report.txt", L"report"},
      {L"C:\\data\\draft.old.txt", L"C:\\data\\", L"draft.old.txt", L"draft.old"},
      {L"C:\\data\\.profile", L"C:\\data\\", L".profile", L""},
      {L"C:\\data\\", L"C:\\data\\", L"", L""},
      {L"notes.txt", L"", L"notes.txt", L"notes"},
      {L"", L"", L"", L""},
      {L"\\", L"\\", L"", L""},
      // A "." left of the last "\" is never the extension mark.
      {L"C:\\my.dir\\readme", L"C:\\my.dir\\", L"readme", L"readme"},
      // The last character is never taken as the mark.
      {L"C:\\a\\b.", L"C:\\a\\", L"b.", L"b."},
      {L"C:\\a\\b..", L"C:\\a\\", L"b..", L"b"},
      {L".", L"", L".", L"."},
      {L".x", L"", L".x", L""},
      {L"a.b", L"", L"a.b", L"a"},
      // "/" is an ordinary character.
      {L"C:/data/report.txt", L"", L"C:/data/report.txt", L"C:/data/report"},
      {L"C:\\x/y.z\\w", L"C:\\x/y.z\\", L"w", L"w"},
      {L"C:\\data\\photos", L"C:\\data\\", L"photos", L"photos"},
      {L"D:\\week 12.tev", L"D:\\", L"week 12.tev", L"week 12"},
      {L"C:\\\\two", L"C:\\\\", L"two", L"two"},
      {L"C:\\データ\\報告.txt", L"C:\\データ\\", L"報告.txt", L"報告"},
  };
  for (const SplitCase& c : cases) {
    // The junk shows that both outputs are overwritten even when the result is empty, as for
    // "C:\data\".
    std::wstring base = L"junk", name = L"junk";
    EXPECT_EQ(SplitFilePath(c.path, base, name), c.folder) << c.path;
    EXPECT_EQ(name, c.fileName) << c.path;
    EXPECT_EQ(base, c.baseName) << c.path;
  }
}

// The last name is never cut at a ".", so "draft.old" stays whole. A path that ends in "\" is all
// parent and has an empty last name.
TEST(SplitFolderPath, Table) {
  const SplitCase cases[] = {
      // folder column = parent, fileName column = last name
      {L"C:\\data\\photos", L"C:\\data\\", L"photos", L""},
      {L"C:\\data\\draft.old", L"C:\\data\\", L"draft.old", L""},
      {L"photos", L"", L"photos", L""},
      {L"", L"", L"", L""},
      {L"C:\\data\\", L"C:\\data\\", L"", L""},
      {L"D:\\", L"D:\\", L"", L""},
      {L"a/b", L"", L"a/b", L""},
  };
  for (const SplitCase& c : cases) {
    std::wstring last = L"junk";
    EXPECT_EQ(SplitFolderPath(c.path, last), c.folder) << c.path;
    EXPECT_EQ(last, c.fileName) << c.path;
  }
}

// The cut is at the last "." wherever it stands, the final character included: "b." becomes "b"
// here, where SplitFilePath keeps "b.". A full path with a dot only in a folder name loses
// everything from that dot on.
TEST(CutExtension, Table) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"backup.2005", L"backup"},
      {L"archive.", L"archive"},
      {L"a.b.c", L"a.b"},
      {L"readme", L"readme"},
      {L"", L""},
      {L".profile", L""},
      {L"b.", L"b"},
      {L"week 12", L"week 12"},
      {L"week.12", L"week"},
      // The scan does not stop at "\".
      {L"C:\\my.dir\\readme", L"C:\\my"},
      {L"a/b.c/d", L"a/b"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(CutExtension(text), want) << text;
}

// The result is what must be appended to make the text end in "\": nothing if it already does,
// otherwise one "\", for empty text too.
TEST(PathSep, Table) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"D:", L"\\"}, {L"D:\\", L""}, {L"", L"\\"}, {L"C:\\data", L"\\"},
      {L"C:\\data\\", L""}, {L"C:/data/", L"\\"}, {L"\\", L""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(PathSep(text), want) << text;
}

// Shared by the two tables below. When samePlace is set, the expected folder is sourceFolder
// whatever was typed.
struct PlaceCase {
  bool samePlace;
  std::wstring typed, sourceFolder, want;
};

// A typed folder gets a "\" only if it lacks one at its end, so "D:\out" and "D:\out\" give the
// same result and "D:" becomes "D:\".
TEST(OutputFolder, Table) {
  const PlaceCase cases[] = {
      {true, L"D:\\out", L"C:\\data\\", L"C:\\data\\"},
      {true, L"", L"C:\\data\\", L"C:\\data\\"},
      {false, L"D:\\out", L"C:\\data\\", L"D:\\out\\"},
      {false, L"D:\\out\\", L"C:\\data\\", L"D:\\out\\"},
      {false, L"D:\\", L"C:\\data\\", L"D:\\"},
      {false, L"D:", L"C:\\data\\", L"D:\\"},
      {false, L"D:/out/", L"C:\\data\\", L"D:/out/\\"},
  };
  for (const PlaceCase& c : cases)
    EXPECT_EQ(OutputFolder(c.samePlace, c.typed, c.sourceFolder), c.want) << c.typed;
}

// Unlike OutputFolder, the rows here follow the length of the typed text and not its ending. Up to
// three characters stay as typed ("D:", "D:\", "abc"); from four on a "\" is added, so "D:\a"
// becomes "D:\a\" and "D:\out\" ends in two.
TEST(ExtractFolder, Table) {
  const PlaceCase cases[] = {
      {true, L"D:\\out", L"C:\\data\\", L"C:\\data\\"},
      {true, L"", L"C:\\data\\", L"C:\\data\\"},
      {false, L"D:\\", L"C:\\data\\", L"D:\\"},
      {false, L"D:", L"C:\\data\\", L"D:"},
      {false, L"D:\\out", L"C:\\data\\", L"D:\\out\\"},
      {false, L"D:\\out\\", L"C:\\data\\", L"D:\\out\\\\"},
      {false, L"D:\\a", L"C:\\data\\", L"D:\\a\\"},
      {false, L"abc", L"C:\\data\\", L"abc"},
  };
  for (const PlaceCase& c : cases)
    EXPECT_EQ(ExtractFolder(c.samePlace, c.typed, c.sourceFolder), c.want) << c.typed;
}

}  // namespace
