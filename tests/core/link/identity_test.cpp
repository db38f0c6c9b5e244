// The device information record, the values derived from it on the link, the texts of
// the device information dialog and the main window's caption.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/tables.h"
#include "core/link/link_test_util.h"
#include "link/comm_vx40.h"
#include "link/device_identity.h"
#include "localize/catalogue.h"

namespace dravion {
namespace {

using test::LineSettings;
using test::ResponseFrame;

// firmware 12.3.255.1, serial 0A0B0C, modification 1.4.2, module 112233 / 3.0.1
const std::array<uint8_t, 16> kRecord = {12, 3, 0xFF, 1, 0x0A, 0x0B, 0x0C, 1, 4, 2, 0x11, 0x22, 0x33, 3, 0, 1};

// Bytes 0-3 are firmware as signed bytes (0xFF becomes -1), 4-6 serial, 7-9 hardware with byte 8
// as the revision, 10-12 module serial and 13-15 module hardware. Encode gives back the same 16
// bytes. The VX-21 serial appends byte 10, so 0A0B0C becomes 0A0B0C11.
TEST(DeviceInfoRecord, DecodesFieldsAndTexts) {
  const DeviceInfo d = DeviceInfo::Decode(kRecord.data());
  EXPECT_EQ(d.firmware, (FirmwareBytes{12, 3, -1, 1}));
  EXPECT_EQ(d.Encode(), kRecord);
  EXPECT_EQ(d.HardwareRevision(), 4);
  EXPECT_EQ(d.FirmwareText(), "12.03.-1.01");
  EXPECT_EQ(d.SerialText(kVariantVX40), "0A0B0C");
  EXPECT_EQ(d.SerialText(kVariantVX21), "0A0B0C11");
  EXPECT_EQ(d.HardwareText(), "01.04.02");
  EXPECT_EQ(d.ModuleSerialText(), "112233");
  EXPECT_EQ(d.ModuleHardwareText(), "03.00.01");
}

TEST(DeviceInfoRecord, NewFirmwareComparesSignedBytes) {
  struct Case {
    FirmwareBytes version;
    bool isNew;
  };
  const Case cases[] = {
      {{12, 2, 2, 5}, false}, {{12, 2, 2, 6}, true},   {{12, 3, 0, 0}, true},   {{13, 0, 0, 0}, true},
      {{12, 2, 1, 9}, false}, {{11, 9, 9, 9}, false},  {{12, 2, 3, -128}, true}, {{12, 2, -1, 9}, false},
      {{-12, 2, 2, 6}, false}, {{127, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNewFirmware(c.version), c.isNew)
        << int(c.version[0]) << "." << int(c.version[1]) << "." << int(c.version[2]) << "." << int(c.version[3]);
    EXPECT_EQ(BandLimitsFor(c.isNew), c.isNew ? (BandLimits{900, 2650}) : (BandLimits{950, 2150}));
  }
}

class IdentityOnLink : public ::testing::Test {
 protected:
  void SetUp() override {
    link.SetPortName(peer.SlavePath());
    link.SetDeviceVariant(kVariantVX40);
    link.SetResponseTimeout(200);
    link.Timeouts().serialReadMultiplierMs = 5;
    link.Timeouts().serialWriteMultiplierMs = 5;
    // The peer answers only requests whose byte 4, the command byte in the frame layout, is 0x99,
    // and sends the current answer as the body; any other request gets nothing back. The short
    // response time-out and serial multipliers keep failing reads quick.
    peer.Start([this](const Bytes& req, const LineSettings&) {
      std::lock_guard<std::mutex> g(mutex);
      return req[4] == 0x99 ? ResponseFrame(0x28, 0x99, answer) : Bytes();
    });
  }
  // Answer and the responder take the same mutex, because the responder reads answer while the
  // test body replaces it.
  void Answer(Bytes a) {
    std::lock_guard<std::mutex> g(mutex);
    answer = std::move(a);
  }
  test::PtyPeer peer;
  TCommVX40 link;
  std::mutex mutex;
  Bytes answer;
};

TEST_F(IdentityOnLink, BandLimitsAndRevisionFollowTheRecord) {
  // Before any read the limits are the defaults while NewFirmware is false.
  EXPECT_EQ(link.BandLow(), 900);
  EXPECT_EQ(link.BandHigh(), 2650);
  EXPECT_FALSE(link.NewFirmware());
  EXPECT_EQ(link.HardwareRevision(), 0);
  struct Case {
    std::array<uint8_t, 4> firmware;
    int low, high;
  };
  const Case cases[] = {{{12, 2, 2, 5}, 950, 2150},
                        {{12, 2, 2, 6}, 900, 2650},
                        {{12, 3, 0, 0}, 900, 2650},
                        {{12, 2, 2, 5}, 950, 2150},
                        {{13, 0, 0, 0}, 900, 2650}};
  uint8_t revision = 1;
  // Each case writes its firmware into bytes 0-3 and a fresh revision, 2 to 6, into byte 8, so
  // every read has to refresh both; the fourth case moves the limits back to 950 to 2150.
  for (const Case& c : cases) {
    Bytes record(kRecord.begin(), kRecord.end());
    std::copy(c.firmware.begin(), c.firmware.end(), record.begin());
    record[8] = ++revision;
    Answer(record);
    ASSERT_TRUE(link.ReadDeviceInfo());
    EXPECT_EQ(link.BandLow(), c.low) << int(c.firmware[3]);
    EXPECT_EQ(link.BandHigh(), c.high);
    EXPECT_EQ(link.NewFirmware(), c.high == 2650);
    EXPECT_EQ(link.HardwareRevision(), revision);
    EXPECT_EQ(link.FirmwareVersion()[3], static_cast<int8_t>(c.firmware[3]));
  }
  // A record of the wrong length fails without an error code; the revision is reset,
  // everything else stays from the last good read.
  Answer(Bytes(15, 1));
  EXPECT_FALSE(link.ReadDeviceInfo());
  EXPECT_EQ(link.ErrorMask(), 0);
  EXPECT_EQ(link.HardwareRevision(), 0);
  EXPECT_EQ(link.BandLow(), 900);
  EXPECT_TRUE(link.NewFirmware());
  EXPECT_EQ(link.FirmwareVersion(), (FirmwareBytes{13, 0, 0, 0}));
  // 17 bytes exceed the 16-byte record and, unlike the 15-byte answer, set an error code.
  Answer(Bytes(17, 1));
  EXPECT_FALSE(link.ReadDeviceInfo());
  EXPECT_NE(link.ErrorMask(), 0);  // more than the buffer holds
}

TEST_F(IdentityOnLink, FormAndCaptionFromTheLink) {
  Answer(Bytes(kRecord.begin(), kRecord.end()));
  const DeviceFormTexts f = FillDeviceForm(link);
  EXPECT_TRUE(f.infoRead);
  // The seven edits are model, hardware, serial, firmware, module model, module hardware and
  // module serial.
  EXPECT_EQ(f.edit, (std::array<std::string, 7>{"VX-40", "01.04.02", "0A0B0C", "12.03.-1.01", "VC-40", "03.00.01",
                                                "112233"}));
  EXPECT_EQ(MainWindowCaption(f), "Dravion v1.17 VX-40 HW: 01.04.02 S/N: 0A0B0C SW: 12.03.-1.01");

  // A failed read leaves the record's fields unknown; the model comes from the variant.
  Answer(Bytes(3, 0));
  const DeviceFormTexts g = FillDeviceForm(link);
  EXPECT_FALSE(g.infoRead);
  EXPECT_EQ(g.edit[0], "VX-40");
  EXPECT_TRUE(g.group2Visible);
  for (size_t i = 1; i < 7; ++i) EXPECT_EQ(g.edit[i], "-Unknown-") << i;
  EXPECT_EQ(MainWindowCaption(g), "Dravion v1.17 VX-40 HW: -Unknown- S/N: -Unknown- SW: -Unknown-");
}

TEST(DeviceForm, TextsByVariant) {
  // Serial bytes 01 02 03 with byte 10 set to 0x0A give the VX-21 serial 0102030A, while the VX-20
  // shows only 010203.
  std::array<uint8_t, 16> raw = kRecord;
  raw[4] = 0x01;
  raw[5] = 0x02;
  raw[6] = 0x03;
  raw[10] = 0x0A;
  const DeviceInfo info = DeviceInfo::Decode(raw.data());

  const DeviceFormTexts vx21 = DeviceFormTextsFor(kVariantVX21, info);
  EXPECT_EQ(vx21.edit, (std::array<std::string, 7>{"VX-21", "01.04.02", "0102030A", "12.03.-1.01", "N/A", "N/A",
                                                   "N/A"}));
  EXPECT_EQ(vx21.group1Caption, "Измеритель");
  EXPECT_FALSE(vx21.group2Visible);

  const DeviceFormTexts vx20 = DeviceFormTextsFor(kVariantVX20, info);
  EXPECT_EQ(vx20.edit[0], "VX-20");
  EXPECT_EQ(vx20.edit[2], "010203");

  // The VX-30 shows its USB serial string when there is one.
  EXPECT_EQ(DeviceFormTextsFor(kVariantVX30, info, "VX30-000321").edit[2], "VX30-000321");
  EXPECT_EQ(DeviceFormTextsFor(kVariantVX30, info, "").edit[2], "010203");
  // For the VX-20 the USB serial string is ignored.
  EXPECT_EQ(DeviceFormTextsFor(kVariantVX20, info, "VX30-000321").edit[2], "010203");

  const DeviceFormTexts vx40 = DeviceFormTextsFor(kVariantVX40, info);
  EXPECT_EQ(vx40.group1Caption, "Device");
  EXPECT_TRUE(vx40.group2Visible);
  EXPECT_EQ(vx40.edit[4], "VC-40");

  // kVariantNone makes every edit unknown, and the caption shows offline in place of device
  // fields.
  const DeviceFormTexts none = DeviceFormTextsFor(kVariantNone, info);
  for (const std::string& e : none.edit) EXPECT_EQ(e, "-Unknown-");
  EXPECT_EQ(MainWindowCaption(none), "Dravion v1.17 offline");

  // Variants 1..3 without a record: the model and "N/A", the rest unknown.
  const DeviceFormTexts unread = DeviceFormTextsFor(kVariantVX30, std::nullopt, "SER");
  EXPECT_EQ(unread.edit, (std::array<std::string, 7>{"VX-30", "-Unknown-", "-Unknown-", "-Unknown-", "N/A", "N/A",
                                                     "N/A"}));
}

class LanguageFile : public ::testing::Test {
 protected:
  void TearDown() override {
    Catalogue().Clear();
    std::filesystem::remove(path);
  }
  void Load(const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_TRUE(Catalogue().LoadFile(path));
  }
  // The process id in the name keeps test processes that run at once from sharing a file; TearDown
  // clears the catalogue so later tests see the built-in names.
  std::string path = (std::filesystem::temp_directory_path() / ("identity_test_" + std::to_string(::getpid()) + ".loc")).string();
};

TEST_F(LanguageFile, ModelNamesAreReplacedOnlyByAListOfFour) {
  EXPECT_EQ(DeviceModelName(kVariantNone), "");
  EXPECT_EQ(DeviceModelName(kVariantVX30), "VX-30");
  // A list of only three names is not used, so the VX-20 keeps its built-in name.
  Load("CONST.TEXT.DeviceIDNames.ARRAYVALUE = \"A40\", \"A20\", \"A21\"\n");
  EXPECT_EQ(DeviceModelName(kVariantVX20), "VX-20");
  // With four names each variant takes its entry, also through TCommVX40::DeviceModelName. MSG133
  // replaces the first group caption, and MSG128 replaces the VX-40 model text in the form, which
  // then shows "Model 40" rather than the list's A40.
  Load("CONST.TEXT.DeviceIDNames.ARRAYVALUE = \"A40\", \"A20\", \"A21\", \"A30\"\n"
       "CONST.TEXT.MSG133.VALUE = \"Meter\"\n"
       "CONST.TEXT.MSG128.VALUE = \"Model 40\"\n");
  EXPECT_EQ(DeviceModelName(kVariantVX20), "A20");
  EXPECT_EQ(DeviceModelName(kVariantNone), "");
  TCommVX40 link;
  link.SetDeviceVariant(kVariantVX30);
  EXPECT_EQ(link.DeviceModelName(), "A30");
  const DeviceFormTexts f = DeviceFormTextsFor(kVariantVX21, std::nullopt);
  EXPECT_EQ(f.edit[0], "A21");
  EXPECT_EQ(f.group1Caption, "Meter");
  EXPECT_EQ(DeviceFormTextsFor(kVariantVX40, std::nullopt).edit[0], "Model 40");
}

}  // namespace
}  // namespace dravion
