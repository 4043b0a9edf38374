// The one conversion to the ANSI code page (932 in the test prefix) and back.
#include <gtest/gtest.h>
#include <windows.h>

#include "form/Ansi.h"

TEST(Ansi, JapaneseTextRoundTripsThroughCodePage932) {
  ASSERT_EQ(GetACP(), 932u) << "the Wine prefix must run with a Japanese locale";
  bool lossless = false;
  EXPECT_EQ(ToAnsi(L"てぶろ～く\\a", &lossless), "\x82\xC4\x82\xD4\x82\xEB\x81\x60\x82\xAD\\a");
  EXPECT_TRUE(lossless);
  EXPECT_EQ(FromAnsi("\x82\xC4\x82\xD4\x82\xEB\x81\x60\x82\xAD"), L"てぶろ～く");
  EXPECT_EQ(AnsiRoundTrip(L"C:\\データ\\報告.txt"), L"C:\\データ\\報告.txt");
}

TEST(Ansi, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  bool lossless = true;
  // Hangul, and a Latin letter that a best-fit mapping would turn into a plain "e".
  EXPECT_EQ(ToAnsi(L"a한é", &lossless), "a??");
  EXPECT_FALSE(lossless);
  EXPECT_EQ(AnsiRoundTrip(L"x한"), L"x?");
  EXPECT_EQ(ToAnsi(L""), "");
}
