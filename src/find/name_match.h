#pragma once
// What cdindex-find looks for: a file name, a prefix, a wildcard pattern or
// a regular expression, matched against FILENAME (or PATH + FILENAME) as
// the file lists hold them, in code page 437.
//
// Letters match ignoring case unless told otherwise: the ASCII letters and
// the accented letters that code page 437 has in both cases (Ç ç, Ü ü, É é,
// Ä ä, Å å, Æ æ, Ö ö, Ñ ñ).

#include <regex.h>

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

// A wildcard pattern over text: "*" any run (also of "\"), "?" one
// character, "[...]" one of a set ("[!...]" or "[^...]" none of it, "a-z"
// ranges). Anything else stands for itself.
bool globMatch(std::string_view pattern, std::string_view text, bool ignoreCase);

class Query {
 public:
  enum class Kind { All, Exact, Prefix, Glob, Regex };

  // The search for a name as typed (UTF-8): "NAME" exact, "NAME*" by
  // prefix, other wildcards a pattern; an empty text finds every file.
  static Query forName(std::string_view utf8, bool ignoreCase);
  static Query forGlob(std::string_view utf8, bool ignoreCase, bool overPath);
  // Fails (false, message in error) when the expression does not compile.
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
  struct Compiled;
  std::shared_ptr<Compiled> regex_;
};

}  // namespace find
