/*
 * Checks the fixed byte layouts of satellite and transponder records and the link messages built
 * from them: the 25-byte satellite header, the write and slot requests and the read reply with its
 * status cases. It also checks the text conversions for code rates, modulations, orbital
 * positions, dates and captions, and the SatDirectory table. That table holds transponders in one
 * list and ties each to a satellite by its owner index. Records are decoded from byte arrays
 * written out by hand, then encoded again to show every byte survives the round trip.
 */
#include <gtest/gtest.h>

#include "satdir/sat_directory.h"
#include "satdir/sat_records.h"

using namespace dravion;

namespace {

// Astra, 19.2° E, Ku, 2 March 2009, code 0192, slot 5.
const Bytes kSatBytes = {0x05, 0x00, 0x00, 0x00,                                      // slot
                         'A',  's',  't',  'r',  'a',  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // name
                         19,   2,    0,    1,                                          // position, band
                         0x62, 0x12,                                                   // date
                         0xC0, 0x00, 0x00, 0x00};                                      // posCode 192

// 11778 MHz, H, 8PSK 2/3, 27500 kS/s, owner 3, meter bytes AA and 55.
const Bytes kTpBytes = {0xAA, 0x02, 0x2E, 0x01, 0x41, 0x6C, 0x6B, 0x03, 0x00, 0x55};

// Lays out a header as a read reply carries it: byte 0, 16 name bytes, degrees, tenths, west flag,
// band, then the date and code, each low byte first. The name copy stops at its terminator or
// after 16 bytes, and the other name bytes stay 0.
Bytes Header(const char* name, uint8_t deg, uint8_t tenths, uint8_t west, uint8_t band, uint16_t date, uint16_t code) {
  Bytes h(25, 0);
  h[0] = 0x7E;  // reserved: ignored on receipt
  for (size_t i = 0; name[i] && i < 16; ++i) h[1 + i] = static_cast<uint8_t>(name[i]);
  h[17] = deg;
  h[18] = tenths;
  h[19] = west;
  h[20] = band;
  h[21] = static_cast<uint8_t>(date);
  h[22] = static_cast<uint8_t>(date >> 8);
  h[23] = static_cast<uint8_t>(code);
  h[24] = static_cast<uint8_t>(code >> 8);
  return h;
}

}  // namespace

TEST(SatRecords, SatRecordLayout) {
  // 30 bytes: slot 4, name 16, degrees, tenths, west and band 1 each, date 2, code 4.
  ASSERT_EQ(kSatBytes.size(), SatRecord::kSize);
  SatRecord s = SatRecord::Decode(kSatBytes.data());
  EXPECT_EQ(s.slot, 5u);
  EXPECT_EQ(s.Name(), "Astra");
  EXPECT_EQ(s.posDegrees, 19);
  EXPECT_EQ(s.posTenths, 2);
  EXPECT_EQ(s.posWest, 0);
  EXPECT_EQ(s.band, 1);
  EXPECT_EQ(s.updateDate, 0x1262);
  EXPECT_EQ(s.posCode, 192);
  EXPECT_EQ(s.Encode(), kSatBytes);

  // A negative code and the "not in the meter" slot travel unchanged.
  Bytes b = kSatBytes;
  b[0] = 0xFF, b[1] = 0xFF;
  // Slot bytes FF FF 00 00 decode as kNoSatSlot, and code bytes FE FF FF FF as -2, so the code is
  // a signed 32-bit little-endian field.
  b[26] = 0xFE, b[27] = 0xFF, b[28] = 0xFF, b[29] = 0xFF;
  SatRecord t = SatRecord::Decode(b.data());
  EXPECT_EQ(t.slot, kNoSatSlot);
  EXPECT_EQ(t.posCode, -2);
  EXPECT_EQ(t.Encode(), b);
}

TEST(SatRecords, NameFieldsAreReadWithinTheField) {
  Bytes b = kSatBytes;
  for (int i = 0; i < 16; ++i) b[4 + i] = static_cast<uint8_t>('a' + i);  // no terminator
  SatRecord s = SatRecord::Decode(b.data());
  // With no terminator, Name reads all 16 bytes of the field and no further.
  EXPECT_EQ(s.Name(), "abcdefghijklmnop");
  EXPECT_EQ(s.Encode(), b);  // raw bytes round-trip
  s.SetName("Экспресс АМ-44 длинное имя");
  EXPECT_EQ(s.name[15], 0);
  // SetName keeps at most 15 bytes and puts a terminator in the sixteenth.
  EXPECT_EQ(s.Name(), "Экспресс АМ-44 ");
}

TEST(SatRecords, TransponderRecordLayout) {
  TransponderRecord t = TransponderRecord::Decode(kTpBytes.data());
  EXPECT_EQ(t.spare0, 0xAA);
  EXPECT_EQ(t.freqMHz, 11778);
  EXPECT_EQ(t.polarisation, 1);
  EXPECT_EQ(t.Modulation(), 2);
  EXPECT_EQ(t.CodeRateCode(), 1);
  EXPECT_EQ(CodeRateText(t.CodeRateCode(), t.Modulation()), "2/3");
  EXPECT_EQ(t.symbolRate, 27500);
  EXPECT_EQ(t.owner, 3);
  EXPECT_EQ(t.spare9, 0x55);
  EXPECT_EQ(t.Encode(), kTpBytes);

  // fecMod 0x41 is modulation 2 in the top three bits and code 1 in the low five (2 × 32 + 1 =
  // 65). SetCodeRateCode(255) keeps only the low five bits (31), and then SetModulation(4) gives 4
  // × 32 + 31 = 159 = 0x9F.
  t.SetCodeRateCode(255);  // a missing rate stored in 5 bits
  EXPECT_EQ(t.CodeRateCode(), 31);
  EXPECT_EQ(t.Modulation(), 2);
  t.SetModulation(4);
  EXPECT_EQ(t.fecMod, 0x9F);
}

TEST(SatRecords, HeaderAndWriteRequest) {
  SatRecord s = SatRecord::Decode(kSatBytes.data());
  s.posCode = 0x12340192;  // only the low 16 bits go on the link
  uint8_t h[25];
  EncodeSatHeader(s, h);
  Bytes expected = Header("Astra", 19, 2, 0, 1, 0x1262, 0x0192);
  // EncodeSatHeader writes 0 into byte 0, where Header put 0x7E.
  expected[0] = 0;
  EXPECT_EQ(Bytes(h, h + 25), expected);

  TransponderRecord t = TransponderRecord::Decode(kTpBytes.data());
  Bytes req = EncodeSatWriteRequest(7, s, {t, t});
  // Data after the command byte: 29 + 10 × count (30 + 10 × count with the command byte).
  ASSERT_EQ(req.size(), 29u + 20u);
  // The request starts with the first argument (7) and then the record count (2), each as two
  // bytes low byte first. The 25-byte header follows, then each record's 10 bytes as Encode gives
  // them, spare bytes included.
  EXPECT_EQ(req[0], 7);
  EXPECT_EQ(req[1], 0);
  EXPECT_EQ(req[2], 2);
  EXPECT_EQ(req[3], 0);
  EXPECT_EQ(Bytes(req.begin() + 4, req.begin() + 29), expected);
  EXPECT_EQ(Bytes(req.begin() + 29, req.begin() + 39), kTpBytes);
  EXPECT_EQ(Bytes(req.begin() + 39, req.end()), kTpBytes);
  EXPECT_EQ(EncodeSatSlotRequest(12), (Bytes{12, 0}));
  EXPECT_EQ(EncodeSatWriteRequest(0, s, {}).size(), 29u);
}

TEST(SatRecords, ReadReplyPayload) {
  // A reply is a two-byte transponder count, the 25-byte header and 10 bytes per record: 2 + 25 +
  // 2 × 10 = 47.
  Bytes reply = {0x02, 0x00};
  Bytes h = Header("Hot Bird", 13, 0, 0, 1, 0x1262, 130);
  reply.insert(reply.end(), h.begin(), h.end());
  Bytes tp2 = kTpBytes;
  tp2[1] = 0x10;
  reply.insert(reply.end(), kTpBytes.begin(), kTpBytes.end());
  reply.insert(reply.end(), tp2.begin(), tp2.end());
  ASSERT_EQ(reply.size(), 47u);

  SatReadReply r = DecodeSatReadReply(reply, 150);
  ASSERT_EQ(r.status, SatReplyStatus::kOk);
  EXPECT_EQ(r.transponderCount, 2);
  // The header carries no slot, so the decoded satellite has kNoSatSlot.
  EXPECT_EQ(r.sat.slot, kNoSatSlot);
  EXPECT_EQ(r.sat.Name(), "Hot Bird");
  EXPECT_EQ(PositionText(r.sat), "013.0E");
  EXPECT_EQ(r.sat.band, 1);
  EXPECT_EQ(r.sat.updateDate, 0x1262);
  EXPECT_EQ(r.sat.posCode, 130);
  ASSERT_EQ(r.transponders.size(), 2u);
  EXPECT_EQ(r.transponders[0].Encode(), kTpBytes);
  EXPECT_EQ(r.transponders[1].Encode(), tp2);

  // A header code of 0xFFFF arrives as 65535, not -1: the high 16 bits are 0.
  Bytes high = reply;
  high[2 + 23] = 0xFF, high[2 + 24] = 0xFF;
  EXPECT_EQ(DecodeSatReadReply(high, 150).sat.posCode, 65535);

  struct Case {
    size_t size;
    uint16_t count;
    SatReplyStatus status;
  };
  // Only one of these sizes, 1, is kEmpty, and it reports count 0xFFFF. From 27 bytes on, the size
  // must equal 27 + 10 × count, so 37 bytes fit a count of 1 and no other.
  const Case cases[] = {
      {1, 0, SatReplyStatus::kEmpty},      {0, 0, SatReplyStatus::kError},     {2, 2, SatReplyStatus::kError},
      {24, 2, SatReplyStatus::kError},     {26, 0, SatReplyStatus::kBadLength}, {27, 0, SatReplyStatus::kOk},
      {37, 2, SatReplyStatus::kBadLength},  // 37 - 27 = 10 is one record, not two
      {46, 2, SatReplyStatus::kBadLength}, {48, 2, SatReplyStatus::kBadLength}, {37, 1, SatReplyStatus::kOk},
  };
  for (const Case& c : cases) {
    Bytes data(c.size, 0);
    if (c.size >= 2) data[0] = static_cast<uint8_t>(c.count);
    SatReadReply got = DecodeSatReadReply(data, 150);
    EXPECT_EQ(got.status, c.status) << "size " << c.size << " count " << c.count;
    if (c.status == SatReplyStatus::kEmpty) {
      EXPECT_EQ(got.transponderCount, 0xFFFF);
    }
  }

  // More transponders than the model's receive buffer holds.
  Bytes big(27 + 10 * 151, 0);
  big[0] = 151;
  // The size fits 151 records, but 151 is above the 150 limit, so the reply is a bad length; the
  // 223 limit accepts it.
  EXPECT_EQ(DecodeSatReadReply(big, 150).status, SatReplyStatus::kBadLength);
  EXPECT_EQ(DecodeSatReadReply(big, 223).status, SatReplyStatus::kOk);
}

TEST(SatConversions, CodeRateTextByModulation) {
  struct Case {
    int code, modulation;
    const char* text;
  };
  // The same code means a different rate under each modulation: 3 is 5/6 under DVB-S but 1/2 under
  // QPSK. Codes past Auto, modulation 5, a negative modulation or a negative code all give N/A.
  const Case cases[] = {
      {3, 0, "5/6"}, {3, 1, "1/2"}, {0, 0, "1/2"},  {4, 0, "7/8"}, {5, 0, "Auto"}, {6, 0, "N/A"},
      {9, 1, "8/9"}, {11, 1, "Auto"}, {12, 1, "N/A"}, {0, 2, "3/5"}, {6, 2, "Auto"}, {2, 3, "4/5"},
      {0, 4, "3/4"}, {5, 4, "Auto"}, {0, 5, "N/A"},  {0, -1, "N/A"}, {-1, 0, "N/A"},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeRateText(c.code, c.modulation), c.text) << c.code << "/" << c.modulation;
  for (int m = 0; m <= 7; ++m) EXPECT_EQ(CodeRateText(31, m), "N/A");
}

TEST(SatConversions, CodeRateFromText) {
  struct Case {
    const char* text;
    int modulation;
    int code;
  };
  // 255 means no code. It is returned for a rate the modulation does not allow, for N/A, for empty
  // text and for a leading blank. "auto" matches in either case, and "34" is taken as 3/4.
  const Case cases[] = {
      {"7/8", 1, 255}, {"7/8", 0, 4},    {"3/4", 2, 2},  {"34", 2, 2},   {"auto", 0, 5}, {"AUTO", 4, 5},
      {"9/10", 1, 10}, {"910", 3, 5},    {"3/5", 0, 255}, {"N/A", 0, 255}, {"", 0, 255},  {"1/4", 1, 0},
      {"3/4", 5, 255}, {" 3/4", 0, 255},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CodeRateFromText(c.text, c.modulation), c.code) << c.text << " under " << c.modulation;
  // Every allowed rate converts to a code and back to its text.
  for (int m = 0; m < 5; ++m)
    for (int code = 0; CodeRateText(code, m) != "N/A"; ++code)
      EXPECT_EQ(CodeRateFromText(CodeRateText(code, m), m), code);
}

TEST(SatConversions, ModulationFromText) {
  EXPECT_EQ(ModulationFromText("S2;8PSK"), 2);
  EXPECT_EQ(ModulationFromText("s2;qpsk"), 1);
  EXPECT_EQ(ModulationFromText("S2;32APSK"), 4);
  EXPECT_EQ(ModulationFromText("S2;16APSK"), 3);
  // Without the "S2;" prefix, a name gives 0, which is DVB-S.
  EXPECT_EQ(ModulationFromText("8PSK"), 0);
  EXPECT_EQ(ModulationFromText("S2;"), 0);
  EXPECT_EQ(ModulationFromText("S2;8PSK QPSK"), 2);  // names are tried in table order, the later one wins
  EXPECT_EQ(ModulationFromText(""), 0);
}

TEST(SatConversions, PositionTextAndParsing) {
  EXPECT_EQ(PositionText(13, 0, 0), "013.0E");
  EXPECT_EQ(PositionText(5, 0, 1), "005.0W");
  EXPECT_EQ(PositionText(180, 0, 0), "180.0E");
  struct Case {
    const char* text;
    OrbitalPosition pos;
  };
  // The digits after the point are taken as one number, so 13.25E gives 25 tenths. Only an
  // upper-case W sets west, and empty text gives 0.0E.
  const Case cases[] = {
      {"005.0W", {5, 0, 1}},  {"013.0E", {13, 0, 0}}, {"13.5", {13, 5, 0}},  {"13.25E", {13, 25, 0}},
      {"005.0e", {5, 0, 0}},  // lower case is no hemisphere letter
      {"13E", {13, 0, 0}},    {"75W", {75, 0, 1}},    {"", {0, 0, 0}},       {"30.0w", {30, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePositionText(c.text), c.pos) << c.text;
}

TEST(SatConversions, PositionFromCode) {
  struct Case {
    uint32_t code;
    OrbitalPosition pos;
  };
  // The code counts tenths of a degree east up to 1800. Above that the position is west by 3600 −
  // code: 3300 → 300 → 30.0W, 1801 → 1799 → 179.9W, 3600 → 0.0W.
  const Case cases[] = {{3300, {30, 0, 1}}, {1800, {180, 0, 0}}, {1801, {179, 9, 1}}, {130, {13, 0, 0}},
                        {0, {0, 0, 0}},     {3600, {0, 0, 1}},   {3599, {0, 1, 1}}};
  for (const Case& c : cases) {
    auto pos = PositionFromCode(c.code);
    ASSERT_TRUE(pos.has_value()) << c.code;
    EXPECT_EQ(*pos, c.pos) << c.code;
  }
  EXPECT_FALSE(PositionFromCode(3601).has_value());
  EXPECT_FALSE(PositionFromCode(0xFFFFFFFFu).has_value());
}

TEST(SatConversions, DatesAndCaptions) {
  EXPECT_EQ(PackDate(2, 3, 2009), 0x1262);
  EXPECT_EQ(DateDay(0x1262), 2);
  EXPECT_EQ(DateMonth(0x1262), 3);
  EXPECT_EQ(DateYear(0x1262), 2009);
  EXPECT_TRUE(DatePresent(0x1262));
  // No date up to the end of 2000 counts as present, so a zero date field reads as absent.
  EXPECT_FALSE(DatePresent(PackDate(31, 12, 2000)));
  EXPECT_TRUE(DatePresent(PackDate(1, 1, 2001)));
  EXPECT_EQ(PackDate(1, 1, 2128), PackDate(1, 1, 2000));  // the year is kept modulo 128

  SatRecord s;
  // StampToday uses the current date, so only its presence and its ranges can be checked.
  StampToday(s);
  EXPECT_TRUE(DatePresent(s.updateDate));
  EXPECT_GE(DateMonth(s.updateDate), 1);
  EXPECT_GE(DateDay(s.updateDate), 1);

  TransponderRecord t;
  t.freqMHz = 3875;
  t.polarisation = 3;
  // The frequency is right-aligned in five characters and followed by the polarisation letter;
  // polarisation 9 has no letter.
  EXPECT_EQ(TransponderCaption(t), " 3875 R");
  t.freqMHz = 11778;
  t.polarisation = 0;
  EXPECT_EQ(TransponderCaption(t), "11778 V");
  t.polarisation = 9;
  EXPECT_EQ(TransponderCaption(t), "11778 ");

  s.SetName("Amos");
  s.posDegrees = 4, s.posTenths = 0, s.posWest = 1;
  EXPECT_EQ(SatCaption(s), "004.0W Amos");

  // Every model number up to 2, including -1, gets 150, and model 3 gets 223.
  EXPECT_EQ(MaxTranspondersPerSatellite(-1), 150);
  EXPECT_EQ(MaxTranspondersPerSatellite(0), 150);
  EXPECT_EQ(MaxTranspondersPerSatellite(1), 150);
  EXPECT_EQ(MaxTranspondersPerSatellite(2), 150);
  EXPECT_EQ(MaxTranspondersPerSatellite(3), 223);
}

TEST(SatDirectory, RemovalClosesGapsAndKeepsOwners) {
  SatDirectory d;
  for (int i = 0; i < 3; ++i) {
    SatRecord s;
    s.SetName("S" + std::to_string(i));
    ASSERT_EQ(d.AddSatellite(s), i);
  }
  // Interleaved: 0a 1a 2a 0b 2b 1b
  const int owners[] = {0, 1, 2, 0, 2, 1};
  for (int i = 0; i < 6; ++i) {
    TransponderRecord t;
    t.freqMHz = static_cast<uint16_t>(10000 + i);
    ASSERT_TRUE(d.AddTransponder(owners[i], t));
  }
  // TransponderIndicesOf gives positions in the shared table, not per-satellite numbers.
  EXPECT_EQ(d.TransponderIndicesOf(2), (std::vector<int>{2, 4}));
  // Removing satellite 1 drops 10001 and 10005. Satellite 2 becomes 1, so its transponders 10002
  // and 10004 get owner 1 while the table keeps its order.
  ASSERT_TRUE(d.RemoveSatellite(1));
  ASSERT_EQ(d.SatCount(), 2);
  EXPECT_EQ(d.Sat(1).Name(), "S2");
  ASSERT_EQ(d.TransponderCount(), 4);
  const uint16_t freqs[] = {10000, 10002, 10003, 10004};
  const uint16_t newOwners[] = {0, 1, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.Transponder(i).freqMHz, freqs[i]);
    EXPECT_EQ(d.Transponder(i).owner, newOwners[i]);
  }
  EXPECT_EQ(d.TransponderCountOf(1), 2);
  ASSERT_TRUE(d.RemoveTransponder(0));
  EXPECT_EQ(d.TranspondersOf(0).size(), 1u);
  EXPECT_EQ(d.TranspondersOf(0)[0].freqMHz, 10003);
  EXPECT_FALSE(d.RemoveSatellite(2));
  // After one more removal only three transponders remain, so index 3 is out of range.
  EXPECT_FALSE(d.RemoveTransponder(3));
  EXPECT_FALSE(d.AddTransponder(5, TransponderRecord{}));  // no such satellite
  // The record goes to table position 0 with owner 1, ahead of satellite 0's remaining
  // transponder.
  ASSERT_TRUE(d.InsertTransponder(0, 1, TransponderRecord{}));
  EXPECT_EQ(d.Transponder(0).owner, 1);
}

TEST(SatDirectory, Limits) {
  SatDirectory d;
  for (int i = 0; i < SatDirectory::kMaxSatellites; ++i) ASSERT_EQ(d.AddSatellite(SatRecord{}), i);
  EXPECT_EQ(d.AddSatellite(SatRecord{}), -1);
  // i % 99 spreads the 22077 transponders over all 99 satellites; both adds fail once their table
  // is full.
  for (int i = 0; i < SatDirectory::kMaxTransponders; ++i) ASSERT_TRUE(d.AddTransponder(i % 99, TransponderRecord{}));
  EXPECT_TRUE(d.TranspondersFull());
  EXPECT_FALSE(d.AddTransponder(0, TransponderRecord{}));
  EXPECT_EQ(d.TransponderCount(), 22077);
}
