#include "app/last_dir.h"

#include <QDir>
#include <QFileInfo>

#include "settings/settings.h"

namespace dravion {

QString ReadLastDir(SettingsStore* settings) {
  if (!settings) return {};
  const QString dir = QString::fromStdString(settings->ReadSettingString("LastDir"));
  return !dir.isEmpty() && QDir(dir).exists() ? dir : QString();
}

void StoreLastDir(SettingsStore* settings, const QString& chosenFile) {
  if (!settings || chosenFile.isEmpty()) return;
  QString dir = QFileInfo(chosenFile).absolutePath();
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  settings->WriteSettingString("LastDir", dir.toStdString());
}

}  // namespace dravion
