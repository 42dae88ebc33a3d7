#include "find/duplicates.h"

#include "find/typed_text.h"

namespace find {

std::string duplicateKey(std::string_view name, std::string_view sizeDigits, bool ignoreCase) {
  std::size_t digits = sizeDigits.find_first_not_of('0');
  std::string key = ignoreCase ? foldCase(name) : std::string(name);
  key += '\0';
  if (digits == std::string_view::npos)
    key += '0';
  else
    key += sizeDigits.substr(digits);
  return key;
}

}  // namespace find
