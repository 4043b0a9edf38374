/*
 * Exercises the file helpers the archivers stand on, against real files in a fresh temporary
 * folder per test. AtomicFile is followed from Open through writes to Commit, Abandon or
 * destruction, with the target's bytes and the number of entries beside it showing whether
 * anything leaked. File is checked for its two ways of reading, a moving stream position and
 * positional reads that must leave that position alone. The rest covers reads of an exact range,
 * time conversions, metadata set and read back, and list files decoded to UTF-8 lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "archivers/common/atomic_file.h"
#include "archivers/common/codepage.h"
#include "archivers/common/file_io.h"
#include "archivers/common/listfile.h"
#include "temp_dir.h"

namespace {

using arc_test::TempDir;

// Counts the direct entries of one folder, subfolders included, without descending. A count of 1
// after a test means that only the target is left and no temporary file lies beside it.
size_t CountFiles(const std::filesystem::path& dir) {
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++n;
  return n;
}

TEST(AtomicFile, CommitReplacesTheTarget) {
  TempDir t;
  auto target = t.Write("てぶろ～く.zip", "old");
  arc::AtomicFile a;
  ASSERT_TRUE(a.Open(target));
  // The temporary file has to sit in the target's own folder; CountFiles could not notice a
  // leftover anywhere else.
  EXPECT_EQ(a.temp_path().parent_path(), target.parent_path());
  EXPECT_NE(a.temp_path(), target);
  ASSERT_TRUE(a.file().Write("new data", 8));
  EXPECT_EQ(TempDir::Read(target), "old");  // nothing visible before the commit
  ASSERT_TRUE(a.Commit());
  EXPECT_EQ(TempDir::Read(target), "new data");
  EXPECT_EQ(CountFiles(t.path()), 1u);
}

TEST(AtomicFile, CommitCreatesAMissingTarget) {
  TempDir t;
  arc::AtomicFile a;
  ASSERT_TRUE(a.Open(t / "new.lzh"));
  ASSERT_TRUE(a.file().Write("x", 1));
  ASSERT_TRUE(a.Commit());
  EXPECT_EQ(TempDir::Read(t / "new.lzh"), "x");
}

TEST(AtomicFile, AbandonAndDestructionLeaveTheTargetAlone) {
  TempDir t;
  auto target = t.Write("a.tev", "old");
  {
    arc::AtomicFile a;
    ASSERT_TRUE(a.Open(target));
    a.file().Write("partial", 7);
    a.Abandon();
    // Once abandoned, a later commit must report failure rather than touch the target.
    EXPECT_FALSE(a.Commit());
  }
  {
    arc::AtomicFile a;
    ASSERT_TRUE(a.Open(target));
    a.file().Write("partial", 7);
    // Exactly one: the file abandoned in the block above must already have left the list, and this
    // one stays on it until its destructor runs.
    EXPECT_EQ(arc::OpenTempFiles().size(), 1u);
  }  // destroyed without a commit
  EXPECT_TRUE(arc::OpenTempFiles().empty());
  EXPECT_EQ(TempDir::Read(target), "old");
  EXPECT_EQ(CountFiles(t.path()), 1u);
}

TEST(AtomicFile, TwoAtOnceGetDifferentTemporaryFiles) {
  TempDir t;
  arc::AtomicFile a, b;
  ASSERT_TRUE(a.Open(t / "x.zip"));
  // Both are open for the same target at the same moment, so a temporary name derived from the
  // target alone would collide here.
  ASSERT_TRUE(b.Open(t / "x.zip"));
  EXPECT_NE(a.temp_path(), b.temp_path());
}

// On Windows this sets attribute 0x01 (read-only) or 0x20 (archive); elsewhere it replaces the
// whole permission set, so "on" leaves the owner read access and nothing else.
void SetReadOnly(const std::filesystem::path& p, bool on) {
#ifdef _WIN32
  arc::ApplyMetadata(p, {}, on ? 0x01 : 0x20);
#else
  std::filesystem::permissions(p, on ? std::filesystem::perms::owner_read : std::filesystem::perms::owner_all);
#endif
}

// An archive that is read-only is refused, at the open and (made read-only meanwhile) at the
// commit, and keeps its bytes; an extracted file the user agreed to replace is replaced.
TEST(AtomicFile, ReadOnlyTargetIsRefusedOnlyWhenAsked) {
  TempDir t;
  auto target = t.Write("ro.zip", "old");
  SetReadOnly(target, true);
  EXPECT_TRUE(arc::IsReadOnlyFile(target));
  EXPECT_FALSE(arc::IsReadOnlyFile(t.path())) << "a folder is not a read-only file";
  arc::AtomicFile refused;
  EXPECT_FALSE(refused.Open(target, arc::AtomicFile::ReadOnlyTarget::kRefuse));

  SetReadOnly(target, false);
  arc::AtomicFile late;
  ASSERT_TRUE(late.Open(target, arc::AtomicFile::ReadOnlyTarget::kRefuse));
  ASSERT_TRUE(late.file().Write("new", 3));
  SetReadOnly(target, true);
  EXPECT_FALSE(late.Commit());
  EXPECT_EQ(TempDir::Read(target), "old");
  EXPECT_EQ(CountFiles(t.path()), 1u) << "the temporary file is gone";

  // The target is still read-only from the step before. Open without the second argument accepts
  // that, and the commit replaces the file all the same.
  arc::AtomicFile replaced;
  ASSERT_TRUE(replaced.Open(target));
  ASSERT_TRUE(replaced.file().Write("new", 3));
  EXPECT_TRUE(replaced.Commit());
  EXPECT_EQ(TempDir::Read(target), "new");
  SetReadOnly(target, false);
}

TEST(AtomicFile, FailsWhenTheFolderIsMissing) {
  TempDir t;
  arc::AtomicFile a;
  EXPECT_FALSE(a.Open(t / "no/such/x.zip"));
  // A commit with no successful open before it is a plain failure.
  EXPECT_FALSE(a.Commit());
}

TEST(File, ReadWriteSeekAndPositionalReads) {
  TempDir t;
  auto p = t / "データ.bin";
  std::string data(300000, '\0');
  // i * 7 alone repeats every 256 bytes; i / 251 shifts each repeat, so a read from an offset
  // wrong by 256 shows up. Byte 0 is 0, while byte 256 is 1792 + 1, which is 1 in the low eight
  // bits.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  {
    arc::File f;
    ASSERT_TRUE(f.Create(p));
    ASSERT_TRUE(f.Write(data.data(), data.size()));
    EXPECT_EQ(f.Size(), data.size());
    ASSERT_TRUE(f.Seek(10));
    ASSERT_TRUE(f.Write("ABC", 3));
    data.replace(10, 3, "ABC");
    // A positional read on a file being written leaves the write position alone.
    char back[3];
    ASSERT_TRUE(f.ReadAt(0, back, 3));
    EXPECT_EQ(std::string(back, 3), data.substr(0, 3));
    // The stream stood at 13 after "ABC" was written at 10. Had ReadAt moved it, "DE" would land
    // at 3 instead of 13, and the comparisons further down would fail.
    ASSERT_TRUE(f.Write("DE", 2));
    data.replace(13, 2, "DE");
    ASSERT_TRUE(f.Close());
  }
  arc::File f;
  ASSERT_TRUE(f.OpenRead(p));
  EXPECT_EQ(f.Size(), data.size());
  char head[5];
  ASSERT_TRUE(f.ReadExact(head, 5));
  // Many threads read positions at once while the stream position stays put.
  std::vector<std::thread> threads;
  // One int per thread, so the counters need no lock; they are read only after the joins.
  std::vector<int> bad(8, 0);
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&, k] {
      std::string buf(1000, '\0');
      for (int r = 0; r < 200; ++r) {
        // The modulus is 299000, so all 1000 bytes fit whatever the offset. For k = 7 and r = 199
        // the sum 301596 wraps to 2596.
        uint64_t off = (static_cast<uint64_t>(k) * 7919 + r * 1237) % (data.size() - buf.size());
        if (!f.ReadAt(off, buf.data(), buf.size()) || buf != data.substr(off, buf.size())) ++bad[k];
      }
    });
  for (auto& th : threads) th.join();
  for (int k = 0; k < 8; ++k) EXPECT_EQ(bad[k], 0);
  char next[5];
  ASSERT_TRUE(f.ReadExact(next, 5));
  EXPECT_EQ(std::string(next, 5), data.substr(5, 5));
  EXPECT_EQ(f.Tell(), 10u);
  char past[4];
  // With two bytes left, a positional read of four fails as a whole, whereas Read below returns
  // the short count 2 and then 0 at the end.
  EXPECT_FALSE(f.ReadAt(data.size() - 2, past, 4));
  ASSERT_TRUE(f.Seek(data.size() - 2));
  EXPECT_EQ(f.Read(past, 4), 2);
  EXPECT_EQ(f.Read(past, 4), 0);
}

TEST(File, PositionalReadsFollowTheOpenFileNotItsName) {
  TempDir t;
  auto p = t.Write("a.zip", "original");
  arc::File f;
  ASSERT_TRUE(f.OpenRead(p));
  std::filesystem::rename(p, t / "b.zip");
  t.Write("a.zip", "IMPOSTOR");
  // Either the original bytes or a failure, never the other file's.
  char buf[8];
  if (f.ReadAt(0, buf, 8)) {
    EXPECT_EQ(std::string(buf, 8), "original");
  }
#ifndef _WIN32
  // On POSIX an open descriptor stays with its file through a rename, so here failure is not an
  // accepted outcome.
  EXPECT_TRUE(f.ReadAt(0, buf, 8));
#endif
  char seq[8];
  // Starts at byte 0 on every platform, so the positional reads must not have moved the stream.
  ASSERT_TRUE(f.ReadExact(seq, 8));
  EXPECT_EQ(std::string(seq, 8), "original");
}

TEST(File, OpenFailures) {
  TempDir t;
  arc::File f;
  EXPECT_FALSE(f.OpenRead(t / "missing"));
  EXPECT_FALSE(f.OpenRead(t.path()));  // a folder
  EXPECT_FALSE(f.IsOpen());
  t.Write("exists", "x");
  EXPECT_FALSE(f.CreateNew(t / "exists"));
  EXPECT_FALSE(f.Create(t / "no/such/folder/x"));
}

// A writer gathers the bytes of a file as the walk saw it: every byte asked for, or false (a source that
// became shorter since is a read error, never a block padded with what the buffer held).
TEST(File, ReadRangeGivesExactlyTheRangeOrFails) {
  TempDir t;
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  auto p = t.Write("f.bin", data);
  struct Case {
    uint64_t offset;
    size_t n;
    bool ok;
  };
  // The failing cases pass the end by one byte (199000 + 1001 = 200001), start exactly at it, or
  // start beyond it. An empty range at 0 succeeds.
  for (const Case& c : {Case{0, 200000, true}, Case{123457, 5000, true}, Case{199999, 1, true}, Case{0, 0, true},
                        Case{199000, 1001, false}, Case{200000, 1, false}, Case{300000, 10, false}}) {
    std::string buf(c.n, 'x');
    EXPECT_EQ(arc::ReadRange(p, c.offset, buf.data(), c.n), c.ok) << c.offset << "+" << c.n;
    if (c.ok) EXPECT_EQ(buf, data.substr(c.offset, c.n)) << c.offset << "+" << c.n;
  }
  char b;
  EXPECT_FALSE(arc::ReadRange(t / "missing", 0, &b, 1));
  EXPECT_FALSE(arc::ReadRange(t.path(), 0, &b, 1));  // a folder
}

TEST(FileTimes, Conversions) {
  EXPECT_EQ(arc::UnixToFileTime(0), 116444736000000000ULL);
  EXPECT_EQ(arc::FileTimeToUnix(116444736000000000ULL), 0);
  EXPECT_EQ(arc::FileTimeToUnix(arc::UnixToFileTime(1700000000, 123456789)), 1700000000);
  // Units are 100 ns and the remainder is dropped: 999 ns gives 9.
  EXPECT_EQ(arc::UnixToFileTime(1, 999) - arc::UnixToFileTime(1), 9u);
  // DOS times round trip (local time, even seconds).
  const uint16_t date = static_cast<uint16_t>(((2024 - 1980) << 9) | (2 << 5) | 29);
  const uint16_t time = static_cast<uint16_t>((23 << 11) | (59 << 5) | (58 / 2));
  uint64_t ft = arc::DosToFileTime(date, time);
  ASSERT_NE(ft, 0u);
  uint16_t d2, t2;
  arc::FileTimeToDos(ft, &d2, &t2);
  EXPECT_EQ(d2, date);
  EXPECT_EQ(t2, time);
  EXPECT_EQ(arc::DosToFileTime(0, 0), 0u);  // month 0: unknown
  arc::FileTimeToDos(arc::UnixToFileTime(0), &d2, &t2);  // before 1980: the first DOS moment
  EXPECT_EQ(d2, (0 << 9) | (1 << 5) | 1);
  EXPECT_EQ(t2, 0);
}

TEST(FileTimes, StatAndApplyMetadata) {
  TempDir t;
  auto p = t.Write("f.txt", "12345");
  // The half second adds 5000000 units, so the exact comparisons below also prove that fractions
  // of a second survive.
  const uint64_t when = arc::UnixToFileTime(1500000000, 500000000);
  arc::FileTimes times;
  times.modified = when;
  arc::ApplyMetadata(p, times, 0x01 | 0x20);
  arc::FileInfo info = arc::Stat(p);
  ASSERT_TRUE(info.exists);
  EXPECT_FALSE(info.is_dir);
  EXPECT_EQ(info.size, 5u);
  EXPECT_EQ(info.times.modified, when);
#ifdef _WIN32
  EXPECT_EQ(info.attributes & 0x01, 0x01u);
  arc::ApplyMetadata(p, {}, 0x20);  // clear read-only so that the folder can be removed
  EXPECT_EQ(arc::Stat(p).attributes & 0x01, 0u);
#endif
  arc::FileInfo d = arc::Stat(t.path());
  EXPECT_TRUE(d.is_dir);
  EXPECT_TRUE(d.attributes & 0x10);
  // Folders take times too (extraction sets them after their contents).
  auto folder = t.Mkdir("フォルダ");
  arc::ApplyMetadata(folder, times, 0x10);
  EXPECT_EQ(arc::Stat(folder).times.modified, when);
  EXPECT_TRUE(arc::Stat(folder).is_dir);
  EXPECT_FALSE(arc::Stat(t / "missing").exists);
}

TEST(ReadListFile, LinesInTheAnsiCodePage) {
  TempDir t;
  // The second byte of 表 in CP932 is 0x5C, the same as a backslash, so the two must not be
  // confused. Quotes are kept, empty and blank lines are dropped, and the last line counts without
  // a line end.
  auto p = t.Write("rp.lst", "\"a.txt\"\r\n\r\n\"\x95\x5C\\\"\r\n   \nlast without end");
  std::vector<std::string> lines;
  ASSERT_TRUE(arc::ReadListFile(p, &lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"\"a.txt\"", "\"表\\\"", "last without end"}));
  lines.clear();
  ASSERT_TRUE(arc::ReadListFile(t.Write("empty.lst", ""), &lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(arc::ReadListFile(t / "missing.lst", &lines));
}

// A wide entry's list: UTF-16LE with its mark, UTF-8 with or without one; anything else is read as
// ANSI. The ANSI entries' lists stay ANSI even when they look like UTF-8.
TEST(ReadListFile, UnicodeListsOfTheWideEntries) {
  TempDir t;
  const std::string lines = "\"\xE2\x99\xA1.txt\"\r\n\r\n\"\xF0\x9F\x98\x80\\\"\n";  // ♡.txt, 😀\ .
  const std::vector<std::string> want = {"\"♡.txt\"", "\"😀\\\""};
  struct Case {
    const char* what;
    std::string bytes;
    arc::ListText text;
    std::vector<std::string> want;
  };
  // The UTF-16 texts hold zero bytes, hence their explicit lengths. Byte 0x95 cannot begin a UTF-8
  // character, which sends the CP932 list to the ANSI reading. A lone surrogate becomes U+FFFD and
  // the "x" after it is kept.
  const Case cases[] = {
      {"UTF-8", lines, arc::ListText::kUnicode, want},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + lines, arc::ListText::kUnicode, want},
      {"UTF-16LE with its mark",
       std::string("\xFF\xFE\"\0\x61\x26.\0t\0x\0t\0\"\0\r\0\n\0\"\0\x3D\xD8\x00\xDE\\\0\"\0", 30),
       arc::ListText::kUnicode, want},
      {"CP932 to a wide entry", "\"\x95\x5C.txt\"\r\n", arc::ListText::kUnicode, {"\"表.txt\""}},
      {"UTF-8 to an ANSI entry", "\"\xE2\x99\xA1\"", arc::ListText::kAnsi, {arc::Cp932ToUtf8("\"\xE2\x99\xA1\"")}},
      {"an unpaired surrogate", std::string("\xFF\xFE\x3D\xD8x\0", 6), arc::ListText::kUnicode, {"\xEF\xBF\xBDx"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    ASSERT_TRUE(arc::ReadListFile(t.Write("rp.lst", c.bytes), &got, c.text)) << c.what;
    EXPECT_EQ(got, c.want) << c.what;
  }
}

}  // namespace
