// The "LastDir" setting shared by every open and save dialog: the folder of the file the
// user opened or saved last, with its trailing separator.
#pragma once
#include <QString>

namespace dravion {

class SettingsStore;

// The folder a file dialog starts in: the remembered folder when it still exists and is
// an ordinary folder, else the user's documents folder (XDG), else the home folder. Never
// a folder of a virtual file system (/proc, /sys, /dev, …), where a file dialog can block
// for good reading a file to guess its type.
QString ReadLastDir(SettingsStore* settings);
// Remembers the folder of a file that was opened or saved successfully; call it only
// after the file was read or written (a folder that refused a save is not remembered).
// Folders of virtual file systems are never remembered.
void StoreLastDir(SettingsStore* settings, const QString& file);
// True for a path inside a virtual file system (proc, sysfs, devtmpfs and the like).
bool IsVirtualFileSystemPath(const QString& path);

}  // namespace dravion
