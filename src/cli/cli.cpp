/*
 * Holds the help texts and the top-level dispatcher of dravion-cli. RunCli first strips every
 * --json before "--". It then reads the global options in front of the command and answers any
 * --help among the command's arguments. Finally it hands the remaining arguments to the show,
 * export-csv, satdir file, print, meter or backup runners. Failures travel as CliFailure
 * exceptions thrown by Fail, FailSave and UsageError from anywhere below RunCli; RunCli catches
 * them and writes a single report through WriteFailure, returning the exit code the failure
 * carries. ParseArgs, ParseIntArg and ParseNumberArg are the argument helpers shared by the
 * command runners, and print runs only when a runner has been stored in PrintCommand's static
 * slot.
 */
#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "backup_commands.h"
#include "commands.h"
#include "error_codes.h"
#include "common/files.h"
#include "localize/messages.h"
#include "dravion_version.h"

namespace dravion::cli {

namespace {

// General help text; HelpText appends ErrorCodesText to it, so the raw string deliberately ends on
// the "Error codes:" heading and the aligned table follows directly after it.
const char* kOverview = R"(Usage: dravion-cli [--port NAME] COMMAND [ARGS]

The command-line tool of Dravion: reads and converts the meter's files and talks to
the meter. Output is one JSON document on stdout (JSON Lines for "measure"); texts
are UTF-8. Exit status: 0 success, 1 failure, 2 usage error. A failing command
changes no file. stderr's first line of a failure is "error: [CODE] message" (with
--json one line {"error":{"code":s,"message":s,"detail":s}} instead); the codes are
listed below and never change, the messages follow the language (English when
LC_ALL, LC_MESSAGES or LANG names English, or the program's language setting does
when they name none; the built-in Russian otherwise).

Options:
  --port NAME   the meter's transport: a serial device (/dev/ttyUSB0, /dev/pts/7),
                "libusb" or "Ezusb-N". Without it the SerialPortName setting applies.
  --help        this text; "dravion-cli COMMAND --help" describes one command.
  --version     print "dravion-cli" and the program version.
  --json        report a failure as a JSON object on stderr.

File commands:
  show FILE [FILE...]            print a file's records as JSON (type by extension)
  export-csv FILE.trr OUT.csv [--dbm]
                                 write the spectra of a .trr file as a CSV table
  print FILE.tmf|FILE.chl|FILE.trr --pdf OUT.pdf [--rows 1,3-5]
                                 print a protocol, channel table or spectrum as PDF

Meter commands (the meter is found first; error "no-meter" when it is not):
  identify                       the meter's identity
  presets                        the active LNB profile and the bound satellites
  satdir read [--slf-dir DIR]    the satellite directory (optionally one .slf per satellite)
  satdir write SLOT FILE.slf     store a satellite list file in a directory slot
  satdir delete SLOT             delete a directory slot
  satdir import FILE.xml --slf-dir DIR
                                 a satellites.xml list as .slf files (no meter)
  satdir export FILE.slf... --xml FILE.xml
                                 .slf files as one satellites.xml (no meter)
  lnb list                       the meter's LNB profiles
  records list                   the meter's measurement records
  spectra list                   the headers of the spectra stored in the meter
  spectra get SLOT --trr FILE    save a stored spectrum as a .trr file
  measure --if MHZ|--rf MHZ [--lnb 1|2] --sr KSPS [--pol V|H|L|R] [--count N]
                                 measure a transponder, one JSON line per cycle
  channels [--if MHZ|--rf MHZ [--lnb 1|2] --sr KSPS [--pol V|H|L|R]]
                                 the DVB service list of the tuned transponder
  compass [--heading]            one reading of the compass axes (and the heading)
  firmware check FILE.bsk        a VX-30 firmware file against the connected meter
  firmware update FILE.bsk [--device N] [--yes]
                                 write a firmware file into a VX-30 on USB
  sweep --centre IF_MHZ --span MHZ [--maxres] [--sweeps N] --trr FILE
                                 run the live spectrum analyser for N sweeps

Backup and restore (see "dravion-cli backup --help"):
  backup DIR                     save everything the meter holds into a new folder
  restore DIR [--clear] [--dry-run]
                                 write a backup into the meter, read it back and compare

Settings: the user's settings (~/.config/QUAREN/Dravion.conf), or the INI file named
by the environment variable DRAVION_SETTINGS_FILE.

Error codes:
)";

// Texts of single commands, each returned unchanged by HelpText for its own command name; unlike
// kOverview none of them gets the error-code table appended.
const char* kShowHelp = R"(Usage: dravion-cli show FILE [FILE...]

Prints the records of a file as one JSON document. The type follows the extension
(letter case ignored). Record fields carry the stored numbers; texts are decoded
from cp1251; fields marked (derived) are computed.

Decoded fields (snake_case, beside the stored ones, in every command's output):
  meter_slot       the meter slot, null where the slot holds 65535 (not in a meter)
  date             ISO 8601 "YYYY-MM-DDTHH:MM" (satellites: update_date "YYYY-MM-DD"),
                   null when none is stored
  level_dbm, level_dbuv, mer_db, cn_db, noise_margin_db
                   in dBm, dBuV and dB, rounded to the meter's 0.1 dB; null where the
                   meter marks the figure as not measured
  centre_if_mhz    a spectrum's IF centre in MHz
Spectrum samples stay in tenths of dBuV.

  .trr  {"type":"trr","title":s,"minFreqMHz":f,"maxFreqMHz":f,
         "stamp":{"minute","hour","day","month","year"},
         "transponders":[{"spare0","freqMHz","polarisation","codeRate","modulation",
                          "symbolRate","owner","spare9"}],
         "spectra":[{"slot","name","spanMHz","centreMHz","centreKHz","timeWord",
                     "dateWord","loMHz","spare33","flags","spare36","pointCount",
                     "samples":[tenths of dBuV]}]}
        min/max and the attenuator bits of flags as loading leaves them (derived)
  .tmf  {"type":"tmf","magic":s,"records":[{"slot","name","preBER","postBER","mer",
         "noiseMargin","cn","minute","hour","day","month","year","network",
         "posDegrees","posFraction","posLetter","level","rfMHz","symbolRate",
         "polarisation","codeRateIndex","standard","modulation","validMarker",
         "cnMarker","marginMarker","marginCopy","comment"}]}
  .chl  {"type":"chl","entries":[{"name","serviceType","videoPid","audioPid",
         "scrambling","running"}]}
  .slf, .ini  (several files make one list)
        {"type":"satlist","satellites":[{"slot","name","posCode","posDegrees",
         "posTenths","posWest","band","updateDate","caption" (derived),
         "transponders":[{"freqMHz","polarisation","symbolRate","codeRate",
                          "modulation","spare0","spare9","caption" (derived)}]}]}
  .txt  LNB dictionary: {"type":"lnb","profiles":[{"slot","name","converters",
         "lo1Low","lo1High","lo1Select","pol1Select","input1","lo2Low","lo2High",
         "lo2Select","pol2Select","input2"}]}   (converters 0 = one converter)
  .bsk  {"type":"firmware","pageCount","pageSize","hardware":[s],"firmware":[s]}
        (the version texts are derived)
  .loc  {"type":"loc","displayName":s,"forms":[{"name","caption":s|null,
         "components":[{"name","kind","text"}]}],"arrays":{name:[s]},
         "messages":{"key":s}}

Several files of different types: {"files":[one document per file]}. A file that
cannot be read fails the command with its message.
)";

const char* kExportHelp = R"(Usage: dravion-cli export-csv FILE.trr OUT.csv [--dbm]

Writes the spectra of a .trr file as a text table in cp1251 with CR LF line ends:
the spectra list (captions, then one line per spectrum), an empty line, then one line
per point with "frequency;level;" for each spectrum (";;" after a spectrum's last
point). Lines after the first use "," as decimal separator. Levels are dBuV, or dBm
with --dbm. Frequencies are RF and run upward (an inverted band is reversed).
Prints {"file":s,"spectra":i,"lines":i,"units":"dBuV"|"dBm"}. OUT.csv is replaced
only when complete.
)";

const char* kPrintHelp = R"(Usage: dravion-cli print FILE.tmf|FILE.chl|FILE.trr --pdf OUT.pdf [--rows 1,3-5]

Prints a measurement protocol (.tmf), a DVB channel table (.chl) or a spectrum (.trr)
with the program's own print layouts (A4 landscape) into a PDF file; no display is
needed. --rows chooses rows of a protocol or channel table by number from 1 (commas
and ranges); without it every row is printed. A spectrum file prints its first
spectrum on one page. Prints {"file":s,"pdf":s,"layout":"protocol"|"channels"|
"spectrum","rows":i,"pages":i} ("rows" not for a spectrum). OUT.pdf is replaced only
when complete.
)";

const char* kIdentifyHelp = R"(Usage: dravion-cli identify

Finds the meter and prints {"variant":i,"variant_name":s,"model":s,"firmware":s,"serial":s,
"hardware":s,"hardwareRevision":i,"newFirmware":b,"bandLowMHz":i,"bandHighMHz":i}
and, for the VX-40, "moduleSerial":s and "moduleModification":s.
variant: 0 VX-40, 1 VX-20, 2 VX-21, 3 VX-30; variant_name "vx40", "vx20", "vx21", "vx30".
)";

const char* kPresetsHelp = R"(Usage: dravion-cli presets

Prints the meter's presets: {"activeLnb":i,"lnb1Sat":i,"lnb2Sat":i} (slots as stored),
and decoded "active_lnb_slot", "lnb1_satellite_slot", "lnb2_satellite_slot": the slot, or
null where the stored value names no slot.
)";

// One text serves all five satdir forms, including the file-only import and export that RunCli
// routes to RunSatdirXml; HelpText has a single "satdir" entry.
const char* kSatdirHelp = R"(Usage: dravion-cli satdir read [--slf-dir DIR]
       dravion-cli satdir write SLOT FILE.slf
       dravion-cli satdir delete SLOT
       dravion-cli satdir import FILE.xml --slf-dir DIR
       dravion-cli satdir export FILE.slf... --xml FILE.xml

read    prints the meter's satellite directory as satlist JSON (see "show --help"),
        each satellite with its meter "slot" (0..98). With --slf-dir every satellite
        is also written to DIR as "<degrees><E|W>.slf" (013E.slf; a second satellite
        with the same name gets "-<slot+1>"), and each satellite carries "file":s.
write   stores the first satellite of FILE.slf with its transponders in SLOT (0..98);
        prints {"slot":i,"name":s,"transponders":i}.
delete  deletes SLOT; prints {"slot":i,"deleted":true}.

import  satdir import FILE.xml --slf-dir DIR   (no meter needed)
        reads a satellites.xml list (Linux set-top-box and scanning tools) and writes
        one .slf file per satellite into DIR, named as "read" names them. Prints
        {"file":s,"satellites":[{"name","position","transponders","file"}],
         "transponders":i,"skipped":[...]}.
export  satdir export FILE.slf... --xml FILE.xml   (no meter needed)
        writes the satellites of the list files as one satellites.xml. Prints
        {"file":s,"satellites":i,"transponders":i,"skipped":[...]}.
        Mapping: DVB-S is system 0 (QPSK), DVB-S2 QPSK/8PSK/16APSK/32APSK system 1;
        polarisation H/V/L/R 0..3; frequency kHz, symbol rate S/s; "Auto" fec_inner 0.
        Whatever the other side cannot hold exactly (QAM16, DVB-S2 without a named
        modulation, a code rate the modulation does not allow, 6/7, a frequency that is
        no whole MHz, a symbol rate that is no whole kS/s) is left out, never rounded:
        each is a "warning: " line on stderr and an entry of "skipped":
        {"reason":s,"satellite":s,"frequencyKHz":i|null,"detail":s,"line":i|null,
         "message":s}; reason is one of position, too-many-satellites, name-shortened,
        missing-value, frequency, symbol-rate, polarisation, modulation, code-rate,
        too-many-transponders. A document that is no satellites.xml, or one without a
        satellite we can store, fails and writes nothing.
)";

const char* kLnbHelp = R"(Usage: dravion-cli lnb list

Prints the meter's LNB profiles: {"type":"lnb","active":i,"profiles":[...]} with the
profile fields of "show --help" and the meter slot (0..49) in "slot".
)";

const char* kRecordsHelp = R"(Usage: dravion-cli records list

Prints the meter's measurement directory as tmf JSON (see "show --help"), each record
with its meter slot. "magic" is the one a .tmf file of this meter would carry.
)";

// Shared by both spectra subcommands; HelpText looks up only the first word of the command line.
const char* kSpectraHelp = R"(Usage: dravion-cli spectra list
       dravion-cli spectra get SLOT --trr FILE

list  prints {"spectra":[{"slot","name","spanMHz","centreMHz","centreKHz","timeWord",
      "dateWord","loMHz","spare33","flags","spare36","pointCount"}]} of the spectra
      stored in the meter.
get   reads the stored spectrum SLOT (0..99) and saves it as a .trr file; prints the
      trr JSON of the saved file.
)";

const char* kMeasureHelp = R"(Usage: dravion-cli measure --if MHZ|--rf MHZ [--lnb 1|2] --sr KSPS [--pol V|H|L|R] [--count N]

Tunes the meter and measures over and over, N times (without --count until
interrupted). The symbol rate is in kS/s (1..45000), the polarisation V by default.
  --if MHZ   the IF at the meter input (e.g. 1200.5); it must lie inside the meter's IF
             band ("identify" prints bandLowMHz..bandHighMHz), else a usage error.
  --rf MHZ   the transponder's frequency (e.g. 12692): the LO and band are chosen as
             the measurement window chooses them, through the active LNB profile of the
             input: the first LO, or the second (high band) when the IF through the
             first falls outside the meter's IF band. An RF no LO brings into the band is
             a usage error.
  --lnb 1|2  the LNB input (1 by default).
One JSON line per cycle:
{"levelDbm":f,"locked":b,"preBER":f,"postBER":f,"mer":f,"cn":f,"noiseMargin":f|null,
 "network":s,"orbit":s|null,"codeRate":s,"modulation":s,"level_dbm":f,"level_dbuv":f,
 "mer_db":f,"cn_db":f,"noise_margin_db":f|null,"lnb_input":i,"if_mhz":f}
and with --rf also "rf_mhz":f,"lo_mhz":i,"band":"low"|"high","lnb_profile":s.
levelDbm has the attenuation added back; mer, cn and noiseMargin are in dB; all are
rounded to 0.1. While not locked the quality figures mean nothing, codeRate and
modulation are "-", network is empty and noiseMargin and orbit are null.
)";

const char* kChannelsHelp = R"(Usage: dravion-cli channels [--if MHZ|--rf MHZ [--lnb 1|2] --sr KSPS [--pol V|H|L|R]]

Reads the DVB service list of the transponder the meter is tuned to (with --if or --rf
it is tuned first, as "measure" tunes) and prints chl JSON (see "show --help"). An empty
list gives no entries.
)";

const char* kCompassHelp = R"(Usage: dravion-cli compass [--heading]

Reads the compass once: {"x":i,"y":i,"z":i} (raw axis values).
With --heading the sensor is switched on for the reading, the mean of as many readings
as the stored accuracy (EACC) is taken, and the heading is worked out with the stored
calibration (EC1..EC4) as the program's compass window does:
{"x":i,"y":i,"z":i,"nx":f,"ny":f,"heading":f|null,"calibrated":b}
heading is in degrees, null when it cannot be worked out; calibrated is false when no
complete calibration is stored (the start extremes are used then).
)";

// Covers both firmware subcommands under the single "firmware" key of HelpText.
const char* kFirmwareHelp = R"(Usage: dravion-cli firmware check FILE.bsk
       dravion-cli firmware update FILE.bsk [--device N] [--yes]

check   checks the firmware file and compares the versions it accepts with the
        connected meter's, as the update does; writes nothing. Prints
        {"file":s,"pageCount":i,"hardwareList":[s],"firmwareList":[s],"model":s,
         "hardware":s,"firmware":s,"hardwareCompatible":b,"firmwareCompatible":b}
        (hardware and firmware in the form "identify" prints). Exit status 1 when
        the meter does not fit the file.
update  writes the file into a VX-30 on USB: the meter is switched into its boot
        loader, found again and checked, then every page is written and confirmed.
        --device N chooses the N-th meter of the USB list (0 first; needed when
        several are connected). A meter whose firmware version the file does not
        list is written only with --yes. Progress goes to stderr; the steps to
        log.txt. Prints {"result":"success","device":s,"pages":i,"hardware":s,
        "firmware":s,"bootRequested":b}. If an update is interrupted, the meter
        stays in its boot loader: run the update again.
)";

// Returned for "backup --help"; the command itself is routed through IsBackupCommand and
// RunBackupCommand.
const char* kBackupHelp = R"(Usage: dravion-cli backup DIR

Saves everything the meter holds into DIR, a new or empty folder:
  manifest.json   {"format":1,"complete":b,"created":ISO 8601,"variant":i,"model":s,
                   "identity":{...},"presets":{...},"saved":[s],"counts":{"satellites",
                   "transponders","lnbProfiles","measurements","spectra"},"satellites":[
                   {"slot","file","name","transponders","updateDate","spares"?}],
                   "lnbProfiles":{"file","profiles":[{"slot","name","reserved"?}]},
                   "measurements":{"file","slots"},"spectra":{"file","slots"},"notSaved"?}
  NNNE.slf        one satellite list file per satellite (the names of satdir read)
  lnb.txt         the LNB profiles as a local dictionary file
  records.tmf     the measurement records
  spectra.trr     the stored spectra (not on the VX-30, which has none)
The manifest keeps the meter slots and the bytes the files cannot hold, so a restore
gives the meter back what it held. The backup is built in a hidden folder beside DIR
and becomes DIR at the end: DIR never holds a half-written file. If the meter is lost
half-way, the parts read completely are kept, manifest.json says "complete": false
and names the part that failed, the exit status is 1 and stderr says what was saved;
such a backup is not restored. Progress goes to stderr on a terminal. Prints the
manifest with "folder":s.
)";

const char* kRestoreHelp = R"(Usage: dravion-cli restore DIR [--clear] [--dry-run]

Writes a backup made by "backup" into the connected meter: the satellites into their
slots (the satellite store job), the LNB profiles, the measurement records and the
presets. Records the meter already holds unchanged are not written again. Before
anything is written every file of DIR is read and checked, the meter's current records
are read, and the backup is checked against the meter's model: more transponders on
a satellite than the model takes (VX-40, VX-20, VX-21 150; VX-30 223) or an LNB input
only the VX-30 has refuses the whole restore with the reasons. Stored spectra are never
written (the meter takes none over the link; the VX-30 has none): "spectra" says so.
  --clear     also delete the meter's satellites, LNB profiles and measurement records
              whose slots the backup does not hold
  --dry-run   print what would change and write nothing
Afterwards the meter is read back and compared with the backup. Prints
{"folder":s,"source":{"variant","model"},"target":{"variant","model"},"dryRun":b,
 "clear":b,"satellites":{"write":[slot],"unchanged":[slot],"delete":[slot]},
 "lnbProfiles":{...},"measurements":{...},"presets":{"write":b},
 "spectra":{"inBackup":i,"restored":0,"reason":s|null},"differences":[s]}
Exit status 1 when a check refused the backup (nothing written), when the link was
lost while writing (stderr names what was written; run the restore again), or when
the read-back differs ("differences" lists the slots).
)";

const char* kSweepHelp = R"(Usage: dravion-cli sweep --centre IF_MHZ --span MHZ [--maxres] [--sweeps N] --trr FILE

Runs the live spectrum analyser as the program does (presets, LNB profile, front-end
tuning, sweep mode, then chunk after chunk) until N complete sweeps (default 1) have
been merged, saves the live spectrum as a .trr file and prints
{"pointCount":i,"sweeps":i,"centre_if_mhz":f,"span_mhz":i,"lo_mhz":i,"lnb_input":i,
 "if_low_mhz":f,"if_high_mhz":f,"rf_low_mhz":f,"rf_high_mhz":f,"resolution_mhz":f,
 "samples":[i...],"maxHold":[i...]}
(levels in tenths of dBuV): the centre, span, LO and frequency range actually swept.
The IF centre is moved, when needed, so that the whole span lies inside the meter's IF
band. --span is checked against the model's span list before the sweep starts: 50, 100,
200, 500, 1000, 1200 on the VX-40; 1200 on the VX-20 and VX-21; on the VX-30 the spans
its hardware and firmware offer (100, 200, 500, 1200, 1750 at most). --maxres asks for
the finest resolution where the model offers it. A meter that refuses the spectrum
mode ends the command at once ("refused"); progress goes to stderr on a terminal.
)";

}  // namespace

// Maps a command name to its help text by exact, case-sensitive comparison; the empty name and any
// name not listed here (for example "help" or a misspelt command) fall through to the overview
// with the error-code table.
std::string HelpText(const std::string& command) {
  if (command == "show") return kShowHelp;
  if (command == "export-csv") return kExportHelp;
  if (command == "print") return kPrintHelp;
  if (command == "identify") return kIdentifyHelp;
  if (command == "presets") return kPresetsHelp;
  if (command == "satdir") return kSatdirHelp;
  if (command == "lnb") return kLnbHelp;
  if (command == "records") return kRecordsHelp;
  if (command == "spectra") return kSpectraHelp;
  if (command == "measure") return kMeasureHelp;
  if (command == "channels") return kChannelsHelp;
  if (command == "compass") return kCompassHelp;
  if (command == "firmware") return kFirmwareHelp;
  if (command == "sweep") return kSweepHelp;
  if (command == "backup") return kBackupHelp;
  if (command == "restore") return kRestoreHelp;
  // kOverview is a plain C string, so the concatenation builds the std::string from the
  // std::string returned by ErrorCodesText.
  return kOverview + ErrorCodesText();
}

// Function-local static slot for the print runner, null until someone assigns through the returned
// reference; RunCli checks it before every call, so a build that never stores a runner reports
// print as unsupported instead of calling null.
CommandRunner& PrintCommand() {
  static CommandRunner runner = nullptr;
  return runner;
}

// Never returns: it throws, and callers rely on that to stop. The exit status follows from the
// code alone, kUsage giving kExitUsage (2) and every other code kExitFailure (1).
void Fail(ErrorCode code, const std::string& message, const std::string& detail) {
  throw CliFailure{code == ErrorCode::kUsage ? kExitUsage : kExitFailure, code, message, detail};
}
// errno is read before anything else, since building the message through Text and string
// operations may change it; with errno 0 the message is just the localized text and the path,
// without the ": " system-error suffix.
void FailSave(const std::string& path) {
  const int error = errno;
  Fail(ErrorCode::kFileWrite, Text(kMsgCannotSaveFile) + " " + path + (error != 0 ? ": " + SystemErrorText(error) : std::string()));
}
// Same as Fail(ErrorCode::kUsage, message) with an empty detail, spelled out to throw directly
// with exit status 2.
void UsageError(const std::string& message) { throw CliFailure{kExitUsage, ErrorCode::kUsage, message, {}}; }

// Classifies a load that has already failed. A path that is no regular file (missing, a directory,
// or one whose status cannot be read, the error_code keeping the call from throwing) is a read
// failure. A file that opens means its content was refused, so kBadFile. One that exists but will
// not open, for example for lack of permission, is again kFileRead.
ErrorCode LoadFailureCode(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return ErrorCode::kFileRead;
  std::ifstream probe(path, std::ios::binary);
  return probe ? ErrorCode::kBadFile : ErrorCode::kFileRead;
}

// Linear search through kErrorCodes; a code absent from that table is reported under the name
// "internal".
std::string_view ErrorCodeName(ErrorCode code) {
  for (const ErrorCodeEntry& e : kErrorCodes)
    if (e.code == code) return e.name;
  return "internal";
}

// Builds the aligned code table of the overview: width is the longest name, and each line is two
// spaces, the name, padding to width + 2, then the meaning. Example: with width 8, a 5-letter name
// gets 5 spaces, so every meaning starts in column 12.
std::string ErrorCodesText() {
  size_t width = 0;
  for (const ErrorCodeEntry& e : kErrorCodes) width = std::max(width, e.name.size());
  std::string text;
  for (const ErrorCodeEntry& e : kErrorCodes)
    text += "  " + std::string(e.name) + std::string(width + 2 - e.name.size(), ' ') + std::string(e.meaning) + "\n";
  return text;
}

namespace {

// The failure on stderr: "error: [code] message" (and the detail on the next line), or
// with --json one line {"error":{"code","message","detail"?}}.
void WriteFailure(const Context& ctx, ErrorCode code, const std::string& message, const std::string& detail) {
  // JSON form: one compact line on err, with "detail" left out when empty, so a reader can parse
  // every failure line by itself.
  if (ctx.jsonErrors) {
    Json e{{"code", std::string(ErrorCodeName(code))}, {"message", message}};
    if (!detail.empty()) e["detail"] = detail;
    ctx.err << Dump(Json{{"error", std::move(e)}}) << '\n';
    return;
  }
  // Plain form: the code name in brackets stays the same whatever the language, while message and
  // detail come localized from the thrower.
  ctx.err << "error: [" << ErrorCodeName(code) << "] " << message << '\n';
  if (!detail.empty()) ctx.err << detail << '\n';
  // Only usage failures point at the general help; runtime failures end after the message or
  // detail.
  if (code == ErrorCode::kUsage) ctx.err << "Try 'dravion-cli --help'.\n";
}

}  // namespace

// Returns a copy of the value stored for the option, which after ParseArgs is the last one given;
// an option never given yields nullopt rather than an empty string.
std::optional<std::string> ParsedArgs::Value(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

// Splits a command's arguments into positional words, value options and flags. Any argument not
// starting with "--" is positional, including single-dash words such as "-5" or "-". Everything
// after a lone "--" is positional too. Anything starting with "--" that is neither a known value
// option nor a bare known flag is a usage error, so callers must list every option they accept.
ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                     const std::set<std::string>& flagOptions) {
  ParsedArgs parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The size check makes "" and "-" positional; optionsEnded stays set for the rest of the list
    // once "--" has been seen.
    if (optionsEnded || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      parsed.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = a;
    std::optional<std::string> value;
    // Splits at the first '=', so "--rows=1,3-5" gives name "--rows" and value "1,3-5", and
    // "--x=a=b" keeps "a=b" as the value.
    if (auto eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    }
    if (valueOptions.count(name)) {
      if (!value) {
        if (i + 1 >= args.size()) UsageError("option " + name + " needs a value");
        // Without '=' the next argument is taken as the value whatever it looks like, so "--trr
        // --dbm" stores "--dbm" as the file name; a value option at the very end is a usage error.
        value = args[++i];
      }
      // A repeated value option overwrites the earlier one, so the last occurrence wins.
      parsed.values[name] = *value;
    } else if (flagOptions.count(name) && !value) {
      parsed.flags.insert(name);
    } else {
      UsageError("unknown option " + a);
    }
  }
  return parsed;
}

// Parses a decimal whole number within [low, high] or throws a usage error naming `what` and the
// range. strtol skips leading white space and accepts a sign, so " 7" and "+7" parse as 7, while
// "7x" stops at 'x' and is refused.
int ParseIntArg(const std::string& text, const std::string& what, int low, int high) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The empty check is needed because strtol on "" returns 0 with end at the terminator, which
  // would otherwise pass as the number 0; errno catches values outside long, and the range check
  // runs on the long before the narrowing cast.
  if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high) {
    UsageError(what + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
               ": " + text);
  }
  return static_cast<int>(v);
}

// Like ParseIntArg but for decimal numbers such as "1200.5". strtod also accepts forms like "1e3"
// and the words inf and nan, which isfinite turns away. The bounds appear in the message converted
// to long, so fractional bounds are printed without their fraction.
double ParseNumberArg(const std::string& text, const std::string& what, double low, double high) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < low || v > high) {
    UsageError(what + " must be a number from " + std::to_string(static_cast<long>(low)) + " to " +
               std::to_string(static_cast<long>(high)) + ": " + text);
  }
  return v;
}

// Each call writes one compact JSON document followed by a newline, so repeated calls produce one
// JSON line per document.
void WriteJson(Context& ctx, const Json& j) { ctx.out << Dump(j) << '\n'; }

int RunCli(const std::vector<std::string>& givenArgs, std::ostream& out, std::ostream& err,
           const CliOptions& options) {
  // The port starts unset; only --port in front of the command fills it, and its absence lets the
  // SerialPortName setting apply as the overview describes.
  Context ctx{out, err, options, std::nullopt};
  // --json may stand anywhere before "--": the failures of the whole run are JSON.
  std::vector<std::string> args;
  bool optionsEnded = false;
  for (const std::string& a : givenArgs) {
    // The "--" itself is kept in args, so the command's own ParseArgs still ends option parsing at
    // it; a "--json" after it stays as an ordinary argument.
    if (a == "--") optionsEnded = true;
    if (!optionsEnded && a == "--json") {
      ctx.jsonErrors = true;
      continue;
    }
    args.push_back(a);
  }
  // Everything after the --json pre-pass runs inside the try, so usage errors from the global
  // options below are reported through WriteFailure like any other failure.
  try {
    size_t i = 0;
    // Global options before the command.
    for (; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Answers at once, whatever follows: "dravion-cli --help show" prints the overview, not the
      // help of show.
      if (a == "--help" || a == "-h") {
        out << HelpText("");
        return kExitOk;
      }
      if (a == "--version") {
        out << "dravion-cli " << kProgramVersion << '\n';
        return kExitOk;
      }
      // The word after --port is taken as its value even when it starts with '-'; a repeated
      // --port overwrites the earlier one.
      if (a == "--port") {
        if (i + 1 >= args.size()) UsageError("option --port needs a value");
        ctx.port = args[++i];
      } else if (a.rfind("--port=", 0) == 0) {
        ctx.port = a.substr(7);
      } else if (a.rfind("-", 0) == 0) {
        UsageError("unknown option " + a);
      } else {
        break;
      }
    }
    // Catches both "--port=" and an empty argument after "--port", which the loop above would
    // otherwise store as an empty transport name.
    if (ctx.port && ctx.port->empty()) UsageError("option --port needs a value");
    if (i >= args.size()) UsageError("no command given");
    const std::string command = args[i];
    // rest holds every argument after the command word; the index is cast to long for the iterator
    // arithmetic.
    const std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
    // Any --help or -h among the command's arguments wins before the command runs, even behind
    // "--" or in the place of an option's value, because this scan ignores both; an unknown
    // command with --help is a usage error instead of the overview.
    for (const std::string& a : rest) {
      if (a == "--help" || a == "-h") {
        if (command != "show" && command != "export-csv" && command != "print" && !IsMeterCommand(command) &&
            !IsBackupCommand(command))
          UsageError("unknown command " + command);
        out << HelpText(command);
        return kExitOk;
      }
    }
    // "help CMD" prints that command's text; an unknown CMD gets the overview through HelpText's
    // fallback, and words after CMD are ignored.
    if (command == "help") {
      out << HelpText(rest.empty() ? "" : rest[0]);
      return kExitOk;
    }
    if (command == "show") return RunShow(ctx, rest);
    if (command == "export-csv") return RunExportCsv(ctx, rest);
    // The satdir forms IsSatdirFileCommand accepts need no meter, so they are routed here before
    // IsMeterCommand below could take the satdir command.
    if (command == "satdir" && IsSatdirFileCommand(rest)) return RunSatdirXml(ctx, rest);
    if (command == "print") {
      // Fail throws, so the call on the next line is reached only with a runner present.
      if (!PrintCommand()) Fail(ErrorCode::kUnsupported, "print needs the program's print layouts, which this build of dravion-cli does not have");
      return PrintCommand()(ctx, rest);
    }
    if (IsMeterCommand(command)) return RunMeterCommand(ctx, command, rest);
    if (IsBackupCommand(command)) return RunBackupCommand(ctx, command, rest);
    // Throws as well, so control never reaches the end of the function without a return value.
    UsageError("unknown command " + command);
  } catch (const CliFailure& f) {
    WriteFailure(ctx, f.code, f.message, f.detail);
    return f.exitCode;
  } catch (const std::exception& e) {
    WriteFailure(ctx, ErrorCode::kInternal, e.what(), {});
    return kExitFailure;
  }
}

}  // namespace dravion::cli
