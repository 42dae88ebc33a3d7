/*
 * Lists the page's built-in files by request path, each with its Content-Type, and adds a small
 * SVG icon of its own. The list is built once, on the first call, and the server registers one GET
 * route for each entry.
 */
#include "web/page.h"

namespace web {

// A disc.
const std::string_view kPageIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)"
    R"(<circle cx="16" cy="16" r="15" fill="#1a5fb4"/><circle cx="16" cy="16" r="4" fill="#fff"/>)"
    R"(</svg>)";

const std::vector<Asset>& assets() {
  static const std::vector<Asset> list = {
      {"/", "text/html; charset=utf-8", kPageHtml},
      {"/app.js", "text/javascript; charset=utf-8", kPageScript},
      {"/style.css", "text/css; charset=utf-8", kPageStyle},
      {"/favicon.svg", "image/svg+xml", kPageIcon},
  };
  return list;
}

}  // namespace web
