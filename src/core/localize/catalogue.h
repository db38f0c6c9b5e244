// The interface language: translations of windows, named text arrays and the numbered
// messages, read from a language file. Without a file every built-in (Russian) text stands.
#pragma once
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "localize/messages.h"

namespace dravion {

class SettingsStore;

// Component kinds of a language file's form entries.
enum ComponentKind : int {
  kKindCaption = 0,
  kKindHint = 1,
  kKindMenuItem = 2,
  kKindMenuItemHint = 3,
  kKindReportCaption = 4,
  kKindTableHeader = 5,  // text = decimal index into the text arrays
  kKindActionHint = 6,
};

struct FormEntry {
  std::string name;
  bool hasCaption = false;
  std::string caption;
};

struct ComponentEntry {
  int form = 0;  // index into the form entries
  int kind = kKindCaption;
  std::string component;
  std::string text;
};

class LanguageCatalogue {
 public:
  // Reads "LocalInterfaceName" ("en" when empty), empties every table and reads the
  // language file loc_interface/<name>.loc from the data folders. A missing file leaves
  // the tables empty. Returns whether a file was read.
  bool LoadLanguage(SettingsStore& settings);
  // Empties every table and reads the given file (cp1251). Returns whether it opened.
  bool LoadFile(const std::string& path);
  void Clear();

  // The text of the last message with that key, or the built-in text.
  std::string Text(int key, std::string_view builtIn) const;
  // The same for a numbered message with its built-in text; empty for no message.
  std::string Text(Message message) const;
  // The last array registered under that name (case-insensitive); empty when none.
  std::vector<std::string> ArrayByName(std::string_view name) const;
  // Copies the named array into target when it exists with exactly count entries.
  bool CopyArray(std::string_view name, std::vector<std::string>& target, size_t count) const;
  // The array with that index in the array table (TABLEHEADER entries); empty when none.
  std::vector<std::string> ArrayAt(int index) const;

  // For applying a translation to a window: the last form entry matching the window's
  // object name (an entry "TSatList" also matches "TSatList_2"), or -1.
  int FindForm(std::string_view objectName) const;
  FormEntry Form(int index) const;
  // The component entries of a form, in file order.
  std::vector<ComponentEntry> ComponentsOf(int formIndex) const;

  // Whole tables (read-only snapshots), for listing a language file.
  std::vector<FormEntry> Forms() const;
  std::vector<ComponentEntry> Components() const;
  std::vector<std::vector<std::string>> Arrays() const;
  std::vector<std::pair<std::string, int>> ArrayNames() const;
  std::vector<std::pair<int, std::string>> Messages() const;

 private:
  void ParseLine(std::string line);
  // Empties every table; the caller holds the lock.
  void ClearLocked();

  mutable std::shared_mutex mutex_;
  std::vector<FormEntry> forms_;
  std::vector<ComponentEntry> components_;
  std::vector<std::vector<std::string>> arrays_;
  std::vector<std::pair<std::string, int>> arrayNames_;
  std::vector<std::pair<int, std::string>> messages_;
};

// The program's catalogue (Text(Message) in localize/messages.h reads it).
LanguageCatalogue& Catalogue();

}  // namespace dravion
