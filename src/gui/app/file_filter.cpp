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

}  // namespace dravion
