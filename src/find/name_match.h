#pragma once
// What cdindex-find looks for: a file name, a prefix, a wildcard pattern or
// a regular expression, matched against FILENAME (or PATH + FILENAME) as
// the file lists hold them, in code page 437.
//
// Letters match ignoring case unless told otherwise: the ASCII letters and
// the accented letters that code page 437 has in both cases (Ç ç, Ü ü, É é,
// Ä ä, Å å, Æ æ, Ö ö, Ñ ñ). A letter typed in the case code page 437 lacks
// (Ï, À) stands for the case it has (ï, à).

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace find {

// The byte with its letter made upper case (code page 437).
unsigned char foldCase(unsigned char byte);
// The other case of a letter, or the byte itself.
unsigned char otherCase(unsigned char byte);
std::string foldCase(std::string_view text);

// The longest --glob or --regex pattern taken, in bytes.
inline constexpr size_t kMaxPattern = 512;

// A wildcard pattern over text: "*" any run (also of "\"), "?" one
// character, "[...]" one of a set ("[!...]" or "[^...]" none of it, "a-z"
// ranges). Anything else stands for itself. Compiled once; a match takes
// time linear in the pattern and at most the square of the text's length.
class Glob {
 public:
  Glob() = default;
  Glob(std::string_view pattern, bool ignoreCase);
  bool matches(std::string_view text) const;

 private:
  struct Token {
    enum Kind { Star, One } kind;
    std::array<bool, 256> accepts;  // for One: the bytes it takes
  };
  std::vector<Token> tokens_;  // runs of "*" as one
  size_t fixed_ = 0;           // tokens that take one byte each
};

bool globMatch(std::string_view pattern, std::string_view text, bool ignoreCase);

class Query {
 public:
  enum class Kind { All, Exact, Prefix, Glob, Regex };

  // Every file.
  static Query all();
  // The search for a name as typed (UTF-8): "NAME" exact, "NAME*" by
  // prefix, other wildcards a pattern. A name and a prefix are converted as
  // the batch check stores names (a character a DOS name cannot hold made
  // "_", a "." added to a name without one, cut to 12 characters) and
  // compared as the table compares, blanks at the end not significant.
  static Query forName(std::string_view utf8, bool ignoreCase);
  static Query forGlob(std::string_view utf8, bool ignoreCase, bool overPath);
  // An RE2 expression, found anywhere in the name, compiled within a memory
  // budget. Fails (false, message in error) when it does not compile.
  static bool forRegex(std::string_view utf8, bool ignoreCase, bool overPath, Query& query,
                       std::string& error);

  Kind kind() const { return kind_; }
  bool ignoreCase() const { return ignoreCase_; }
  // For Exact and Prefix: the name or prefix in code page 437.
  const std::string& key() const { return key_; }
  // The beginning every matching FILENAME has (letters in either case when
  // ignoring case), for a seek through the FILENAME index; empty when the
  // query has none and every record must be read.
  std::string seekPrefix() const;
  // Whether a file matches: its FILENAME and PATH without trailing blanks.
  bool matches(std::string_view fileName, std::string_view path) const;

 private:
  Kind kind_ = Kind::All;
  bool ignoreCase_ = true;
  bool overPath_ = false;
  std::string key_;  // name, prefix or pattern, code page 437
  Glob glob_;
  struct Compiled;
  std::shared_ptr<Compiled> regex_;
};

}  // namespace find
