/*
 * Turns pipe-separated description/pattern pairs into Qt file-dialog name filters. ParseFilter
 * does the splitting, and both public functions format its entries with NameFilter.
 */
#include "app/file_filter.h"

#include <QRegularExpression>
#include <vector>

namespace dravion {

namespace {

struct NamedPatterns {
  QString description;
  QStringList patterns;  // "*" for every file
};

std::vector<NamedPatterns> ParseFilter(const QString& vclFilter) {
  std::vector<NamedPatterns> result;
  const QStringList parts = vclFilter.split('|');
  // Parts are read two at a time. A trailing description with no pattern part is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    NamedPatterns entry{parts[i].trimmed(), {}};
    // A trailing bracketed list already in the description is stripped, so the rebuilt list in
    // brackets is not shown twice.
    entry.description.remove(QRegularExpression("\\s*\\([^()]*\\)\\s*$"));
    for (QString p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      p = p.trimmed();
      // Empty pieces between semicolons are skipped. Each pattern is trimmed, and "*.*" becomes
      // "*".
      entry.patterns << (p == "*.*" ? QStringLiteral("*") : p);
    }
    result.push_back(entry);
  }
  return result;
}

QString NameFilter(const QString& description, const QStringList& patterns) {
  return QStringLiteral("%1 (%2)").arg(description, patterns.join(' '));
}

}  // namespace

QStringList FileFilter(const QString& vclFilter) {
  QStringList result;
  for (const NamedPatterns& entry : ParseFilter(vclFilter)) result << NameFilter(entry.description, entry.patterns);
  return result;
}

QStringList FileFilterWithAllSupported(const QString& vclFilter, const QString& allCaption) {
  // Patterns are collected without duplicates, in first-seen order. The every-file pattern "*" is
  // left out.
  QStringList patterns;
  for (const NamedPatterns& entry : ParseFilter(vclFilter))
    for (const QString& p : entry.patterns)
      if (p != "*" && !patterns.contains(p)) patterns << p;
  QStringList result = FileFilter(vclFilter);
  // The combined filter is added only when at least one pattern other than "*" was found.
  // Otherwise the result equals FileFilter's.
  if (!patterns.isEmpty()) result.prepend(NameFilter(allCaption, patterns));
  return result;
}

}  // namespace dravion
