/*
 * Builds the list of serial ports a meter may be on. ByIdLinks reads the by-id folder under
 * roots.dev and turns each link into the device node it names. The sysfs tty folder supplies
 * terminal names; a name is kept when TerminalRank knows its kind and HasHardware finds a device
 * behind it, and the kept names are sorted by kind and then by NaturalLess. ListMeterPorts puts
 * the links first, the terminals next and the configured path last, and FirstUsbSerialPort takes
 * the first USB entry of that list.
 */
#include "link/port_list.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace dravion {

namespace {

// rfind starting at position 0 can only match at the start, so this is a prefix test that never
// scans the rest of the string.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::vector<std::string> DirectoryNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened (absent from a test tree, or no sysfs) yields an empty list,
  // not an error.
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // Entries come in readdir order; every caller sorts them itself.
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// "ttyUSB2" before "ttyUSB10".
bool NaturalLess(const std::string& a, const std::string& b) {
  // Splits a name into the text before its trailing digits and their value, so "ttyUSB2" gives
  // ("ttyUSB", 2) and "ttyUSB10" gives ("ttyUSB", 10); the pair comparison then orders by text
  // first and number second.
  auto split = [](const std::string& s) {
    size_t i = s.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
    long number = -1;
    // A name with no trailing digits, or with ten or more of them, gets -1. This keeps std::stol
    // away from values it could not hold, and such names sort before numbered names with the same
    // stem.
    if (i < s.size() && s.size() - i < 10) number = std::stol(s.substr(i));
    return std::make_pair(s.substr(0, i), number);
  };
  return split(a) < split(b);
}

// The kind order of the terminals in the list.
int TerminalRank(const std::string& name) {
  static const char* const kinds[] = {"ttyS", "ttyUSB", "ttyACM", "ttyAMA", "rfcomm"};
  // "ttyS" must not take "ttySAC" and the like: a number follows the prefix.
  for (int i = 0; i < 5; ++i) {
    const std::string prefix = kinds[i];
    // The size check gives a bare "ttyS" no rank, and the all-digits tail check is what rejects
    // "ttySAC0".
    if (name.size() > prefix.size() && StartsWith(name, kinds[i]) &&
        std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return i;
  }
  // -1 marks a name of no listed kind; ListMeterPorts drops it.
  return -1;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A terminal of sysfs with a device and a driver behind it; a legacy ttyS placeholder
// without a UART (type 0) is none.
bool HasHardware(const PortListRoots& roots, const std::string& name) {
  const std::string base = roots.sysClassTty + "/" + name;
  if (!Exists(base + "/device")) return false;
  // Only ttyS terminals need the driver and type checks; the other kinds count as hardware once
  // their device entry exists.
  if (TerminalRank(name) != 0) return true;
  char link[512];
  if (::readlink((base + "/device/driver").c_str(), link, sizeof link - 1) <= 0) return false;
  if (FILE* f = std::fopen((base + "/type").c_str(), "r")) {
    int type = -1;
    if (std::fscanf(f, "%d", &type) != 1) type = -1;
    std::fclose(f);
    // A missing or unreadable type file does not exclude the port; only a type read as 0 does.
    if (type == 0) return false;
  }
  return true;
}

std::vector<PortEntry> ByIdLinks(const PortListRoots& roots) {
  std::vector<PortEntry> links;
  const std::string folder = roots.dev + "/serial/by-id";
  std::vector<std::string> names = DirectoryNames(folder);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    PortEntry e;
    e.path = folder + "/" + name;
    e.usb = true;
    char target[512];
    // readlink does not terminate the text, hence the byte kept free here and the terminator
    // written below; an entry that is no link fails here and is skipped.
    const ssize_t n = ::readlink(e.path.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    std::string t = target;
    // The links are relative ("../../ttyUSB0"): the device is the last part.
    const size_t slash = t.rfind('/');
    // Example: "../../ttyUSB0" under dev "/dev" becomes "/dev/ttyUSB0"; the relative part is
    // dropped, not resolved.
    e.target = roots.dev + "/" + (slash == std::string::npos ? t : t.substr(slash + 1));
    // stat follows the link, so it fails once the device node is gone.
    if (!Exists(e.path)) continue;  // a link left behind by a device that is gone
    links.push_back(std::move(e));
  }
  return links;
}

}  // namespace

std::string PortEntry::Display() const {
  if (target.empty()) return path;
  const size_t slash = target.rfind('/');
  // Only the last part of the target is shown after the arrow, for example "→ ttyUSB0".
  return path + " \u2192 " + (slash == std::string::npos ? target : target.substr(slash + 1));
}

std::vector<PortEntry> ListMeterPorts(const PortListRoots& roots, const std::string& configured) {
  std::vector<PortEntry> ports = ByIdLinks(roots);
  std::vector<std::string> terminals;
  for (const std::string& name : DirectoryNames(roots.sysClassTty))
    if (TerminalRank(name) >= 0 && HasHardware(roots, name)) terminals.push_back(name);
  // Sorting by rank first keeps the kind order of TerminalRank, so every ttyS comes before every
  // ttyUSB whatever their numbers.
  std::sort(terminals.begin(), terminals.end(), [](const std::string& a, const std::string& b) {
    const int ra = TerminalRank(a), rb = TerminalRank(b);
    return ra != rb ? ra < rb : NaturalLess(a, b);
  });
  for (const std::string& name : terminals) {
    PortEntry e;
    e.path = roots.dev + "/" + name;
    const int rank = TerminalRank(name);
    // Ranks 1 and 2 are ttyUSB and ttyACM; ttyS, ttyAMA and rfcomm are marked as not USB.
    e.usb = rank == 1 || rank == 2;
    ports.push_back(std::move(e));
  }
  // The configured port is added only as an absolute path that exists and that no entry already
  // has as its path.
  if (!configured.empty() && configured[0] == '/' && Exists(configured) &&
      std::none_of(ports.begin(), ports.end(), [&](const PortEntry& p) { return p.path == configured; })) {
    PortEntry e;
    e.path = configured;
    ports.push_back(std::move(e));
  }
  return ports;
}

std::string FirstUsbSerialPort(const PortListRoots& roots) {
  // No configured path is passed, so the result comes only from by-id links and terminals; the
  // links come first, so a cable's stable name wins over its ttyUSB node.
  for (const PortEntry& e : ListMeterPorts(roots))
    if (e.usb) return e.path;
  return std::string();
}

}  // namespace dravion
