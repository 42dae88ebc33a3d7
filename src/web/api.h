#pragma once
// The browser view's JSON API, apart from HTTP: each request is its path
// and its query parameters, each answer a status and a JSON text (a CSV
// text for a listing).
//
//   GET /api/summary                      the catalogue's totals
//   GET /api/discs                        every disc with its totals
//   GET /api/search?q=&kind=&case=&path=&disc=&offset=&limit=
//   GET /api/disc?disc=&path=&offset=&limit=   one folder of one disc
//   GET /api/duplicates?offset=&limit=    files on two or more discs
//   GET /api/listing?disc=                one disc's whole listing as CSV,
//                                         the columns of cdindex-find --csv
//
// man/cdindex-web.1 describes every field.

#include <chrono>
#include <map>
#include <string>
#include <utility>

#include "web/catalogue_source.h"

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

// The answer for path ("/api/...") with its parameters, or 404.
ApiAnswer answer(const std::string& path, const Parameters& parameters, CatalogueSource& source,
                 const ApiLimits& limits = {});

}  // namespace web
