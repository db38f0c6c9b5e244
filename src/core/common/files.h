// File helpers shared by every file format: whole-file reads, saves that never lose
// what was on disk, and the lookup of the program's data files.
#pragma once
#include <optional>
#include <string>

#include "common/bytes.h"

namespace dravion {

// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<Bytes> ReadWholeFile(const std::string& path);

// Appends everything left to read from an open descriptor to `data`, reading again after
// an interrupted read. Returns 0, or the errno of the read that failed; the descriptor
// stays open.
int ReadRestOfFile(int fd, std::string& data);

// Writes the bytes to a temporary file beside `path`, flushes it and renames it over
// `path`. On any failure the temporary file is removed, the old file is untouched, errno
// holds the reason of the step that failed (EFBIG, ENOSPC, EACCES, ...) and false is
// returned. The file writers built on it leave errno the same way, so a caller can name
// the reason (SystemErrorText) right after a failed save.
bool SaveFileAtomically(const std::string& path, const Bytes& data);
bool SaveFileAtomically(const std::string& path, const std::string& data);

// The system's text for an errno value ("No space left on device"); a generic text for 0.
std::string SystemErrorText(int error);

// Folder of the running executable, with a trailing '/'.
std::string ExecutableDir();

// A data file (for example "loc_interface/en.loc"): beside the executable first, then in
// ../share/dravion from the executable (an installed tree, wherever its prefix is), then
// in the source tree's data folder when run from a build tree, then in the data folder of
// the configured install prefix. Returns the first path that exists, or the path beside
// the executable.
std::string FindDataFile(const std::string& relative);

}  // namespace dravion
