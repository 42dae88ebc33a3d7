#pragma once
// How cdindex-find shows what it found: plain aligned columns, CSV (a header
// line, then RFC 4180 rows) or JSON (one object per line). A hit shows its
// whole path and name, real size and time; CSV and JSON carry the suite's
// stored columns too. Names are shown in UTF-8 with control characters as
// the glyphs the PC shows for them, in every format.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "find/file_lists.h"

namespace find {

enum class Format { Plain, Csv, Json };

// Code page 437 text as UTF-8, control characters made visible.
std::string visible(std::string_view text);
// UTF-8 text made safe to show: a C0 control character as the glyph the PC
// shows for it (0x01 as "☺"), DEL as "⌂", a C1 control character and a
// byte that is not part of valid UTF-8 as "\uFFFD".
std::string visibleUtf8(std::string_view text);

// A time as shown: "2019-07-14 15:30" in local time; and as JSON carries
// it, "2019-07-14T15:30:12Z".
std::string localTimeText(std::int64_t seconds);
std::string utcTimeText(std::int64_t seconds);

// A hit's own fields in JSON, as --json shows them after its disc's: type,
// path, name, size, modified, date, cut and the suite's columns.
nlohmann::ordered_json entryJson(const FileEntry& entry);
// A hit's own columns in CSV, as --csv shows them after its disc's (no line
// end); and the header line of those rows (with its CR LF).
std::string entryCsv(const FileEntry& entry);
extern const char* const kHitCsvHeader;

// Per disc: the totals --summary shows.
struct DiscSummary {
  long files = 0;
  long directories = 0;
  std::uint64_t bytes = 0;
  long unknownSizes = 0;  // sizes stored as "********": not in bytes
  long cutPaths = 0;      // paths that fill their field: directories below not counted
};

class Printer {
 public:
  // The column widths come from every disc that may be shown.
  Printer(Format format, const std::vector<Disc>& discs);

  void hitHeader();
  void hit(const Disc& disc, const FileEntry& entry);
  // One group of --duplicates: its number (from 1), then its files.
  void duplicateHeader();
  void duplicateGroup(long number, const std::vector<std::pair<const Disc*, FileEntry>>& files);
  void summaryHeader();
  void summary(const Disc& disc, const DiscSummary& totals);
  void count(long number);

 private:
  std::string slotsText(const Disc& disc, const char* separator) const;
  std::string plainHit(const Disc& disc, const FileEntry& entry) const;
  nlohmann::ordered_json jsonSlots(const Disc& disc) const;
  void jsonHitFields(const Disc& disc, const FileEntry& entry,
                     nlohmann::ordered_json& object) const;
  // The disc's name and, when any disc has a label, its label column.
  std::string plainDisc(const Disc& disc) const;

  Format format_;
  size_t discWidth_ = 8;
  size_t slotsWidth_ = 5;
  size_t labelWidth_ = 0;  // 0: no disc has a label, no column
  bool anyNote_ = false;   // a disc has a note: the summary's last column is headed
  // The columns of the last disc a plain hit was shown for (one of the
  // discs the printer was made for, which outlive it): the same for each
  // of its hits.
  mutable const Disc* shownDisc_ = nullptr;
  mutable std::string discColumns_;
};

}  // namespace find
