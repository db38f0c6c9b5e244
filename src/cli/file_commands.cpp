// show and export-csv: the file formats read by the core and printed as JSON.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "commands.h"
#include "common/cp1251.h"
#include "common/files.h"
#include "common/tables.h"
#include "localize/catalogue.h"
#include "lnb/lnb_dictionary.h"
#include "measure/meas_protocol.h"
#include "satdir/sat_list_file.h"
#include "spectrum/csv_export.h"

namespace dravion::cli {

namespace {

// The kinds of file that show and export-csv tell apart; the kind comes only from the name's
// extension, never from the content.
enum class FileType { Trr, Tmf, Chl, SatList, Lnb, Firmware, Loc, Unknown };

// The extension is lower-cased first, so "DATA.TRR" and "data.trr" both give Trr. Both .slf and
// .ini are satellite lists and .txt is an LNB dictionary; any other extension, or none, gives
// Unknown, which RunShow reports as bad-file.
FileType TypeOf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".trr") return FileType::Trr;
  if (ext == ".tmf") return FileType::Tmf;
  if (ext == ".chl") return FileType::Chl;
  if (ext == ".slf" || ext == ".ini") return FileType::SatList;
  if (ext == ".txt") return FileType::Lnb;
  if (ext == ".bsk") return FileType::Firmware;
  if (ext == ".loc") return FileType::Loc;
  return FileType::Unknown;
}

// The catalogue's text, so the message follows the language LoadCliLanguage chose.
std::string OpenErrorText() { return Text(163); }

// An empty loader message falls back to the open-error text; LoadFailureCode then picks file-read
// when the path cannot be opened and bad-file when it can.
Json ShowTrr(const std::string& path) {
  SpectrumSet set;
  const TrrLoadResult r = LoadTrr(path, set);
  if (!r.ok) Fail(LoadFailureCode(path), r.message.empty() ? OpenErrorText() : r.message, path);
  return TrrJson(set);
}

Json ShowTmf(const std::string& path) {
  MeasProtocol protocol;
  const MeasProtocol::OpenResult r = protocol.OpenFile(path);
  // OpenFile itself reports whether the file opened and whether its content was accepted, so both
  // codes are chosen here without LoadFailureCode; a refused file uses the protocol's title as its
  // message.
  if (!r.opened) Fail(ErrorCode::kFileRead, OpenErrorText(), path);
  if (!r.ok) Fail(ErrorCode::kBadFile, protocol.title, path);
  return TmfJson(FixedText(protocol.magic.data(), protocol.magic.size()), protocol.records);
}

Json ShowChl(const std::string& path) {
  const ChlLoadResult r = OpenChl(path);
  if (!r.ok) Fail(LoadFailureCode(path), r.message.empty() ? OpenErrorText() : r.message, path);
  return ChlJson(r.entries);
}

Json ShowSatList(Context& ctx, const std::vector<std::string>& paths) {
  // Every path is checked before the read, so an unreadable file fails naming its own path; a
  // failure of the combined read itself names no path.
  for (const std::string& p : paths) RequireReadable(p);
  SatDirectory dir;
  // Not tied to a meter: every transponder the largest list (a VX-30's) can hold is kept.
  const SatListReadResult r = ReadSatListFiles(dir, paths, MaxTranspondersPerSatellite(kVariantVX30));
  if (!r.ok) Fail(ErrorCode::kFileRead, OpenErrorText());
  // Warnings go to stderr so stdout carries nothing but the JSON document.
  if (r.tooManyFiles) ctx.err << "warning: " << r.tooManyFilesNotice.text << '\n';
  for (const UserNotice& n : r.notices) {
    ctx.err << "warning: " << n.text << (n.path.empty() ? "" : ": " + n.path) << '\n';
  }
  return SatListJson(dir);
}

Json ShowLnb(const std::string& path) {
  RequireReadable(path);
  const LnbDictionaryFile f = LoadLnbDictionary(path);
  if (!f.ok) Fail(LoadFailureCode(path), f.error.empty() ? OpenErrorText() : f.error, path);
  return LnbJson(f.profiles);
}

Json ShowFirmware(const std::string& path) {
  RequireReadable(path);
  const BskLoadResult r = LoadBsk(path);
  if (!r.ok) Fail(LoadFailureCode(path), r.message, path);
  return FirmwareJson(r.file);
}

Json ShowLoc(const std::string& path) {
  RequireReadable(path);
  LanguageCatalogue catalogue;
  // The catalogue loads the file first, so a file it refuses fails before the name is read; the
  // second open reads the raw first line, still in cp1251.
  if (!catalogue.LoadFile(path)) Fail(ErrorCode::kFileRead, OpenErrorText(), path);
  std::ifstream in(path, std::ios::binary);
  // The name as the settings dialog lists it: the first line, at most 99 characters,
  // control characters shown as blanks.
  std::string first;
  std::getline(in, first);
  // The line is cut to 99 bytes before the trailing CR is stripped, so "English\r" becomes
  // "English"; every other byte below 32 then becomes a blank.
  if (first.size() > 99) first.resize(99);
  while (!first.empty() && (first.back() == '\r' || first.back() == '\n')) first.pop_back();
  for (char& c : first)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return LocJson(Cp1251ToUtf8(first), catalogue);
}

}  // namespace

void RequireReadable(const std::string& path) {
  // The error_code form keeps a missing path or a folder from throwing: both give false and fail
  // with file-read. Opening the stream then catches a regular file that cannot be read.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) Fail(ErrorCode::kFileRead, OpenErrorText(), path);
  std::ifstream probe(path, std::ios::binary);
  if (!probe) Fail(ErrorCode::kFileRead, OpenErrorText(), path);
}

int RunShow(Context& ctx, const std::vector<std::string>& args) {
  const ParsedArgs parsed = ParseArgs(args, {}, {});
  if (parsed.positional.empty()) UsageError("show needs at least one FILE");

  // Satellite list files together make one list, placed where the first of them stands.
  std::vector<std::string> satPaths;
  // This first pass gathers every satellite list so that the second pass can emit them as one
  // document at the first one's place: "a.trr b.slf c.txt d.ini" gives trr, satlist (b and d),
  // lnb.
  for (const std::string& p : parsed.positional) {
    if (TypeOf(p) == FileType::SatList) satPaths.push_back(p);
  }
  std::vector<Json> docs;
  bool satListDone = false;
  // Fail does not return and the JSON is written only after the loop, so the first bad file ends
  // the command before anything reaches stdout.
  for (const std::string& path : parsed.positional) {
    switch (TypeOf(path)) {
      case FileType::Trr: docs.push_back(ShowTrr(path)); break;
      case FileType::Tmf: docs.push_back(ShowTmf(path)); break;
      case FileType::Chl: docs.push_back(ShowChl(path)); break;
      case FileType::Lnb: docs.push_back(ShowLnb(path)); break;
      case FileType::Firmware: docs.push_back(ShowFirmware(path)); break;
      case FileType::Loc: docs.push_back(ShowLoc(path)); break;
      case FileType::SatList:
        if (!satListDone) docs.push_back(ShowSatList(ctx, satPaths));
        satListDone = true;
        break;
      case FileType::Unknown: Fail(ErrorCode::kBadFile, Text(kMsgUnknownFileType), path);
    }
  }
  // One file prints its document bare; several are wrapped as {"files": [...]} in command-line
  // order.
  if (docs.size() == 1) {
    WriteJson(ctx, docs.front());
  } else {
    Json files = Json::array();
    for (Json& d : docs) files.push_back(std::move(d));
    WriteJson(ctx, Json{{"files", std::move(files)}});
  }
  return kExitOk;
}

int RunExportCsv(Context& ctx, const std::vector<std::string>& args) {
  const ParsedArgs parsed = ParseArgs(args, {}, {"--dbm"});
  // Exactly two words are taken and --dbm is the only flag. The input must carry a .trr extension;
  // the output name is not checked before the export.
  if (parsed.positional.size() != 2) UsageError("export-csv needs FILE.trr and OUT.csv");
  const std::string& in = parsed.positional[0];
  const std::string& out = parsed.positional[1];
  if (TypeOf(in) != FileType::Trr) Fail(ErrorCode::kBadFile, Text(kMsgUnknownFileType), in);
  SpectrumSet set;
  const TrrLoadResult r = LoadTrr(in, set);
  if (!r.ok) Fail(LoadFailureCode(in), r.message.empty() ? OpenErrorText() : r.message, in);
  const bool dbm = parsed.flags.count("--dbm") != 0;
  if (!ExportSpectrumCsv(out, set, dbm)) FailSave(out);
  size_t longest = 0;
  // The reported "lines" is 2 plus one per spectrum plus the longest point count: three spectra
  // with at most 501 points give 506.
  for (const SpectrumEntry& e : set.spectra) longest = std::max<size_t>(longest, e.record.pointCount);
  WriteJson(ctx, Json{{"file", out},
                      {"spectra", set.spectra.size()},
                      {"lines", 2 + set.spectra.size() + longest},
                      {"units", dbm ? "dBm" : "dBuV"}});
  return kExitOk;
}

}  // namespace dravion::cli
