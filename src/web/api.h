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

#include <string>

#include "web/answer_source.h"

namespace web {

// The answer for path ("/api/...") with its parameters, or 404; a request
// whose parameters are wrong is a 400 without asking the source.
ApiAnswer answer(const std::string& path, const Parameters& parameters, AnswerSource& source,
                 const ApiLimits& limits = {});

}  // namespace web
