// File-dialog filters written "description|patterns|description|patterns" (patterns
// separated by ";"), as the translated texts carry them, turned into Qt name filters.
#pragma once
#include <QStringList>

namespace dravion {

// "Все файлы (*.*)|*.*" -> {"Все файлы (*)"}: the description, without a trailing
// bracketed pattern list of its own, followed by the patterns in brackets ("*.*" means
// every file).
QStringList FileFilter(const QString& vclFilter);
// The same, led by one filter of every pattern the others name but "every file":
// "All supported files (*.slf *.ini *.trr)", then the filters as FileFilter gives them.
QStringList FileFilterWithAllSupported(const QString& vclFilter, const QString& allCaption);

}  // namespace dravion
