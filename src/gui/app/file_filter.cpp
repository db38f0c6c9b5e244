#include "app/file_filter.h"

#include <QRegularExpression>

namespace dravion {

QStringList FileFilter(const QString& vclFilter) {
  QStringList result;
  const QStringList parts = vclFilter.split('|');
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    description.remove(QRegularExpression("\\s*\\([^()]*\\)\\s*$"));
    QStringList patterns;
    for (QString p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      p = p.trimmed();
      patterns << (p == "*.*" ? QStringLiteral("*") : p);
    }
    result << QStringLiteral("%1 (%2)").arg(description, patterns.join(' '));
  }
  return result;
}

QStringList FileFilterWithAllSupported(const QString& vclFilter, const QString& allCaption) {
  QStringList result = FileFilter(vclFilter);
  QStringList patterns;
  const QStringList parts = vclFilter.split('|');
  for (int i = 1; i < parts.size(); i += 2)
    for (QString p : parts[i].split(';', Qt::SkipEmptyParts)) {
      p = p.trimmed();
      if (p != "*.*" && p != "*" && !patterns.contains(p)) patterns << p;
    }
  if (!patterns.isEmpty()) result.prepend(QStringLiteral("%1 (%2)").arg(allCaption, patterns.join(' ')));
  return result;
}

}  // namespace dravion
