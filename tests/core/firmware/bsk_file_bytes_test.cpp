// A firmware file written out byte by byte, read field by field.
#include <gtest/gtest.h>

#include "firmware/bsk_file.h"

using namespace dravion;

namespace {

// Builds a two-page file in the layout the parser reads: a 1032-byte header block (one page size)
// holding the fields below, then two pages of 1032 bytes. One check byte follows, chosen so the
// XOR of the whole file is zero.
Bytes HandWrittenBsk() {
  Bytes b(1032 * 3, 0);
  const uint8_t head[] = {'B', 'O', 'O', 'T', '_', 'F', 'I', 'L', 'E', 0x11, 0x22, 0x33,  // magic, reserved
                          0x02, 0x00,                                                      // P = 2
                          0x08, 0x04,                                                      // S = 1032
                          0x44, 0x55,                                                      // reserved
                          0x0C, 0x00,                                                      // hardware 12.
                          0x66,                                                            // reserved
                          0x02,                                                            // .2
                          0x02, 0x00, 0x02, 0x00,                                          // H = 2, F = 2
                          0x02, 0x00, 0x03, 0x00,                                          // middles 2, 3
                          0x26, 0x12, 0x30, 0x12,                                          // 1.2.2.6, 1.2.3.0
                          0x77, 0x88};                                                     // reserved
  std::copy(std::begin(head), std::end(head), b.begin());
  // Each page byte is its file offset times 7, truncated, so its expected value follows from its
  // position alone.
  for (size_t i = 1032; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
  uint8_t x = 0;
  for (uint8_t v : b) x ^= v;
  b.push_back(x);
  return b;
}

}  // namespace

// Every field is written here by hand rather than by a helper, so these checks fix the byte
// offsets the parser reads.
TEST(BskBytes, HandWrittenFileReadsFieldByField) {
  const BskLoadResult r = ParseBsk(HandWrittenBsk());
  ASSERT_TRUE(r.ok) << r.message;
  const BskFile& f = r.file;
  EXPECT_EQ(f.pageCount, 2);
  EXPECT_EQ(f.pageSize, 1032);
  EXPECT_EQ(f.HardwareTexts(), (std::vector<std::string>{"12.2.2", "12.3.2"}));
  EXPECT_EQ(f.FirmwareTexts(), (std::vector<std::string>{"1.2.2.6", "1.2.3.0"}));
  ASSERT_EQ(f.pages.size(), 2u * 1032);
  // Page 1 starts at file offset 2 * 1032 = 2064 and page 0 at 1032, so byte 5 of page 0 is offset
  // 1037.
  EXPECT_EQ(f.Page(1)[0], static_cast<uint8_t>(2064 * 7));
  EXPECT_EQ(f.Page(0)[5], static_cast<uint8_t>(1037 * 7));

  // Page frame of page 1: 55 03, A0 01 as 0xA001 little-endian, the data, the CRC.
  const Bytes frame = BuildPageFrame(1, f.Page(1), f.pageSize);
  // 1038 bytes are two lead bytes, a two-byte page field, 1032 data bytes and a two-byte CRC. The
  // CRC covers bytes 1 to 1035, everything after the 0x55, and is stored low byte first.
  ASSERT_EQ(frame.size(), 1038u);
  EXPECT_EQ(frame[0], 0x55);
  EXPECT_EQ(frame[1], 0x03);
  EXPECT_EQ(frame[2], 0x01);
  EXPECT_EQ(frame[3], 0xA0);
  EXPECT_TRUE(std::equal(frame.begin() + 4, frame.begin() + 1036, f.Page(1)));
  const uint16_t crc = Crc16(frame.data() + 1, 1035);
  EXPECT_EQ(frame[1036], crc & 0xFF);
  EXPECT_EQ(frame[1037], crc >> 8);

  // The check byte covers every byte before it: one changed page byte spoils the file.
  Bytes bad = HandWrittenBsk();
  // Offset 2000 lies in page 0. Flipping one bit there makes the XOR of the file nonzero, which is
  // enough for the whole file to be refused.
  bad[2000] ^= 0x01;
  const BskLoadResult refused = ParseBsk(bad);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "This is incompatible file format");
}
