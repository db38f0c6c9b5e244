/*
 * Looks a Message up in the language catalogue by key and built-in text; no message gives empty
 * text.
 */
#include "localize/messages.h"

#include "localize/catalogue.h"

namespace dravion {

std::string LanguageCatalogue::Text(Message message) const {
  if (message.IsNone()) return {};
  return Text(message.Key(), message.BuiltIn());
}

std::string Text(Message message) { return Catalogue().Text(message); }

}  // namespace dravion
