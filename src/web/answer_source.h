#pragma once
// Where the browser view's answers come from. The API (api.h) reads a
// request's parameters and asks a source: the catalogue of the working
// directory (CatalogueSource) or the catalogues published into a site's
// database (SiteAnswers). Each shapes the same JSON (api_json.h), so that
// the page cannot tell them apart but by the discs' names.

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <utility>

namespace web {

struct ApiAnswer {
  ApiAnswer(int status_ = 200, std::string body_ = {},
            std::string type_ = "application/json; charset=utf-8", std::string fileName_ = {})
      : status(status_),
        body(std::move(body_)),
        type(std::move(type_)),
        fileName(std::move(fileName_)) {}
  int status;
  std::string body;  // JSON, unless type says otherwise
  std::string type;
  std::string fileName;  // offered for saving under this name when not empty
};

struct ApiLimits {
  size_t maxLimit = 1000;  // rows in one answer
  size_t defaultLimit = 100;
  size_t maxQuery = 1000;                // bytes of a search text
  size_t countBound = 10000;             // matches of a search counted at most
  std::chrono::milliseconds time{2000};  // per search
};

using Parameters = std::multimap<std::string, std::string>;

enum class SearchKind { Name, Prefix, Contains, Glob, Regex };

struct SearchRequest {
  SearchKind kind = SearchKind::Contains;
  std::string kindName = "contains";  // as the request named it
  std::string text;                   // UTF-8, as typed
  bool ignoreCase = true;
  bool overPath = false;  // glob and regex: over path and name
  std::string disc;       // only this disc when not empty (code page 437)
  size_t offset = 0, limit = 100;
  // Matches counted at most (or offset + limit when more): a search as
  // the user types needs its first rows and a sense of how many.
  size_t countBound = 10000;
};

// The questions, their parameters already read and checked. Every answer
// is whole: a failure is its status and {"error": "..."}. Called from
// several request threads at once.
class AnswerSource {
 public:
  virtual ~AnswerSource() = default;
  virtual ApiAnswer summary() = 0;
  virtual ApiAnswer discs() = 0;
  virtual ApiAnswer search(const SearchRequest& request, const ApiLimits& limits) = 0;
  // One folder of one disc (disc in code page 437, path UTF-8).
  virtual ApiAnswer folder(const std::string& disc, const std::string& path, size_t offset,
                           size_t limit) = 0;
  virtual ApiAnswer duplicates(size_t offset, size_t limit) = 0;
  virtual ApiAnswer listing(const std::string& disc) = 0;
};

}  // namespace web
