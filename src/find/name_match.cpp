#include "find/name_match.h"

#include "platform/cp437.h"

namespace find {

namespace {

// The code page 437 letters that come in both cases: lower, upper.
constexpr unsigned char kCasePairs[][2] = {{0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                                           {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};

constexpr size_t kFileNameWidth = 12;

// Only the bytes above 0x7F folded: the regular expression folds ASCII
// itself (REG_ICASE), and folding ASCII here would turn \w into \W.
std::string foldHigh(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (static_cast<unsigned char>(c) >= 0x80) c = static_cast<char>(foldCase(c));
  return result;
}

bool same(unsigned char a, unsigned char b, bool ignoreCase) {
  return a == b || (ignoreCase && foldCase(a) == foldCase(b));
}

// A set "[...]" at pattern[i] (just after the "["): whether c is in it, and
// the index after the closing "]". False in found when the set is not
// closed: the "[" then stands for itself.
bool matchSet(std::string_view pattern, size_t& i, unsigned char c, bool ignoreCase, bool& inSet) {
  size_t j = i;
  bool negate = j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^');
  if (negate) ++j;
  bool hit = false;
  bool first = true;
  while (j < pattern.size() && (first || pattern[j] != ']')) {
    first = false;
    unsigned char low = pattern[j];
    unsigned char high = low;
    if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
      high = pattern[j + 2];
      j += 3;
    } else {
      ++j;
    }
    if (c >= low && c <= high) hit = true;
    if (ignoreCase) {
      unsigned char other = otherCase(c);
      if (other >= low && other <= high) hit = true;
    }
  }
  if (j >= pattern.size()) return false;
  i = j + 1;
  inSet = hit != negate;
  return true;
}

}  // namespace

unsigned char foldCase(unsigned char byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<unsigned char>(byte - 32);
  for (const auto& pair : kCasePairs)
    if (byte == pair[0]) return pair[1];
  return byte;
}

unsigned char otherCase(unsigned char byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<unsigned char>(byte - 32);
  if (byte >= 'A' && byte <= 'Z') return static_cast<unsigned char>(byte + 32);
  for (const auto& pair : kCasePairs) {
    if (byte == pair[0]) return pair[1];
    if (byte == pair[1]) return pair[0];
  }
  return byte;
}

std::string foldCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(foldCase(c));
  return result;
}

bool globMatch(std::string_view pattern, std::string_view text, bool ignoreCase) {
  // Iterative, with one saved place for the last "*": linear in practice
  // and never exponential.
  size_t p = 0, t = 0;
  size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      char pc = pattern[p];
      if (pc == '*') {
        starP = ++p;
        starT = t;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++t;
        continue;
      }
      if (pc == '[') {
        size_t after = p + 1;
        bool inSet = false;
        if (matchSet(pattern, after, text[t], ignoreCase, inSet)) {
          if (inSet) {
            p = after;
            ++t;
            continue;
          }
        } else if (same('[', text[t], false)) {
          ++p;
          ++t;
          continue;
        }
      } else if (same(pc, text[t], ignoreCase)) {
        ++p;
        ++t;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    p = starP;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct Query::Compiled {
  regex_t regex;
  bool compiled = false;
  ~Compiled() {
    if (compiled) ::regfree(&regex);
  }
};

Query Query::forName(std::string_view utf8, bool ignoreCase) {
  Query query;
  query.ignoreCase_ = ignoreCase;
  std::string name = platform::utf8ToCp437(utf8);
  if (name.empty()) return query;
  bool trailingStar = name.back() == '*';
  std::string_view stem(name.data(), name.size() - (trailingStar ? 1 : 0));
  // Wildcards are those typed: a "?" that stands for a character code page
  // 437 lacks (as the batch check stores it too) is not one.
  std::string_view typed = utf8.substr(0, utf8.size() - (trailingStar ? 1 : 0));
  if (typed.find_first_of("*?[") != std::string_view::npos) {
    query.kind_ = Kind::Glob;
    query.key_ = name;
  } else if (trailingStar) {
    query.kind_ = stem.empty() ? Kind::All : Kind::Prefix;
    query.key_ = std::string(stem.substr(0, kFileNameWidth));
  } else {
    // As the batch check stores a name: a "." added when it has none, then
    // cut to the field's width.
    if (name.find('.') == std::string::npos) name += '.';
    query.kind_ = Kind::Exact;
    query.key_ = name.substr(0, kFileNameWidth);
  }
  return query;
}

Query Query::forGlob(std::string_view utf8, bool ignoreCase, bool overPath) {
  Query query;
  query.kind_ = Kind::Glob;
  query.ignoreCase_ = ignoreCase;
  query.overPath_ = overPath;
  query.key_ = platform::utf8ToCp437(utf8);
  if (overPath)
    for (char& c : query.key_)
      if (c == '/') c = '\\';
  return query;
}

bool Query::forRegex(std::string_view utf8, bool ignoreCase, bool overPath, Query& query,
                     std::string& error) {
  query = Query();
  query.kind_ = Kind::Regex;
  query.ignoreCase_ = ignoreCase;
  query.overPath_ = overPath;
  query.key_ = platform::utf8ToCp437(utf8);
  auto compiled = std::make_shared<Compiled>();
  std::string pattern = ignoreCase ? foldHigh(query.key_) : query.key_;
  int flags = REG_EXTENDED | REG_NOSUB | (ignoreCase ? REG_ICASE : 0);
  int rc = ::regcomp(&compiled->regex, pattern.c_str(), flags);
  if (rc != 0) {
    char message[256];
    ::regerror(rc, &compiled->regex, message, sizeof message);
    error = message;
    return false;
  }
  compiled->compiled = true;
  query.regex_ = std::move(compiled);
  return true;
}

std::string Query::seekPrefix() const {
  if (kind_ == Kind::Exact || kind_ == Kind::Prefix) return key_;
  if (kind_ != Kind::Glob || overPath_) return {};
  std::string prefix = key_.substr(0, key_.find_first_of("*?["));
  return prefix.substr(0, kFileNameWidth);
}

bool Query::matches(std::string_view fileName, std::string_view path) const {
  switch (kind_) {
    case Kind::All:
      return true;
    case Kind::Exact:
      if (fileName.size() != key_.size()) return false;
      [[fallthrough]];
    case Kind::Prefix:
      if (fileName.size() < key_.size()) return false;
      for (size_t i = 0; i < key_.size(); ++i)
        if (!same(key_[i], fileName[i], ignoreCase_)) return false;
      return true;
    case Kind::Glob:
      if (overPath_) return globMatch(key_, std::string(path) + std::string(fileName), ignoreCase_);
      return globMatch(key_, fileName, ignoreCase_);
    case Kind::Regex: {
      std::string text =
          overPath_ ? std::string(path) + std::string(fileName) : std::string(fileName);
      if (ignoreCase_) text = foldHigh(text);
      // A name holding NUL is matched up to it, as C strings are.
      return ::regexec(&regex_->regex, text.c_str(), 0, nullptr, 0) == 0;
    }
  }
  return false;
}

}  // namespace find
