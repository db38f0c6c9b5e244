// Writes the seed corpus of every fuzz target from the core's own writers (and, for the
// formats the program only reads, from hand-built images of the documented layout; the
// backup's manifest from the command-line tool's writer when it is built).
//   fuzz_make_corpus <corpus dir>
// Each target gets <corpus dir>/<target>/<name>; existing files of those names are
// replaced, other files (kept crash inputs) stay.
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/cp1251.h"
#include "common/files.h"
#include "common/tables.h"
#include "firmware/bsk_file.h"
#include "link/frame.h"
#include "lnb/lnb_dictionary.h"
#include "measure/channel_table.h"
#include "measure/meas_block.h"
#include "measure/meas_protocol.h"
#include "satdir/profile_file.h"
#include "satdir/sat_list_file.h"
#include "satdir/sat_records.h"
#include "satdir/satellites_xml.h"
#include "spectrum/spectrum_record.h"
#include "spectrum/trr_file.h"
#if DRAVION_CORPUS_BACKUP
#include "link/device_identity.h"
#include "meter_backup.h"
#include "meter_session.h"
#endif

using namespace dravion;
namespace fs = std::filesystem;

namespace {

// The corpus directory from the command line. main sets it before any writer runs, and every Put
// places its seed under it.
fs::path g_root;

// Writes one seed as <root>/<target>/<name> and creates the target folder on first use. The trunc
// flag replaces a seed of the same name from an earlier run, while other files already in the
// folder stay.
void Put(const std::string& target, const std::string& name, const Bytes& data) {
  const fs::path dir = g_root / target;
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}
// Copies the characters byte for byte, so UTF-8 text lands in the seed unchanged.
void Put(const std::string& target, const std::string& name, const std::string& text) {
  Put(target, name, Bytes(text.begin(), text.end()));
}
// Joins the parts in order. The seeds use it to put a one-byte selector ahead of a payload:
// Cat({{1}, file}) is the file with a leading 0x01.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- Records -----------------------------------------------------------------------

SatRecord Satellite() {
  // posCode holds the position in tenths of a degree: 13 degrees and 0 tenths east give 130. The
  // western satellites below use 3600 minus their tenths instead. This one record feeds the
  // satellite list, XML, backup and reply seeds.
  SatRecord sat;
  sat.SetName("Hotbird 13E");
  sat.posDegrees = 13;
  sat.posTenths = 0;
  sat.posWest = 0;
  sat.band = 1;
  sat.posCode = 130;
  sat.updateDate = PackDate(14, 6, 2024);
  return sat;
}

// Polarisation alternates 0, 1, 0 through i % 2, and only the third transponder gets modulation
// code 2, so both modulation codes appear in every seed built from this list.
std::vector<TransponderRecord> Transponders() {
  std::vector<TransponderRecord> tps;
  const uint16_t freqs[] = {10971, 11034, 12111};
  for (int i = 0; i < 3; ++i) {
    TransponderRecord tp;
    tp.freqMHz = freqs[i];
    tp.polarisation = static_cast<uint8_t>(i % 2);
    tp.symbolRate = 27500;
    tp.SetCodeRateCode(2);
    tp.SetModulation(i == 2 ? 2 : 0);
    tps.push_back(tp);
  }
  return tps;
}

// pointCount is the caller's and must equal the number of samples stored with the record, since
// the trr target checks samples.size() == pointCount on every loaded spectrum.
SpectrumRecord Spectrum(const std::string& name, uint16_t points) {
  SpectrumRecord r;
  r.SetName(name);
  r.spanMHz = 200;
  r.centreMHz = 1200;
  r.centreKHz = 500;
  r.SetTime(12, 30, 14);
  r.SetDate(6, 24);
  r.loMHz = 9750;
  r.SetPolarisation(1);
  r.SetAttenuator(2);
  r.pointCount = points;
  return r;
}

// The values stay in 300..699. For example i=0 gives 300, i=1 gives 337, and i=11 gives 300 + 407
// % 400 = 307.
std::vector<uint16_t> Samples(size_t n) {
  std::vector<uint16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint16_t>(300 + (i * 37) % 400);
  return s;
}

// Cycles through the three names. Odd entries get service type 2, video PID 0 and scrambling 1.
// Even entries get type 1 and video PID 160+i, so i=2 gives video 162 and audio 82.
std::vector<ChannelEntry> Channels(int n) {
  std::vector<ChannelEntry> out;
  const char* names[] = {"Первый канал", "Radio One", "HD Test"};
  for (int i = 0; i < n; ++i) {
    ChannelEntry e;
    e.SetName(names[i % 3]);
    e.serviceType = static_cast<uint8_t>(1 + i % 2);
    e.videoPid = static_cast<uint16_t>(i % 2 ? 0 : 160 + i);
    e.audioPid = static_cast<uint16_t>(80 + i);
    e.scrambling = static_cast<uint8_t>(i % 2);
    e.runningState = 4;
    out.push_back(e);
  }
  return out;
}

// Both converter slots are always filled; only converterCount depends on `two`: 1 when it is set,
// 0 otherwise.
LnbProfile Lnb(const std::string& name, bool two) {
  LnbProfile p = DefaultLnbProfile(name, 3);
  p.converterCount = two ? 1 : 0;
  p.converters[0] = {9750, 10600, 1, 1, 1};
  p.converters[1] = {5150, 0, 0, 2, 2};
  return p;
}

// ---- Per target ----------------------------------------------------------------------

void Trr() {
  // One mark per transponder copies its frequency, polarisation, fecMod and symbol rate. Then come
  // two spectra of 12 and 7 points: the first is left in kSpectrumEmptySlot, the second sits in
  // slot 4.
  SpectrumSet set;
  set.header.SetTitle("Спектр 13E");
  for (const TransponderRecord& tp : Transponders()) {
    TrrMark m;
    m.record.freqMHz = tp.freqMHz;
    m.record.polarisation = tp.polarisation;
    m.record.fecMod = tp.fecMod;
    m.record.symbolRate = tp.symbolRate;
    set.marks.push_back(m);
  }
  const uint16_t counts[] = {12, 7};
  for (int i = 0; i < 2; ++i) {
    SpectrumEntry e;
    e.record = Spectrum(i ? "Ku low" : "Live", counts[i]);
    e.record.slot = i ? 4 : kSpectrumEmptySlot;
    e.samples = Samples(counts[i]);
    set.spectra.push_back(e);
  }
  // The range is computed from the spectra before encoding. Fixed stamp values make the seed come
  // out identical on every run.
  UpdateFrequencyRange(set);
  StampTrr(set, 2024, 6, 14, 12, 30);
  Put("trr", "two_spectra.trr", EncodeTrr(set));
  // A set with no spectra and no marks still encodes, which gives the trr target a loadable
  // minimum.
  SpectrumSet empty;
  Put("trr", "empty.trr", EncodeTrr(empty));
}

// Two records that differ only in name. The same pair fills the tmf seeds and the backup's
// records.tmf.
std::vector<TMeasRecord> TwoRecords() {
  std::vector<TMeasRecord> records;
  for (int i = 0; i < 2; ++i) {
    TMeasRecord r;
    SetFixedText(r.name, i ? "Astra 19.2" : "Hotbird");
    r.preBer = 1.5e-4f;
    r.postBer = 2e-7f;
    r.mer = 120;
    r.noiseMargin = 45;
    r.cn = 98;
    r.minute = 30;
    r.hour = 12;
    r.day = 14;
    r.month = 6;
    r.year = 24;
    SetFixedText(r.comment, "крыша, север");
    records.push_back(r);
  }
  return records;
}

void Tmf() {
  MeasProtocol protocol;
  protocol.records = TwoRecords();
  // The tmf target re-encodes every opened file with variant 0 and requires the input's length, so
  // both encodings are held to that.
  Put("tmf", "two_records_110.tmf", protocol.EncodeFile(0));
  Put("tmf", "two_records_120.tmf", protocol.EncodeFile(kVariantVX30));
  // With no records left, this is the smallest image the protocol writes.
  protocol.records.clear();
  Put("tmf", "magic_only.tmf", protocol.EncodeFile(0));
}

void Chl() {
  // Both lists come from the core's encoder; the empty one covers a count of zero.
  Put("chl", "three.chl", EncodeChl(Channels(3)));
  Put("chl", "empty.chl", EncodeChl({}));
}

void Bsk() {
  // "BOOT_FILE", page count, page size 1032, hardware 2.x.5 with two middle numbers, two
  // firmware versions; then two pages and the XOR check byte.
  const uint16_t pages = 2;
  // The first kBskPageSize bytes are the header, all zero except the fields set below. Then come
  // `pages` pages of the same size and one check byte, for (2 + 1) * kBskPageSize + 1 bytes in
  // total.
  Bytes f(static_cast<size_t>(kBskPageSize) * (pages + 1) + 1, 0);
  std::memcpy(f.data(), kBskMagic, 9);
  PutU16(f.data() + 12, pages);
  PutU16(f.data() + 14, kBskPageSize);
  PutU16(f.data() + 18, 2);
  f[21] = 5;
  PutU16(f.data() + 22, 2);
  PutU16(f.data() + 24, 2);
  PutU16(f.data() + 26, 1);
  PutU16(f.data() + 28, 3);
  PutU16(f.data() + 30, 0xC226);
  PutU16(f.data() + 32, 0xC227);
  // Fills only the page bytes with (i*13) mod 256, leaving the header and the last byte alone.
  for (size_t i = kBskPageSize; i + 1 < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 13);
  uint8_t x = 0;
  // The check byte is the XOR of every byte before it, header included, so the XOR of the whole
  // file is zero.
  for (size_t i = 0; i + 1 < f.size(); ++i) x ^= f[i];
  f.back() = x;
  Put("bsk", "two_pages.bsk", f);
}

void Profile() {
  // Mixes quoted-string, integer and raw values with a section and key in Cyrillic, serialised by
  // the core's own ToText.
  ProfileFile file;
  file.WriteString("SATTYPE", "2", "Hotbird 13E");
  file.WriteInt("SATTYPE", "1", 130);
  file.WriteRaw("DVB", "0", "2");
  file.WriteRaw("DVB", "1", "10971,H,27500,3/4");
  file.WriteRaw("DVB", "2", "11034,V,27500,3/4,S2;8PSK");
  file.WriteString("Настройки", "Язык", "ru");
  file.WriteRaw("hex", "value", "0x1F");
  Put("profile", "sample.ini", file.ToText());
  // Hand-written text with bare LF line ends, spaces around a value, a comment line, an upper-case
  // section, a leading-zero number and an entry with an empty key.
  Put("profile", "lf_only.ini", std::string("[a]\nk = v \n; comment\n[B]\nK=0017\n=empty key\n"));
}


void SatellitesXml() {
  SatDirectory dir;
  // AddSatellite returns the index that AddTransponder needs to attach transponders to this
  // satellite.
  const int hotbird = dir.AddSatellite(Satellite());
  for (const TransponderRecord& tp : Transponders()) dir.AddTransponder(hotbird, tp);
  SatRecord west;
  west.SetName("Intelsat & Co");
  SetPosition(west, OrbitalPosition{30, 0, 1});
  // 30.0 west is 300 tenths, so the code is 3600 - 300 = 3300.
  west.posCode = 3600 - 300;
  const int intelsat = dir.AddSatellite(west);
  TransponderRecord c;
  c.freqMHz = 3845;
  c.polarisation = 2;
  c.symbolRate = 30000;
  c.SetModulation(0);
  c.SetCodeRateCode(5);  // Auto
  dir.AddTransponder(intelsat, c);
  // Polarisation 3 and modulation 4 are values that the first satellite's transponders never use.
  TransponderRecord apsk;
  apsk.freqMHz = 11495;
  apsk.polarisation = 3;
  apsk.symbolRate = 45000;
  apsk.SetModulation(4);
  apsk.SetCodeRateCode(1);
  dir.AddTransponder(intelsat, apsk);
  Put("satellites_xml", "written.xml", SatellitesXmlText(dir).text);
  // What other tools write and we leave out or accept: a byte order mark, a DOCTYPE, a
  // comment, references, a degree sign, missing optional values, QAM16, 6/7, values that
  // are no whole MHz or kS/s, unknown attributes and elements, single quotes, a satellite
  // without a position.
  Put("satellites_xml", "odd_entries.xml",
      std::string("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<!DOCTYPE satellites>\n"
                  "<!-- hand-made -->\n"
                  "<satellites>\n"
                  "  <sat name=\"19.2\xC2\xB0""E Astra &amp; &#x41;&#66;\" flags=\"1\" position=\"192\">\n"
                  "    <transponder frequency=\"11362000\" symbol_rate=\"22000000\" polarization=\"0\"/>\n"
                  "    <transponder frequency=\"11389500\" symbol_rate=\"22000000\" polarization=\"1\" fec_inner=\"3\"/>\n"
                  "    <transponder frequency=\"12051000\" symbol_rate=\"27500000\" polarization=\"1\" system=\"1\" modulation=\"3\"/>\n"
                  "    <transponder frequency=\"12070000\" symbol_rate=\"27500000\" polarization=\"1\" fec_inner=\"10\" system=\"1\" modulation=\"2\"/>\n"
                  "    <transponder frequency='12110000' symbol_rate='27500500' polarization='3' pls_code='0' is_id='-1'/>\n"
                  "    <transponder frequency=\" 3700000 \" symbol_rate=\"1000\" polarization=\"2\" fec_inner=\"0\" system=\"1\" modulation=\"5\"/>\n"
                  "    <extra><transponder frequency=\"1\"/></extra>\n"
                  "  </sat>\n"
                  "  <sat name=\"nowhere\" position=\"east\"><transponder frequency=\"10700000\"/></sat>\n"
                  "  <sat name=\"30.0W\" flags=\"0\" position=\"-300\"/>\n"
                  "  <![CDATA[ <sat> ]]>\n"
                  "</satellites>\n"));
  // A DOCTYPE that declares an internal entity, with a reference to it inside a satellite name.
  Put("satellites_xml", "entity_refused.xml",
      std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE satellites [<!ENTITY a \"aaaa\">]>\n"
                  "<satellites><sat name=\"&a;\" position=\"0\"/></satellites>\n"));
  // The smallest document: a self-closed root with no satellites.
  Put("satellites_xml", "empty.xml", std::string("<satellites/>"));
}

// The satellite list file the core writes for one satellite.
Bytes SatListFileOf(const SatRecord& sat, const std::vector<TransponderRecord>& tps) {
  // WriteSatListFile only takes a path, so the bytes travel through a temp file that is removed
  // both before and after. A write failure ends the whole run with status 1.
  SatDirectory dir;
  const int index = dir.AddSatellite(sat);
  for (const TransponderRecord& tp : tps) dir.AddTransponder(index, tp);
  const std::string path = (fs::temp_directory_path() / "dravion_make_corpus.slf").string();
  std::remove(path.c_str());
  if (!WriteSatListFile(dir, index, path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  const Bytes file = *ReadWholeFile(path);
  std::remove(path.c_str());
  return file;
}

void SatList() {
  const Bytes file = SatListFileOf(Satellite(), Transponders());
  // The same file behind a leading byte of 0 and of 1.
  Put("sat_list", "hotbird_150.slf", Cat({{0}, file}));
  Put("sat_list", "hotbird_223.slf", Cat({{1}, file}));
}

#if DRAVION_CORPUS_BACKUP
// Input of the backup target: manifest.json, lnb.txt and records.tmf, then the satellite
// files as name, NUL, content; each a 16-bit length (0xFFFF: no such file) and the bytes.
void Segment(Bytes& in, const std::optional<Bytes>& file) {
  // The length is 16-bit little-endian. A missing file writes 0xFFFF and no bytes.
  const size_t n = file ? file->size() : 0xFFFF;
  in.push_back(static_cast<uint8_t>(n));
  in.push_back(static_cast<uint8_t>(n >> 8));
  if (file) in.insert(in.end(), file->begin(), file->end());
}

// A backup folder as "dravion-cli backup" writes it, from the same writers.
void Backup() {
  using namespace dravion::cli;
  // One backup folder in memory. lnb and tmf are optional, so a folder that lacks either file can
  // be seeded.
  struct Folder {
    BackupManifest manifest;
    std::optional<Bytes> lnb, tmf;
    std::vector<std::pair<std::string, Bytes>> satellites;
  };
  // withSpares puts nonzero values into a transponder's spare9 and an LNB profile's reserved byte,
  // so those fields travel through the writers into the seed.
  auto make = [](int variant, bool withSpares) {
    Folder f;
    BackupManifest& m = f.manifest;
    m.complete = true;
    m.created = "2024-06-14T12:30:00+03:00";
    m.variant = variant;
    m.model = DeviceModelName(variant);
    m.identity = Json{{"variant", variant}, {"model", m.model}};
    Presets presets;
    presets.bytes = {1, 0, 0, 2, 0};
    m.presets = presets;
    SlfFileNamer names;
    MeterSatellite hotbird{Satellite(), Transponders()};
    hotbird.sat.slot = 0;
    if (withSpares) hotbird.transponders[1].spare9 = 7;
    SatRecord westSat = Satellite();
    westSat.SetName("Intelsat 905");
    SetPosition(westSat, OrbitalPosition{24, 5, 1});
    // 24.5 west is 245 tenths, so the code is 3600 - 245 = 3355.
    westSat.posCode = 3600 - 245;
    westSat.slot = 12;
    MeterSatellite west{westSat, {Transponders()[2]}};
    for (const MeterSatellite* s : {&hotbird, &west}) {
      // The namer gets the one-based slot: slot 0 gives 1, slot 12 gives 13. The same name goes to
      // both the file segment and the manifest entry, which keeps them matched.
      const std::string name = names.Next(s->sat, static_cast<int>(s->sat.slot) + 1);
      f.satellites.emplace_back(name, SatListFileOf(s->sat, s->transponders));
      m.satellites.push_back(ManifestEntryOf(*s, name));
    }
    m.satellitesSaved = true;
    LnbProfile universal = Lnb("Universal", false);
    universal.slot = 0;
    LnbProfile two = Lnb("C/Ku, два", true);
    two.slot = 3;
    if (withSpares) two.reserved[5] = 0x5A;
    // Engages the optional as empty bytes so the dictionary text can be assigned into it.
    f.lnb = Bytes();
    const std::string lnbText = FormatLnbDictionary({universal, two});
    f.lnb->assign(lnbText.begin(), lnbText.end());
    m.lnbProfiles = {ManifestEntryOf(universal), ManifestEntryOf(two)};
    m.lnbSaved = true;
    MeasProtocol protocol;
    protocol.records = TwoRecords();
    // records.tmf is encoded for the folder's own variant.
    f.tmf = protocol.EncodeFile(variant);
    m.measurementSlots = {3, 41};
    m.measurementsSaved = true;
    // kVariantVX30 gets a notSaved reason for spectra. Every other variant lists slots 0 and 4 and
    // marks spectra as saved.
    if (variant == kVariantVX30) {
      m.notSaved["spectra"] = "the " + m.model + " has no stored spectra";
    } else {
      m.spectrumSlots = {0, 4};
      m.spectraSaved = true;
    }
    return f;
  };
  // The order must match the layout described above Segment: the manifest JSON indented by 2 plus
  // a newline, then lnb.txt and records.tmf (either may be absent), then each satellite as name,
  // NUL and content.
  auto put = [](const std::string& name, const Folder& f) {
    Bytes in;
    const std::string manifest = ManifestJson(f.manifest).dump(2) + "\n";
    Segment(in, Bytes(manifest.begin(), manifest.end()));
    Segment(in, f.lnb);
    Segment(in, f.tmf);
    for (const auto& [file, content] : f.satellites) {
      Bytes segment(file.begin(), file.end());
      segment.push_back(0);
      segment.insert(segment.end(), content.begin(), content.end());
      Segment(in, segment);
    }
    Put("backup", name, in);
  };
  put("vx30_complete.bin", make(kVariantVX30, true));
  put("vx40_spectra.bin", make(kVariantVX40, false));
  // complete is false and a reason is filed under notSaved, so the incomplete-manifest path is
  // seeded.
  Folder incomplete = make(kVariantVX40, false);
  incomplete.manifest.complete = false;
  incomplete.manifest.notSaved["measurement records"] = "Нет связи с прибором";
  put("incomplete.bin", incomplete);
  Folder noLnb = make(kVariantVX30, false);
  // With lnb reset, Segment writes 0xFFFF and no bytes for lnb.txt.
  noLnb.lnb.reset();
  put("lnb_file_missing.bin", noLnb);
}
#endif

void LnbDictionary() {
  // Three profiles; the second has two converters and a Cyrillic name with a comma.
  Put("lnb_dictionary", "three.txt",
      FormatLnbDictionary({Lnb("Universal", false), Lnb("C/Ku, два", true), Lnb("Single 10750", false)}));
}

void Loc() {
  // CRLF lines with quoted and unquoted values, several quoted items separated by spaces or by
  // commas, an & in a menu caption, and a key with an extra dot.
  const std::string text =
      "CONFIG.CDECLOC=1049\r\n"
      "FORM.TMainForm.CAPTION=\"Dravion\"\r\n"
      "FORM.TMainForm.mnFile.MENUITEM=\"&File\"\r\n"
      "FORM.TMainForm.btOpen.HINT=\"Open a file\"\r\n"
      "FORM.TSatList.SatGrid.TABLEHEADER=\"No\" \"Name\" \"Position\"\r\n"
      "FORM.TSatList.CAPTION=\"Satellites\"\r\n"
      "CONST.TEXT.CHLParams.ARRAYVALUE=\"No\",\"Name\",\"Type\",\"State\",\"Scrambled\",\"V-PID\",\"A-PID\"\r\n"
      "CONST.TEXT.MSG032.VALUE=\"Wrong file length!\"\r\n"
      "CONST.TEXT.MSG44.VALUE=Warning\r\n"
      "CONST.TEXT.MSG1.5.VALUE=\"fraction\"\r\n";
  // The text is kept as UTF-8 in the source and converted by the core's converter before it is
  // written.
  Put("loc", "en_sample.loc", Utf8ToCp1251(text));
}

Bytes SatReplyData() {
  const std::vector<TransponderRecord> tps = Transponders();
  // A 16-bit transponder count, the satellite header, then kSize bytes per transponder: three
  // transponders give 2 + kSatHeaderSize + 3 * kSize bytes.
  Bytes d(2 + kSatHeaderSize + TransponderRecord::kSize * tps.size(), 0);
  PutU16(d.data(), static_cast<uint16_t>(tps.size()));
  EncodeSatHeader(Satellite(), d.data() + 2);
  for (size_t i = 0; i < tps.size(); ++i) tps[i].Encode(d.data() + 2 + kSatHeaderSize + i * TransponderRecord::kSize);
  return d;
}

Bytes SpectrumReplyData(uint16_t points) {
  const Bytes rec = Spectrum("Stored", points).ToBytes();
  Bytes d(rec.begin() + 4, rec.end());  // the reply header is the record without its slot
  // The packed samples follow the header; PackSamples sets their layout.
  const std::vector<uint16_t> s = Samples(points);
  const Bytes packed = PackSamples(s.data(), s.size());
  d.insert(d.end(), packed.begin(), packed.end());
  return d;
}

Bytes MeasVectorData(size_t n) {
  // The size comes from MeasVectorAnswerSize(n). Bytes from kMeasVectorSamplesOffset on get (i*29)
  // mod 256 after the level and the lock bits.
  Bytes d(MeasVectorAnswerSize(n), 0);
  PutU16(d.data(), 612);  // level
  d[2] = 0x0F;            // lock bits
  for (size_t i = kMeasVectorSamplesOffset; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 29);
  return d;
}

Bytes ChannelAnswerData(int n) {
  const std::vector<ChannelEntry> entries = Channels(n);
  // One count byte, then kChannelEntrySize bytes per entry.
  Bytes d(1 + kChannelEntrySize * entries.size(), 0);
  d[0] = static_cast<uint8_t>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) entries[i].ToBytes(d.data() + 1 + i * kChannelEntrySize);
  return d;
}

void Replies() {
  // Each seed is one selector byte followed by a reply body built the way the meter's data is
  // built.
  Put("replies", "sat_150.bin", Cat({{0x00}, SatReplyData()}));
  Put("replies", "sat_empty.bin", Bytes{0x10, 0x00});
  Put("replies", "lnb.bin", Cat({{0x01}, Lnb("Universal", true).EncodeMeter()}));
  // Point counts of 10 and 7 seed both an even and an odd number of packed samples; the header
  // seed below has zero points and so is header only.
  Put("replies", "spectrum_even.bin", Cat({{0x02}, SpectrumReplyData(10)}));
  Put("replies", "spectrum_odd.bin", Cat({{0x02}, SpectrumReplyData(7)}));
  Put("replies", "spectrum_header.bin", Cat({{0x12}, SpectrumReplyData(0)}));
  Put("replies", "meas_vector_1.bin", Cat({{0x13}, MeasVectorData(1)}));
  Put("replies", "meas_vector_255.bin", Cat({{0x23}, MeasVectorData(255)}));
  Put("replies", "channels.bin", Cat({{0x04}, ChannelAnswerData(3)}));
  // A body of a single byte, with no entries after it.
  Put("replies", "channels_status.bin", Bytes{0x04, 0x02});
}

// ---- Link ----------------------------------------------------------------------------

// 55 addr LEN cmd data check with LEN = data + 2, as the meter sends it.
Bytes Frame(uint8_t address, uint8_t command, const Bytes& data) {
  // LEN counts the data plus 2, so 9 data bytes give LEN 11, written 0x0B 0x00. The check covers
  // address, both LEN bytes, command and data: 1 + 2 + 1 + data = len + 2 bytes.
  const size_t len = data.size() + 2;
  Bytes f = {0x55, address, static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8), command};
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(FrameCheckByte(f.data() + 1, len + 2));
  return f;
}

// Input of the link target: command choice, variant, piece size, then one segment per
// request.
Bytes LinkInput(uint8_t choice, uint8_t variant, uint8_t piece, const std::vector<Bytes>& segments) {
  // These are the three choice bytes TakeLinkInput reads, then each segment as a 16-bit length and
  // its bytes. FakeMeter releases one segment after each request written.
  Bytes in = {choice, variant, piece};
  for (const Bytes& s : segments) {
    in.push_back(static_cast<uint8_t>(s.size()));
    in.push_back(static_cast<uint8_t>(s.size() >> 8));
    in.insert(in.end(), s.begin(), s.end());
  }
  return in;
}

void Link() {
  const uint8_t vx30 = 0xC0, vx40 = 0x28;
  const Bytes info = {12, 2, 2, 6, 1, 2, 3, 1, 4, 2, 0, 0, 0, 0, 0, 0};
  // A variant byte of 3 gives variant 3 and log level (3 >> 2) % 3 = 0. Piece 63 makes each bulk
  // read hand out up to 64 bytes, and it caps the raw receive that follows at 63 % 40 = 23.
  Put("link", "device_info.bin", LinkInput(0, 3, 63, {Frame(vx30, 0x99, info)}));
  // A variant byte of 0x08 gives variant 0 and log level 2. Piece 7 gives 8-byte reads, so the
  // frame arrives in pieces.
  Put("link", "device_info_vx40_trace.bin", LinkInput(0, 0x08, 7, {Frame(vx40, 0x99, info)}));
  Put("link", "sat_record.bin", LinkInput(1, 3, 63, {Frame(vx30, 0x07, SatReplyData())}));
  Put("link", "sat_empty.bin", LinkInput(1, 3, 63, {Frame(vx30, 0x07, {0})}));
  Put("link", "lnb_record.bin", LinkInput(2, 0, 63, {Frame(vx40, 0x04, Lnb("Universal", false).EncodeMeter())}));
  Put("link", "spectrum_header.bin", LinkInput(3, 3, 63, {Frame(vx30, 0x43, SpectrumReplyData(0))}));
  // Piece 31 gives 32-byte reads.
  Put("link", "spectrum_record.bin", LinkInput(4, 3, 31, {Frame(vx30, 0x42, SpectrumReplyData(9))}));
  {
    const std::vector<uint16_t> s = Samples(30);
    Put("link", "sweep.bin", LinkInput(5, 3, 63, {Frame(vx30, 0x44, PackSamples(s.data(), s.size()))}));
  }
  // Command byte 0x16 picks command 6 with arg (0x16 >> 4) | (3 << 4) = 0x31: mode 0x31 & 3 = 1,
  // and since bit 7 is clear, n = 0x31 >> 2 = 12.
  Put("link", "meas_vector.bin", LinkInput(6 | 0x10, 0x03, 63, {Frame(vx30, 0x65, MeasVectorData(4))}));
  Put("link", "channels.bin", LinkInput(7, 3, 63, {Frame(vx30, 0x68, ChannelAnswerData(2))}));
  Put("link", "channels_status.bin", LinkInput(7, 3, 63, {Frame(vx30, 0x68, {1})}));
  Put("link", "presets.bin", LinkInput(9, 3, 63, {Frame(vx30, 0x60, {1, 0, 2, 0, 1})}));
  Put("link", "decoder_params.bin", LinkInput(10, 3, 63, {Frame(vx30, 0x62, {0xB0, 0x04, 0xF4, 0x01, 0x6B, 0x6C, 0x05, 0, 0})}));
  Put("link", "directory_state.bin", LinkInput(11, 0, 63, {Frame(vx40, 0x63, {3, 2, 5, 0})}));
  Put("link", "set_meas_params.bin", LinkInput(12, 3, 63, {Frame(vx30, 0x50, {0x64, 0x02, 0x8F, 0x00})}));
  {
    // A command of several exchanges takes one segment per request: eight one-byte answers, 0x10
    // to 0x17.
    std::vector<Bytes> segs;
    for (int reg = 0; reg < 8; ++reg) segs.push_back(Frame(vx30, 0x95, {static_cast<uint8_t>(0x10 + reg)}));
    Put("link", "compass.bin", LinkInput(13, 3, 63, segs));
  }
  // The arg is 0 | (3 << 4) = 48, giving slot 48 % 99 = 48 and 48 % 4 = 0 transponders.
  Put("link", "write_sat.bin", LinkInput(14, 3, 63, {Frame(vx30, 0x06, {0})}));
  // Two frames for the probe's requests; the second carries another address byte.
  Put("link", "probe.bin", LinkInput(15, 0, 63, {Frame(vx40, 0x99, info), Frame(0xA0, 0x99, info)}));
  // A frame carrying the vx40 address while variant 3 is set.
  Put("link", "wrong_address.bin", LinkInput(0, 3, 63, {Frame(vx40, 0x99, info)}));
  // Piece 0 gives one-byte reads. The frame is 5 + 290 + 1 = 296 bytes with LEN 292 (0x24 0x01),
  // so it comes out one byte at a time. The arg of 48 reads slot 48 % 100 = 48.
  Put("link", "split_frame.bin", LinkInput(8, 3, 0, {Frame(vx30, 0x31, Bytes(290, 0x41))}));
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is required; otherwise the program prints its usage and exits with status
  // 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  // Each writer touches only its own target folder. Backup runs only in builds with
  // DRAVION_CORPUS_BACKUP.
  Trr();
  Tmf();
  Chl();
  Bsk();
  Profile();
  SatList();
  SatellitesXml();
#if DRAVION_CORPUS_BACKUP
  Backup();
#endif
  LnbDictionary();
  Loc();
  Replies();
  Link();
  return 0;
}
