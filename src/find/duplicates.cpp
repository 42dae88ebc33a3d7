/*
 * Makes the keys groupDuplicates compares: the name (folded when ignoreCase), then a NUL byte,
 * then the size as decimal digits.
 */
#include "find/duplicates.h"

#include "find/typed_text.h"
#include "platform/case_fold.h"

namespace find {

std::string duplicateKey(std::string_view name, std::string_view sizeDigits, bool ignoreCase) {
  std::size_t digits = sizeDigits.find_first_not_of('0');
  std::string key = ignoreCase ? foldCase(name) : std::string(name);
  key += '\0';
  // Leading zeros are dropped: "00120" gives "120", and an empty or all-zero size gives "0".
  if (digits == std::string_view::npos)
    key += '0';
  else
    key += sizeDigits.substr(digits);
  return key;
}

std::string wholeDuplicateKey(std::string_view name, std::uint64_t bytes, bool ignoreCase) {
  std::string key = ignoreCase ? platform::foldedUtf8(name) : std::string(name);
  key += '\0';
  key += std::to_string(bytes);
  return key;
}

}  // namespace find
