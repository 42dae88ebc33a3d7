/*
 * Builds file-list names, 42 giving CD000042.DBF, and recognizes them by their CD prefix and .DBF
 * suffix in either case.
 */
#include "layout/catalogue_layout.h"

#include "platform/ascii.h"

std::string fileListNameFor(long number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return "CD" + digits + ".DBF";
}

bool isFileListName(std::string_view name) {
  return name.size() > 6 && platform::equalIgnoringAsciiCase(name.substr(0, 2), "CD") &&
         platform::equalIgnoringAsciiCase(name.substr(name.size() - 4), ".DBF");
}
