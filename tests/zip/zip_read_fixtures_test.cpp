// Archives from other projects' test suites (shared/fixtures/libarchive and go-zip): each extracts to
// exactly the tree its manifest gives, or fails with the expected code and leaves no file behind as
// if whole.
#include <gtest/gtest.h>

#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/zip/zip_extract.h"
#include "zip_read_util.h"

namespace {

using zip_test::Crc;
using zip_test::FixturesDir;
using zip_test::ListTree;

// An expected member: a folder ("a/"), or a file with its size and CRC (crc 0 with size 0: empty).
struct Member {
  // Must not be empty, since the test looks at its last character: a trailing slash marks a
  // folder, for which only existence is checked.
  std::string name;
  // Compared for each file in the manifest, including those without a CRC.
  uint64_t size = 0;
  // Zero switches the CRC check off, whatever the size. Members such as Makefile with 1456747
  // bytes and CRC 0 are checked by name and size alone.
  uint32_t crc = 0;
};

// One row of the manifest. Rows are filled by position, so a new field belongs at the end with a
// default value; placed in the middle it would shift the values of the rows that give the later
// fields.
struct Case {
  const char* file;  // relative to the fixtures folder
  // The code for the whole job. It can be an error while the tree is not empty, when a bad entry
  // stands beside sound ones.
  int rc;
  std::vector<Member> tree;  // exactly what is on disk afterwards
  // Given to the host in this order. A wrong one in front, as in the row with "invalid_pass",
  // makes the extractor ask a second time.
  std::vector<std::string> passwords = {};
  int count = -1;  // when >= 0: only the number of members is checked (names in code pages we do not read)
  bool replace = false;  // answer "overwrite all" when asked
  // Compared in each row, so with the default 0 an unexpected overwrite question fails the test
  // even if the files come out right.
  size_t questions = 0;  // overwrite questions expected
};

// 18 bytes, the size given for file1 in the rows that use its CRC.
const std::string kHello3 = "hello\nhello\nhello\n";

// Builds the manifest, one row for each archive. Contents that are short and known are written as
// text and their CRC is computed here; for others the CRC is a constant, or 0 when only the size
// is checked.
std::vector<Case> Cases() {
  const uint32_t hello3 = Crc(kHello3);
  // The five rows that repeat this archive with bzip2, LZMA, PPMd, XZ and Zstandard expect an
  // empty tree: a right password does not help when the method is not supported, and no empty
  // files may stay behind.
  const std::vector<Member> aes_large = {{"Makefile", 1456747, 0}, {"NEWS", 29357, 0}, {"README", 6818, 0},
                                         {"config.h", 32667, 0}};
  // The image is checked here by its size only; StoredPngMatchesItsCopy below compares its bytes.
  const std::vector<Member> go_test = {{"test.txt", 26, Crc("This is a test text file.\n")},
                                       {"gophercolor16x16.png", 785, 0}};
  // Shared by three archives that differ in how the CRC and sizes are recorded, with a descriptor
  // that has a signature, one without it, or no streaming. The result must not depend on that.
  const std::vector<Member> foobar = {{"foo.txt", 4, Crc("foo\n")}, {"bar.txt", 4, Crc("bar\n")}};
  // The line ends are carriage return and line feed and count towards the sizes: "world \r\n" has
  // 8 bytes. A conversion of line ends while writing would fail both size and CRC.
  const std::vector<Member> unix_tree = {{"hello", 8, Crc("world \r\n")}, {"dir/"}, {"dir/bar", 6, Crc("foo \r\n")},
                                         {"dir/empty/"}, {"readonly", 12, Crc("important \r\n")}};
  // For archives whose first entry is bad: the second one must still be extracted, and nothing may
  // remain of the first.
  const std::vector<Member> ok_second = {{"second", 11, 0x0D4A1185}};
  // An empty tree with no count means that nothing at all may be on disk, which is how the rows
  // for unsupported methods show that no partial file stays. Symbolic link rows expect the text of
  // the target: "symlink" has the 4 bytes "file", while reading through the link would give the 5
  // bytes of the file it names.
  return {
      // libarchive
      {"libarchive/test_read_format_zip.zip", arc::kErrCrc, {{"dir/"}, {"file1", 18, hello3}}},
      {"libarchive/test_read_format_zip_ux.zip", arc::kOk, {{"file1", 18, hello3}}},
      {"libarchive/test_read_format_zip_pkware_unix.zip", arc::kOk, {{"file1", 6, 0x363A3020}}},
      {"libarchive/test_read_format_zip_length_at_end.zip", arc::kOk, {{"hello.txt", 6, 0x363A3020}}},
      {"libarchive/test_read_format_zip_symlink.zip", arc::kOk, {{"file", 5, 0x2FEC89C1}, {"symlink", 4, Crc("file")}}},
      {"libarchive/test_read_format_zip_msdos.zip", arc::kOk,
       {{"abc", 0, 0}, {"def/"}, {"def/foo", 0, 0}, {"ghi/"}, {"jkl/"}, {"mno/"}}},
      {"libarchive/test_read_format_zip_nofiletype.zip", arc::kOk, {{"file1", 6, 0xE229F704}, {"dir2/"}}},
      {"libarchive/test_read_format_zip_comment_stored_1.zip", arc::kOk, {{"file0", 0, 0}, {"build.sh", 23, 0x7DEA58EA}}},
      {"libarchive/test_read_format_zip_comment_stored_2.zip", arc::kOk,
       {{"file0", 81514, 0x2B284D36}, {"build.sh", 23, 0x7DEA58EA}}},
      {"libarchive/test_read_format_zip_sfx", arc::kOk, {{"file0", 0, 0}, {"build.sh", 23, 0x7DEA58EA}}},
      {"libarchive/test_read_format_zip_padded1.zip", arc::kOk, {{"file0", 6, 0xFB32C645}, {"file1", 6, 0xE229F704}}},
      {"libarchive/test_read_format_zip_padded2.zip", arc::kOk, {{"file0", 6, 0xFB32C645}, {"file1", 6, 0xE229F704}}},
      {"libarchive/test_read_format_zip_padded3.zip", arc::kOk, {{"file0", 6, 0xFB32C645}, {"file1", 6, 0xE229F704}}},
      // The end record of this copy lacks its first signature byte: unzip does not open it either. It
      // starts as a ZIP archive, so it is a damaged one.
      {"libarchive/test_read_format_zip_extra_padding.zip", arc::kErrDamaged, {}},
      {"libarchive/test_read_format_zip_nested.zip", arc::kOk, {{"small.zip", 211, 0x6975F4BD}, {"file.txt", 53, 0x93636DFB}}},
      {"libarchive/test_read_format_zip_high_compression.zip", arc::kOk, {{"char.bin", 262304, 0x5F1C1D17}}},
      {"libarchive/test_read_format_zip_7075_utf8_paths.zip", arc::kOk,
       // Only File 4's Unicode Path field carries the CRC of its name (as unzip also finds); the others
       // fall back to code page 932, where 0x94 and 0x84 before "." decode to nothing valid.
       {{"File 1.txt", 9, 0x7095E962}, {"File 2 - \xEF\xBF\xBD.txt", 9, 0x7095E962},
        {"File 3 - \xEF\xBF\xBD.txt", 9, 0x7095E962}, {"File 4 - \xC3\xA5.txt", 9, 0x7095E962}}},
      {"libarchive/test_read_format_zip_filename_utf8_jp.zip", arc::kOk,
       {{"表だよ/"}, {"表だよ/一覧表.txt", 5, 0xF7D18982}, {"表だよ/漢字.txt", 5, 0x426F9DDC}}},
      {"libarchive/test_read_format_zip_filename_cp932.zip", arc::kOk,
       {{"表だよ/"}, {"表だよ/一覧表.txt", 5, 0xF7D18982}, {"表だよ/漢字.txt", 5, 0x426F9DDC}}},
#ifdef _WIN32
      // The two names differ only in case: one file on Windows, after the overwrite question.
      {"libarchive/test_read_format_zip_filename_utf8_ru.zip", arc::kOk, {}, {}, 1, true, 1},
#else
      {"libarchive/test_read_format_zip_filename_utf8_ru.zip", arc::kOk,
       {{"ПРИВЕТ", 6, 0x1481E1CC}, {"привет", 6, 0x1481E1CC}}},
#endif
      {"libarchive/test_read_format_zip_filename_cp866.zip", arc::kOk, {}, {}, 2},
      {"libarchive/test_read_format_zip_filename_koi8r.zip", arc::kOk, {}, {}, 2},
      {"libarchive/test_read_format_zip_filename_utf8_ru2.zip", arc::kOk, {}, {}, 2},
      {"libarchive/test_read_format_zip_jar.jar", arc::kOk, {{"somedir/"}}},
      {"libarchive/test_read_format_zip_mac_metadata.zip", arc::kOk,
       {{"file3", 8, 0x0D532A24}, {"__MACOSX/"}, {"__MACOSX/._file3", 287, 0xBE173CF8}}},
      {"libarchive/test_read_format_zip_traditional_encryption_data.zip", arc::kOk,
       {{"bar.txt", 495, 0xA4D8FD47}, {"foo.txt", 495, 0xB493C7EB}}, {"invalid_pass", "12345678"}},
      {"libarchive/test_read_format_zip_winzip_aes128.zip", arc::kOk, {{"README", 6818, 0}}, {"password"}},
      {"libarchive/test_read_format_zip_winzip_aes256.zip", arc::kOk, {{"README", 6818, 0}}, {"wrong", "password"}},
      {"libarchive/test_read_format_zip_winzip_aes256_stored.zip", arc::kOk, {{"README", 6818, 0}}, {"password"}},
      {"libarchive/test_read_format_zip_winzip_aes256_large.zip", arc::kOk, aes_large, {"password"}},
      {"libarchive/test_read_format_zip_winzip_aes256_large_bzip2.zip", arc::kErrUnsupported, {}, {"password"}},
      {"libarchive/test_read_format_zip_winzip_aes256_large_lzma.zip", arc::kErrUnsupported, {}, {"password"}},
      {"libarchive/test_read_format_zip_winzip_aes256_large_ppmd.zip", arc::kErrUnsupported, {}, {"password"}},
      {"libarchive/test_read_format_zip_winzip_aes256_large_xz.zip", arc::kErrUnsupported, {}, {"password"}},
      {"libarchive/test_read_format_zip_winzip_aes256_large_zstd.zip", arc::kErrUnsupported, {}, {"password"}},
      {"libarchive/test_read_format_zip_ppmd8_aes256_streaming.zipx", arc::kErrUnsupported, {}, {"test_password_zipx"}},
      {"libarchive/test_read_format_zip_encryption_data.zip", arc::kErrUnsupported, {}, {"12345678"}},
      {"libarchive/test_read_format_zip_encryption_header.zip", arc::kErrUnsupported, {}, {"12345678"}},
      {"libarchive/test_read_format_zip_encryption_partially.zip", arc::kErrUnsupported, {{"bar.txt", 20, 0xA1992AE8}},
       {"12345678"}},
      {"libarchive/test_read_format_zip_zip64a.zip", arc::kOk, {{"-", 6, 0xFB32C645}}},
      {"libarchive/test_read_format_zip_zip64b.zip", arc::kOk, {{"-", 6, 0xFB32C645}}},
      {"libarchive/test_read_format_zip_with_invalid_traditional_eocd.zip", arc::kOk,
       {{"test1.txt", 0, 0}, {"test2.txt", 0, 0}}},
      {"libarchive/test_read_format_zip_uncompressed_size_off_by_4gib.zip", arc::kErrDamaged, {}},
      {"libarchive/test_read_format_zip_size_exceeds_declared_stored.zip", arc::kErrDamaged, ok_second},
      {"libarchive/test_read_format_zip_size_exceeds_declared_deflate.zip", arc::kErrDamaged, ok_second},
      {"libarchive/test_read_format_zip_symlink_unsupported_compression.zip", arc::kErrUnsupported, ok_second},
      // No end record, but a local header at offset 0: damaged ZIP archives.
      {"libarchive/test_read_format_zip_malformed1.zip", arc::kErrDamaged, {}},
      {"libarchive/test_read_format_zip_bz2_hang.zip", arc::kErrDamaged, {}},
      {"libarchive/test_read_format_zip_lzma_alone_leak.zipx", arc::kErrDamaged, {}},
      {"libarchive/test_read_format_zip_zipx_lzma_oom.zipx", arc::kErrDamaged, {}},
      // No end record and a data descriptor's signature at offset 0: not taken for a ZIP archive.
      {"libarchive/test_read_format_zip_ppmd8_crash_1.zipx", arc::kErrNotArchive, {}},
      {"libarchive/test_read_format_zip_ppmd8_crash_2.zipx", arc::kErrNotArchive, {}},
      {"libarchive/test_read_format_zip_7z_deflate.zip", arc::kOk,
       {{"libxkbcommon-x11.so", 25, 0x7F49BCE9}, {"libxkbcommon-x11.so.0", 25, 0x7F49BCE9},
        {"libxkbcommon-x11.so.0.0.0", 50280, 0xB033EE81}}},
      {"libarchive/test_read_format_zip_7z_lzma.zip", arc::kErrUnsupported, {}, {}, 7},
      {"libarchive/test_read_format_zip_bzip2.zipx", arc::kErrUnsupported, {}},
      {"libarchive/test_read_format_zip_bzip2_multi.zipx", arc::kErrUnsupported, {}},
      {"libarchive/test_read_format_zip_lzma.zipx", arc::kErrUnsupported, {}},
      {"libarchive/test_read_format_zip_lzma_multi.zipx", arc::kErrUnsupported, {}},
      {"libarchive/test_read_format_zip_lzma_stream_end.zipx", arc::kErrUnsupported, {}},
      {"libarchive/test_read_format_zip_ppmd8.zipx", arc::kErrUnsupported, {}},
      {"libarchive/test_read_format_zip_ppmd8_multi.zipx", arc::kErrUnsupported, {}},
      {"libarchive/test_read_format_zip_xz_multi.zipx", arc::kErrUnsupported, {}},
      {"libarchive/test_read_format_zip_zstd.zipx", arc::kErrUnsupported, {}},
      {"libarchive/test_read_format_zip_zstd_multi.zipx", arc::kErrUnsupported, {}},
      // Go's archive/zip
      {"go-zip/test.zip", arc::kOk, go_test},
      {"go-zip/test-trailing-junk.zip", arc::kOk, go_test},
      {"go-zip/readme.zip", arc::kOk, {{"README", 1096, 0}}},
      // A text in front of a whole archive: read as a self-extractor prefix, as unzip does.
      {"go-zip/readme.notzip", arc::kOk, {{"README", 1096, 0}}},
      {"go-zip/dd.zip", arc::kOk, {{"filename", 25, Crc("This is a test textfile.\n")}}},
      {"go-zip/go-with-datadesc-sig.zip", arc::kOk, foobar},
      {"go-zip/go-no-datadesc-sig.zip", arc::kOk, foobar},
      {"go-zip/crc32-not-streamed.zip", arc::kOk, foobar},
      {"go-zip/symlink.zip", arc::kOk, {{"symlink", 9, Crc("../target")}}},
      {"go-zip/subdir.zip", arc::kOk, {{"a/"}, {"a/b/"}, {"a/b/c", 0, 0}}, {}, -1},
      {"go-zip/unix.zip", arc::kOk, unix_tree},
      {"go-zip/winxp.zip", arc::kOk, unix_tree},
      {"go-zip/zip64.zip", arc::kOk, {{"README", 36, Crc("This small file is in ZIP64 format.\n")}}},
      {"go-zip/zip64-2.zip", arc::kOk, {{"README", 36, Crc("This small file is in ZIP64 format.\n")}}},
      {"go-zip/utf8-7zip.zip", arc::kOk, {{"世界", 0, 0}}},
      {"go-zip/utf8-winrar.zip", arc::kOk, {{"世界", 0, 0}}},
      {"go-zip/utf8-winzip.zip", arc::kOk, {{"世界", 0, 0}}},
      {"go-zip/utf8-infozip.zip", arc::kOk, {{"世界", 0, 0}}},
      {"go-zip/utf8-osx.zip", arc::kOk, {}, {}, 1},
      {"go-zip/time-7zip.zip", arc::kOk, {{"test.txt", 0, 0}}},
      {"go-zip/time-infozip.zip", arc::kOk, {{"test.txt", 0, 0}}},
      {"go-zip/time-osx.zip", arc::kOk, {{"test.txt", 0, 0}}},
      {"go-zip/time-win7.zip", arc::kOk, {{"test.txt", 0, 0}}},
      {"go-zip/time-winrar.zip", arc::kOk, {{"test.txt", 0, 0}}},
      {"go-zip/time-winzip.zip", arc::kOk, {{"test.txt", 0, 0}}},
      {"go-zip/time-go.zip", arc::kOk, {{"test.txt", 0, 0}}},
      {"go-zip/time-22738.zip", arc::kOk, {{"file", 0, 0}}},
  };
}

// Adds nothing of its own; it only ties the parameter type Case to the test below, which then runs
// once for each row.
class Fixtures : public ::testing::TestWithParam<Case> {};

// Extracts one archive and compares the disk with its row in both directions: each listed member
// has to exist with the right content, and whatever else is found is reported.
TEST_P(Fixtures, ExtractsAsTheManifestSays) {
  const Case& c = GetParam();
  std::filesystem::path archive = FixturesDir() / c.file;
  // Missing fixtures skip the case instead of failing it, so the suite can run where the archives
  // are not present.
  if (!std::filesystem::exists(archive)) GTEST_SKIP() << "fixture missing: " << archive;
  arc_test::TempDir out;
  arc::ScriptedJobHost host;
  for (const std::string& p : c.passwords) host.passwords.push_back(p);
  // One answer is enough here, because "yes to all" also covers later questions. Without the flag
  // the host has no overwrite answer to give.
  if (c.replace) host.overwrite_answers = {arc::OverwriteAnswer::kYesToAll};
  // The code is kept and checked before the tree, but a wrong one does not end the test, so the
  // report shows the files as well.
  int rc = zip::ExtractAll(archive, out.path(), host);
  EXPECT_EQ(rc, c.rc) << arc::ErrorName(rc);
  size_t overwrite_questions = 0;
  // Password questions are in the same list, so only texts that begin with "overwrite" count.
  // Searching backwards from position 0 can match only at the very start, and each match adds 1.
  for (const std::string& q : host.asked) overwrite_questions += q.rfind("overwrite", 0) == 0;
  EXPECT_EQ(overwrite_questions, c.questions);
  auto tree = ListTree(out.path());
  // Folders count as members too. Zero would be a real expectation, which is why the default that
  // means "compare names" is -1.
  if (c.count >= 0) {
    EXPECT_EQ(tree.size(), static_cast<size_t>(c.count));
  } else {
    std::map<std::string, std::string> want_names;
    for (const Member& m : c.tree) {
      auto it = tree.find(m.name);
      // Has to stop the test here: the lines below read through the iterator, which is not valid
      // when the name was not found.
      ASSERT_NE(it, tree.end()) << "missing " << m.name;
      // A folder has no content to compare, and its size and CRC in the manifest are just the
      // defaults.
      if (m.name.back() == '/') continue;
      EXPECT_EQ(it->second.size(), m.size) << m.name;
      // With CRC 0 a wrong content of the right length passes, so new rows should give a CRC where
      // one is known.
      if (m.crc) {
        EXPECT_EQ(Crc(it->second), m.crc) << m.name;
      }
    }
    // The opposite direction: names on disk that the manifest lacks. They are gathered into one
    // string so that a failure shows the full list and not just the first.
    std::string extra;
    for (const auto& [name, data] : tree) {
      bool listed = false;
      // Names are compared exactly, trailing slash included, so a file "dir" does not pass for the
      // folder "dir/".
      for (const Member& m : c.tree) listed |= m.name == name;
      if (!listed) extra += name + " ";
    }
    EXPECT_EQ(extra, "") << "unexpected members";
  }
}

// Makes the test name from the file name, because GoogleTest accepts only letters, digits and
// underscores there. "go-zip/utf8-7zip.zip" becomes "utf8_7zip_zip".
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string s = info.param.file;
  // Drops the folder. Names must be unique within the suite, so two fixtures with the same file
  // name in different folders would clash. Without a slash, find gives npos, adding 1 wraps to 0
  // and the whole name stays.
  s = s.substr(s.find('/') + 1);
  // The cast in this loop is needed because isalnum is undefined for negative values, which a
  // plain char above 127 can have.
  for (char& ch : s)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Peers, Fixtures, ::testing::ValuesIn(Cases()), CaseName);

// The same bytes come out of the Go fixture as are kept beside it.
TEST(FixtureContent, StoredPngMatchesItsCopy) {
  std::filesystem::path dir = FixturesDir() / "go-zip";
  // Only the archive is looked for; the loose copy of the image is expected to lie beside it.
  if (!std::filesystem::exists(dir / "test.zip")) GTEST_SKIP();
  arc_test::TempDir out;
  arc::ScriptedJobHost host;
  // Stops the test on failure, since comparing contents makes sense only after a complete
  // extraction.
  ASSERT_EQ(zip::ExtractAll(dir / "test.zip", out.path(), host), arc::kOk);
  EXPECT_EQ(arc_test::TempDir::Read(out.path() / "gophercolor16x16.png"),
            arc_test::TempDir::Read(dir / "gophercolor16x16.png"));
}

// Modification times: the extended timestamp (Info-ZIP) and NTFS times (7-Zip) give the instant.
TEST(FixtureContent, TimesAreRestored) {
  std::filesystem::path dir = FixturesDir() / "go-zip";
  // One archive stands for the three used below: if it is present, the others are expected too,
  // and a missing one fails the test.
  if (!std::filesystem::exists(dir / "time-infozip.zip")) GTEST_SKIP();
  for (const char* f : {"time-infozip.zip", "time-7zip.zip", "time-winzip.zip"}) {
    // A new folder for each archive, as each of them writes test.txt and a shared folder would
    // raise an overwrite question.
    arc_test::TempDir out;
    arc::ScriptedJobHost host;
    ASSERT_EQ(zip::ExtractAll(dir / f, out.path(), host), arc::kOk) << f;
    arc::FileInfo info = arc::Stat(out.path() / "test.txt");
    // 2017-10-31 21:11:57 -07:00
    EXPECT_EQ(arc::FileTimeToUnix(info.times.modified), 1509509517) << f;
  }
}

}  // namespace
