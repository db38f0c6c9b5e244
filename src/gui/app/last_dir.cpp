/*
 * Picks and remembers the folder that file dialogs start in, kept in the "LastDir" setting with a
 * trailing '/'. ReadLastDir uses the stored folder only when it is absolute, exists and is not on
 * a virtual file system. Otherwise it falls back to the documents folder, then the home folder.
 * StoreLastDir writes a file's folder under the same checks, and both rely on
 * IsVirtualFileSystemPath.
 */
#include "app/last_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include "settings/settings.h"

namespace dravion {

namespace {

QString WithSeparator(QString dir) {
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

QString DefaultFolder() {
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!docs.isEmpty() && QDir(docs).exists() && !IsVirtualFileSystemPath(docs)) return WithSeparator(docs);
  return WithSeparator(QDir::homePath());
}

bool UnderVirtualRoot(const QString& clean) {
  for (const char* root : {"/proc", "/sys", "/dev"}) {
    const QString r = QLatin1String(root);
    // The '/' after the root keeps "/devices" from matching "/dev", while "/dev" itself and
    // "/dev/usb" match.
    if (clean == r || clean.startsWith(r + QLatin1Char('/'))) return true;
  }
  return false;
}

}  // namespace

bool IsVirtualFileSystemPath(const QString& path) {
  if (path.isEmpty()) return false;
  const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (UnderVirtualRoot(clean)) return true;
  // Mounted elsewhere: judge by the file system's type.
  QFileInfo info(clean);
  while (!info.exists() && info.absolutePath() != info.absoluteFilePath()) info = QFileInfo(info.absolutePath());
  // QStorageInfo is given the nearest existing ancestor the loop above climbed to, so a missing
  // "/mnt/a/b" is judged by "/mnt/a".
  const QByteArray type = QStorageInfo(info.absoluteFilePath()).fileSystemType();
  static const char* const kVirtual[] = {"proc",    "sysfs",    "devtmpfs", "devpts",  "debugfs", "tracefs",
                                         "cgroup",  "cgroup2",  "securityfs", "pstore", "configfs", "bpf",
                                         "mqueue",  "hugetlbfs", "fusectl", "efivarfs", "binfmt_misc"};
  for (const char* v : kVirtual)
    if (type == v) return true;
  return false;
}

QString ReadLastDir(SettingsStore* settings) {
  if (settings) {
    const QString dir = QString::fromStdString(settings->ReadSettingString("LastDir"));
    // A relative folder would be taken from the working folder, "/" when started from a menu.
    if (!dir.isEmpty() && QDir::isAbsolutePath(dir) && QDir(dir).exists() && !IsVirtualFileSystemPath(dir))
      return WithSeparator(dir);
  }
  return DefaultFolder();
}

void StoreLastDir(SettingsStore* settings, const QString& file) {
  if (!settings || file.isEmpty()) return;
  // For "/home/u/a.trr" this gives "/home/u", stored as "/home/u/".
  const QString dir = QFileInfo(file).absolutePath();
  if (IsVirtualFileSystemPath(dir) || !QDir(dir).exists()) return;
  settings->WriteSettingString("LastDir", WithSeparator(dir).toStdString());
}

}  // namespace dravion
