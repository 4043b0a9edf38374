#include "archivers/common/byte_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Low byte first, high bytes never sign-extended, at any alignment; a record appended to a string
// and to a vector holds the same bytes.
TEST(ByteOrder, LittleEndianAtAnyAlignment) {
  const uint8_t bytes[] = {0x00, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(arc::Get16(bytes + 1), 0x9988u);
  EXPECT_EQ(arc::Get32(bytes + 1), 0xBBAA9988u);
  EXPECT_EQ(arc::Get64(bytes + 1), 0xFFEEDDCCBBAA9988ull);

  uint8_t out[9] = {};
  arc::Put64(out + 1, 0xFFEEDDCCBBAA9988ull);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 9), std::vector<uint8_t>(bytes, bytes + 9));

  std::string s;
  std::vector<uint8_t> v;
  arc::Append16(&s, 0x9988);
  arc::Append32(&s, 0xDDCCBBAA);
  arc::Append16(&v, 0x9988);
  arc::Append32(&v, 0xDDCCBBAA);
  arc::Append64(&s, 0x0102030405060708ull);
  arc::Append64(&v, 0x0102030405060708ull);
  EXPECT_EQ(s, std::string(v.begin(), v.end()));
  EXPECT_EQ(s.substr(0, 6), std::string("\x88\x99\xAA\xBB\xCC\xDD", 6));
  EXPECT_EQ(arc::Get64(s.data() + 6), 0x0102030405060708ull);
}

}  // namespace
