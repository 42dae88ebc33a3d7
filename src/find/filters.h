#pragma once
// What cdindex-find's filters keep, as users of fd and find expect: files
// or folders (--type), a size (--size), a time of the last write (--newer,
// --older) and extensions (--ext). Each is parsed from the text a user
// typed, with the reason when it is not understood.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace find {

struct Filters {
  enum class Type { Any, Files, Folders };
  Type type = Type::Any;
  // Inclusive bounds in bytes; a size filter passes only entries whose size
  // is known, and of folders (their totals) only with Type::Folders.
  std::optional<std::uint64_t> minBytes, maxBytes;
  // Inclusive bounds, seconds since 1970 UTC; a time filter passes only
  // entries whose time is known.
  std::optional<std::int64_t> notBefore, notAfter;
  // Without their ".", folded (platform::foldedUtf8): a name ends in "." and
  // one of them, and is more than that.
  std::vector<std::string> extensions;

  bool any() const {
    return type != Type::Any || minBytes || maxBytes || notBefore || notAfter ||
           !extensions.empty();
  }
  // Whether an entry passes: a folder or a file, its whole name (UTF-8,
  // folded) and its size and time when known.
  bool passes(bool folder, std::string_view foldedName, std::optional<std::uint64_t> bytes,
              std::optional<std::int64_t> modified) const;
};

// "f", "file", "d", "dir", "directory"; false for anything else.
bool parseType(std::string_view text, Filters::Type& type);

// A size as fd takes it: "+100M" at least, "-1k" at most, "100k" exactly.
// The unit is b, k, m, g, t (powers of 1000) or ki, mi, gi, ti (of 1024),
// in either case; without one the number counts bytes. Narrows the bounds
// already set. False, with why, when the text is not a size.
bool parseSize(std::string_view text, Filters& filters, std::string& why);

// A moment as a user types it: "2024-01-31" (its midnight), "2024-01-31
// 10:00" or "2024-01-31 10:00:00" (a "T" may stand for the blank), in local
// time; or a duration before now, as "10d", "2weeks", "3h", "1h 30min"
// (units s, min, h, d, w, M (30.44 days), y (365.25 days), each also
// spelled out, singular or plural). False, with why, when it is neither.
bool parseMoment(std::string_view text, std::int64_t now, std::int64_t& moment, std::string& why);

// An extension, its "." in front left off and folded; false when empty.
bool parseExtension(std::string_view text, std::string& extension);

}  // namespace find
