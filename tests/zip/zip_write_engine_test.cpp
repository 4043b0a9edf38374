// The ZIP writer engine: what it writes (checked with our reader and with unzip and 7-Zip), that the
// bytes do not depend on the thread count, updates, ZIP64, cancels and failures.
#include <gtest/gtest.h>

#include <random>

#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/common/tree_walk.h"
#include "archivers/zip/deflate_blocks.h"
#include "archivers/zip/zip.h"
#include "archivers/zip/zip_reader.h"
#include "archivers/zip/zip_writer.h"
#include "tests/zip/zip_write_util.h"

namespace {

using arc_test::TempDir;
namespace fs = std::filesystem;
using zw_test::Collect;
using zw_test::Find;
using zw_test::ReadDir;

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::string Text(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 100003) + " 日本語のテキスト\n";
  s.resize(n);
  return s;
}

// A tree with what matters: Japanese names, an empty folder, an empty file, an incompressible file
// and a compressible one, both spanning several pieces.
void MakeTree(const TempDir& t) {
  t.Write("src/readme.txt", "hello\n");
  t.Write("src/資料/報告書.txt", Text(300000));
  t.Write("src/資料/空.txt", "");
  t.Write("src/bin/random.dat", RandomBytes(700000, 1));
  // Compressible, then incompressible (pieces written as stored blocks inside the deflate stream),
  // then compressible again.
  t.Write("src/bin/mixed.dat", Text(200000) + RandomBytes(300000, 2) + Text(200000));
  t.Mkdir("src/空のフォルダ");
}

// Pieces made on their own, as deflate primed with the bytes before them or as stored blocks, join
// into one stream that inflates to the whole input.
TEST(ZipWriteEngine, PiecesJoinIntoOneDeflateStream) {
  const std::string input = Text(100000) + RandomBytes(150000, 3) + Text(70000) + RandomBytes(1000, 4);
  const size_t cuts[] = {0, 100000, 250000, 320000, input.size()};
  zip::DeflaterPool pool(9);
  std::string stream;
  for (int k = 0; k < 4; ++k) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(input.data());
    std::vector<uint8_t> out;
    const bool last = k == 3;
    if (k == 1 || k == 3)
      zip::StoredBlocks(base + cuts[k], cuts[k + 1] - cuts[k], last, &out);
    else
      ASSERT_TRUE(pool.DeflatePiece(base, cuts[k], base + cuts[k], cuts[k + 1] - cuts[k], last, &out));
    stream.append(out.begin(), out.end());
  }
  z_stream zs{};
  ASSERT_EQ(inflateInit2(&zs, -15), Z_OK);
  std::string back(input.size() + 10, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(stream.data());
  zs.avail_in = static_cast<uInt>(stream.size());
  zs.next_out = reinterpret_cast<Bytef*>(back.data());
  zs.avail_out = static_cast<uInt>(back.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(zs.avail_in, 0u);
  back.resize(zs.total_out);
  inflateEnd(&zs);
  EXPECT_EQ(back, input);
}

TEST(ZipWriteEngine, TreeRoundTripsThroughPeersAndIsTheSameForAnyThreadCount) {
  TempDir t;
  MakeTree(t);
  const fs::path readme_path = t / "src/readme.txt";
  fs::permissions(readme_path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);  // read-only: DOS attribute 0x01
  auto items = Collect(t / "src");
  fs::permissions(readme_path, fs::perms::owner_write, fs::perm_options::add);
  zip::WriteOptions o;
  o.level = 9;
  o.piece_size = 64 * 1024;  // several pieces per file
  zw_test::WriteAtTwoThreadCounts(t / "one.zip", t / "many.zip", items, o, 8);
  zw_test::ExpectPeersAccept(t / "many.zip", zip_test::ListTree(t / "src"));

  zip::Archive a = ReadDir(t / "many.zip");
  const zip::Entry* random = Find(a, "bin/random.dat");
  const zip::Entry* text = Find(a, "資料/報告書.txt");
  const zip::Entry* dir = Find(a, "空のフォルダ/");
  const zip::Entry* readme = Find(a, "readme.txt");
  ASSERT_TRUE(random && text && dir && readme);
  EXPECT_EQ(random->method, zip::kMethodStored);  // incompressible: stored
  EXPECT_EQ(random->compressed_size, 700000u);
  EXPECT_EQ(text->method, zip::kMethodDeflate);
  const zip::Entry* mixed = Find(a, "bin/mixed.dat");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->method, zip::kMethodDeflate);
  EXPECT_LT(mixed->compressed_size, 300000u + 300000u / 4);
  EXPECT_LT(text->compressed_size, 300000u / 4);
  EXPECT_TRUE(text->flags & zip::kFlagUtf8);
  EXPECT_FALSE(readme->flags & zip::kFlagUtf8);
  EXPECT_EQ(readme->external_attributes & 0xFF, zip::kDosReadOnly | zip::kDosArchive);
  EXPECT_TRUE(dir->is_dir);
  EXPECT_TRUE(dir->external_attributes & zip::kDosDirectory);
  std::string_view ut;
  EXPECT_TRUE(zip::FindExtra(text->extra, zip::kExtraExtendedTime, &ut));
  EXPECT_EQ(arc::FileTimeToUnix(text->times.modified), arc::FileTimeToUnix(arc::Stat(t / "src/資料/報告書.txt").times.modified));
}

// The first piece compresses a little (zeros in front), the rest not at all: deflated, the whole
// would be larger than the file, so the entry is written again, stored, and the file cut after it.
TEST(ZipWriteEngine, LargeFileThatDoesNotShrinkAsAWholeIsStored) {
  TempDir t;
  const std::string almost = std::string(800, '\0') + RandomBytes(64 * 1024 * 100, 5);
  t.Write("src/a/almost.bin", almost);
  t.Write("src/b.txt", Text(1000));
  {
    zip::DeflaterPool pool(9);
    std::vector<uint8_t> first;
    ASSERT_TRUE(pool.DeflatePiece(nullptr, 0, reinterpret_cast<const uint8_t*>(almost.data()), 64 * 1024, false, &first));
    ASSERT_LT(first.size(), 64u * 1024) << "the first piece must compress for this case";
  }
  auto items = Collect(t / "src");
  arc::ScriptedJobHost host;
  zip::WriteOptions o;
  o.level = 9;
  o.piece_size = 64 * 1024;
  for (const char* pw : {"", "p w"}) {
    SCOPED_TRACE(pw);
    if (*pw) o.password = pw;
    o.threads = 1;
    ASSERT_EQ(zip::WriteArchive(t / "one.zip", items, o, host), arc::kOk);
    o.threads = 6;
    ASSERT_EQ(zip::WriteArchive(t / "many.zip", items, o, host), arc::kOk);
    if (!*pw) {
      EXPECT_EQ(TempDir::Read(t / "one.zip"), TempDir::Read(t / "many.zip"));
    }
    zip::Archive a = ReadDir(t / "many.zip");
    const zip::Entry* e = Find(a, "a/almost.bin");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->method, zip::kMethodStored);
    EXPECT_EQ(e->compressed_size, e->uncompressed_size + (*pw ? 12 : 0));
    EXPECT_EQ(Find(a, "b.txt")->method, zip::kMethodDeflate);
    zw_test::ExpectPeersAccept(t / "many.zip", zip_test::ListTree(t / "src"), pw);
  }
}

TEST(ZipWriteEngine, LevelZeroStoresAndPasswordEncryptsEveryFile) {
  TempDir t;
  MakeTree(t);
  auto items = Collect(t / "src");
  arc::ScriptedJobHost host;
  zip::WriteOptions o;
  o.level = 0;
  ASSERT_EQ(zip::WriteArchive(t / "stored.zip", items, o, host), arc::kOk);
  for (const auto& e : ReadDir(t / "stored.zip").entries) EXPECT_EQ(e.method, zip::kMethodStored) << e.name;
  zw_test::ExpectPeersAccept(t / "stored.zip", zip_test::ListTree(t / "src"));

  o.level = 9;
  o.password = "p a \"ss\"";
  ASSERT_EQ(zip::WriteArchive(t / "pw.zip", items, o, host), arc::kOk);
  for (const auto& e : ReadDir(t / "pw.zip").entries)
    EXPECT_EQ(e.encryption, e.is_dir ? zip::Encryption::kNone : zip::Encryption::kTraditional) << e.name;
  zw_test::ExpectPeersAccept(t / "pw.zip", zip_test::ListTree(t / "src"), "p a \"ss\"");
}

TEST(ZipWriteEngine, UpdateKeepsEntriesReplacesNewerFilesAndAddsNewOnes) {
  TempDir t;
  t.Write("src/keep.txt", "old keep");
  t.Write("src/change.txt", "old change");
  arc::ScriptedJobHost host;
  zip::WriteOptions o;
  o.level = 9;
  o.password = "pw";  // kept entries are copied as they stand, encryption and all
  ASSERT_EQ(zip::WriteArchive(t / "a.zip", Collect(t / "src"), o, host), arc::kOk);
  zip::Archive before = ReadDir(t / "a.zip");

  // Nothing newer: the archive is not rewritten.
  const std::string bytes = TempDir::Read(t / "a.zip");
  o.update = true;
  ASSERT_EQ(zip::WriteArchive(t / "a.zip", Collect(t / "src"), o, host), arc::kOk);
  EXPECT_EQ(TempDir::Read(t / "a.zip"), bytes);

  t.Write("src/change.txt", "new change, longer");
  fs::last_write_time(t / "src/change.txt", fs::last_write_time(t / "src/keep.txt") + std::chrono::seconds(10));
  t.Write("src/新しい/added.txt", "added");
  fs::remove(t / "src/keep.txt");  // gone from the folder: its entry stays
  ASSERT_EQ(zip::WriteArchive(t / "a.zip", Collect(t / "src"), o, host), arc::kOk);
  zip::Archive after = ReadDir(t / "a.zip");
  std::vector<std::string> names;
  for (const auto& e : after.entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"change.txt", "keep.txt", "新しい/", "新しい/added.txt"}));
  EXPECT_EQ(Find(after, "keep.txt")->crc, Find(before, "keep.txt")->crc);
  zw_test::ExpectPeersAccept(t / "a.zip",
                             {{"change.txt", "new change, longer"},
                              {"keep.txt", "old keep"},
                              {"新しい/", ""},
                              {"新しい/added.txt", "added"}},
                             "pw");
}

// Kept central records are written as they stand, another program's fields and all: Info-ZIP's
// forced ZIP64 records (local header sizes 0xFFFFFFFF, version needed 45) and its Unix extra
// fields, comments and attributes. Only the local header offset may change, and here it does not
// (the kept entries stay in front).
TEST(ZipWriteEngine, UpdateWritesKeptCentralRecordsAsTheyStand) {
  TempDir t;
  t.Write("src/a.txt", Text(5000));
  t.Write("src/b.bin", RandomBytes(3000, 4));
  const std::string script = "cd " + zw_test::ShQuote(zw_test::UnixPath(t / "src")) +
                             " && zip -q -fz ../old.zip a.txt b.bin && printf 'one\\n' | zip -q -c ../old.zip a.txt";
  ASSERT_EQ(zw_test::RunShell(script, t), 0) << zw_test::ShellLog(t);
  const std::string old_bytes = TempDir::Read(t / "old.zip");
  zip::Archive before = ReadDir(t / "old.zip");
  ASSERT_EQ(before.entries.size(), 2u);
  fs::copy_file(t / "old.zip", t / "new.zip");
  t.Write("add/c.txt", "added");
  arc::ScriptedJobHost host;
  zip::WriteOptions o;
  o.update = true;
  ASSERT_EQ(zip::WriteArchive(t / "new.zip", Collect(t / "add"), o, host), arc::kOk);
  const std::string new_bytes = TempDir::Read(t / "new.zip");
  zip::Archive after = ReadDir(t / "new.zip");
  ASSERT_EQ(after.entries.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    const zip::Entry& b = before.entries[i];
    const zip::Entry& a = after.entries[i];
    const size_t size = zip::kCentralHeaderSize + b.raw_name.size() + b.extra.size() + b.comment.size();
    EXPECT_EQ(new_bytes.substr(a.central_offset, size), old_bytes.substr(b.central_offset, size)) << b.name;
    // The local records are the old bytes too.
    EXPECT_EQ(new_bytes.substr(a.local_offset, 30), old_bytes.substr(b.local_offset, 30)) << b.name;
  }
  zw_test::ExpectPeersAccept(t / "new.zip", {{"a.txt", Text(5000)}, {"b.bin", RandomBytes(3000, 4)}, {"c.txt", "added"}});
}

// An update keeps what stands in front of the archive (a self-extractor's program), whether the
// old offsets counted it (zip -A) or not, and writes offsets that count it: unzip then tests the
// result without a warning. A replaced entry keeps its comment (zipnote reads it), a kept one and the
// archive's too (unzip -z).
TEST(ZipWriteEngine, UpdateKeepsASelfExtractorsProgramAndAReplacedEntrysComment) {
  const std::string stub = "MZ" + RandomBytes(3000, 9) + "self-extractor's program";
  const std::string kAbove = "@ (comment above this line)\\n";  // zipnote's line after each comment
  for (const bool adjusted : {false, true}) {
    SCOPED_TRACE(adjusted ? "zip -A" : "cat stub a.zip");
    TempDir t;
    t.Write("stub.bin", stub);
    t.Write("src/keep.txt", Text(4000));
    t.Write("src/change.txt", "old change");
    const std::string q = zw_test::ShQuote(zw_test::UnixPath(t.path()));
    std::string script = "cd " + q + "/src && zip -q ../a.zip keep.txt change.txt && cd .. && " +
                         "printf '@ keep.txt\\nkept note\\n" + kAbove + "@ change.txt\\nthe note of change.txt\\n" + kAbove +
                             "@ (zip file comment below this line)\\nthe archive note\\n' | zipnote -w a.zip && " +
                         "cat stub.bin a.zip > sfx.exe";
    if (adjusted) script += " && zip -q -A sfx.exe";
    ASSERT_EQ(zw_test::RunShell(script, t), 0) << zw_test::ShellLog(t);
    t.Write("src/change.txt", "new change, longer");
    fs::last_write_time(t / "src/change.txt", fs::last_write_time(t / "src/keep.txt") + std::chrono::seconds(10));
    arc::ScriptedJobHost host;
    zip::WriteOptions o;
    o.update = true;
    ASSERT_EQ(zip::WriteArchive(t / "sfx.exe", Collect(t / "src"), o, host), arc::kOk);
    const std::string bytes = TempDir::Read(t / "sfx.exe");
    EXPECT_EQ(bytes.substr(0, stub.size()), stub);
    EXPECT_EQ(ReadDir(t / "sfx.exe").prefix, 0u) << "the offsets count the program";
    // Strict: unzip's exit code 1 (a warning, such as extra bytes in front) fails the script.
    ASSERT_EQ(zw_test::RunShell("cd " + q + " && unzip -qq -t sfx.exe && 7zz t -bso0 -bsp0 sfx.exe && zipnote sfx.exe > notes.txt && unzip -z sfx.exe > z.txt",
                                t),
              0)
        << zw_test::ShellLog(t);
    const std::string notes = TempDir::Read(t / "notes.txt");
    EXPECT_NE(notes.find("@ change.txt\nthe note of change.txt\n@ (comment above"), std::string::npos) << notes;
    EXPECT_NE(notes.find("@ keep.txt\nkept note\n@ (comment above"), std::string::npos) << notes;
    EXPECT_NE(TempDir::Read(t / "z.txt").find("the archive note"), std::string::npos) << TempDir::Read(t / "z.txt");
    zw_test::ExpectPeersAccept(t / "sfx.exe", {{"change.txt", "new change, longer"}, {"keep.txt", Text(4000)}});
  }
}

TEST(ZipWriteEngine, FailureOrCancelLeavesNoArchiveAndTheOldOneIntact) {
  TempDir t;
  t.Write("src/a.txt", Text(100000));
  arc::ScriptedJobHost host;
  zip::WriteOptions o;
  ASSERT_EQ(zip::WriteArchive(t / "a.zip", Collect(t / "src"), o, host), arc::kOk);
  const std::string bytes = TempDir::Read(t / "a.zip");

  auto items = Collect(t / "src");
  arc::SourceItem gone = items[0];
  gone.name = "gone.txt";
  gone.full = t / "src/gone.txt";  // vanished after the walk
  items.push_back(gone);
  o.update = true;
  EXPECT_EQ(zip::WriteArchive(t / "a.zip", items, o, host), arc::kErrRead);
  EXPECT_EQ(zip::WriteArchive(t / "b.zip", items, zip::WriteOptions{}, host), arc::kErrRead);

  arc::ScriptedJobHost cancel;
  cancel.cancel = true;
  t.Write("src/b.txt", "new");
  EXPECT_EQ(zip::WriteArchive(t / "a.zip", Collect(t / "src"), o, cancel), arc::kErrCancelled);
  EXPECT_EQ(TempDir::Read(t / "a.zip"), bytes);
  EXPECT_FALSE(fs::exists(t / "b.zip"));
  size_t files = 0;
  for (auto& e : fs::directory_iterator(t.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u) << "no temporary file left";

  EXPECT_EQ(zip::WriteArchive(t / "c.zip", {}, zip::WriteOptions{}, host), arc::kErrNoFiles);
  t.Write("junk.zip", "not a zip at all");
  EXPECT_EQ(zip::WriteArchive(t / "junk.zip", Collect(t / "src"), o, host), arc::kErrNotArchive);
  EXPECT_EQ(TempDir::Read(t / "junk.zip"), "not a zip at all");
  // A ZIP archive cut off before its directory is damaged (0x8008), and is left as it was.
  const std::string cut = bytes.substr(0, bytes.size() / 2);
  t.Write("cut.zip", cut);
  EXPECT_EQ(zip::WriteArchive(t / "cut.zip", Collect(t / "src"), o, host), arc::kErrDamaged);
  EXPECT_EQ(TempDir::Read(t / "cut.zip"), cut);
  // An entry that claims to start on another disk of a one-disk archive is damage too.
  std::string other_disk = bytes;
  const size_t central = other_disk.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  other_disk[central + 34] = 3;  // "disk number start"
  t.Write("disk.zip", other_disk);
  EXPECT_EQ(zip::WriteArchive(t / "disk.zip", Collect(t / "src"), o, host), arc::kErrDamaged);
  EXPECT_EQ(TempDir::Read(t / "disk.zip"), other_disk);
}

TEST(ZipWriteEngine, ArchiveInsideTheFolderIsNeverInIt) {
  TempDir t;
  t.Write("src/a.txt", "a");
  t.Write("src/sub/b.txt", "b");
  arc::ScriptedJobHost host;
  zip::ZipJob job;
  ASSERT_EQ(zip::ParseZipCommand("-r -9 \"" + arc::PathToUtf8(t / "src/src.zip") + "\" \"" +
                                     arc::PathToUtf8(t / "src") + "/\" *.*",
                                 &job),
            arc::kOk);
  ASSERT_EQ(zip::RunZipJob(job, host), arc::kOk);
  job.update = true;  // again, with an existing archive in the folder
  t.Write("src/c.txt", "c");
  ASSERT_EQ(zip::RunZipJob(job, host), arc::kOk);
  zw_test::ExpectPeersAccept(t / "src/src.zip", {{"a.txt", "a"}, {"sub/", ""}, {"sub/b.txt", "b"}, {"c.txt", "c"}});
}

#ifndef _WIN32
// The big cases run natively only (the format code is the same; under Wine 70,000 file opens take
// half a minute).

// 65,535 entries or more need the ZIP64 end records.
TEST(ZipWriteEngine, ManyEntriesUseZip64EndRecords) {
  TempDir t;
  t.Write("src/x.txt", "x");
  auto one = Collect(t / "src");
  std::vector<arc::SourceItem> items;
  for (int i = 0; i < 70000; ++i) {
    arc::SourceItem it = one[0];
    it.name = "d" + std::to_string(i / 1000) + "/" + std::to_string(i) + ".txt";
    items.push_back(it);
  }
  arc::ScriptedJobHost host;
  ASSERT_EQ(zip::WriteArchive(t / "many.zip", items, zip::WriteOptions{}, host), arc::kOk);
  zip::Archive a = ReadDir(t / "many.zip");
  EXPECT_TRUE(a.zip64);
  EXPECT_EQ(a.entries.size(), 70000u);
  arc_test::TempDir scratch;
  EXPECT_EQ(zw_test::RunShell("unzip -qq -t " + zw_test::ShQuote(zw_test::UnixPath(t / "many.zip")) + " && 7z t -bso0 " +
                                  zw_test::ShQuote(zw_test::UnixPath(t / "many.zip")),
                              scratch),
            0)
      << zw_test::ShellLog(scratch);
}

// An entry over 4 GiB (a sparse file, so it costs little disk): ZIP64 sizes. Its incompressible
// head leaves the rest deflated.
TEST(ZipWriteEngine, EntryOver4GiBUsesZip64Sizes) {
  TempDir t;
  fs::create_directories(t / "src");
  {
    std::ofstream f(t / "src/big.bin", std::ios::binary);
    f << RandomBytes(300000, 6);
    f.seekp((4ull << 30) + 12345);
    f << "end";
  }
  arc::ScriptedJobHost host;
  zip::WriteOptions o;
  o.level = 1;
  ASSERT_EQ(zip::WriteArchive(t / "big.zip", Collect(t / "src"), o, host), arc::kOk);
  zip::Archive a = ReadDir(t / "big.zip");
  ASSERT_EQ(a.entries.size(), 1u);
  EXPECT_EQ(a.entries[0].uncompressed_size, (4ull << 30) + 12348);
  EXPECT_EQ(a.entries[0].method, zip::kMethodDeflate);
  EXPECT_LT(a.entries[0].compressed_size, 300000u + (4ull << 30) / 100);
  arc_test::TempDir scratch;
  EXPECT_EQ(zw_test::RunShell("7z t -bso0 " + zw_test::ShQuote(zw_test::UnixPath(t / "big.zip")), scratch), 0)
      << zw_test::ShellLog(scratch);
}
#endif

}  // namespace
