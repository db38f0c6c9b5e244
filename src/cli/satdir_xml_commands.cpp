// "satdir import FILE.xml --slf-dir DIR" and "satdir export FILE.slf... --xml FILE.xml":
// satellites.xml lists to and from our satellite list files, without a meter.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>

#include "commands.h"
#include "common/files.h"
#include "localize/messages.h"
#include "meter_session.h"
#include "satdir/sat_list_file.h"
#include "satdir/satellites_xml.h"

namespace dravion::cli {

namespace {

// Gives each problem kind a fixed machine-readable reason for the JSON output, and "unknown" for a
// value outside the listed kinds.
const char* ProblemCode(SatXmlProblemKind kind) {
  switch (kind) {
    case SatXmlProblemKind::kBadPosition: return "position";
    case SatXmlProblemKind::kTooManySatellites: return "too-many-satellites";
    case SatXmlProblemKind::kNameShortened: return "name-shortened";
    case SatXmlProblemKind::kMissingValue: return "missing-value";
    case SatXmlProblemKind::kFrequency: return "frequency";
    case SatXmlProblemKind::kSymbolRate: return "symbol-rate";
    case SatXmlProblemKind::kPolarisation: return "polarisation";
    case SatXmlProblemKind::kModulation: return "modulation";
    case SatXmlProblemKind::kCodeRate: return "code-rate";
    case SatXmlProblemKind::kTooManyTransponders: return "too-many-transponders";
  }
  return "unknown";
}

// The problems as JSON, each also as a warning line on stderr.
Json ProblemsJson(Context& ctx, const std::vector<SatXmlProblem>& problems) {
  Json list = Json::array();
  for (const SatXmlProblem& p : problems) {
    const std::string text = SatXmlProblemText(p);
    ctx.err << "warning: " << text << '\n';
    Json j;
    j["reason"] = ProblemCode(p.kind);
    j["satellite"] = p.satellite;
    // A zero frequency and a line number of 0 or less both become JSON null, so a problem without
    // a transponder or source line carries no made-up number.
    j["frequencyKHz"] = p.frequencyKHz != 0 ? Json(p.frequencyKHz) : Json(nullptr);
    j["detail"] = p.detail;
    j["line"] = p.line > 0 ? Json(p.line) : Json(nullptr);
    j["message"] = text;
    list.push_back(j);
  }
  return list;
}

// Runs only through RunSatdirXml, which has already checked that there is exactly one file
// argument and that --slf-dir has a value, so the dereference here has a value to read.
int Import(Context& ctx, const ParsedArgs& a) {
  const std::string xmlPath = a.positional[1];
  const std::string slfDir = *a.Value("--slf-dir");
  RequireReadable(xmlPath);
  std::error_code ec;
  // A path that exists but is not a folder fails before the XML is read. A missing folder passes
  // here and is created further down.
  if (std::filesystem::exists(slfDir, ec) && !std::filesystem::is_directory(slfDir, ec)) Fail(ErrorCode::kFileWrite, Text(163), slfDir);

  const SatXmlReadResult r = ReadSatellitesXmlFile(xmlPath);
  if (!r.ok) Fail(LoadFailureCode(xmlPath), "not a satellites.xml list: " + r.error, xmlPath);
  // With no storable satellite nothing is written; the reason for every skipped entry goes into
  // the failure detail, one warning line each.
  if (r.directory.SatCount() == 0) {
    // The error line comes first; the reasons follow it.
    std::string detail = xmlPath;
    for (const SatXmlProblem& p : r.skipped) detail += "\nwarning: " + SatXmlProblemText(p);
    Fail(ErrorCode::kBadFile, "the list holds no satellite that can be stored", detail);
  }

  // Every name first, so a failure part-way can put the folder back as it was.
  std::vector<std::string> paths;
  // All file names are chosen before anything touches the disk. The numbers passed to the namer
  // are 1-based, so the first satellite gets 1.
  SlfFileNamer names;
  for (int i = 0; i < r.directory.SatCount(); ++i) {
    const std::string name = names.Next(r.directory.Sat(i), i + 1);
    paths.push_back((std::filesystem::path(slfDir) / name).string());
  }
  std::filesystem::create_directories(slfDir, ec);
  if (ec || !std::filesystem::is_directory(slfDir, ec)) Fail(ErrorCode::kFileWrite, Text(163), slfDir);
  // Holds what each target path contained before the import; nullopt means the file did not exist,
  // and a rollback then removes that file instead of restoring it.
  std::vector<std::optional<Bytes>> before;
  for (const std::string& p : paths) before.push_back(ReadWholeFile(p));

  // When file i fails, only files 0 to i-1 have been written by this run, so only those are put
  // back.
  for (size_t i = 0; i < paths.size(); ++i) {
    if (WriteSatListFile(r.directory, static_cast<int>(i), paths[i])) continue;
    // errno is saved first because the restore and remove calls may overwrite it, and FailSave
    // reports the reason held in errno.
    const int error = errno;
    for (size_t k = 0; k < i; ++k) {
      if (before[k]) SaveFileAtomically(paths[k], *before[k]);
      else std::filesystem::remove(paths[k], ec);
    }
    errno = error;
    FailSave(paths[i]);
  }

  Json j;
  j["file"] = xmlPath;
  j["satellites"] = Json::array();
  for (int i = 0; i < r.directory.SatCount(); ++i) {
    const SatRecord& sat = r.directory.Sat(i);
    Json s;
    s["name"] = sat.Name();
    s["position"] = PositionText(sat);
    s["transponders"] = r.directory.TransponderCountOf(i);
    // paths was filled in satellite order, so index i names the file written for satellite i.
    s["file"] = paths[static_cast<size_t>(i)];
    j["satellites"].push_back(s);
  }
  j["transponders"] = r.directory.TransponderCount();
  j["skipped"] = ProblemsJson(ctx, r.skipped);
  WriteJson(ctx, j);
  return kExitOk;
}

int Export(Context& ctx, const ParsedArgs& a) {
  // The first positional argument is the subcommand; every argument after it is a list file.
  const std::vector<std::string> files(a.positional.begin() + 1, a.positional.end());
  const std::string xmlPath = *a.Value("--xml");
  // The count check comes before any file is opened, so too many arguments fail as a usage error
  // rather than a read error.
  if (static_cast<int>(files.size()) > kMaxSatListFiles)
    UsageError("satdir export takes at most " + std::to_string(kMaxSatListFiles) + " files");
  for (const std::string& f : files) RequireReadable(f);
  SatDirectory dir;
  // Not tied to a meter: every transponder the largest list (a VX-30's) holds is kept.
  const SatListReadResult r = ReadSatListFiles(dir, files, MaxTranspondersPerSatellite(kVariantVX30));
  if (!r.ok) Fail(ErrorCode::kFileRead, Text(163));
  // Notices are only warnings: the export goes on, and the path is printed only when the notice
  // names one.
  for (const UserNotice& n : r.notices) ctx.err << "warning: " << n.text << (n.path.empty() ? "" : ": " + n.path) << '\n';
  if (r.transponderTableFull) Fail(ErrorCode::kLimit, "the files hold more transponders than one list can (22077)");
  if (dir.SatCount() == 0) Fail(ErrorCode::kBadFile, "the files hold no satellite", files.front());

  // Entries the XML writer cannot express are left out and reported under "skipped"; they do not
  // stop the export.
  const SatXmlWriteResult xml = SatellitesXmlText(dir);
  if (!WriteSatellitesXmlFile(xml, xmlPath)) FailSave(xmlPath);
  Json j;
  j["file"] = xmlPath;
  j["satellites"] = xml.satellites;
  j["transponders"] = xml.transponders;
  j["skipped"] = ProblemsJson(ctx, xml.skipped);
  WriteJson(ctx, j);
  return kExitOk;
}

}  // namespace

// The first argument that is not an option decides. The values of --slf-dir and --xml are skipped,
// so in {"--xml", "out.xml", "export", "a.slf"} the loop passes over out.xml and returns true at
// "export".
bool IsSatdirFileCommand(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--slf-dir" || a == "--xml") {
      ++i;  // its value
      continue;
    }
    if (a.rfind("--", 0) == 0) continue;
    return a == "import" || a == "export";
  }
  return false;
}

int RunSatdirXml(Context& ctx, const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(args, {"--slf-dir", "--xml"}, {});
  // Every subcommand other than "import" takes the export branch.
  const std::string sub = a.positional.at(0);
  if (sub == "import") {
    if (a.positional.size() != 2 || !a.Value("--slf-dir")) UsageError("usage: satdir import FILE.xml --slf-dir DIR");
    if (a.Has("--xml")) UsageError("--xml belongs to satdir export");
    return Import(ctx, a);
  }
  if (a.positional.size() < 2 || !a.Value("--xml")) UsageError("usage: satdir export FILE.slf... --xml FILE.xml");
  if (a.Has("--slf-dir")) UsageError("--slf-dir belongs to satdir import");
  return Export(ctx, a);
}

}  // namespace dravion::cli
