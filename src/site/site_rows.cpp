#include "site/site_rows.h"

#include <algorithm>

#include "layout/file_list_layout.h"
#include "platform/cp437.h"

namespace site {

namespace {

// More literals narrow little more, and each costs the server a match.
constexpr size_t kMostPatterns = 6;

}  // namespace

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
