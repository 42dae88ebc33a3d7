/*
 * Implements the file-list layout rules: the place of the folders table beside a list, reading a
 * stored FILENAME back as a whole name, turning host names into valid UTF-8 for NAME, formatting N
 * and MTIME fields, and stamping a list with a hash of its bytes. utf8Sequence is the one UTF-8
 * check; isValidUtf8 and appendWholeNameOf both walk text with it, so they agree on what is valid.
 * needsWholeName compares against fileNameReadBack, so NAME is needed exactly when reading
 * FILENAME back would not recover the name.
 */
#include "layout/file_list_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/cp437.h"
#include "platform/fd_io.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// The length of the valid UTF-8 sequence at the start of text (shortest
// form, no surrogate, at most U+10FFFF); 0 when it is not one.
std::size_t utf8Sequence(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut off at the end of text never
  // reads past it.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 builds code 0, below 0x800), values past U+10FFFF (F4 90 80
  // 80 builds 0x110000) and surrogates.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string foldersTableOf(std::string_view fileListPath) {
  // Only a backslash counts as a separator, as these are DOS-style paths; with none, the folders
  // directory goes in front of the bare name.
  std::size_t slash = fileListPath.find_last_of('\\');
  std::size_t name = slash == std::string_view::npos ? 0 : slash + 1;
  std::string path(fileListPath.substr(0, name));
  path += kFoldersDirectory;
  path += '\\';
  path += fileListPath.substr(name);
  return path;
}

void appendFileNameReadBack(std::string& out, std::string_view stored) {
  while (!stored.empty() && stored.back() == ' ') stored.remove_suffix(1);
  // The dot goes only when it is the sole dot: "README." gives "README", while "A.B." keeps its
  // last dot.
  if (!stored.empty() && stored.back() == '.' && stored.find('.') == stored.size() - 1)
    stored.remove_suffix(1);
  platform::appendCp437AsUtf8(out, stored);
}

std::string fileNameReadBack(std::string_view stored) {
  std::string name;
  appendFileNameReadBack(name, stored);
  return name;
}

bool needsWholeName(std::string_view stored, std::string_view wholeName) {
  return wholeName.starts_with(' ') || fileNameReadBack(stored) != wholeName;
}

std::string wholeNameOf(std::string_view hostName) {
  std::string name;
  name.reserve(hostName.size());
  appendWholeNameOf(name, hostName);
  return name;
}

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    std::size_t length = utf8Sequence(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

void appendWholeNameOf(std::string& name, std::string_view hostName) {
  while (!hostName.empty()) {
    std::size_t length = utf8Sequence(hostName);
    if (length == 0) {
      // A byte that begins no valid sequence becomes one U+FFFD and the walk moves on by one byte,
      // so each following byte gets its own chance to start a sequence.
      name += "\xEF\xBF\xBD";  // U+FFFD
      length = 1;
    } else {
      name.append(hostName.substr(0, length));
    }
    hostName.remove_prefix(length);
  }
}

std::string rightAligned(std::uint64_t value, std::size_t width) {
  std::string digits = std::to_string(value);
  // Too many digits give all stars, not a cut number: 123456789 at width 8 gives "********".
  if (digits.size() > width) return std::string(width, '*');
  return std::string(width - digits.size(), ' ') + digits;
}

std::string modifiedText(std::int64_t modified) {
  // Checking the range first keeps the digits within the width: -9999999999 is exactly 11
  // characters with its sign.
  if (modified < kEarliestModified || modified > kLatestModified)
    return std::string(kModifiedWidth, ' ');
  std::string digits = std::to_string(modified);
  return std::string(kModifiedWidth - digits.size(), ' ') + digits;
}

std::string fileListStamp(const std::string& hostPath) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st;
  // Only a regular file is hashed, and the size fstat reports bounds how many bytes are read.
  bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  std::vector<char> buffer(std::size_t(1) << 20);
  auto size = static_cast<std::uint64_t>(read ? st.st_size : 0);
  for (std::uint64_t at = 0; read && at < size;) {
    std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
    // A failed read ends the loop and makes the stamp empty.
    read = platform::readFullyAt(fd, at, buffer.data(), part).ok();
    XXH3_64bits_update(&state, buffer.data(), part);
    at += part;
  }
  ::close(fd);
  if (!read) return "";
  char text[17];
  // Always 16 digits, zero-padded, so the stamp fills LISTHASH exactly.
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(XXH3_64bits_digest(&state)));
  return text;
}
