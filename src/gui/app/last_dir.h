// The "LastDir" setting shared by every open and save dialog: the folder of the file the
// user chose last, with its trailing separator.
#pragma once
#include <QString>

namespace dravion {

class SettingsStore;

// The remembered folder when it still exists, else an empty string (the dialog's own default).
QString ReadLastDir(SettingsStore* settings);
// Remembers the folder of the chosen file.
void StoreLastDir(SettingsStore* settings, const QString& chosenFile);

}  // namespace dravion
