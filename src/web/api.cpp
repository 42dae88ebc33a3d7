#include "web/api.h"

#include <charconv>

#include "platform/cp437.h"
#include "web/api_json.h"

namespace web {

namespace {

struct BadRequest {
  std::string text;
};

const std::string* parameter(const Parameters& parameters, const std::string& name) {
  auto place = parameters.find(name);
  return place == parameters.end() ? nullptr : &place->second;
}

std::string stringParameter(const Parameters& parameters, const std::string& name,
                            const std::string& otherwise = "") {
  const std::string* value = parameter(parameters, name);
  return value ? *value : otherwise;
}

size_t numberParameter(const Parameters& parameters, const std::string& name, size_t otherwise,
                       size_t most) {
  const std::string* value = parameter(parameters, name);
  if (!value || value->empty()) return otherwise;
  size_t number = 0;
  auto [end, problem] = std::from_chars(value->data(), value->data() + value->size(), number);
  if (problem != std::errc() || end != value->data() + value->size() || number > most)
    throw BadRequest{name + " must be a number from 0 to " + std::to_string(most)};
  return number;
}

bool flagParameter(const Parameters& parameters, const std::string& name) {
  std::string value = stringParameter(parameters, name, "0");
  if (value == "1" || value == "true") return true;
  if (value == "0" || value == "false" || value.empty()) return false;
  throw BadRequest{name + " must be 0 or 1"};
}

SearchKind kindOf(const std::string& name) {
  if (name == "name") return SearchKind::Name;
  if (name == "prefix") return SearchKind::Prefix;
  if (name == "contains" || name.empty()) return SearchKind::Contains;
  if (name == "glob") return SearchKind::Glob;
  if (name == "regex") return SearchKind::Regex;
  throw BadRequest{"kind must be name, prefix, contains, glob or regex"};
}

ApiAnswer search(AnswerSource& source, const Parameters& parameters, const ApiLimits& limits) {
  SearchRequest request;
  request.text = stringParameter(parameters, "q");
  if (request.text.size() > limits.maxQuery)
    throw BadRequest{"the search text is longer than " + std::to_string(limits.maxQuery) +
                     " bytes"};
  std::string kind = stringParameter(parameters, "kind");
  request.kind = kindOf(kind);
  request.kindName = kind.empty() ? "contains" : kind;
  request.ignoreCase = !flagParameter(parameters, "case");
  request.overPath = flagParameter(parameters, "path");
  request.disc = platform::utf8ToCp437(stringParameter(parameters, "disc"));
  request.offset = numberParameter(parameters, "offset", 0, 100000000);
  request.limit = numberParameter(parameters, "limit", limits.defaultLimit, limits.maxLimit);
  request.countBound = limits.countBound;
  return source.search(request, limits);
}

ApiAnswer folder(AnswerSource& source, const Parameters& parameters, const ApiLimits& limits) {
  std::string disc = platform::utf8ToCp437(stringParameter(parameters, "disc"));
  std::string path = stringParameter(parameters, "path", "/");
  size_t offset = numberParameter(parameters, "offset", 0, 100000000);
  size_t limit = numberParameter(parameters, "limit", limits.maxLimit, limits.maxLimit);
  return source.folder(disc, path, offset, limit);
}

ApiAnswer duplicates(AnswerSource& source, const Parameters& parameters, const ApiLimits& limits) {
  size_t offset = numberParameter(parameters, "offset", 0, 100000000);
  size_t limit = numberParameter(parameters, "limit", limits.defaultLimit, limits.maxLimit);
  return source.duplicates(offset, limit);
}

}  // namespace

ApiAnswer answer(const std::string& path, const Parameters& parameters, AnswerSource& source,
                 const ApiLimits& limits) {
  try {
    if (path == "/api/summary") return source.summary();
    if (path == "/api/discs") return source.discs();
    if (path == "/api/search") return search(source, parameters, limits);
    if (path == "/api/disc") return folder(source, parameters, limits);
    if (path == "/api/duplicates") return duplicates(source, parameters, limits);
    if (path == "/api/listing")
      return source.listing(platform::utf8ToCp437(stringParameter(parameters, "disc")));
    return failure(404, "no such request");
  } catch (const BadRequest& bad) {
    return failure(400, bad.text);
  }
}

}  // namespace web
