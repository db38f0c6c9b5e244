/*
 * Tests the measurement protocol in five areas: the 549-byte record layout and its link form,
 * records built from live measurement figures, the rule that picks the next directory slot, edits
 * kept in step with a meter directory, and the .tmf file format. FakeDirectory stands in for the
 * meter's directory as a map from slot to link bytes. It logs every slot asked for in reads,
 * writes and deletes, so tests can check exactly which meter slots an operation touched. A
 * protocol counts as synced only after LoadFromMeter reads a real directory; a successful
 * SaveFileAs detaches it again.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "common/files.h"
#include "common/tables.h"
#include "measure/meas_protocol.h"

using namespace dravion;
namespace fs = std::filesystem;

namespace {

// Builds a record with only a name and a slot; tests pass a slot only where the slot rule or meter
// sync depends on it.
TMeasRecord Named(const char* name, uint16_t slot = kMeasSlotNone) {
  TMeasRecord r;
  SetFixedText(r.name, name);
  r.slot = slot;
  return r;
}

// The meter's measurement directory in memory.
class FakeDirectory : public MeasDirectory {
 public:
  // Tests set stateCount to the number of records LoadFromMeter should take; stateOk lets the
  // state read fail.
  bool ReadDirectoryState(int& count) override {
    count = stateCount;
    return stateOk;
  }
  // The slot is logged before the failure check, so a failing slot is the last entry in reads. A
  // slot missing from the map reads as empty, not as a failure.
  bool ReadMeasRecord(int slot, bool& empty, std::array<uint8_t, kMeasRecordLinkSize>& bytes) override {
    reads.push_back(slot);
    if (slot == failSlot) return false;
    auto it = slots.find(slot);
    empty = it == slots.end();
    if (!empty) bytes = it->second;
    return true;
  }
  // The attempt is logged even when refused; a refused write leaves the map unchanged.
  bool WriteMeasRecord(int slot, const std::array<uint8_t, kMeasRecordLinkSize>& bytes) override {
    writes.push_back(slot);
    if (!writeOk) return false;
    slots[slot] = bytes;
    return true;
  }
  // As with writes, a refused delete is still logged and keeps the slot's bytes.
  bool DeleteMeasRecord(int slot) override {
    deletes.push_back(slot);
    if (!deleteOk) return false;
    slots.erase(slot);
    return true;
  }
  std::map<int, std::array<uint8_t, kMeasRecordLinkSize>> slots;
  int stateCount = 0;
  bool stateOk = true, writeOk = true, deleteOk = true;
  // -1 matches no slot, so no read fails unless a test sets a real slot here.
  int failSlot = -1;
  std::vector<int> reads, writes, deletes;
};

class TmfFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the directory name keeps concurrently running test binaries from sharing
    // files.
    dir_ = fs::temp_directory_path() / ("tmf_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

}  // namespace

// The offsets here are the on-disk layout: slot at 0, the 14-character name at 4, the BERs at 22
// and 26, MER at 30, margin at 31, C/N at 33, time bytes up to the year at 38, the block from 39
// and the comment at 294.
TEST(MeasRecord, RoundTripsHandWrittenBytesAndLinkForm) {
  Bytes b(kMeasRecordSize, 0);
  PutU16(b.data(), 7);
  std::memcpy(b.data() + 4, "013.0E-12345V ", 14);
  PutF32(b.data() + 22, 1e-3f);
  PutF32(b.data() + 26, 2e-8f);
  b[30] = 120;
  PutU16(b.data() + 31, 45);
  b[33] = 99;
  b[34] = 59;
  b[35] = 23;
  b[36] = 31;
  b[37] = 12;
  b[38] = 24;
  std::memcpy(b.data() + 39, "Astra", 5);
  b[39 + 17] = 19;
  b[39 + 18] = 2;
  b[39 + 19] = 'E';
  PutU16(b.data() + 39 + 20, static_cast<uint16_t>(-320));
  PutU16(b.data() + 39 + 22, 12345);
  PutU16(b.data() + 39 + 24, 27500);
  PutU16(b.data() + 39 + 26, 0x0491);  // H, rate 4, DVB-S2, 8PSK
  PutU16(b.data() + 39 + 28, 0xA5B7);
  PutU16(b.data() + 39 + 30, 0xA3B3);
  PutU16(b.data() + 39 + 32, 0xA4B4);
  PutU16(b.data() + 39 + 34, 45);
  b[39 + 200] = 0x77;  // unnamed block bytes are carried
  std::memcpy(b.data() + 294, "comment", 7);
  // Offset 548 is the last byte of the 549-byte record, so the round trip below also covers the
  // final byte.
  b[548] = 0x01;

  TMeasRecord r = TMeasRecord::FromBytes(b.data());
  EXPECT_EQ(r.slot, 7);
  EXPECT_EQ(r.Name(), "013.0E-12345V ");
  EXPECT_FLOAT_EQ(r.preBer, 1e-3f);
  EXPECT_EQ(r.mer, 120);
  EXPECT_EQ(r.noiseMargin, 45);
  EXPECT_EQ(r.cn, 99);
  EXPECT_EQ(r.year, 24);
  EXPECT_EQ(r.block.NetworkName(), "Astra");
  EXPECT_EQ(r.block.level, -320);
  EXPECT_EQ(r.block.rfMHz, 12345);
  EXPECT_EQ(r.block.Polarisation(), 1);
  EXPECT_EQ(r.block.CodeRate(), 4);
  EXPECT_EQ(r.block.Standard(), 1);
  EXPECT_EQ(r.block.Modulation(), 1);
  EXPECT_TRUE(r.block.ValuesValid());
  EXPECT_TRUE(r.block.CnValid());
  EXPECT_TRUE(r.block.NoiseMarginValid());
  // A byte-for-byte round trip proves FromBytes/ToBytes carry every byte, including the ones no
  // field names.
  EXPECT_EQ(r.ToBytes(), b);

  // The link form is the record without its two slot bytes, starting at offset 4. FromLinkBytes
  // takes the slot as a separate argument.
  auto link = r.LinkBytes();
  EXPECT_TRUE(std::equal(link.begin(), link.end(), b.begin() + 4));
  TMeasRecord fromMeter = TMeasRecord::FromLinkBytes(3, link.data());
  EXPECT_EQ(fromMeter.slot, 3);
  EXPECT_EQ(fromMeter.Comment(), "");  // the comment never travels
  EXPECT_EQ(fromMeter.block.rfMHz, 12345);
}

TEST(MeasRecord, BuiltFromTheMeasurementFigures) {
  MeasRecordInputs in;
  // Level -523 is in tenths of a dB. The state byte carries lock and attenuator code 1, and the
  // third value is the S2 rate read only by the VX-30 branch below.
  in.status = {-523, 0x06 | 0x40, 0x03};  // locked, attenuator 1, DVB-S rate 4; S2 rate 3
  in.quality.preBer = 1e-4f;
  in.quality.postBer = 1e-9f;
  in.quality.mer = 105;
  in.quality.cn = 88;
  in.quality.noiseMargin = 37;
  SetFixedText(in.ident.networkName, "NTV");
  in.ident.posDegrees = 36;
  in.ident.posLetter = 'E';
  in.params.symbolRate = 27500;
  in.params.polarisation = 0;
  in.params.modulation = 2;  // 8PSK(DVB-S2)
  // The record name "013.0E-12345V " comes from in.posDegrees 13, tenths 0, east and the truncated
  // 12345. It ignores ident.posDegrees, which only fills the block.
  in.rfText = "12345.75";
  in.levelText = "55.4 дБмкВ";
  in.cnText = "8.8";
  in.noiseMarginText = "-";
  in.posDegrees = 13;
  in.posTenths = 0;
  in.year = 2024;
  in.month = 3;
  in.day = 9;
  in.hour = 8;
  in.minute = 5;

  TMeasRecord r = BuildMeasRecord(in);
  EXPECT_EQ(r.Name(), "013.0E-12345V ");
  // -523 becomes -323 because attenuator code 1 with the attenuator box adds 200 tenths; the
  // second build, without the box, keeps -523.
  EXPECT_EQ(r.block.level, -323);  // +20 dB added back
  EXPECT_EQ(r.block.rfMHz, 12345);
  EXPECT_EQ(r.block.symbolRate, 27500);
  EXPECT_EQ(r.block.Polarisation(), 0);
  EXPECT_EQ(r.block.CodeRate(), 4);
  EXPECT_EQ(r.block.Standard(), 1);
  EXPECT_EQ(r.block.Modulation(), 1);
  EXPECT_EQ(r.block.valuesMarker, 0xA5B7);
  EXPECT_EQ(r.block.cnMarker, 0xA3B3);
  // A noise-margin text of "-" leaves the margin marker 0, but the raw margin value 37 is still
  // stored.
  EXPECT_EQ(r.block.noiseMarginMarker, 0);
  EXPECT_EQ(r.block.noiseMargin, 37);
  EXPECT_EQ(r.block.NetworkName(), "NTV");
  EXPECT_EQ(r.block.posDegrees, 36);
  EXPECT_EQ(r.mer, 105);
  EXPECT_EQ(r.noiseMargin, 37);
  EXPECT_EQ(r.year, 24);
  EXPECT_EQ(r.day, 9);
  EXPECT_EQ(r.minute, 5);
  // The comment is composed from the rf and level texts as typed, not from the parsed numbers.
  EXPECT_EQ(r.Comment(), "Частота = 12345.75 МГц, уровень = 55.4 дБмкВ.");

  // Unlocked: the network name is cleared; VX-30 takes the DVB-S2 rate; no attenuator box.
  in.status.state = 0x04;
  // On the VX-30 the code rate comes from the DVB-S2 status value (3) instead of the DVB-S rate
  // (4).
  in.variant = kVariantVX30;
  in.attenuatorBox = false;
  in.params.modulation = 0;
  in.params.polarisation = 3;
  in.posWest = true;
  in.posDegrees = 5;
  in.posTenths = 5;
  // An unparsable rf text gives rfMHz 0, which appears as "-0" in the name "005.5W-0R ".
  in.rfText = "abc";
  r = BuildMeasRecord(in);
  EXPECT_EQ(r.block.NetworkName(), "");
  EXPECT_EQ(r.block.posDegrees, 36);
  EXPECT_EQ(r.block.level, -523);
  EXPECT_EQ(r.block.CodeRate(), 3);
  EXPECT_EQ(r.block.Standard(), 0);
  EXPECT_EQ(r.block.Modulation(), 0);
  EXPECT_EQ(r.block.rfMHz, 0);
  EXPECT_EQ(r.Name(), "005.5W-0R ");

  // Surrounding spaces are accepted and the fraction is truncated. A comma makes the whole text
  // invalid, giving 0.
  EXPECT_EQ(ParseRfMHz(" 11766.9 "), 11766);
  EXPECT_EQ(ParseRfMHz("11766,9"), 0);
  // 180 degrees with a five-digit frequency must still fit the fixed 14-character name field
  // exactly.
  EXPECT_EQ(MeasRecordName(180, 0, true, 12345, 1).size(), 14u);
}

TEST(MeasProtocol, SlotRuleAndFullDirectory) {
  struct Case {
    std::vector<uint16_t> slots;
    int expected;
  };
  // The expected values show the result is not just the lowest unused number. For {5,6,7} it is 2,
  // for a gap-free 0,1,2 it is the count 3, and a 0xFFFF slot does not block 1.
  const Case cases[] = {{{}, 0}, {{0, 2, 3}, 1}, {{0, 1, 2}, 3}, {{1, 2}, 0}, {{0, 0xFFFF}, 1}, {{5, 6, 7}, 2}};
  for (const auto& c : cases) {
    MeasProtocol p;
    for (auto s : c.slots) p.records.push_back(Named("x", s));
    EXPECT_EQ(p.NextFreeSlot(), c.expected);
  }

  MeasProtocol p;
  for (uint16_t s : {0, 2, 3}) p.records.push_back(Named("x", s));
  // With no meter the record still gets a slot and is inserted at the row matching that slot
  // order.
  auto res = p.AddRecord(Named("new"));
  ASSERT_TRUE(res.added);
  EXPECT_EQ(res.row, 1);
  EXPECT_EQ(p.records[1].slot, 1);
  EXPECT_EQ(p.records[1].Name(), "new");
  EXPECT_EQ(res.warning, "Ошибка записи справочника!");  // not synced: kept, but warned

  MeasProtocol full;
  // Slots 0..99 fill the directory, so a 101st record is refused and the list stays at 100.
  for (uint16_t s = 0; s < 100; ++s) full.records.push_back(Named("x", s));
  res = full.AddRecord(Named("one too many"));
  EXPECT_FALSE(res.added);
  EXPECT_EQ(res.warning, "Справочник переполнен");
  EXPECT_EQ(full.records.size(), 100u);
}

TEST(MeasProtocol, SyncedOperationsReachTheMeter) {
  FakeDirectory meter;
  MeasProtocol p;
  p.meter = &meter;
  p.synced = true;
  // A synced add writes to the meter and raises no warning. Because the meter holds the record,
  // modified stays false.
  auto res = p.AddRecord(Named("a"));
  EXPECT_TRUE(res.warning.empty());
  res = p.AddRecord(Named("b"));
  EXPECT_EQ(meter.writes, (std::vector<int>{0, 1}));
  EXPECT_TRUE(p.synced);
  EXPECT_FALSE(p.modified);

  EXPECT_TRUE(p.Rename(1, "a name of twenty chr"));
  EXPECT_EQ(p.records[1].Name(), "a name of twenty");
  EXPECT_EQ(meter.writes.back(), 1);
  EXPECT_FALSE(p.Rename(1, "a name of twenty and more"));  // the same once cut
  // Comments are cut to 254 characters. Since comments never reach the meter, this always marks
  // the protocol modified.
  EXPECT_TRUE(p.SetComment(0, std::string(300, 'c')));
  EXPECT_EQ(p.records[0].Comment().size(), 254u);
  EXPECT_TRUE(p.modified);

  // Rows are a(0), b(1) and c(2). Deleting rows 2 and 0 asks the meter for slot 2 only; after that
  // refusal row 0 is removed locally without a meter call, leaving b.
  meter.deleteOk = false;
  p.AddRecord(Named("c"));
  auto del = p.DeleteSelected({2, 0});
  EXPECT_EQ(meter.deletes, (std::vector<int>{2}));  // the first failure ends the sync
  EXPECT_EQ(del.warnings.size(), 1u);
  EXPECT_FALSE(p.synced);
  ASSERT_EQ(p.records.size(), 1u);
  EXPECT_EQ(p.records[0].slot, 1);
  EXPECT_EQ(del.selectRow, 0);

  // A refused write still adds the record locally but drops the synced state.
  meter.writeOk = false;
  p.synced = true;
  res = p.AddRecord(Named("d"));
  EXPECT_TRUE(res.added);
  EXPECT_FALSE(p.synced);
  EXPECT_EQ(res.warning, "Ошибка записи справочника!");
}

TEST(MeasProtocol, LoadFromMeterSkipsEmptySlotsAndStops) {
  FakeDirectory meter;
  // Records sit in slots 1, 4 and 6, and the state reports 3, so the load reads slots 0..6 and
  // stops after the third record.
  for (int s : {1, 4, 6}) meter.slots[s] = Named("m", 0).LinkBytes();
  meter.stateCount = 3;
  MeasProtocol p;
  p.meter = &meter;
  // A stale local record must be replaced by the loaded list, not merged into it.
  p.records.push_back(Named("old"));
  std::vector<int> progress;
  ASSERT_TRUE(p.LoadFromMeter([&](int i) { progress.push_back(i); }));
  EXPECT_TRUE(p.synced);
  EXPECT_FALSE(p.busy);
  ASSERT_EQ(p.records.size(), 3u);
  EXPECT_EQ(p.records[2].slot, 6);
  EXPECT_EQ(meter.reads, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));  // stops when n records are taken
  EXPECT_EQ(progress, meter.reads);
  // Page titles are numbered from 1 while the argument counts from 0.
  EXPECT_EQ(LoadPageTitle(0), "Страница №1");
  EXPECT_EQ(LoadProgressPosition(0, 98, 49), 49);

  meter.reads.clear();
  // A failing read ends the load with failure and clears synced; no slot after 4 is read.
  meter.failSlot = 4;
  EXPECT_FALSE(p.LoadFromMeter());
  EXPECT_FALSE(p.synced);
  EXPECT_EQ(meter.reads.back(), 4);

  meter.failSlot = -1;
  meter.reads.clear();
  // A stop requested before the load begins prevents every read.
  p.stopRequested = true;
  p.LoadFromMeter();
  EXPECT_TRUE(meter.reads.empty());

  MeasProtocol noMeter;
  EXPECT_TRUE(noMeter.LoadFromMeter());
  EXPECT_TRUE(noMeter.records.empty());
  EXPECT_FALSE(noMeter.synced);  // no directory was read: nothing may be written to one
}

// A .tmf file is a 12-byte header followed by 549-byte records. Any header text is accepted when
// the length fits.
TEST_F(TmfFileTest, LengthRulesAndMagic) {
  // Any magic, two records.
  Bytes two(12 + 2 * 549, 0);
  std::memcpy(two.data(), "ANYTHING1234", 12);
  std::memcpy(two.data() + 12 + 4, "first", 5);
  std::memcpy(two.data() + 12 + 549 + 4, "second", 6);
  ASSERT_TRUE(SaveFileAtomically(Path("two.tmf"), two));
  MeasProtocol p;
  auto r = p.OpenFile(Path("two.tmf"));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(p.records.size(), 2u);
  EXPECT_EQ(p.records[1].Name(), "second");
  // An opened file becomes the document title and is never synced with a meter.
  EXPECT_EQ(p.title, Path("two.tmf"));
  EXPECT_FALSE(p.synced);

  struct Case {
    const char* name;
    size_t size;
  };
  // These cases are zero records, a length that is not a whole number of records, a file shorter
  // than the header, and 101 records. In each one the file opens, but the list is cleared and the
  // title shows the length error.
  const Case bad[] = {{"empty.tmf", 12}, {"odd.tmf", 12 + 549 + 1}, {"tiny.tmf", 5}, {"huge.tmf", 12 + 101 * 549}};
  for (const auto& c : bad) {
    Bytes data(c.size, 0);
    std::memcpy(data.data(), "TMFQUARENXYZ", std::min<size_t>(12, c.size));
    ASSERT_TRUE(SaveFileAtomically(Path(c.name), data));
    MeasProtocol q;
    q.records.push_back(Named("stale"));
    auto res = q.OpenFile(Path(c.name));
    EXPECT_FALSE(res.ok) << c.name;
    EXPECT_TRUE(res.opened);
    EXPECT_EQ(q.title, "Неверная длина файла!") << c.name;
    EXPECT_TRUE(q.records.empty());
    EXPECT_TRUE(q.magicRefused);
  }
  MeasProtocol missing;
  // A file that does not exist is reported as not opened at all, unlike a file with the wrong
  // length.
  EXPECT_FALSE(missing.OpenFile(Path("none.tmf")).opened);
}

TEST_F(TmfFileTest, SaveDetachesSlotsAndWritesTheMagic) {
  MeasProtocol p;
  p.records = {Named("a", 3), Named("b", 5)};
  p.modified = true;
  p.synced = true;
  // Saving writes 0xFFFF into every slot, visible as the first record's two bytes at offset 12.
  // The header depends on the variant: VX40 gives "TMFQUAREN110" and VX30 gives "TMFQUAREN120".
  ASSERT_TRUE(p.SaveFileAs(Path("p.tmf"), kVariantVX40));
  EXPECT_FALSE(p.modified);
  EXPECT_FALSE(p.synced);  // detached from the meter's slots: no longer in step with it
  EXPECT_EQ(p.records[0].slot, 0xFFFF);
  auto data = ReadWholeFile(Path("p.tmf"));
  ASSERT_TRUE(data);
  ASSERT_EQ(data->size(), 12u + 2 * 549);
  EXPECT_EQ(std::string(data->begin(), data->begin() + 12), "TMFQUAREN110");
  EXPECT_EQ((*data)[12], 0xFF);
  EXPECT_EQ((*data)[13], 0xFF);

  // SaveFile writes to the path taken from the last Save As.
  ASSERT_TRUE(p.SaveFile(kVariantVX30));
  data = ReadWholeFile(Path("p.tmf"));
  EXPECT_EQ(std::string(data->begin(), data->begin() + 12), "TMFQUAREN120");

  // An empty protocol saves 12 bytes, which is refused on opening; its magic is then reused.
  MeasProtocol empty;
  ASSERT_TRUE(empty.SaveFileAs(Path("empty.tmf"), kVariantVX30));
  MeasProtocol reopened;
  EXPECT_FALSE(reopened.OpenFile(Path("empty.tmf")).ok);
  reopened.records.push_back(Named("z"));
  ASSERT_TRUE(reopened.SaveFileAs(Path("again.tmf"), kVariantVX40));
  data = ReadWholeFile(Path("again.tmf"));
  // The VX-30 header read from empty.tmf is reused even though VX40 was passed.
  EXPECT_EQ(std::string(data->begin(), data->begin() + 12), "TMFQUAREN120");

  // A failed Save As reports failure and keeps the document's name and its "modified":
  // the next Save still goes to the file it came from. (The old bytes of a file a failing
  // save replaces are checked for every writer in failed_save_table_test.)
  auto before = ReadWholeFile(Path("p.tmf"));
  // A directory as the target makes the save fail with EISDIR; the earlier file's bytes are
  // unchanged.
  fs::create_directories(Path("blocked"));
  p.modified = true;
  EXPECT_FALSE(p.SaveFileAs(Path("blocked"), kVariantVX40));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(p.title, Path("p.tmf"));
  EXPECT_TRUE(p.modified);
  EXPECT_EQ(*ReadWholeFile(Path("p.tmf")), *before);
  EXPECT_FALSE(p.SaveFileAs(Path("no/such/folder.tmf"), kVariantVX40));
  EXPECT_EQ(p.title, Path("p.tmf"));
  p.records.push_back(Named("added"));
  ASSERT_TRUE(p.SaveFile(kVariantVX40));
  EXPECT_FALSE(p.modified);
  EXPECT_NE(*ReadWholeFile(Path("p.tmf")), *before);
  // This is the fallback message for a save failure with no known cause.
  EXPECT_EQ(SaveFailedText(), "Не удается сохранить файл по неизвестной причине!");
}

// The edits that would lose a record or address the wrong meter slot.
TEST(MeasProtocol, ChangesThatMissTheMeterAreKeptAsModified) {
  // Not synced: the record is kept, warned about, and closing must ask to save it.
  MeasProtocol local;
  // An unsynced add must be marked modified so that closing asks to save it.
  auto res = local.AddRecord(Named("kept"));
  EXPECT_TRUE(res.added);
  EXPECT_EQ(res.warning, "Ошибка записи справочника!");
  EXPECT_TRUE(local.modified);

  // Synced, but the meter refuses the write: the same.
  FakeDirectory meter;
  meter.writeOk = false;
  MeasProtocol refused;
  refused.meter = &meter;
  refused.synced = true;
  res = refused.AddRecord(Named("kept too"));
  EXPECT_TRUE(res.added);
  EXPECT_FALSE(refused.synced);
  EXPECT_TRUE(refused.modified);

  // A synced rename the meter refuses warns and keeps the new name as an unsaved change.
  FakeDirectory renaming;
  // Loading two filled slots makes the protocol synced before the refused writes below.
  for (int s : {0, 1}) renaming.slots[s] = Named("m").LinkBytes();
  renaming.stateCount = 2;
  MeasProtocol p;
  p.meter = &renaming;
  ASSERT_TRUE(p.LoadFromMeter());
  ASSERT_TRUE(p.synced);
  renaming.writeOk = false;
  std::string warning;
  // The optional out-parameter receives the warning that AddRecord returns in its result.
  EXPECT_TRUE(p.Rename(1, "renamed", &warning));
  EXPECT_EQ(warning, "Ошибка записи справочника!");
  EXPECT_FALSE(p.synced);
  EXPECT_TRUE(p.modified);
  EXPECT_EQ(p.records[1].Name(), "renamed");
  // A synced rename that reaches the meter warns of nothing and leaves nothing unsaved.
  renaming.writeOk = true;
  p.synced = true;
  p.modified = false;
  warning.clear();
  EXPECT_TRUE(p.Rename(0, "fine", &warning));
  EXPECT_TRUE(warning.empty());
  EXPECT_FALSE(p.modified);

  // A synced delete the meter refuses: the row is gone here only, so it is unsaved.
  renaming.deleteOk = false;
  auto del = p.DeleteSelected({0});
  EXPECT_EQ(del.warnings.size(), 1u);
  EXPECT_TRUE(p.modified);
}

TEST(MeasProtocol, NoWritesToSlotsTheListNoLongerMirrors) {
  // The process id keeps this test's files apart from those of other test processes.
  const auto dir = fs::temp_directory_path() / ("tmf_sync_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  FakeDirectory meter;
  for (int s : {0, 1, 2}) meter.slots[s] = Named("m").LinkBytes();
  meter.stateCount = 3;
  MeasProtocol p;
  p.meter = &meter;
  ASSERT_TRUE(p.LoadFromMeter());
  // The save sets every slot to 0xFFFF and ends the sync, so later edits have no meter slot to
  // address.
  ASSERT_TRUE(p.SaveFileAs((dir / "saved.tmf").string(), kVariantVX40));
  EXPECT_FALSE(p.synced);
  meter.writes.clear();
  // After the save no edit reaches the meter: slot 0xFFFF is no slot, and the new record
  // must not overwrite the meter's slot 2.
  EXPECT_TRUE(p.Rename(0, "x"));
  p.DeleteSelected({1});
  auto res = p.AddRecord(Named("new"));
  EXPECT_TRUE(res.added);
  EXPECT_TRUE(meter.writes.empty());
  EXPECT_TRUE(meter.deletes.empty());
  EXPECT_TRUE(p.modified);
  // All three original meter slots survive, including slot 2, which the new record might otherwise
  // have overwritten.
  EXPECT_EQ(meter.slots.size(), 3u);

  // A failed save leaves the list as it was: still synced, slots kept.
  MeasProtocol q;
  q.meter = &meter;
  ASSERT_TRUE(q.LoadFromMeter());
  // A failed save leaves slots and sync unchanged, so the list still mirrors the meter.
  EXPECT_FALSE(q.SaveFileAs((dir / "no" / "such.tmf").string(), kVariantVX40));
  EXPECT_TRUE(q.synced);
  EXPECT_EQ(q.records[2].slot, 2);

  // Without a meter the load succeeds empty, but the next record never goes to slot 0 of
  // a directory nobody read.
  MeasProtocol none;
  ASSERT_TRUE(none.LoadFromMeter());
  // Attaching a meter after an empty load does not make the protocol synced, so AddRecord writes
  // nothing.
  none.meter = &meter;  // a meter that appears later
  meter.writes.clear();
  none.AddRecord(Named("later"));
  EXPECT_TRUE(meter.writes.empty());
  fs::remove_all(dir);
}

TEST(MeasProtocol, AddRefusedWhileLoadingAndProgressStaysInRange) {
  FakeDirectory meter;
  meter.slots[0] = Named("m").LinkBytes();
  meter.stateCount = 1;
  MeasProtocol p;
  p.meter = &meter;
  ASSERT_TRUE(p.LoadFromMeter());
  // busy is set by hand to stand for a load in progress; AddRecord must refuse and touch neither
  // list nor meter.
  p.busy = true;  // a load is running
  auto res = p.AddRecord(Named("early"));
  EXPECT_FALSE(res.added);
  EXPECT_EQ(res.warning, LoadRunningText());
  EXPECT_EQ(p.records.size(), 1u);
  EXPECT_TRUE(meter.writes.empty());
  p.busy = false;
  EXPECT_TRUE(p.AddRecord(Named("later")).added);

  struct Case {
    int min, max, slot, expected;
  };
  // Every position stays within min..max, and -1 gives min. {0,100,99} gives 100 rather than 99,
  // so the position is not simply the slot clamped.
  const Case cases[] = {{0, 98, 0, 0}, {0, 98, 98, 98}, {0, 98, 99, 98}, {0, 100, 99, 100},
                        {10, 20, 99, 20}, {0, 0, 50, 0}, {0, 98, -1, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(LoadProgressPosition(c.min, c.max, c.slot), c.expected) << c.min << ".." << c.max << " @" << c.slot;
}
