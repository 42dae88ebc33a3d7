#include "site/site_rows.h"

#include <algorithm>
#include <cstdio>

#include "layout/file_list_layout.h"
#include "platform/cp437.h"
#include "search/trigrams.h"

namespace site {

namespace {

// More literals narrow little more, and each costs the server a match.
constexpr size_t kMostPatterns = 6;

// The code point the published text holds for a byte of code page 437 (a
// NUL was sent as U+FFFD).
char32_t publishedCharacter(unsigned char byte) {
  if (byte == 0) return 0xFFFD;
  char c = static_cast<char>(byte);
  std::u32string text = platform::cp437ToUnicode(std::string_view(&c, 1));
  return text.empty() ? char32_t(0xFFFD) : text.front();
}

void appendAtom(std::string& pattern, char32_t character) {
  if ((character >= '0' && character <= '9') || (character >= 'A' && character <= 'Z') ||
      (character >= 'a' && character <= 'z')) {
    pattern += static_cast<char>(character);
    return;
  }
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(character));
  pattern += escape;
}

}  // namespace

std::string foldedLiteralPattern(std::string_view folded) {
  std::string pattern;
  for (char c : folded) {
    auto target = static_cast<unsigned char>(c);
    std::vector<char32_t> members;
    for (unsigned byte = 0; byte < 256; ++byte)
      if (search::foldForIndex(static_cast<unsigned char>(byte)) == target)
        members.push_back(publishedCharacter(static_cast<unsigned char>(byte)));
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    if (members.empty()) members.push_back(publishedCharacter(target));  // never folded to
    if (members.size() == 1) {
      appendAtom(pattern, members.front());
      continue;
    }
    pattern += '[';
    for (char32_t member : members) appendAtom(pattern, member);
    pattern += ']';
  }
  return pattern;
}

std::vector<std::string> narrowingPatterns(const find::Query& query) {
  std::vector<std::string> literals = query.storedLiterals();
  std::sort(literals.begin(), literals.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  literals.erase(std::unique(literals.begin(), literals.end()), literals.end());
  if (literals.size() > kMostPatterns) literals.resize(kMostPatterns);
  std::vector<std::string> patterns;
  for (const std::string& literal : literals) patterns.push_back(foldedLiteralPattern(literal));
  return patterns;
}

find::FileEntry storedEntry(long record, std::string_view dosName, std::string_view dosPath,
                            const std::optional<std::string>& bytes,
                            const std::optional<std::string>& date) {
  find::FileEntry entry;
  entry.record = record;
  entry.name = platform::utf8ToCp437(dosName);
  entry.path = platform::utf8ToCp437(dosPath);
  // Published without the field's padding: a value as wide as its field
  // filled it, and may have been cut.
  entry.nameCut = entry.name.size() >= kFileNameWidth;
  entry.pathCut = entry.path.size() >= kPathWidth;
  if (bytes && bytes->size() <= kSizeWidth && bytes->find('-') == std::string::npos)
    entry.size = *bytes;
  else
    entry.size = std::string(kSizeWidth, '*');
  entry.date = date.value_or("");
  return entry;
}

std::vector<std::string> wholeNarrowingPatterns(const find::Query& query, size_t shortestRun) {
  std::vector<std::string> runs;
  for (const std::string& literal : query.literals()) {
    std::string run;
    auto end = [&] {
      if (run.size() >= shortestRun && !run.empty()) runs.push_back(run);
      run.clear();
    };
    for (char c : literal) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        end();
        continue;
      }
      run += c;
    }
    end();
  }
  std::sort(runs.begin(), runs.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
  if (runs.size() > kMostPatterns) runs.resize(kMostPatterns);
  std::vector<std::string> patterns;
  for (const std::string& run : runs) {
    std::string pattern = "%";
    for (char c : run) {
      // The Kelvin sign folds to "k" and the long s to "s": ILIKE may not
      // take them for those letters, so any one character stands there.
      if (c == 'k' || c == 's')
        pattern += '_';
      else if (c == '%' || c == '_' || c == '\\')
        pattern += std::string("\\") + c;
      else
        pattern += c;
    }
    patterns.push_back(pattern + "%");
  }
  return patterns;
}

}  // namespace site
